// Started where no window can be opened, lumbrisca says so in one line and fails with a
// plain exit status: no Qt warnings, no abort, no core dump. Where a Wayland compositor is
// there but Qt cannot use it, the line says why and names the package that provides the plugin.

#include "tests/e2e/x_session.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {

struct NoDisplayCase {
    const char* name;
    const char* display;          // nullptr: unset
    const char* qtQpaPlatform;    // nullptr: unset
    const char* tried;            // what the line must name as tried
};

std::ostream& operator<<(std::ostream& out, const NoDisplayCase& c) { return out << c.name; }

class NoDisplay : public testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, PrintsOneLineAndFailsWithoutCrashing)
{
    const NoDisplayCase& c = GetParam();
    QProcessEnvironment env = environmentWithoutDisplay();
    if (c.display)
        env.insert("DISPLAY", c.display);
    if (c.qtQpaPlatform)
        env.insert("QT_QPA_PLATFORM", c.qtQpaPlatform);

    const RunResult r = run(lumbriscaPath(), {}, env, 20s);
    ASSERT_TRUE(r.finished) << "still running after 20 s";
    EXPECT_EQ(r.exitStatus, QProcess::NormalExit) << "ended by a signal (a crash or abort)";
    EXPECT_NE(r.exitCode, 0);

    const QString err = QString::fromLocal8Bit(r.standardError);
    EXPECT_EQ(err.count('\n'), 1) << "standard error:\n" << err.toStdString();
    EXPECT_TRUE(err.endsWith('\n')) << err.toStdString();
    EXPECT_TRUE(err.contains("cannot open a window")) << err.toStdString();
    EXPECT_TRUE(err.contains("graphical display", Qt::CaseInsensitive)) << err.toStdString();
    EXPECT_TRUE(err.contains(c.tried)) << err.toStdString();
    EXPECT_TRUE(r.standardOutput.isEmpty()) << r.standardOutput.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Start, NoDisplay,
    testing::Values(
        NoDisplayCase{"NothingSet", nullptr, nullptr, "neither DISPLAY nor WAYLAND_DISPLAY"},
        NoDisplayCase{"DisplayThatDoesNotExist", ":987654", nullptr, "DISPLAY=:987654"},
        // Passes the program's own check, so Qt's failure itself must be caught.
        NoDisplayCase{"XcbAskedForWithoutDisplay", nullptr, "xcb", "QT_QPA_PLATFORM=xcb"}),
    [](const testing::TestParamInfo<NoDisplayCase>& info) { return info.param.name; });

// A Unix socket where a Wayland compositor's would be. Live, it accepts every connection and
// hangs up at once, as a compositor that dies on a new client would; stale, it is the socket
// file a compositor that has gone leaves behind, refusing connections.
class WaylandSocket {
public:
    enum Kind { HangsUp, Stale };

    WaylandSocket(const QString& path, Kind kind)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray file = QFile::encodeName(path);
        std::memcpy(address.sun_path, file.constData(),
                    std::min(sizeof address.sun_path - 1, static_cast<size_t>(file.size())));
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 8) != 0)
            throw std::runtime_error("cannot listen on " + path.toStdString());
        if (kind == Stale) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_thread = std::thread([fd = m_fd] {
            for (int client; (client = ::accept(fd, nullptr, nullptr)) >= 0;)
                ::close(client);
        });
    }
    ~WaylandSocket()
    {
        if (m_fd < 0)
            return;
        ::shutdown(m_fd, SHUT_RDWR);  // ends the accept
        m_thread.join();
        ::close(m_fd);
    }
    WaylandSocket(const WaylandSocket&) = delete;
    WaylandSocket& operator=(const WaylandSocket&) = delete;

private:
    int m_fd = -1;
    std::thread m_thread;
};

struct WaylandCase {
    const char* name;
    bool hidePlugin;  // start a copy of the program whose qt.conf points at no plugins
    WaylandSocket::Kind socket;
    // The socket found as a Wayland session's is: wayland-0 in XDG_RUNTIME_DIR, with
    // XDG_SESSION_TYPE=wayland and no WAYLAND_DISPLAY. Otherwise WAYLAND_DISPLAY names it.
    bool bySessionType;
    const char* display;  // DISPLAY; nullptr: unset
    const char* line;     // the line after "lumbrisca: cannot open a window"; %1: the socket
};

std::ostream& operator<<(std::ostream& out, const WaylandCase& c) { return out << c.name; }

class Unusable : public testing::TestWithParam<WaylandCase> {};

TEST_P(Unusable, SaysWhatIsWrongInOneLine)
{
    const WaylandCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString socketPath = dir.filePath(c.bySessionType ? "wayland-0" : "wayland-7");
    WaylandSocket socket(socketPath, c.socket);

    // Qt reads a qt.conf beside the program: one that names an empty plugin folder makes a
    // system without qt6-wayland (and, here, without any platform plugin).
    QString program = lumbriscaPath();
    if (c.hidePlugin) {
        program = dir.filePath("lumbrisca");
        ASSERT_TRUE(QFile::copy(lumbriscaPath(), program));
        ASSERT_TRUE(QDir(dir.path()).mkdir("no-plugins"));
        QFile conf(dir.filePath("qt.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[Paths]\nPlugins=" + QFile::encodeName(dir.filePath("no-plugins")) + "\n");
    }

    QProcessEnvironment env = environmentWithoutDisplay();
    if (c.bySessionType)
        env.insert("XDG_SESSION_TYPE", "wayland");
    else
        env.insert("WAYLAND_DISPLAY", socketPath);
    env.insert("XDG_RUNTIME_DIR", dir.path());
    if (c.display)
        env.insert("DISPLAY", c.display);
    const RunResult r = run(program, {}, env, 20s);
    ASSERT_TRUE(r.finished) << "still running after 20 s";
    EXPECT_EQ(r.exitStatus, QProcess::NormalExit) << "ended by a signal (a crash or abort)";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(QString::fromLocal8Bit(r.standardError),
              "lumbrisca: cannot open a window" + QString(c.line).replace("%1", socketPath) + "\n");
    EXPECT_TRUE(r.standardOutput.isEmpty()) << r.standardOutput.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Wayland, Unusable,
    testing::Values(
        WaylandCase{"PluginMissing", true, WaylandSocket::HangsUp, false, nullptr,
                    " on Wayland: Qt's wayland platform plugin is missing (install qt6-wayland), "
                    "and no X display is set"},
        WaylandCase{"SessionTypeOnlyPluginMissing", true, WaylandSocket::HangsUp, true, nullptr,
                    " on Wayland: Qt's wayland platform plugin is missing (install qt6-wayland), "
                    "and no X display is set"},
        WaylandCase{"PluginMissingAndXUnreachable", true, WaylandSocket::HangsUp, false, ":987654",
                    " on Wayland: Qt's wayland platform plugin is missing (install qt6-wayland), "
                    "and Qt's xcb platform plugin is missing (install libqt6gui6)"},
        // Qt's plugin leaves by _exit when the compositor hangs up during its first round trip.
        WaylandCase{"CompositorHangsUp", false, WaylandSocket::HangsUp, false, nullptr,
                    " on Wayland: Qt's wayland platform plugin (from qt6-wayland) failed to "
                    "start, and no X display is set"},
        // Nobody there: the plugin is not what is wrong, whether it is installed or not.
        WaylandCase{"StaleSocket", false, WaylandSocket::Stale, false, nullptr,
                    ": no graphical display could be reached (tried WAYLAND_DISPLAY=%1)"},
        WaylandCase{"StaleSocketPluginMissing", true, WaylandSocket::Stale, false, nullptr,
                    ": no graphical display could be reached (tried WAYLAND_DISPLAY=%1)"},
        WaylandCase{"SessionTypeOnlyNobodyThere", false, WaylandSocket::Stale, true, nullptr,
                    ": no graphical display could be reached (tried XDG_SESSION_TYPE=wayland)"}),
    [](const testing::TestParamInfo<WaylandCase>& info) { return info.param.name; });

// A copy of the program with a qt.conf beside it that points its plugins at `plugins`.
QString programWithPlugins(const QTemporaryDir& dir, const QString& plugins)
{
    const QString program = dir.filePath("lumbrisca");
    QFile conf(dir.filePath("qt.conf"));
    if (!QFile::copy(lumbriscaPath(), program) || !conf.open(QIODevice::WriteOnly))
        return {};
    conf.write("[Paths]\nPlugins=" + QFile::encodeName(plugins) + "\n");
    return program;
}

struct XcbCase {
    const char* name;
    // The xcb plugin in the program's plugin folder: none, or a copy of the real one that
    // needs this library in place of the first it needs (same length, so the file stays whole).
    const char* neededInstead;  // nullptr: no plugin
    const char* line;
};

std::ostream& operator<<(std::ostream& out, const XcbCase& c) { return out << c.name; }

class XcbUnusable : public testing::TestWithParam<XcbCase> {};

// Guards against blaming the display ("no graphical display could be reached") when Qt's X
// plugin is what is missing or cannot be loaded.
TEST_P(XcbUnusable, NamesThePluginAndWhatItLacks)
{
    const XcbCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plugins = dir.filePath("plugins");
    ASSERT_TRUE(QDir().mkpath(plugins + "/platforms"));
    if (c.neededInstead) {
        QFile in(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/libqxcb.so");
        if (!in.open(QIODevice::ReadOnly))
            GTEST_SKIP() << "no xcb plugin at " << in.fileName().toStdString() << " to copy";
        QByteArray bytes = in.readAll();
        const QByteArray needed = "libQt6XcbQpa.so.6";
        ASSERT_EQ(needed.size(), qsizetype(std::strlen(c.neededInstead)));
        ASSERT_TRUE(bytes.contains(needed + '\0')) << in.fileName().toStdString();
        bytes.replace(needed + '\0', QByteArray(c.neededInstead) + '\0');
        QFile out(plugins + "/platforms/libqxcb.so");
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
    const QString program = programWithPlugins(dir, plugins);
    ASSERT_FALSE(program.isEmpty());

    QProcessEnvironment env = environmentWithoutDisplay();
    env.insert("DISPLAY", ":987654");
    const RunResult r = run(program, {}, env, 20s);
    ASSERT_TRUE(r.finished) << "still running after 20 s";
    EXPECT_EQ(r.exitStatus, QProcess::NormalExit) << "ended by a signal (a crash or abort)";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(QString::fromLocal8Bit(r.standardError).toStdString(),
              "lumbrisca: cannot open a window on X: " + std::string(c.line) + "\n");
    EXPECT_TRUE(r.standardOutput.isEmpty()) << r.standardOutput.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Start, XcbUnusable,
    testing::Values(
        XcbCase{"PluginMissing", nullptr,
                "Qt's xcb platform plugin is missing (install libqt6gui6)"},
        // As a missing libxcb-cursor0 or libxcb-xinerama0 keeps Qt from loading the plugin.
        XcbCase{"PluginLacksAnXLibrary", "libxcb-nopqr.so.4",
                "Qt's xcb platform plugin (from libqt6gui6) cannot be loaded, as "
                "libxcb-nopqr.so.4 is missing (install libxcb-nopqr4)"},
        XcbCase{"PluginLacksAnotherLibrary", "libQt6XcbQpX.so.6",
                "Qt's xcb platform plugin (from libqt6gui6) cannot be loaded, as "
                "libQt6XcbQpX.so.6 is missing (install the package that holds it)"}),
    [](const testing::TestParamInfo<XcbCase>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e

#include "platform/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QStringList>
#include <QWindow>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

const char* g_program = "lumbrisca";
QtMessageHandler g_qtHandler = nullptr;
// Critical messages from the start, printed once the platform has started: when it fails, the
// one line that says so is all the user gets (Qt's Wayland plugin reports a missing socket as
// critical before the start fails).
QStringList g_heldCritical;

// Qt's Wayland plugin reports a compositor that hangs up during the first round trip with this
// warning and then leaves by _exit(1), past any fatal message: without this line the program
// would end silently.
bool isWaylandConnectionLoss(QtMsgType type, const QString& message)
{
    return type == QtWarningMsg && message.startsWith(QLatin1String("The Wayland connection"));
}

// While the platform plugin starts, Qt reports a missing or unreachable display with a row of
// warnings and then a fatal message that aborts (and dumps core); the user needs one line.
void startupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg)
        g_heldCritical << message;
    if (type == QtFatalMsg || isWaylandConnectionLoss(type, message)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(cannotOpenWindowMessage()));
        std::fflush(stderr);
        _exit(EXIT_FAILURE);
    }
}

// The entries of QT_QPA_PLATFORM ("wayland;xcb", "xcb:arguments"), names only, in lower case.
QStringList requestedPlatforms()
{
    QStringList names;
    for (const QString& entry : qEnvironmentVariable("QT_QPA_PLATFORM").split(u';', Qt::SkipEmptyParts))
        names << entry.section(u':', 0, 0).toLower();
    return names;
}

// The Wayland platform Qt tries: the one QT_QPA_PLATFORM names, or by default (no platform
// named, and WAYLAND_DISPLAY or a Wayland session type set) "wayland"; empty when Qt tries none.
QString waylandPlatformTried()
{
    const QStringList requested = requestedPlatforms();
    if (requested.isEmpty())
        return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                       qEnvironmentVariable("XDG_SESSION_TYPE") != QLatin1String("wayland")
                   ? QString()
                   : QStringLiteral("wayland");
    for (const QString& name : requested)
        if (name.startsWith(QLatin1String("wayland")))
            return name;
    return {};
}

// Whether a compositor accepts a connection where libwayland looks for it: WAYLAND_DISPLAY as
// an absolute path, or that name (wayland-0 when unset) in XDG_RUNTIME_DIR. A socket file
// left by a compositor that has gone refuses the connection.
bool waylandCompositorAnswers()
{
    QString path = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    if (!path.startsWith(u'/')) {
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
            return false;
        path = qEnvironmentVariable("XDG_RUNTIME_DIR") + u'/' + path;
    }
    const QByteArray file = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (file.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, file.constData(), static_cast<size_t>(file.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address),
                                    sizeof address) == 0;
    ::close(fd);
    return answered;
}

// The file of the plugin for `platform` in the folders Qt searches for platform plugins, found
// by each plugin's metadata without loading it; empty if there is none.
QString platformPluginFile(const QString& platform)
{
    QStringList folders = QCoreApplication::libraryPaths();
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM_PLUGIN_PATH"))
        folders.prepend(qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"));
    for (const QString& folder : folders) {
        const QDir platforms(folder + QLatin1String("/platforms"));
        const QDir dir = platforms.exists() ? platforms : QDir(folder);
        for (const QString& file : dir.entryList(QDir::Files)) {
            const QJsonArray keys = QPluginLoader(dir.filePath(file))
                                        .metaData()
                                        .value(QLatin1String("MetaData"))
                                        .toObject()
                                        .value(QLatin1String("Keys"))
                                        .toArray();
            for (const auto& key : keys)
                if (key.toString().compare(platform, Qt::CaseInsensitive) == 0)
                    return dir.filePath(file);
        }
    }
    return {};
}

bool platformPluginPresent(const QString& platform)
{
    return !platformPluginFile(platform).isEmpty();
}

// The package a library of the X client stack comes in on Debian, by its naming of library
// packages after the soname: libxcb-cursor.so.0 in libxcb-cursor0, libxkbcommon-x11.so.0 in
// libxkbcommon-x11-0. Empty for other libraries, whose packages follow no such rule.
QString debianPackageOf(const QString& soname)
{
    static const QRegularExpression name(
        QStringLiteral("^(lib(?:xcb|xkb|X)[A-Za-z0-9_-]*)\\.so\\.([0-9]+)$"));
    const QRegularExpressionMatch m = name.match(soname);
    if (!m.hasMatch())
        return {};
    const QString base = m.captured(1).toLower();
    return base + (base.back().isDigit() ? QStringLiteral("-") : QString()) + m.captured(2);
}

// Why Qt's xcb plugin cannot open a window on the X display that is set; empty when Qt does not
// try X, no display is set, or the plugin loads (then the display itself is what failed).
QString xcbFailure()
{
    const QStringList requested = requestedPlatforms();
    if (qEnvironmentVariableIsEmpty("DISPLAY") ||
        (!requested.isEmpty() && !requested.contains(QLatin1String("xcb"))))
        return {};
    const QString file = platformPluginFile(QStringLiteral("xcb"));
    if (file.isEmpty())
        return QStringLiteral("Qt's xcb platform plugin is missing (install libqt6gui6)");
    // Loaded by the dynamic linker itself: Qt's loader keeps no reason for a plugin it failed
    // to load once already.
    if (void* plugin = ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL)) {
        ::dlclose(plugin);
        return {};
    }
    const QString error = QString::fromLocal8Bit(::dlerror());
    // The linker's text: "libxcb-cursor.so.0: cannot open shared object file: No such file or
    // directory".
    static const QRegularExpression missing(
        QStringLiteral("([^ :()]+): cannot open shared object file"));
    const QString why = QStringLiteral("Qt's xcb platform plugin (from libqt6gui6) cannot be loaded");
    if (const QRegularExpressionMatch m = missing.match(error); m.hasMatch()) {
        const QString library = m.captured(1);
        const QString package = debianPackageOf(library);
        return why + QStringLiteral(", as %1 is missing (%2)")
                         .arg(library, package.isEmpty()
                                           ? QStringLiteral("install the package that holds it")
                                           : QStringLiteral("install %1").arg(package));
    }
    return why;
}

// Why a Wayland compositor that is there could not be used, and what became of X; empty when
// no compositor answers or Qt did not try Wayland.
QString waylandFailure()
{
    const QString platform = waylandPlatformTried();
    if (platform.isEmpty() || !waylandCompositorAnswers())
        return {};
    QString why = platformPluginPresent(platform)
                      ? QStringLiteral("Qt's %1 platform plugin (from qt6-wayland) failed to start")
                      : QStringLiteral("Qt's %1 platform plugin is missing (install qt6-wayland)");
    why = why.arg(platform);
    const QStringList requested = requestedPlatforms();
    if (!requested.isEmpty() && !requested.contains(QLatin1String("xcb")))
        return why + QStringLiteral(", and QT_QPA_PLATFORM=%1 leaves out X")
                         .arg(qEnvironmentVariable("QT_QPA_PLATFORM"));
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return why + QStringLiteral(", and no X display is set");
    if (const QString x = xcbFailure(); !x.isEmpty())
        return why + QStringLiteral(", and ") + x;
    return why + QStringLiteral(", and the X display DISPLAY=%1 could not be reached")
                     .arg(qEnvironmentVariable("DISPLAY"));
}

}  // namespace

QString cannotOpenWindowMessage()
{
    if (const QString wayland = waylandFailure(); !wayland.isEmpty())
        return QStringLiteral("%1: cannot open a window on Wayland: %2")
            .arg(QLatin1String(g_program), wayland);
    if (const QString x = xcbFailure(); !x.isEmpty())
        return QStringLiteral("%1: cannot open a window on X: %2").arg(QLatin1String(g_program), x);
    QStringList tried;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(name))
            tried << QStringLiteral("%1=%2").arg(QLatin1String(name), qEnvironmentVariable(name));
    // What made Qt look for a compositor's default socket.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && waylandPlatformTried() == u"wayland" &&
        requestedPlatforms().isEmpty())
        tried << QStringLiteral("XDG_SESSION_TYPE=wayland");
    const QString where = tried.isEmpty()
                              ? QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set")
                              : QStringLiteral("tried ") + tried.join(QLatin1String(", "));
    return QStringLiteral("%1: cannot open a window: no graphical display could be reached (%2)")
        .arg(QLatin1String(g_program), where);
}

bool beginStartup(const char* program, WithoutDisplay withoutDisplay)
{
    g_program = program;
    if (withoutDisplay != WithoutDisplay::Chosen && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (withoutDisplay == WithoutDisplay::Offscreen) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        } else if (qEnvironmentVariableIsEmpty("DISPLAY") && waylandPlatformTried().isEmpty()) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(cannotOpenWindowMessage()));
            return false;
        }
    }
    g_qtHandler = qInstallMessageHandler(startupMessageHandler);
    return true;
}

namespace {

// Qt's Wayland plugin may find a compositor that hung up on it only in its event thread,
// after the application exists: until a window has been on the screen, that still means the
// window could not be opened.
std::atomic<bool> g_windowShown = false;

void untilShownMessageHandler(QtMsgType type, const QMessageLogContext& context,
                              const QString& message)
{
    if (!g_windowShown && isWaylandConnectionLoss(type, message)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(cannotOpenWindowMessage()));
        std::fflush(stderr);
        _exit(EXIT_FAILURE);
    }
    if (g_qtHandler)
        g_qtHandler(type, context, message);
}

// Ends the check above at the first window shown, and then goes. The handler itself stays:
// putting Qt's back here would take the place of one another thread installed meanwhile
// (a picture being read keeps its decoder's messages), and that thread would then put this
// one back when done, or lose the messages it must judge the file by.
class FirstExposeWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose) {
            if (const auto* window = qobject_cast<QWindow*>(watched); window && window->isExposed()) {
                g_windowShown = true;
                deleteLater();
            }
        }
        return false;
    }
};

}  // namespace

void endStartup()
{
    qInstallMessageHandler(untilShownMessageHandler);
    QCoreApplication::instance()->installEventFilter(new FirstExposeWatcher(QCoreApplication::instance()));
    for (const QString& message : std::exchange(g_heldCritical, {}))
        std::fprintf(stderr, "%s: %s\n", g_program, qUtf8Printable(message));
}

}  // namespace platform

// The programs' command lines, run where no display exists: --help and --version answer on
// standard output with status 0 and open no window; a bad command line gets one line naming
// what is wrong and status 2, and so does a picture that cannot be read; Qt's own options are
// let through to Qt.

#include "tests/e2e/x_session.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace e2e {
namespace {

enum class Program { Lumbrisca, Replay };

struct CommandLineCase {
    const char* name;
    Program program;
    QStringList arguments;
    int exitCode;
    QString standardOutputStart;  // what standard output starts with; empty: nothing at all
    QString errorMentions;        // a text the one line on standard error has; empty: no line
};

std::ostream& operator<<(std::ostream& out, const CommandLineCase& c) { return out << c.name; }

const QString Version = QStringLiteral(LUMBRISCA_VERSION);

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, AnswersWithoutOpeningAWindow)
{
    const CommandLineCase& c = GetParam();
    const QString program = c.program == Program::Lumbrisca
                                ? lumbriscaPath()
                                : QStringLiteral(LUMBRISCA_REPLAY_EXECUTABLE);
    const RunResult r = run(program, c.arguments, environmentWithoutDisplay(), 20s);
    ASSERT_TRUE(r.finished) << "still running after 20 s";
    ASSERT_EQ(r.exitStatus, QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(r.exitCode, c.exitCode) << r.standardError.toStdString();

    const QString out = QString::fromLocal8Bit(r.standardOutput);
    const QString err = QString::fromLocal8Bit(r.standardError);
    if (c.standardOutputStart.isEmpty())
        EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    else
        EXPECT_TRUE(out.startsWith(c.standardOutputStart)) << out.toStdString();
    if (c.errorMentions.isEmpty()) {
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    } else {
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        EXPECT_TRUE(err.endsWith('\n')) << err.toStdString();
        EXPECT_TRUE(err.contains(c.errorMentions)) << err.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, CommandLine,
    testing::Values(
        CommandLineCase{"Help", Program::Lumbrisca, {"--help"}, 0,
                        "Usage: lumbrisca [options] [FILE]\n", ""},
        CommandLineCase{"ShortHelp", Program::Lumbrisca, {"-h"}, 0, "Usage: lumbrisca", ""},
        CommandLineCase{"Version", Program::Lumbrisca, {"--version"}, 0,
                        "lumbrisca " + Version + "\n", ""},
        CommandLineCase{"VersionAfterQtOptions", Program::Lumbrisca,
                        {"-style", "fusion", "-platform=xcb", "-v"}, 0,
                        "lumbrisca " + Version + "\n", ""},
        CommandLineCase{"UnknownOption", Program::Lumbrisca, {"--frobnicate"}, 2, "",
                        "'frobnicate'"},
        CommandLineCase{"UnknownOptionBeforeHelp", Program::Lumbrisca, {"--frobnicate", "--help"},
                        2, "", "'frobnicate'"},
        CommandLineCase{"QtOptionWithoutItsValue", Program::Lumbrisca, {"-style"}, 2, "",
                        "'-style'"},
        CommandLineCase{"SecondPicture", Program::Lumbrisca, {"one.png", "two.png"}, 2, "",
                        "'two.png'"},
        // Read before any window opens, on the platform that needs no display.
        CommandLineCase{"PictureThatIsNotThere", Program::Lumbrisca,
                        {"-platform", "offscreen", "/nonexistent/picture.png"}, 2, "",
                        "\"/nonexistent/picture.png\""},
        CommandLineCase{"PictureThatIsAFolder", Program::Lumbrisca,
                        {"-platform", "offscreen", "/"}, 2, "", "not a regular file"},
        // -platform reaches Qt, which cannot start xcb without a display: the start-up
        // failure, not a refused option.
        CommandLineCase{"PlatformGoesToQt", Program::Lumbrisca, {"-platform", "xcb"}, 1, "",
                        "lumbrisca"},
        CommandLineCase{"ReplayVersion", Program::Replay, {"--version"}, 0,
                        "lumbrisca-replay " + Version + "\n", ""}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

// A large JPEG shows its quick view in the window while the rest is read; one that proves cut
// short only then still ends the program with its one line and status 2, as a picture that
// cannot be read at all does.
TEST(CommandLinePicture, AJpegFoundCutShortAfterItsQuickViewGivesOneLineAndStatusTwo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImage picture(3000, 2000, QImage::Format_RGB32);
        picture.fill(qRgb(90, 140, 200));
        ASSERT_TRUE(picture.save(&buffer, "jpeg"));
    }
    const QString path = dir.filePath(QStringLiteral("cut.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpeg.left(jpeg.size() * 2 / 3));
    file.close();
    const RunResult r =
        run(lumbriscaPath(), {"-platform", "offscreen", path}, environmentWithoutDisplay(), 20s);
    ASSERT_TRUE(r.finished) << "still running after 20 s";
    ASSERT_EQ(r.exitStatus, QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(r.exitCode, 2);
    const QString err = QString::fromLocal8Bit(r.standardError);
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("the file is damaged or cut short"))) << err.toStdString();
    EXPECT_TRUE(err.contains(path)) << err.toStdString();
}

}  // namespace
}  // namespace e2e

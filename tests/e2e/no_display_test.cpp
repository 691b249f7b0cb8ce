// Started where no window can be opened, lumbrisca says so in one line and fails with a
// plain exit status: no Qt warnings, no abort, no core dump.

#include "tests/e2e/x_session.h"

#include <gtest/gtest.h>

#include <ostream>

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

}  // namespace
}  // namespace e2e

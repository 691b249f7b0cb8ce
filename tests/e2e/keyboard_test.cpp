// The real program from the real keyboard: every key of the window leaves the canvas as it
// was, and Ctrl+Q ends the program as the close button does. Started with one of Qt's own
// options, which must reach Qt rather than be refused.

#include "tests/e2e/x_session.h"

#include <QDir>
#include <QList>

#include <gtest/gtest.h>

namespace e2e {
namespace {

TEST(RealKeyboard, KeysLeaveTheCanvasAloneAndCtrlQEndsWithStatusZero)
{
    Desktop desktop;
    LumbriscaWindow window(desktop, {"-style", "Windows"}, desktop.server().environment());
    const QImage sample = sampleCanvas();
    ASSERT_EQ(describeMismatch(window.waitForCanvas(sample), sample, "keyboard-before"), "");

    desktop.server().xdotool({"windowactivate", "--sync", window.windowId(), "key", "--delay",
                              "30", "Tab", "Right", "Prior", "End", "bracketright",
                              "bracketleft", "Tab", "Left", "Next", "Home", "ISO_Left_Tab",
                              "space", "Return", "Escape"});
    // X delivers events in order: once the outline shows for the pointer moved in after the
    // keys, every key has been handled. With the outline hidden again, the canvas is the
    // sample picture still.
    desktop.server().xdotool(moveTo(window.screenPoint({200, 150})));
    window.waitForSettledChange(sample);
    desktop.server().xdotool(moveTo(window.screenPointOfClient(FormSurfacePoint)));
    EXPECT_EQ(describeMismatch(window.waitForCanvas(sample), sample, "keyboard-after"), "")
        << "a key changed the canvas";
    EXPECT_TRUE(window.process().running()) << "a key other than Ctrl+Q ended the program";

    desktop.server().xdotool({"key", "ctrl+q"});
    ASSERT_TRUE(window.process().waitForExit(10s)) << "still running 10 s after Ctrl+Q";
    EXPECT_EQ(window.process().exitStatus(), QProcess::NormalExit) << "killed by a signal";
    EXPECT_EQ(window.process().exitCode(), 0) << window.log().toStdString();
}

// Shift+] and Shift+[ as the X server delivers them on its US layout (the braces, with Shift
// held), typed both ways: each press moves the size by 10 and once, as the recording shows.
TEST(RealKeyboard, ShiftBracketsChangeTheSizeByTenOncePerPress)
{
    Desktop desktop;
    const QString recording = QDir(desktop.server().scratchDir()).filePath("keys.txt");
    LumbriscaWindow window(desktop, {"--record", recording}, desktop.server().environment());
    const QImage sample = sampleCanvas();
    ASSERT_EQ(describeMismatch(window.waitForCanvas(sample), sample, "size-keys-before"), "");

    desktop.server().xdotool({"windowactivate", "--sync", window.windowId(), "key", "--delay",
                              "30", "shift+bracketright", "braceright", "shift+bracketleft",
                              "braceleft", "braceleft", "bracketright"});
    ASSERT_TRUE(pollUntil([&] { return lastLine(readAll(recording)) == "size 11"; }, 20s))
        << readAll(recording).constData();
    QList<QByteArray> sizes;
    for (const QByteArray& line : readAll(recording).split('\n'))
        if (line.startsWith("size "))
            sizes << line;
    // The first is the slider's value as the recording starts.
    EXPECT_EQ(sizes, (QList<QByteArray>{"size 20", "size 30", "size 40", "size 30", "size 20",
                                        "size 10", "size 11"}));
    desktop.server().xdotool({"key", "ctrl+q"});
    ASSERT_TRUE(window.process().waitForExit(10s));
}

}  // namespace
}  // namespace e2e

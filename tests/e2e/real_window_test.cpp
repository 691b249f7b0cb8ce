// The program's window on a real X server with a window manager: found by its caption, at
// its size, showing the sample picture on the canvas, and ending cleanly when the user
// closes it.

#include "tests/e2e/x_session.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

TEST(RealWindow, ShowsTheSamplePictureAndEndsWithStatusZeroWhenClosed)
{
    Desktop desktop;
    LumbriscaWindow window(desktop);

    const ClientGeometry geometry = window.geometry();
    EXPECT_EQ(geometry.size.width(), editor::layout::ClientSize.width());
    EXPECT_EQ(geometry.size.height(), editor::layout::ClientSize.height());

    const QImage expected = sampleCanvas();
    const QImage shown = window.waitForCanvas(expected);
    EXPECT_EQ(describeMismatch(shown, expected, "real-window-canvas"), "")
        << "the canvas region (" << CanvasSize.width() << "x" << CanvasSize.height()
        << " at client " << CanvasOffset.x() << "," << CanvasOffset.y()
        << ") should show the sample picture unscaled from its top-left corner";
    // Where the tests look for a picture's canvas, the sample's is found where it is.
    const QImage screen = desktop.server().screenshot();
    EXPECT_EQ(findCanvas(screen.copy(QRect(geometry.origin, geometry.size))),
              std::optional<QRect>(editor::layout::CanvasArea));

    ASSERT_TRUE(window.closeAndWait()) << "still running 10 s after the window manager asked "
                                          "the window to close";
    EXPECT_EQ(window.process().exitStatus(), QProcess::NormalExit) << "killed by a signal";
    EXPECT_EQ(window.process().exitCode(), 0) << window.log().toStdString();
}

}  // namespace
}  // namespace e2e

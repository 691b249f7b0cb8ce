// Undo and redo on a real X server from the real keyboard: a drag, Ctrl+Z (the screen shows
// the canvas as it was before it), Ctrl+Shift+Z (the stroke is back), Ctrl+Z once more with
// Ctrl+Y, all recorded; lumbrisca-replay turns the recording into what the window showed.

#include "tests/e2e/x_session.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace e2e {
namespace {

TEST(RealUndoRedo, KeysTakeBackAndPutBackADragAndReplayToTheSameScreen)
{
    Desktop desktop;
    const QString dir = desktop.server().scratchDir();
    const QString recording = QDir(dir).filePath("session.txt");
    LumbriscaWindow window(desktop, {"--record", recording});
    const QImage sample = sampleCanvas();
    ASSERT_EQ(describeMismatch(window.waitForCanvas(sample), sample, "undo-before"), "");

    std::vector<QPoint> moves;
    for (int i = 1; i <= 10; ++i)
        moves.push_back(window.screenPoint(QPoint(120, 100) + QPoint(6, 3) * i));
    // Off the canvas afterwards, so that the outline leaves the screenshots.
    const QStringList offCanvas = moveTo(window.screenPointOfClient(FormSurfacePoint));
    desktop.server().xdotool(leftDrag(window.screenPoint({120, 100}), moves) + offCanvas, 30s);
    const QImage stroked = window.waitForSettledChange(sample);
    ASSERT_TRUE(firstDifference(stroked, sample).has_value()) << "the drag changed nothing";

    const auto keys = [&](const char* k) {
        desktop.server().xdotool({"windowactivate", "--sync", window.windowId(), "key", k});
    };
    keys("ctrl+z");
    EXPECT_EQ(describeMismatch(window.waitForCanvas(sample), sample, "undo-undone"), "")
        << "Ctrl+Z must show the canvas as it was before the drag";
    keys("ctrl+shift+z");
    EXPECT_EQ(describeMismatch(window.waitForCanvas(stroked), stroked, "undo-redone"), "")
        << "Ctrl+Shift+Z must show the drag again";
    keys("ctrl+z");
    EXPECT_EQ(describeMismatch(window.waitForCanvas(sample), sample, "undo-undone-again"), "");
    keys("ctrl+y");
    const QImage last = window.waitForCanvas(stroked);
    EXPECT_EQ(describeMismatch(last, stroked, "undo-redone-with-y"), "")
        << "Ctrl+Y must show the drag again";

    ASSERT_TRUE(window.closeAndWait()) << "the window did not close";
    EXPECT_EQ(window.process().exitCode(), 0) << window.log().toStdString();
    const QByteArray text = readAll(recording);
    EXPECT_EQ(text.count("\nundo\n"), 2) << text.constData();
    EXPECT_EQ(text.count("\nredo\n"), 2) << text.constData();

    QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
    for (const QString& key : offscreen.keys())
        if (key.startsWith("QT_"))
            offscreen.remove(key);
    offscreen.insert("QT_QPA_PLATFORM", "offscreen");
    const QString screen = QDir(dir).filePath("replayed-shown.png");
    const RunResult r = run(QStringLiteral(LUMBRISCA_REPLAY_EXECUTABLE),
                            {"--screen", screen, recording}, offscreen, 60s);
    ASSERT_TRUE(r.finished && r.exitCode == 0) << r.standardError.toStdString();
    EXPECT_EQ(describeMismatch(QImage(screen).convertToFormat(QImage::Format_RGB32), last,
                               "undo-replayed"),
              "")
        << "the replay of the recording must show what the window showed";
}

}  // namespace
}  // namespace e2e

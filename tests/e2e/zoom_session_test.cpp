// The zoom on a real X server: a picture larger than the screen opens whole; the zoom keys
// and Ctrl with the wheel step the ladder, as the caption shows; strokes at 25 %, 100 % and
// 400 % are recorded, and the replay of the recording gives the saved picture and, where its
// canvas and the window's overlap, what the window showed last. A picture smaller than the
// window's room at fit is shown in its middle, and a stroke there lands under the pointer.

#include "tests/e2e/x_session.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using namespace e2e;

constexpr QSize PhotoSize{1600, 1200};

// Detail in every pixel, so that a stroke at a wrong place is seen.
QImage photoPixels()
{
    QImage image(PhotoSize, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const std::uint32_t h = static_cast<std::uint32_t>(x) * 2654435761u ^
                                    static_cast<std::uint32_t>(y) * 40503u;
            row[x] = qRgb(int(x * 200 / PhotoSize.width() + (h & 31)),
                          int(y * 180 / PhotoSize.height() + ((h >> 8) & 31)), int((h >> 16) & 255));
        }
    }
    return image;
}

TEST(ZoomSession, KeysAndCtrlWheelZoomAndStrokesAtEachZoomReplayToTheSavedPicture)
{
    Desktop desktop;
    const QDir dir(desktop.server().scratchDir());
    const QString photo = dir.filePath("photo.png");
    const QString original = dir.filePath("original.png");
    const QString recording = dir.filePath("session.txt");
    ASSERT_TRUE(photoPixels().save(photo));
    ASSERT_TRUE(QFile::copy(photo, original));
    const QByteArray before = readAll(photo);

    LumbriscaWindow window(desktop, {"--record", recording, photo},
                           desktop.server().environment(),
                           QString("^photo\\.png.*%1$").arg(editor::layout::Caption));
    const auto waitForZoom = [&](const QString& percent) {
        const QString expected = QString("(%1 %)").arg(percent);
        return pollUntil([&] { return window.caption().contains(expected); }, 20s);
    };
    const auto keys = [&](const QStringList& names) {
        QStringList command{"windowactivate", "--sync", window.windowId()};
        for (const QString& name : names)
            command << "key" << name;
        desktop.server().xdotool(command);
    };

    // 1600 x 1200 on a 1024 x 768 screen: whole at 50 %.
    ASSERT_TRUE(waitForZoom("50")) << window.caption().toStdString();

    // Down the ladder to 25 % with the keys, and a stroke there.
    keys({"ctrl+minus", "ctrl+minus"});
    ASSERT_TRUE(waitForZoom("25")) << window.caption().toStdString();
    QImage shown = window.canvas();
    desktop.server().xdotool(dragOnCanvas(window, {60, 50}, {4, 2}, 8), 60s);
    window.waitForSettledChange(shown);

    // 100 %, and a stroke.
    keys({"ctrl+1"});
    ASSERT_TRUE(waitForZoom("100")) << window.caption().toStdString();
    shown = window.canvas();
    desktop.server().xdotool(dragOnCanvas(window, {150, 120}, {3, 3}, 8), 60s);
    window.waitForSettledChange(shown);

    // Ctrl with the wheel, two notches up about the pointer (150 %, 200 %), then Ctrl++
    // (and Ctrl+=) to 400 %, and a stroke.
    QStringList wheel = moveTo(window.screenPoint({200, 150}));
    wheel << "keydown" << "ctrl" << "click" << "--repeat" << "2" << "--delay" << "80" << "4"
          << "keyup" << "ctrl";
    desktop.server().xdotool(wheel);
    ASSERT_TRUE(waitForZoom("200")) << window.caption().toStdString();
    keys({"ctrl+plus", "ctrl+equal"});
    ASSERT_TRUE(waitForZoom("400")) << window.caption().toStdString();
    shown = window.canvas();
    desktop.server().xdotool(dragOnCanvas(window, {100, 100}, {5, 1}, 8), 60s);
    window.waitForSettledChange(shown);

    // One notch down with Ctrl and the wheel: 300 %.
    QStringList down = moveTo(window.screenPoint({220, 160}));
    down << "keydown" << "ctrl" << "click" << "5" << "keyup" << "ctrl";
    desktop.server().xdotool(down);
    ASSERT_TRUE(waitForZoom("300")) << window.caption().toStdString();
    const QImage last = window.canvas();

    keys({"ctrl+s"});
    ASSERT_TRUE(pollUntil([&] { return readAll(photo) != before; }, 20s))
        << "Ctrl+S did not save\n" << window.log().toStdString();
    ASSERT_TRUE(window.closeAndWait(20s));

    const QByteArray text = readAll(recording);
    for (const char* line : {"\nzoom 1/2\n", "\nzoom 1/4\n", "\nzoom 1\n", "\nzoom 2\n", "\nzoom 4\n",
                             "\nzoom 3\n"})
        EXPECT_TRUE(text.contains(line)) << "no \"" << QByteArray(line).trimmed().constData()
                                         << "\" line:\n" << text.constData();
    const QString replayed = dir.filePath("replayed.png");
    const QString screen = dir.filePath("screen.png");
    ASSERT_EQ(replayFailure({"--picture", original, "--output", replayed, "--screen", screen,
                             recording}),
              "");
    const QImage saved = QImage(photo).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(saved == QImage(original).convertToFormat(QImage::Format_RGB32))
        << "the session changed nothing";
    EXPECT_EQ(describeMismatch(QImage(replayed).convertToFormat(QImage::Format_RGB32), saved,
                               "zoom-replayed"),
              "");
    // The window's last view at 300 % and the replay's, where both canvases reach.
    const QImage replayScreen = QImage(screen).convertToFormat(QImage::Format_RGB32);
    const QRect common(QPoint(0, 0), last.size().boundedTo(replayScreen.size()));
    EXPECT_EQ(describeMismatch(last.copy(common), replayScreen.copy(common), "zoom-screen"), "");
}

// A wide picture opens at fit in the middle of the window's room both ways, and a drag there
// softens the picture pixels the screen showed under the pointer: the saved file is the brush
// core applied at the canvas positions over the zoom, and its replay gives the same bytes.
TEST(ZoomSession, AStrokeAtACentredFitLandsUnderThePointer)
{
    Desktop desktop;
    const QDir dir(desktop.server().scratchDir());
    const QString photo = dir.filePath("wide.png");
    const QString recording = dir.filePath("session.txt");
    const QImage original = photoPixels().copy(0, 0, 1600, 400);
    ASSERT_TRUE(original.save(photo));
    ASSERT_TRUE(QFile::copy(photo, dir.filePath("replay-source.png")));
    const QByteArray before = readAll(photo);

    LumbriscaWindow window(desktop, {"--record", recording, photo},
                           desktop.server().environment(),
                           QString("^wide\\.png.*%1$").arg(editor::layout::Caption));
    // 1600 x 400 in a window the screen's width allows: whole at 50 %, 800 x 200.
    ASSERT_TRUE(pollUntil([&] { return window.caption().contains("(50 %)"); }, 20s))
        << window.caption().toStdString();
    QImage screen;
    std::optional<QRect> canvas;
    ASSERT_TRUE(pollUntil(
        [&] {
            screen = desktop.server().screenshot();
            canvas = window.canvasRectOn(screen);
            return canvas && canvas->size() == QSize(800, 200);
        },
        20s))
        << "no 800 x 200 canvas on the screen";
    const QSize client = window.geometry().size;
    const QRect room(editor::layout::Picture1Rect.topLeft(),
                     QPoint(client.width() - editor::layout::Picture1RightMargin - 1,
                            client.height() - editor::layout::Picture1BottomMargin - 1));
    const QRect control = canvas->adjusted(-2, -2, 2, 2);
    EXPECT_LE(std::abs((control.left() - room.left()) - (room.right() - control.right())), 1)
        << "canvas at " << canvas->x() << " in a room from " << room.left() << " to " << room.right();
    EXPECT_LE(std::abs((control.top() - room.top()) - (room.bottom() - control.bottom())), 1)
        << "canvas at " << canvas->y() << " in a room from " << room.top() << " to " << room.bottom();

    const QPoint press{300, 80}, step{3, 2};
    constexpr int Moves = 8;
    desktop.server().xdotool(dragOnCanvas(window, press, step, Moves) +
                             moveTo(window.screenPointOfClient(FormSurfacePoint)), 60s);
    desktop.server().xdotool({"windowactivate", "--sync", window.windowId(), "key", "ctrl+s"});
    ASSERT_TRUE(pollUntil([&] { return readAll(photo) != before; }, 20s))
        << "Ctrl+S did not save\n" << window.log().toStdString();
    ASSERT_TRUE(window.closeAndWait(20s));

    // At 50 % canvas position p shows picture position 2 p.
    std::vector<QPoint> steps;
    for (int i = 0; i <= Moves; ++i)
        steps.push_back((press + step * i) * 2);
    const QImage saved = QImage(photo).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(describeMismatch(saved, softened(original, steps), "centred-fit-stroke"), "");

    const QString replayed = dir.filePath("replayed.png");
    ASSERT_EQ(replayFailure({"--picture", dir.filePath("replay-source.png"), "--output", replayed,
                             recording}),
              "");
    EXPECT_EQ(describeMismatch(QImage(replayed).convertToFormat(QImage::Format_RGB32), saved,
                               "centred-fit-replayed"),
              "");
    // Written as Save writes it: the very bytes the window saved.
    EXPECT_EQ(readAll(replayed), readAll(photo));
}

}  // namespace

// The zoom on a headless sway: a picture the size of the sample's canvas (so that its window
// opens at the sample's size, where the session's support finds it) at 100 %, Ctrl+- steps
// down the ladder, and a stroke there is recorded so that its replay gives the saved picture.

#include "tests/e2e/wayland_session.h"
#include "tests/e2e/x_session.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace e2e;

// The title of the first window in sway's tree whose title names `file`.
QString titleNaming(const QJsonObject& node, const QString& file)
{
    // Depth-first search: a node's own name is tried before its children, and tiled children
    // before floating ones. The empty string means no window matched, so a caller can poll until
    // one does.
    const QString name = node.value("name").toString();
    if (name.startsWith(file))
        return name;
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue child : node.value(children).toArray())
            if (const QString found = titleNaming(child.toObject(), file); !found.isEmpty())
                return found;
    return {};
}

TEST(ZoomOnSway, AStrokeAtTwoThirdsReplaysToTheSavedPicture)
{
    Compositor compositor(1);
    const QDir dir(compositor.scratchDir());
    const QString photo = dir.filePath("photo.png");
    // Ctrl+S overwrites photo.png, so the replay needs this untouched copy to start from.
    const QString original = dir.filePath("original.png");
    const QString recording = dir.filePath("session.txt");
    QImage pixels(CanvasSize, QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) {
            // The hash gives neighbouring pixels different colours, so that softening has
            // something to change. Pixel (1, 0) has h = 0x9E3779B1: red 0 + 17, green 0 + 25, blue
            // 55.
            const std::uint32_t h = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u;
            pixels.setPixel(x, y, qRgb(int(x / 8 + (h & 31)), int(y / 6 + ((h >> 8) & 31)),
                                       int((h >> 16) & 255)));
        }
    ASSERT_TRUE(pixels.save(photo));
    ASSERT_TRUE(QFile::copy(photo, original));
    const QByteArray before = readAll(photo);

    WaylandWindow window(compositor, {"--record", recording, photo});
    // The tree is asked again on each call, so every poll sees the current title.
    const auto title = [&] { return titleNaming(compositor.tree(), "photo.png"); };
    ASSERT_TRUE(pollUntil([&] { return title().contains("(100 %)"); }, 20s))
        << title().toStdString();
    compositor.type({"-M", "ctrl", "-k", "minus", "-m", "ctrl"});
    ASSERT_TRUE(pollUntil([&] { return title().contains("(66.7 %)"); }, 20s))
        << "Ctrl+- left the zoom at " << title().toStdString();

    // Eight steps of (4, 2) carry the pointer from (60, 50) to (92, 66).
    const QPoint press{60, 50};
    compositor.pointer().moveTo(window.screenPoint(press));
    compositor.pointer().setLeftButton(true);
    for (int i = 1; i <= 8; ++i)
        compositor.pointer().moveTo(window.screenPoint(press + QPoint(4, 2) * i));
    compositor.pointer().setLeftButton(false);
    // The recorded release shows that the program has handled the whole stroke; saving earlier
    // could miss its end.
    ASSERT_TRUE(pollUntil([&] { return readAll(recording).contains("\nup 1 "); }, 20s))
        << readAll(recording).constData();

    compositor.type({"-M", "ctrl", "-k", "s", "-m", "ctrl"});
    ASSERT_TRUE(pollUntil([&] { return readAll(photo) != before; }, 20s)) << "Ctrl+S did not save";
    compositor.type({"-M", "ctrl", "-k", "q", "-m", "ctrl"});
    // The poll above ends at the first changed bytes, perhaps in the middle of the write. After
    // the exit both the picture and the recording are complete.
    ASSERT_TRUE(window.process().waitForExit(20s));

    const QByteArray text = readAll(recording);
    EXPECT_TRUE(text.contains("\nzoom ")) << text.constData();
    const QString replayed = dir.filePath("replayed.png");
    ASSERT_EQ(replayFailure({"--picture", original, "--output", replayed, recording}), "");
    // Without this check a stroke that did nothing would pass, as the replay would equal the
    // original too. Both sides get one format because the file may load in another.
    const QImage saved = QImage(photo).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(saved == QImage(original).convertToFormat(QImage::Format_RGB32))
        << "the stroke did not change the saved picture";
    EXPECT_EQ(describeMismatch(QImage(replayed).convertToFormat(QImage::Format_RGB32), saved,
                               "wayland-zoom-replayed"),
              "");
}

}  // namespace

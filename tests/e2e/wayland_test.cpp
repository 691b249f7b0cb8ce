// The real program on a real Wayland compositor (headless sway), at scale 1 and at scale 2,
// driven by a virtual pointer and wtype's keys: a click softens once and a drag softens at the
// press and at every motion, on the screen; the outline follows the pointer and goes when the
// pointer leaves over the window's surface, and the brush cursor over it has the size it has
// at scale 1, with the bristles' tip on the pointer; the size keys work and Ctrl+Q ends with
// status 0; the session recorded meanwhile replays to the screen's canvas pixel for pixel
// (each canvas pixel a scale x scale block); and nothing reaches standard error.

#include "tests/e2e/wayland_session.h"

#include "assets/assets.h"
#include "brush/brush_settings.h"
#include "brush/soften_stroke.h"
#include "platform/image_context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace e2e {
namespace {

// The canvas and what the window showed over it (the outline included), as the replayer
// makes them from `script`.
struct Replayed {
    QImage canvas;
    QImage shown;
};

Replayed replay(const QString& script, const QString& name)
{
    const QDir dir = QFileInfo(script).dir();
    const QString canvas = dir.filePath(name + "-canvas.png");
    const QString shown = dir.filePath(name + "-shown.png");
    const RunResult r = run(QStringLiteral(LUMBRISCA_REPLAY_EXECUTABLE),
                            {"--canvas", canvas, "--screen", shown, script},
                            offscreenEnvironment(), 60s);
    if (!r.finished || r.exitCode != 0)
        throw std::runtime_error("lumbrisca-replay " + script.toStdString() + " failed: " +
                                 r.standardError.toStdString());
    return {QImage(canvas).convertToFormat(QImage::Format_RGB32),
            QImage(shown).convertToFormat(QImage::Format_RGB32)};
}

// The recording as it stands, copied aside (the program goes on writing the original), and
// replayed.
Replayed replaySoFar(const QString& recording, const QString& name)
{
    const QString copy = QFileInfo(recording).dir().filePath(name + ".txt");
    QFile::remove(copy);
    if (!QFile::copy(recording, copy))
        throw std::runtime_error("cannot copy " + recording.toStdString());
    return replay(copy, name);
}

// The canvas's cursor as the compositor is to show it: the brush picture of the assets at
// scale 1, ARGB32, each pixel either opaque or clear.
const QImage& cursorPicture()
{
    static const QImage picture = [] {
        assets::initResources();
        const QImage read =
            QImage(assets::BrushCursorPath).convertToFormat(QImage::Format_ARGB32);
        if (read.size() != QSize(32, 32))
            throw std::runtime_error("cannot read the brush cursor's picture");
        for (int y = 0; y < read.height(); ++y)
            for (int x = 0; x < read.width(); ++x)
                if (qAlpha(read.pixel(x, y)) != 0 && qAlpha(read.pixel(x, y)) != 255)
                    throw std::runtime_error("the brush cursor's picture is partly transparent; "
                                             "this test expects each pixel opaque or clear");
        return read;
    }();
    return picture;
}

class OnSway : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        m_compositor = std::make_unique<Compositor>(GetParam());
        m_recording = QDir(m_compositor->scratchDir()).filePath("session.txt");
        m_window = std::make_unique<WaylandWindow>(*m_compositor,
                                                   QStringList{"--record", m_recording});
    }

    int scale() const { return GetParam(); }
    VirtualPointer& pointer() { return m_compositor->pointer(); }
    QString name(const char* what) const
    {
        return QString("wayland-%1x-%2").arg(scale()).arg(what);
    }

    // Waits until the recording ends with `line`, i.e. the program has begun handling the
    // event; false if it does not within 20 s.
    bool waitForLine(const QByteArray& line)
    {
        return pollUntil([&] { return lastLine(readAll(m_recording)) == line; }, 20s);
    }

    // Takes canvas screenshots until one equals `expected` (canvas pixels, shown scaled up) or
    // 10 s pass; returns the failure text, empty on a match.
    std::string waitForCanvas(const QImage& expected, const char* what)
    {
        const QImage wanted = scaledUp(expected, scale());
        QImage seen;
        pollUntil(
            [&] {
                seen = m_window->canvas();
                return !firstDifference(seen, wanted);
            },
            10s, 30ms);
        m_lastCanvas = seen;
        return describeMismatch(seen, wanted, name(what));
    }

    // The opaque pixel of the cursor's picture that covers screen pixel `screen` of the canvas
    // while the pointer is over canvas pixel `at`, if any: the picture is shown at its size at
    // scale 1 in layout pixels (each of its pixels a scale x scale block of the screen), with
    // its hot spot, the bristles' tip, on the pointer.
    std::optional<QRgb> cursorPixel(QPoint at, QPoint screen) const
    {
        const QPoint corner = (at - QPoint(assets::BrushCursorHotX, assets::BrushCursorHotY)) *
                              scale();
        const QPoint offset = screen - corner;
        if (offset.x() < 0 || offset.y() < 0)
            return std::nullopt;
        const QPoint pixel(offset.x() / scale(), offset.y() / scale());
        if (!cursorPicture().rect().contains(pixel) ||
            qAlpha(cursorPicture().pixel(pixel)) == 0)
            return std::nullopt;
        return cursorPicture().pixel(pixel) & 0xFFFFFFu;
    }

    // `image` (screen pixels of the canvas) with the pixels under the cursor over `at` painted
    // black, for comparing what is around it.
    QImage withoutCursor(QImage image, QPoint at) const
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (cursorPixel(at, {x, y}))
                    image.setPixel(x, y, 0xFF000000u);
        return image;
    }

    // The first screen pixel of the canvas that shows something other than the cursor over
    // `at` where the cursor is to be; empty when the cursor is all there.
    std::string cursorFault(const QImage& screen, QPoint at) const
    {
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x) {
                const std::optional<QRgb> wanted = cursorPixel(at, {x, y});
                const QRgb seen = screen.pixel(x, y) & 0xFFFFFFu;
                if (wanted && seen != *wanted)
                    return QString("screen pixel (%1, %2) of the canvas is #%3, not the cursor's "
                                   "#%4")
                        .arg(x)
                        .arg(y)
                        .arg(seen, 6, 16, QChar('0'))
                        .arg(*wanted, 6, 16, QChar('0'))
                        .toStdString();
            }
        }
        return {};
    }

    // Moves over canvas pixel `at` and checks the outline of a brush of `size` there: the
    // screen differs from the canvas beneath (the replay's canvas, the outline left out) only
    // by inverted pixels, which reach size / 2 to the left of the pointer and below it (the
    // sides that the cursor, up and to the right of its hot spot, leaves in view). At scale 1
    // the screen is also exactly what the replay shows, outline included; at scale 2 the
    // outline is drawn in the screen's pixels, which the replay has not got.
    void hoverAndCompare(QPoint at, const char* what, int size = brush::DefaultSize)
    {
        moveOver(at);
        ASSERT_TRUE(waitForLine(QString("move 0 %1 %2").arg(at.x()).arg(at.y()).toLatin1()))
            << lastLine(readAll(m_recording)).constData();
        checkOutline(at, what, size);
    }

    void checkOutline(QPoint at, const char* what, int size)
    {
        const Replayed expected = replaySoFar(m_recording, name(what));
        ASSERT_TRUE(firstDifference(expected.shown, expected.canvas))
            << "the replay shows no outline at canvas (" << at.x() << ", " << at.y() << ")";
        const QImage beneath = withoutCursor(scaledUp(expected.canvas, scale()), at);
        std::string fault;
        const auto outlineShown = [&](const QImage& screen) {
            QRect ring;
            fault.clear();
            for (int y = 0; y < screen.height() && fault.empty(); ++y) {
                for (int x = 0; x < screen.width(); ++x) {
                    const QRgb seen = screen.pixel(x, y) & 0xFFFFFFu;
                    const QRgb below = beneath.pixel(x, y) & 0xFFFFFFu;
                    if (seen == below)
                        continue;
                    ring |= QRect(x, y, 1, 1);
                    if (seen != (below ^ 0xFFFFFFu)) {
                        fault = QString("screen pixel (%1, %2) of the canvas is #%3, neither "
                                        "#%4 beneath nor its inverse")
                                    .arg(x)
                                    .arg(y)
                                    .arg(seen, 6, 16, QChar('0'))
                                    .arg(below, 6, 16, QChar('0'))
                                    .toStdString();
                        break;
                    }
                }
            }
            if (!fault.empty())
                return false;
            const int left = at.x() * scale() - size * scale() / 2;
            const int bottom = at.y() * scale() + size * scale() / 2;
            if (ring.isEmpty() || std::abs(ring.left() - left) > scale() ||
                std::abs(ring.bottom() + 1 - bottom) > scale()) {
                fault = QString("the outline's inverted pixels span screen columns %1..%2 and rows "
                                "%3..%4 of the canvas; expected its left at %5 and its bottom at "
                                "%6")
                            .arg(ring.left())
                            .arg(ring.right())
                            .arg(ring.top())
                            .arg(ring.bottom())
                            .arg(left)
                            .arg(bottom - 1)
                            .toStdString();
                return false;
            }
            return true;
        };
        QImage seen;
        std::string cursor;
        pollUntil(
            [&] {
                const QImage screen = m_window->canvas();
                cursor = cursorFault(screen, at);
                seen = withoutCursor(screen, at);
                return outlineShown(seen) && cursor.empty() &&
                       (scale() != 1 ||
                        !firstDifference(seen, withoutCursor(expected.shown, at)));
            },
            10s, 30ms);
        EXPECT_EQ(fault, "") << "the outline at canvas (" << at.x() << ", " << at.y() << ")";
        EXPECT_EQ(cursor, "") << "the cursor is not its picture at its size, with the bristles' "
                                 "tip on the pointer at canvas ("
                              << at.x() << ", " << at.y() << ")";
        if (scale() == 1) {
            EXPECT_EQ(describeMismatch(seen, withoutCursor(expected.shown, at), name(what)), "")
                << "the outline is not where the pointer is, at canvas (" << at.x() << ", "
                << at.y() << ")";
        }
    }

    // Leaves the canvas over the window's surface, which hides the outline, and parks the
    // pointer in the layout's corner, where its cursor covers nothing of the window.
    void leaveOverTheSurface()
    {
        pointer().moveTo(m_window->screenPointOfClient(FormSurfacePoint));
        ASSERT_TRUE(waitForLine(QString("formmove %1 %2")
                                    .arg(FormSurfacePoint.x())
                                    .arg(FormSurfacePoint.y())
                                    .toLatin1()));
        const QSize layout = m_compositor->layoutSize();
        pointer().moveTo(QPoint(layout.width() - 1, layout.height() - 1));
        m_outside = true;
    }

    // Moves the pointer over canvas pixel `at`. The first move into the window comes as an
    // enter, not a motion: coming from outside, it is made over the window's own surface
    // first, so that the move to `at` is a motion.
    void moveOver(QPoint at)
    {
        if (m_outside)
            pointer().moveTo(m_window->screenPointOfClient(FormSurfacePoint));
        m_outside = false;
        pointer().moveTo(m_window->screenPoint(at));
    }

    std::unique_ptr<Compositor> m_compositor;
    QString m_recording;
    std::unique_ptr<WaylandWindow> m_window;
    QImage m_lastCanvas;
    bool m_outside = true;  // the Compositor parks the pointer outside the window
};

TEST_P(OnSway, BrushOutlineKeysAndARecordingThatReplaysToTheScreen)
{
    const QImage sample = sampleCanvas();
    ASSERT_EQ(waitForCanvas(sample, "before"), "");

    hoverAndCompare({200, 150}, "hover-1");
    hoverAndCompare({237, 181}, "hover-2");

    // A click, then a drag of motions shorter than the brush radius, turning twice, so that a
    // lost, repeated or reordered event changes the result.
    const QPoint click{140, 110};
    moveOver(click);
    pointer().setLeftButton(true);
    pointer().setLeftButton(false);
    const QPoint press{120, 100};
    std::vector<QPoint> moves;
    QPoint at = press;
    for (int i = 0; i < 10; ++i)
        moves.push_back(at += QPoint(4, 1));
    for (int i = 0; i < 8; ++i)
        moves.push_back(at += QPoint(-2, 4));
    for (int i = 0; i < 6; ++i)
        moves.push_back(at += QPoint(5, -3));
    moveOver(press);
    pointer().setLeftButton(true);
    for (const QPoint& m : moves)
        pointer().moveTo(m_window->screenPoint(m));
    pointer().setLeftButton(false);
    leaveOverTheSurface();
    std::vector<QPoint> steps{click, press};
    steps.insert(steps.end(), moves.begin(), moves.end());
    EXPECT_EQ(waitForCanvas(softened(sample, steps), "strokes"), "")
        << "expected one step at the click, one at the press and one at each of the "
        << moves.size() << " motions, in order, then the outline gone";

    // The size keys resize the outline that is shown.
    hoverAndCompare({300, 200}, "hover-3");
    m_compositor->type({"-k", "bracketright"});
    ASSERT_TRUE(waitForLine("resize")) << readAll(m_recording).constData();
    m_compositor->type({"-k", "bracketright"});
    m_compositor->type({"-k", "bracketleft"});
    ASSERT_TRUE(pollUntil(
        [&] { return readAll(m_recording).count("\nresize\n") == 3; }, 20s))
        << readAll(m_recording).constData();
    const QByteArray text = readAll(m_recording);
    EXPECT_TRUE(text.contains(QString("\nsize %1\nresize\nsize %2\nresize\nsize %1\nresize\n")
                                  .arg(brush::DefaultSize + 1)
                                  .arg(brush::DefaultSize + 2)
                                  .toLatin1()))
        << text.constData();
    checkOutline({300, 200}, "resized", brush::DefaultSize + 1);
    // A drag with the new size.
    pointer().setLeftButton(true);
    for (int i = 1; i <= 5; ++i)
        pointer().moveTo(m_window->screenPoint(QPoint(300, 200) + QPoint(3, 2) * i));
    pointer().setLeftButton(false);
    leaveOverTheSurface();
    const Replayed expected = replaySoFar(m_recording, name("so-far"));
    EXPECT_EQ(waitForCanvas(expected.canvas, "so-far"), "")
        << "the screen does not show the canvas of the recording's replay";
    const QImage finalScreen = m_lastCanvas;

    m_compositor->type({"-M", "ctrl", "-k", "q", "-m", "ctrl"});
    Child& program = m_window->process();
    ASSERT_TRUE(program.waitForExit(20s))
        << "still running 20 s after Ctrl+Q, with its window "
        << (m_window->shown() ? "still shown" : "gone") << "; the recording ends in \""
        << lastLine(readAll(m_recording)).constData() << "\"";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "killed by a signal";
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.errorLog().toStdString(), "") << "standard error";
    EXPECT_EQ(program.log().toStdString(), "") << "standard output";

    // The recording as the program left it, replayed as it is.
    const QByteArray recorded = readAll(m_recording);
    EXPECT_TRUE(recorded.startsWith("# lumbrisca ")) << recorded.left(200).constData();
    EXPECT_TRUE(recorded.endsWith('\n'));
    const Replayed replayed = replay(m_recording, name("replayed"));
    EXPECT_EQ(describeMismatch(finalScreen, scaledUp(replayed.canvas, scale()), name("replayed")),
              "")
        << "the replay of the recording must show the canvas the screen showed";
    EXPECT_TRUE(firstDifference(replayed.canvas, sample).has_value());
}

INSTANTIATE_TEST_SUITE_P(Wayland, OnSway, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                             return QString("Scale%1").arg(info.param).toStdString();
                         });

}  // namespace
}  // namespace e2e

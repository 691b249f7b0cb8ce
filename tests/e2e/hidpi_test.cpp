// The window on a screen of scale 2 (QT_SCALE_FACTOR=2), with real pointer input: the canvas
// is shown with each canvas pixel as a 2 x 2 block of screen pixels, a click softens the disk
// centred under the pointer, the outline's centre is under the pointer, and the brush cursor
// is drawn at twice its size with its hot spot at the bristles' tip.

#include "tests/e2e/x_session.h"

#include "assets/assets.h"
#include "brush/brush_settings.h"
#include "brush/soften_stroke.h"
#include "editor/form1_layout.h"
#include "platform/image_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace e2e {
namespace {

constexpr int Scale = 2;

QPoint scaled(QPoint logical) { return logical * Scale; }

// The canvas of a scale-2 screenshot in canvas pixels: each 2 x 2 block must be of one colour;
// the first block that is not is reported in `fault`.
QImage canvasPixels(const QImage& screen, std::string& fault)
{
    QImage canvas(CanvasSize, QImage::Format_RGB32);
    fault.clear();
    for (int y = 0; y < CanvasSize.height(); ++y) {
        for (int x = 0; x < CanvasSize.width(); ++x) {
            const QRgb c = screen.pixel(x * Scale, y * Scale) & 0xFFFFFFu;
            for (int dy = 0; dy < Scale; ++dy)
                for (int dx = 0; dx < Scale; ++dx)
                    if ((screen.pixel(x * Scale + dx, y * Scale + dy) & 0xFFFFFFu) != c &&
                        fault.empty())
                        fault = QString("canvas pixel (%1, %2) is not one colour on the screen")
                                    .arg(x)
                                    .arg(y)
                                    .toStdString();
            canvas.setPixel(x, y, c);
        }
    }
    return canvas;
}

QImage softenedOnce(QImage image, QPoint at)
{
    image = image.convertToFormat(QImage::Format_RGB32);
    const platform::HDC hdc = platform::hdcOf(image);
    const brush::StrokeParameters p =
        brush::strokeParameters(brush::DefaultSize, brush::DefaultStrength);
    Module1::SoftenStroke(hdc, static_cast<float>(at.x()), static_cast<float>(at.y()), p.radius,
                          p.passes, p.weight);
    return image;
}

TEST(HiDpi, AtScaleTwoAClickSoftensTheDiskUnderThePointerWithTheOutlineCentredOnIt)
{
    Desktop desktop;
    QProcessEnvironment env = desktop.server().environment();
    env.insert("QT_SCALE_FACTOR", QString::number(Scale));
    LumbriscaWindow window(desktop, {}, env);
    const ClientGeometry geometry = window.geometry();
    ASSERT_EQ(geometry.size, editor::layout::ClientSize * Scale);
    const QRect canvasOnScreen(geometry.origin + scaled(CanvasOffset), CanvasSize * Scale);
    const auto shownCanvasScreen = [&] {
        return desktop.server().screenshot().copy(canvasOnScreen);
    };

    std::string fault;
    QImage shown;
    pollUntil(
        [&] {
            shown = canvasPixels(shownCanvasScreen(), fault);
            return fault.empty() && !firstDifference(shown, sampleCanvas());
        },
        10s, 30ms);
    ASSERT_EQ(fault, "");
    ASSERT_EQ(describeMismatch(shown, sampleCanvas(), "hidpi-before"), "");

    const QPoint at{140, 110};  // canvas pixels
    const QPoint pointer = canvasOnScreen.topLeft() + scaled(at);
    desktop.server().xdotool(moveTo(pointer) + QStringList{"click", "1"});
    const QImage expected = softenedOnce(sampleCanvas(), at);

    // The outline stays while the pointer rests: every screen pixel that differs from the
    // softened canvas must be its exact inverse, and those pixels centre on the pointer.
    const QImage sampleScreen = sampleCanvas().scaled(CanvasSize * Scale);
    const QImage screen = waitForSettledChange(shownCanvasScreen, sampleScreen, 10s);
    QRect ring;
    std::string notInverted;
    const QImage expectedScreen = expected.scaled(CanvasSize * Scale);
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            const QRgb s = screen.pixel(x, y) & 0xFFFFFFu;
            const QRgb e = expectedScreen.pixel(x, y) & 0xFFFFFFu;
            if (s == e)
                continue;
            ring |= QRect(x, y, 1, 1);
            if (s != (~e & 0xFFFFFFu) && notInverted.empty())
                notInverted = QString("screen pixel (%1, %2) of the canvas is #%3, neither the "
                                      "softened #%4 nor its inverse")
                                  .arg(x)
                                  .arg(y)
                                  .arg(s, 6, 16, QChar('0'))
                                  .arg(e, 6, 16, QChar('0'))
                                  .toStdString();
        }
    }
    EXPECT_EQ(notInverted, "");
    ASSERT_FALSE(ring.isEmpty()) << "no outline over the canvas";
    const QPoint pointerInCanvas = scaled(at);
    // The ring covers [centre - d/2, centre + d/2) in each axis, d = 2 x 20 screen pixels.
    const QPoint ringCentre((ring.left() + ring.right() + 1) / 2, (ring.top() + ring.bottom() + 1) / 2);
    EXPECT_LE((ringCentre - pointerInCanvas).manhattanLength(), 2)
        << "outline centred on screen pixel (" << ringCentre.x() << ", " << ringCentre.y()
        << ") of the canvas, pointer at (" << pointerInCanvas.x() << ", "
        << pointerInCanvas.y() << ")";
    EXPECT_NEAR(ring.width(), brush::DefaultSize * Scale, 2);

    // The brush cursor as the X server draws it over the canvas.
    const RunResult cursor = desktop.server().tool(QStringLiteral(LUMBRISCA_CURSOR_PROBE), {});
    ASSERT_EQ(cursor.exitCode, 0) << cursor.standardError.toStdString();
    EXPECT_EQ(QString::fromLatin1(cursor.standardOutput).trimmed(),
              QString("%1 %2 %3 %4")
                  .arg(32 * Scale)
                  .arg(32 * Scale)
                  .arg(assets::BrushCursorHotX * Scale)
                  .arg(assets::BrushCursorHotY * Scale))
        << "width, height and hot spot of the cursor in screen pixels";

    // Over the window's own surface the outline goes; the canvas alone is the softened disk.
    desktop.server().xdotool(moveTo(geometry.origin + scaled(FormSurfacePoint)));
    pollUntil(
        [&] {
            shown = canvasPixels(shownCanvasScreen(), fault);
            return fault.empty() && !firstDifference(shown, expected);
        },
        10s, 30ms);
    EXPECT_EQ(fault, "");
    EXPECT_EQ(describeMismatch(shown, expected, "hidpi-after"), "")
        << "expected one stroke step at canvas pixel (" << at.x() << ", " << at.y() << ")";
}

}  // namespace
}  // namespace e2e

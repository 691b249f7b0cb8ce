#include "tests/support/widget_test_support.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPen>
#include <QWheelEvent>
#include <QWidget>

#include <cstdio>
#include <random>

namespace test_support {

std::string colourName(QRgb pixel)
{
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", qRed(pixel), qGreen(pixel), qBlue(pixel));
    return text;
}

::testing::AssertionResult sameImage(const QImage& expected, const QImage& actual)
{
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure()
               << "size " << actual.width() << "x" << actual.height() << ", expected "
               << expected.width() << "x" << expected.height();
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    long differing = 0;
    QPoint first;
    for (int y = 0; y < e.height(); ++y) {
        const auto* er = reinterpret_cast<const QRgb*>(e.constScanLine(y));
        const auto* ar = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        for (int x = 0; x < e.width(); ++x) {
            if ((er[x] & 0xFFFFFFu) == (ar[x] & 0xFFFFFFu))
                continue;
            if (differing++ == 0)
                first = {x, y};
        }
    }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << differing << " pixel(s) differ; first at (" << first.x() << ", " << first.y()
           << "): expected " << colourName(e.pixel(first)) << ", got "
           << colourName(a.pixel(first));
}

QImage noisePicture(QSize size, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = 0xFF000000u | (rng() & 0xFFFFFFu);
    }
    return image;
}

QImage outlineMask(QSize size, const QRectF& bounds, QPoint origin)
{
    // Drawn whole and cut out afterwards: where the device's edge cuts the outline, the
    // rasteriser starts the cut curve afresh and may touch other pixels near that edge (a clip
    // rectangle does not do this).
    const QRect wanted(origin, size);
    const QRect device = wanted | bounds.toAlignedRect().adjusted(-4, -4, 4, 4);
    QImage mask(device.size(), QImage::Format_RGB32);
    mask.fill(Qt::black);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.translate(-device.topLeft());
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(bounds);
    }
    return mask.copy(wanted.translated(-device.topLeft()));
}

QImage withOutline(const QImage& image, const QRectF& bounds, QPoint origin)
{
    QImage shown = image.convertToFormat(QImage::Format_RGB32);
    const QImage mask = outlineMask(shown.size(), bounds, origin);
    for (int y = 0; y < shown.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(shown.scanLine(y));
        const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < shown.width(); ++x)
            if (m[x] & 0xFFFFFFu)
                row[x] ^= 0xFFFFFFu;
    }
    return shown;
}

::testing::AssertionResult showsOutline(const QImage& shown, const QImage& image,
                                        const QRectF& bounds, QPoint origin)
{
    if (shown.size() != image.size())
        return ::testing::AssertionFailure() << "shown " << shown.width() << "x" << shown.height()
                                             << ", image " << image.width() << "x"
                                             << image.height();
    const QImage s = shown.convertToFormat(QImage::Format_RGB32);
    const QImage i = image.convertToFormat(QImage::Format_RGB32);
    const QImage mask = outlineMask(i.size(), bounds, origin);
    struct Fault {
        long count = 0;
        QPoint first;
    } notInverse, missed, extra;
    long outlinePixels = 0;
    const auto note = [](Fault& f, int x, int y) {
        if (f.count++ == 0)
            f.first = {x, y};
    };
    for (int y = 0; y < i.height(); ++y) {
        for (int x = 0; x < i.width(); ++x) {
            const QRgb under = i.pixel(x, y) & 0xFFFFFFu;
            const QRgb seen = s.pixel(x, y) & 0xFFFFFFu;
            const bool onOutline = (mask.pixel(x, y) & 0xFFFFFFu) != 0;
            outlinePixels += onOutline;
            if (seen != under && seen != (under ^ 0xFFFFFFu))
                note(notInverse, x, y);
            else if (onOutline && seen == under)
                note(missed, x, y);
            else if (!onOutline && seen != under)
                note(extra, x, y);
        }
    }
    if (notInverse.count == 0 && missed.count == 0 && extra.count == 0)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << "outline of " << outlinePixels << " pixel(s):";
    const auto describe = [&](const Fault& f, const char* what) {
        if (f.count == 0)
            return;
        failure << " " << f.count << " " << what << ", first at (" << f.first.x() << ", "
                << f.first.y() << ") showing " << colourName(s.pixel(f.first)) << " over "
                << colourName(i.pixel(f.first)) << ";";
    };
    describe(notInverse, "changed but not to the inverse");
    describe(missed, "on the outline not inverted");
    describe(extra, "off the outline inverted");
    return failure;
}

void sendWheel(QWidget* widget, QPointF at, QPoint angle, Qt::KeyboardModifiers modifiers)
{
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
}

}  // namespace test_support

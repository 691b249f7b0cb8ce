#include "platform/outline_painter.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Larger outlines are drawn by Qt: their pixels would not be worth keeping.
constexpr int MaxLearnedSize = 1024;

// Outlines further out than this from the painter's origin, or painters shifted further, are
// left to Qt too, so that corners and shifts convert to int without overflow.
constexpr double Reach = 1 << 24;

// Room around the outline on the image it is learned from, so that it is drawn whole: the
// aliased outline reaches a pixel past its bounds at most.
constexpr int Margin = 4;

// The edge's offset from the whole pixel below it: 0 or 1/2, or -1 for any other.
int halfOf(double edge)
{
    const double fraction = edge - std::floor(edge);
    return fraction == 0.0 ? 0 : fraction == 0.5 ? 1 : -1;
}

}  // namespace

void OutlinePainter::drawWithQt(QPainter& painter, const QRectF& bounds)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Inverting each outline pixel once keeps the circle visible on any picture; a second hit
    // on the same pixel would undo it, which an antialiased path would do.
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(bounds);
}

void OutlinePainter::learn(const Geometry& g)
{
    m_geometry = g;
    m_runs.clear();
    m_inversion = Inversion::Unknown;
    // Drawn on opaque black in the device's own format, so that the raster operation met here
    // is the one the device gets.
    QImage image(g.width + 2 * Margin, g.height + 2 * Margin, g.format);
    image.fill(0xFF000000u);
    {
        QPainter painter(&image);
        drawWithQt(painter, QRectF(Margin + (g.halfX ? 0.5 : 0.0), Margin + (g.halfY ? 0.5 : 0.0),
                                   g.width, g.height));
    }
    // Qt's inversion either inverts all four bytes of a pixel or keeps it opaque; the alpha
    // of an inverted black pixel tells which. Anything else is left to Qt to draw.
    bool allBytes = false, opaque = false;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            if (row[x] == 0xFF000000u) {
                ++x;
                continue;
            }
            const int from = x;
            for (; x < image.width() && row[x] != 0xFF000000u; ++x) {
                allBytes = allBytes || row[x] == 0x00FFFFFFu;
                opaque = opaque || row[x] == 0xFFFFFFFFu;
                if (row[x] != 0x00FFFFFFu && row[x] != 0xFFFFFFFFu) {
                    m_runs.clear();
                    return;
                }
            }
            m_runs.push_back({y - Margin, from - Margin, x - from});
        }
    }
    if (allBytes != opaque)
        m_inversion = allBytes ? Inversion::AllBytes : Inversion::Opaque;
    else
        m_runs.clear();
}

bool OutlinePainter::paint(QPainter& painter, const QRectF& bounds, QPoint origin,
                           const QRegion& region, const QRect& area)
{
    const double width = bounds.width(), height = bounds.height();
    const int halfX = halfOf(bounds.left()), halfY = halfOf(bounds.top());
    if (!(width > 0 && width <= MaxLearnedSize && height > 0 && height <= MaxLearnedSize) ||
        width != std::floor(width) || height != std::floor(height) || halfX < 0 || halfY < 0 ||
        !(std::abs(bounds.left()) <= Reach && std::abs(bounds.top()) <= Reach))
        return false;

    // Writing into the device behind the painter's back needs the device to be an image that
    // the raster engine draws on as it goes, in a layout whose inversion is known here.
    // Only the region and the area bound the pixels written here; a clip of the painter's own
    // would be passed over.
    QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster || painter.hasClipping())
        return false;
    QPaintDevice* device = engine->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image)
        return false;
    auto& image = *static_cast<QImage*>(device);
    if ((image.format() != QImage::Format_RGB32 &&
         image.format() != QImage::Format_ARGB32_Premultiplied) ||
        image.devicePixelRatio() != 1.0)
        return false;
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxTranslate || toDevice.dx() != std::floor(toDevice.dx()) ||
        toDevice.dy() != std::floor(toDevice.dy()) ||
        !(std::abs(toDevice.dx()) <= Reach && std::abs(toDevice.dy()) <= Reach))
        return false;

    const Geometry g{static_cast<int>(width), static_cast<int>(height), halfX == 1, halfY == 1,
                     image.format()};
    if (!(g == m_geometry))
        learn(g);
    if (m_inversion == Inversion::Unknown)
        return false;
    const QRgb keep = m_inversion == Inversion::Opaque ? 0xFF000000u : 0u;

    const QPoint shift(static_cast<int>(toDevice.dx()), static_cast<int>(toDevice.dy()));
    const QRect onImage = image.rect().translated(-shift);  // logical coordinates
    const int left = origin.x() + static_cast<int>(std::floor(bounds.left()));
    const int top = origin.y() + static_cast<int>(std::floor(bounds.top()));
    const qsizetype stride = image.bytesPerLine();
    // The engine's own buffer, written as the engine writes it: it detached the image as it
    // began (an image being painted on is copied, never shared), so going through bits()
    // again would only run the image's detach bookkeeping on every paint.
    auto* const bits = const_cast<uchar*>(image.constBits());
    for (const QRect& part : region) {
        const QRect r = part & area & onImage;
        if (r.isEmpty())
            continue;
        for (const Run& run : m_runs) {
            const int y = top + run.dy;
            if (y < r.top() || y > r.bottom())
                continue;
            const int from = std::max(left + run.dx, r.left());
            const int to = std::min(left + run.dx + run.length - 1, r.right());
            // Indexed from the device's row start: a pointer formed at logical x = 0 would lie
            // before the buffer when the painter is shifted left.
            auto* row = reinterpret_cast<QRgb*>(bits + qsizetype(y + shift.y()) * stride);
            for (int x = from + shift.x(); x <= to + shift.x(); ++x)
                row[x] = ~row[x] | keep;
        }
    }
    return true;
}

}  // namespace platform

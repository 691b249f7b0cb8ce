#pragma once
// The shape control's inverting circle outline, painted over a picture box's display.
//
// Which pixels the outline inverts is what Qt's aliased ellipse with a one-pixel pen in
// RasterOp_NotDestination mode inverts (drawWithQt). Drawing that ellipse costs a full pass
// through the paint engine (pen and composition set-up, span blending) on every paint, and the
// outline is painted on every pointer motion. The pixels of one outline geometry are the same wherever
// it lies, as long as it moves by whole pixels (as it does with the pointer), so they are found
// once by drawing it on a small image, and later paints invert those pixels themselves.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QRgb>
#include <vector>

class QPainter;

namespace platform {

class OutlinePainter {
public:
    // Inverts on `painter`'s device the pixels of the circle inscribed in `bounds` (canvas
    // pixels, whose origin is `origin` in the painter's logical coordinates) that lie in both
    // `region` and `area` (logical coordinates): the pixels drawEllipse(bounds) inverts,
    // translated by `origin`, with a one-pixel pen, no antialiasing and
    // RasterOp_NotDestination, when drawn whole and cut to `region` and `area`.
    // ASSUMPTION: the engine's system clip, if any, holds `region` (as a widget's paint event
    // on its own window sets it: to the paint's region).
    //
    // Returns false, having painted nothing, where it cannot do so itself and the caller must
    // draw the ellipse: a painter that is not the raster engine on a 32-bit RGB image at one
    // device pixel per logical pixel with a whole-pixel offset (RGB32 or premultiplied ARGB32,
    // the formats of the window system's backing stores), a painter with a clip of its own,
    // or bounds that are not whole pixels wide and high (at most 1024) with edges on whole or
    // half pixels, or bounds further than 2^24 pixels from the origin.
    bool paint(QPainter& painter, const QRectF& bounds, QPoint origin, const QRegion& region,
               const QRect& area);

    // The outline as Qt draws it, which defines its pixels: drawEllipse(bounds) with a
    // one-pixel pen, no antialiasing and RasterOp_NotDestination, under the painter's own clip
    // and transform. For what paint() leaves to its caller, and for learning the pixels here.
    static void drawWithQt(QPainter& painter, const QRectF& bounds);

private:
    // Outline pixels of one geometry, row by row: row dy, columns dx..dx + length - 1, relative
    // to the whole pixel at the top-left of the bounds.
    struct Run {
        int dy, dx, length;
    };
    struct Geometry {
        int width = 0, height = 0;  // none learned yet while 0
        bool halfX = false, halfY = false;  // left, top edges on half pixels
        QImage::Format format = QImage::Format_Invalid;  // the device's
        bool operator==(const Geometry&) const = default;
    };
    // How Qt inverts a pixel of the device's format.
    enum class Inversion { Unknown, AllBytes, Opaque };

    void learn(const Geometry& g);

    Geometry m_geometry;
    std::vector<Run> m_runs;
    Inversion m_inversion = Inversion::Unknown;
};

}  // namespace platform

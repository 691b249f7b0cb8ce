#pragma once
// A picture box: the canvas control. Used by the editor; the brush reaches it only through
// the handle from hDC().
//
// It keeps a persistent image the size of its drawing area (the widget less its frame),
// which starts as the background colour with the picture drawn unscaled at the top-left and
// clipped, and keeps every pixel written into it. Canvas coordinates have their origin at the
// drawing area's top-left pixel; mouse events are raised in those coordinates, unrounded.
//
// AutoRedraw is kept as a property the editor switches around a stroke. Pixels written through
// hDC() land in the persistent image whichever way it is set, so no edit is ever lost, and
// the display always shows that image with the shape drawn over it.

#include "platform/drawing_context.h"
#include "platform/outline_painter.h"
#include "platform/shape.h"

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QRect>

#include <cstdint>

namespace platform {

class PictureBox : public QFrame {
    Q_OBJECT

public:
    explicit PictureBox(QWidget* parent = nullptr);

    // Replaces the picture and starts the persistent image afresh from it.
    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }

    void setBackColor(const QColor& color);
    QColor backColor() const { return m_backColor; }
    // Kept as a property only: the box never paints with it (its display is the image and the
    // inverting outline).
    void setForeColor(const QColor& color) { m_foreColor = color; }
    QColor foreColor() const { return m_foreColor; }

    bool AutoRedraw() const { return m_autoRedraw; }
    void setAutoRedraw(bool on) { m_autoRedraw = on; }

    // Handle onto the persistent image. Valid until the image is replaced (setPicture, resize
    // of the widget); take a fresh one for every batch of pixel work.
    HDC hDC();

    // The persistent image, in canvas coordinates (for reading it back).
    const QImage& image() const { return m_image; }

    // Tells the box which canvas pixels were written through the handle, so that Refresh
    // repaints them.
    void invalidateCanvas(const QRect& changed);

    // Repaints now, before returning, everything invalidated since the last paint, the
    // outline's changes not yet painted included.
    void Refresh();

    // The brush outline drawn over this box's display.
    platform::Shape& shape() { return m_shape; }
    const platform::Shape& shape() const { return m_shape; }

    // Drawing area in widget coordinates: canvas (0, 0) is its top-left pixel.
    QRect canvasArea() const { return contentsRect(); }

signals:
    void MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void MouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void MouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class platform::Shape;
    void shapeChanged(const QRect& before, const QRect& after);
    void owe(const QRect& rect);
    void resetImage();

    QImage m_picture;
    QImage m_image;  // Format_RGB32, the drawing area's size
    QColor m_backColor;
    QColor m_foreColor;
    bool m_autoRedraw = false;
    bool m_holdingOutline = false;  // while a MouseMove handler runs
    // What Refresh still owes, in widget coordinates: one rectangle, and a second one only
    // while something owed lies apart from the first (m_dirty is empty only when both are).
    QRect m_dirty;
    QRect m_dirtyApart;
    platform::Shape m_shape{*this};
    OutlinePainter m_outlinePainter;
};

}  // namespace platform

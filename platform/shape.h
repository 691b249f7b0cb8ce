#pragma once
// A shape control: a circle outline drawn in invert mode over a picture box's display. Owned
// and painted by PictureBox; never part of its image, so pixel reads never see it.
//
// Geometry is in the picture box's canvas pixels (origin at the drawing area's top-left
// pixel) as floats; the circle is inscribed in the rectangle left, top, width, height.

#include <QRect>
#include <QRectF>

namespace platform {

class PictureBox;

class Shape {
public:
    explicit Shape(PictureBox& owner) : m_owner(owner) {}
    Shape(const Shape&) = delete;
    Shape& operator=(const Shape&) = delete;

    bool isVisible() const { return m_visible; }
    float left() const { return m_left; }
    float top() const { return m_top; }
    float width() const { return m_width; }
    float height() const { return m_height; }
    QRectF bounds() const { return {m_left, m_top, m_width, m_height}; }

    // Each change schedules a repaint of the old and the new outline (not an immediate one);
    // a change made by the owner's MouseMove handler is painted by the owner's next Refresh,
    // or when the handler returns.
    void setVisible(bool visible);
    void setLeft(float left);
    void setTop(float top);
    void setWidth(float width);
    void setHeight(float height);

    // Canvas pixels the outline can touch, for repainting.
    QRect paintedRect() const;

private:
    template <class T>
    void change(T& member, T value);

    PictureBox& m_owner;
    bool m_visible = false;
    float m_left = 0;
    float m_top = 0;
    float m_width = 0;
    float m_height = 0;
};

}  // namespace platform

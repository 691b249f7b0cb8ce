#include "platform/shape.h"

#include "platform/picture_box.h"

#include <cmath>

namespace platform {

template <class T>
void Shape::change(T& member, T value)
{
    if (member == value)
        return;
    const QRect before = paintedRect();
    member = value;
    m_owner.shapeChanged(before, paintedRect());
}

void Shape::setVisible(bool visible) { change(m_visible, visible); }
void Shape::setLeft(float left) { change(m_left, left); }
void Shape::setTop(float top) { change(m_top, top); }
void Shape::setWidth(float width) { change(m_width, width); }
void Shape::setHeight(float height) { change(m_height, height); }

QRect Shape::paintedRect() const
{
    if (!m_visible || !std::isfinite(m_left) || !std::isfinite(m_top) ||
        !std::isfinite(m_width) || !std::isfinite(m_height))
        return {};
    // The aliased outline may reach a pixel past its bounding box on either side.
    return bounds().normalized().toAlignedRect().adjusted(-2, -2, 2, 2);
}

}  // namespace platform

#include "platform/shape.h"

#include "platform/picture_box.h"

#include <algorithm>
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
    // Worked out in double and clamped: a position of any float size must give a defined
    // rectangle, and nothing past Reach can ever be painted (nor overflow where the owner
    // moves the rectangle into widget coordinates).
    static constexpr double Reach = 1 << 24;
    const auto clamped = [](double v) { return static_cast<int>(std::clamp(v, -Reach, Reach)); };
    const double x0 = std::min<double>(m_left, double{m_left} + m_width);
    const double x1 = std::max<double>(m_left, double{m_left} + m_width);
    const double y0 = std::min<double>(m_top, double{m_top} + m_height);
    const double y1 = std::max<double>(m_top, double{m_top} + m_height);
    // The aliased outline may reach a pixel past its bounding box on either side.
    const int left = clamped(std::floor(x0) - 2);
    const int top = clamped(std::floor(y0) - 2);
    return QRect(left, top, clamped(std::ceil(x1) + 2) - left, clamped(std::ceil(y1) + 2) - top);
}

}  // namespace platform

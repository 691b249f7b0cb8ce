#include "editor/remembered_scroll_bar.h"

#include <QDataStream>
#include <QPainter>
#include <QPaintEvent>
#include <QStyle>
#include <QStyleOptionSlider>

#include <utility>

namespace editor {

RememberedScrollBar::RememberedScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
}

void RememberedScrollBar::paintEvent(QPaintEvent* event)
{
    if (underMouse() || isSliderDown() || style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
        QScrollBar::paintEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    // As QScrollBar draws itself with nothing hovered or pressed.
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    const qreal ratio = devicePixelRatioF();
    // Everything of the option the style draws from.
    QByteArray key;
    {
        QDataStream out(&key, QIODevice::WriteOnly);
        out << option.rect << int(option.orientation) << option.minimum << option.maximum
            << option.sliderPosition << option.sliderValue << option.pageStep << option.singleStep
            << option.upsideDown << int(option.state) << int(option.direction)
            << option.palette.cacheKey() << ratio << quintptr(style());
    }
    auto found = m_looks.begin();
    while (found != m_looks.end() && found->key != key)
        ++found;
    if (found == m_looks.end()) {
        QImage pixels((option.rect.size() * ratio), QImage::Format_ARGB32_Premultiplied);
        pixels.setDevicePixelRatio(ratio);
        pixels.fill(Qt::transparent);
        {
            QPainter painter(&pixels);
            style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        }
        ++m_looksDrawn;
        if (m_looks.size() >= KeptLooks)
            m_looks.pop_back();
        m_looks.insert(m_looks.begin(), Look{std::move(key), std::move(pixels)});
    } else if (found != m_looks.begin()) {
        Look look = std::move(*found);
        m_looks.erase(found);
        m_looks.insert(m_looks.begin(), std::move(look));
    }
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.drawImage(QPoint(0, 0), m_looks.front().pixels);
}

}  // namespace editor

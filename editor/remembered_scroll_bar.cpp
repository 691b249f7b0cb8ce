#include "editor/remembered_scroll_bar.h"

#include <QDataStream>
#include <QPainter>
#include <QPaintEvent>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <utility>

namespace editor {

RememberedScrollBar::RememberedScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
}

void RememberedScrollBar::drawLook(const QStyleOptionSlider& option, QImage& pixels) const
{
    if (option.orientation == Qt::Horizontal) {
        QPainter painter(&pixels);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        return;
    }
    // A vertical bar in bands of a few dozen rows, each an image of its own: Qt's raster
    // engine hands a fill of more than 96 rows to its thread pool, which costs several times
    // the pixels of the bar's fills, and a band's own height keeps each fill under that (a
    // clip would not: the style sets its own). The pixels are the same to the bit; across a
    // horizontal bar, whose lines run its length, bands would change a few antialiased ones.
    constexpr int Band = 64;
    const qreal ratio = pixels.devicePixelRatio();
    QImage band(QSize(option.rect.width(), Band) * ratio, QImage::Format_ARGB32_Premultiplied);
    band.setDevicePixelRatio(ratio);
    for (int y = 0; y < option.rect.height(); y += Band) {
        band.fill(Qt::transparent);
        {
            QPainter painter(&band);
            painter.translate(0, -y);
            style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        }
        const int top = qRound(y * ratio);
        const int rows = std::min(band.height(), pixels.height() - top);
        for (int row = 0; row < rows; ++row)
            std::copy_n(band.constScanLine(row), std::size_t(std::min(band.bytesPerLine(), pixels.bytesPerLine())),
                        pixels.scanLine(top + row));
    }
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
        drawLook(option, pixels);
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

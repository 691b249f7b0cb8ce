#include "editor/view_scroll_bars.h"

#include "editor/remembered_scroll_bar.h"

#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace editor {

ViewScrollBars::ViewScrollBars(QWidget& window, std::function<void(QPoint)> moveView)
    : QObject(&window),
      m_horizontal(new RememberedScrollBar(Qt::Horizontal, &window)),
      m_vertical(new RememberedScrollBar(Qt::Vertical, &window)),
      m_moveView(std::move(moveView))
{
    m_horizontal->setAccessibleName(QObject::tr("Horizontal view position"));
    m_vertical->setAccessibleName(QObject::tr("Vertical view position"));
    for (QScrollBar* bar : {m_horizontal, m_vertical}) {
        bar->hide();
        // Moves over a bar are the bar's own, as over the sliders: the outline stays.
        bar->setAttribute(Qt::WA_NoMousePropagation);
        // The keys stay with the window's shortcuts and the sliders' Tab order.
        bar->setFocusPolicy(Qt::NoFocus);
        QObject::connect(bar, &QScrollBar::valueChanged, this, [this] {
            m_moveView(QPoint(m_horizontal->value(), m_vertical->value()));
        });
    }
}

int ViewScrollBars::extent() const
{
    return m_horizontal->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_horizontal);
}

QSize ViewScrollBars::roomLeft(QSize room, QSize zoomed, bool& horizontal, bool& vertical) const
{
    // A bar taken off one side may make the other needed too; twice settles it.
    horizontal = vertical = false;
    QSize left = room;
    for (int pass = 0; pass < 2; ++pass) {
        horizontal = zoomed.width() > left.width();
        vertical = zoomed.height() > left.height();
        left = room - QSize(vertical ? extent() : 0, horizontal ? extent() : 0);
    }
    return left.expandedTo(QSize(1, 1));
}

void ViewScrollBars::place(const QRect& canvas, bool horizontal, bool vertical)
{
    const int e = extent();
    m_horizontal->setGeometry(canvas.left(), canvas.bottom() + 1, canvas.width(), e);
    m_vertical->setGeometry(canvas.right() + 1, canvas.top(), e, canvas.height());
    m_horizontal->setVisible(horizontal);
    m_vertical->setVisible(vertical);
}

void ViewScrollBars::show(QPoint offset, QSize view, QSize zoomed)
{
    const QSignalBlocker quietH(m_horizontal), quietV(m_vertical);
    m_horizontal->setRange(0, std::max(0, zoomed.width() - view.width()));
    m_horizontal->setPageStep(std::max(1, view.width()));
    m_horizontal->setSingleStep(48);
    m_horizontal->setValue(offset.x());
    m_vertical->setRange(0, std::max(0, zoomed.height() - view.height()));
    m_vertical->setPageStep(std::max(1, view.height()));
    m_vertical->setSingleStep(48);
    m_vertical->setValue(offset.y());
}

}  // namespace editor

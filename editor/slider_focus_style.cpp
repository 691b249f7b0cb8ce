#include "editor/slider_focus_style.h"

#include <QPainter>
#include <QStyleOptionFocusRect>

namespace editor {

SliderFocusStyle::SliderFocusStyle() : QProxyStyle(nullptr) {}

void SliderFocusStyle::drawComplexControl(ComplexControl control,
                                          const QStyleOptionComplex* option, QPainter* painter,
                                          const QWidget* widget) const
{
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control != CC_ScrollBar || !(option->state & State_HasFocus) ||
        !(option->state & State_KeyboardFocusChange))
        return;
    // Over the arrows and the trough rather than around them: the slider keeps its size.
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(*option);
    focus.rect = option->rect.adjusted(1, 1, -1, -1);
    focus.backgroundColor = option->palette.color(QPalette::Window);
    proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
}

}  // namespace editor

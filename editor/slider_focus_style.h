#pragma once
// The style of Form1's two sliders: the application's own style, plus a focus rectangle while
// a slider has the keyboard focus and the window shows keyboard focus (after Tab or a key,
// not on a click or at start, like the focus rectangles of other controls). Most desktop styles (Fusion among them) draw no focus on a
// scroll bar, which leaves a keyboard user unable to see which slider the arrow keys move.
// Unfocused, a slider looks exactly as the application's style draws it.

#include <QProxyStyle>

namespace editor {

class SliderFocusStyle : public QProxyStyle {
    Q_OBJECT

public:
    // Follows the application's style (and its changes); owns nothing.
    SliderFocusStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
};

}  // namespace editor

#pragma once
// The canvas's mouse cursor: the brush picture of the assets with its hot spot at the tip of
// the bristles, at the size it has on a screen of scale 1 (32 x 32 device-independent pixels).
// On a scaled screen the picture is enlarged to the screen's pixels (each picture pixel a
// block of `devicePixelRatio` screen pixels, smoothed when the ratio is not whole) and the
// hot spot moves with it; at ratio 1 it is the 32 x 32, 256-colour picture itself.

#include <QCursor>

class QWidget;

namespace editor {

QCursor brushCursor(qreal devicePixelRatio);

// Gives `widget` the brush cursor at its device pixel ratio, and again at the new ratio each
// time the window's screen changes to one of another scale (and, built with Qt 6.6 or later,
// each time the window's ratio changes on the same screen), for as long as the widget lives.
// On Wayland the compositor enlarges a cursor to the output's scale itself: there the widget
// always gets the picture at ratio 1.
void showBrushCursor(QWidget& widget);

}  // namespace editor

#pragma once
// What a window shows, read back from the window system rather than rendered afresh, so that
// a repaint that never happened shows up as the stale pixels it left. Used by the replayer's
// --screen output, the widget tests and the benchmarks; the editor never reads its own screen.
//
// On Qt's offscreen platform (the tests', the replayer's default) this is the window's
// backing store, Format_RGB32: what was last painted into it. A widget's own grab() renders
// it afresh instead and cannot tell whether a repaint happened, so it is only the fallback
// where the platform cannot read a window back.

#include <QImage>
#include <QRect>

class QWidget;

namespace platform {

class PictureBox;

// What the window shows of `rect` (in `widget`'s coordinates) right now, as Format_RGB32. The
// widget's window must be shown. Where the screen gives no image of the right size, the
// widget is rendered instead (QWidget::grab), which shows its current state.
QImage shownPixels(const QWidget& widget, const QRect& rect);

// What the canvas shows of its drawing area (outline included), in canvas coordinates, as
// shownPixels reads it; `rect` defaults to the whole drawing area.
QImage shownCanvas(const PictureBox& box, QRect rect = {});

}  // namespace platform

#pragma once
// What a canvas shows, read back from the window system rather than rendered afresh, so that
// a repaint that never happened shows up as the stale pixels it left.

#include <QImage>

namespace platform {
class PictureBox;
}

namespace replay {

// The canvas's drawing area as last painted to the screen (outline included), in canvas
// coordinates, as Format_RGB32. The box's window must be shown. On Qt's offscreen platform
// this is the window's backing store; where the platform cannot read a window back, the box
// is rendered instead (QWidget::grab), which shows its current state.
QImage shownCanvas(const platform::PictureBox& box);

}  // namespace replay

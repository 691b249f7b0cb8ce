#pragma once
// Form1's layout in pixels: the caption, the client size and where each control sits. Used by
// Form1 itself and by everything that has to know where things are on the window without
// asking it (the real-window tests, which see it only from outside; the benchmarks).
//
// The design values are twips at 15 twips per pixel; these are their pixel equivalents.
// Rectangles are in window-client pixels (origin at the client area's top-left pixel) unless a
// name says otherwise. With the sample there is no resize handling: the window keeps these
// whatever its size. With a picture from a file the canvas grows with the window, the margins
// right and below kept, up to the picture's size at its zoom; along a side where the picture
// is smaller than that room the canvas is centred in it (Form1::canvasOrigin says where),
// else it keeps its top-left corner here.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace editor::layout {

inline constexpr const char* Caption = "Lumbrisca von Halvoreng";
inline constexpr QSize ClientSize{471, 356};

inline constexpr QRect HScroll1Rect{6, 6, 157, 19};
inline constexpr QRect HScroll2Rect{174, 6, 157, 19};

// The canvas control, frame included.
inline constexpr QRect Picture1Rect{6, 30, 457, 319};
// Room between the canvas control and the client area's right and bottom edges.
inline constexpr int Picture1RightMargin = ClientSize.width() - Picture1Rect.right() - 1;
inline constexpr int Picture1BottomMargin = ClientSize.height() - Picture1Rect.bottom() - 1;
// Width of Picture1's sunken frame on each side. The drawing area (the canvas image, canvas
// pixel (0, 0) at its top-left) is the control less this frame: 453 x 315 pixels.
inline constexpr int Picture1FrameWidth = 2;
// The drawing area in Picture1's own widget coordinates ...
inline constexpr QRect CanvasAreaInPicture1{Picture1FrameWidth, Picture1FrameWidth,
                                            Picture1Rect.width() - 2 * Picture1FrameWidth,
                                            Picture1Rect.height() - 2 * Picture1FrameWidth};
// ... and in the window's client pixels.
inline constexpr QRect CanvasArea = CanvasAreaInPicture1.translated(Picture1Rect.topLeft());

}  // namespace editor::layout

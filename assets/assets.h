#pragma once

// The program's built-in pictures, embedded as Qt resources (made by assets/make_assets.py):
//   the sample picture  555 x 480, GIF87a with a 256-colour global palette;
//   the icon            32 x 32, 8-bit ICO, three cubes (window and application icon);
//   the brush cursor    32 x 32, 8-bit CUR, a paint brush whose bristle tip is the hot spot.
// The paths open with QImage, QPixmap, QIcon or QFile once initResources() has run.

namespace assets {

// Registers the embedded resources; call it before opening any of the paths below. A resource
// compiled into a static library is otherwise missing at run time. Calling it again does
// nothing. Thread-safe.
void initResources();

inline constexpr const char* SamplePicturePath = ":/lumbrisca/sample.gif";
inline constexpr const char* IconPath = ":/lumbrisca/lumbrisca.ico";
inline constexpr const char* BrushCursorPath = ":/lumbrisca/brush.cur";

// The brush cursor's hot spot in pixels from its top-left corner, the same as in the .cur
// file. QCursor ignores the file's value and needs these passed: QCursor(pixmap, x, y).
inline constexpr int BrushCursorHotX = 2;
inline constexpr int BrushCursorHotY = 29;

}  // namespace assets

#pragma once
// A drawing context onto a QImage, for the canvas's persistent image and for anyone who runs
// the brush on an image of their own (the tests' expected canvases). The brush never sees this
// header, only the context it returns.

#include "platform/drawing_context.h"

#include <QImage>

namespace platform {

// Context onto `image`'s pixels, in image coordinates. ASSUMPTION: `image` is Format_RGB32
// (or ARGB32: the alpha byte is read as ignored and written opaque), and stays alive and
// unresized while the context is used. Detaches `image` from any copy sharing its pixels, so
// writes reach it alone. A null image gives an empty context, on which every read is outside.
HDC hdcOf(QImage& image);

}  // namespace platform

#pragma once
// What the canvas shows of a document at its zoom and view offset, pixel by pixel, without
// the brush outline. Used by the canvas (platform/picture_box.h), whose paint draws nothing
// else of the picture; never includes editor headers.
//
// `rect` is in device pixels of the canvas: canvas (logical) pixel (x, y) is device pixels
// (x, y) * deviceScale .. + deviceScale - 1, deviceScale being 1, or the screen's whole scale
// (2 on a doubled screen) so that a view below 100 % is worked out at the screen's own
// resolution. The picture is shown at zoom x deviceScale device pixels a picture pixel:
//  - below that being 1, each device pixel is the mean of the picture pixels it covers (an
//    area average, weights exact to the fraction of a pixel covered), taken from the finest
//    pyramid level no finer than a device pixel, so that no more than 3 x 3 of its pixels
//    make one device pixel;
//  - at or above it, each device pixel is the picture pixel under its top-left corner (crisp
//    blocks, nearest).
// Where the document has an alpha plane, its pixels are shown over a checkerboard of 8-pixel
// squares (canvas pixels, from canvas (0, 0)); beyond the picture the background colour shows.
// Returns a Format_RGB32 image of rect's size: `reuse` itself where it is that already (so that
// repaints of the whole canvas do not take fresh memory from the system each time).
// The average runs on the widest vector kernel the machine has (platform/view_average_kernels.h,
// the same pixels as the plain one), and a large rect's rows are split over the cores
// (platform/row_bands.h); to be called from one thread at a time.

#include "document/picture_document.h"
#include "platform/view_pyramid.h"

#include <QColor>
#include <QImage>
#include <QRect>

namespace platform {

// The checkerboard's two colours, light on even squares (the one at canvas (0, 0)).
inline constexpr QRgb CheckerLight = 0xffe6e6e6;
inline constexpr QRgb CheckerDark = 0xffb3b3b3;
inline constexpr int CheckerSquare = 8;

// The view of `rect` (as above) where it is a pyramid level's own pixels one for one (an
// opaque picture at a zoom x deviceScale of 1/2, 1/4, ... within the levels kept, the rect
// inside the picture): those pixels shared, read-only, not copied, as renderZoomedView would
// give them. Else a null image.
QImage sharedLevelView(const document::PictureDocument& document, const ViewPyramid& pyramid,
                       const QRect& rect, int deviceScale);

// The side, in picture pixels, of the blocks whose pixels all show in the same view pixels at
// `zoom` below 100 % (1 at or above it): the pyramid level's pixel the average is taken from,
// 2^k. A write to a picture pixel changes what every view pixel over its block shows.
int averagedBlock(document::Zoom zoom, const ViewPyramid& pyramid);

// ASSUMPTION: `pyramid` is built from `document` when the zoom x deviceScale is below 1.
QImage renderZoomedView(const document::PictureDocument& document, const ViewPyramid& pyramid,
                        const QRect& rect, int deviceScale, const QColor& background,
                        QImage reuse = QImage());

// The same pixels as renderZoomedView's, written to the top-left rect.width() x rect.height()
// pixels of `into` (Format_RGB32, at least that large), the rest of it left as it is, so that a
// small repaint (a stroke step's) takes no memory of its own. False, and `into` untouched, for
// an empty rect or an `into` that is not such an image.
bool renderZoomedViewInto(const document::PictureDocument& document, const ViewPyramid& pyramid,
                          const QRect& rect, int deviceScale, const QColor& background,
                          QImage& into);

}  // namespace platform

#pragma once
// Helpers for the widget tests (platform- and editor-): test pictures, the reference brush
// outline, an image comparison that names the first differing pixel, and a turn of the mouse
// wheel. Sending mouse events
// and reading back what a window shows are platform/'s (mouse_delivery.h, canvas_capture.h),
// shared with the replayer.
//
// The tests run on Qt's offscreen platform (qt_test_main.cpp sets it), whose backing store is
// a Format_RGB32 image: what a window "shows" is what was last painted into that store.

#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <Qt>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

class QWidget;

namespace test_support {

// "#rrggbb" of an opaque pixel.
std::string colourName(QRgb pixel);

// Equal size and pixels (compared as opaque RGB32); on a mismatch the message gives the first
// differing pixel with its coordinates and both colours, and how many pixels differ.
::testing::AssertionResult sameImage(const QImage& expected, const QImage& actual);

// A deterministic picture with detail in every pixel, so that a stroke step at a wrong place,
// radius or weight changes the result.
QImage noisePicture(QSize size, std::uint32_t seed = 1);

// The pixels a 1-pixel aliased outline of the ellipse inscribed in `bounds` touches, drawn
// the plain way (white pen on black) on an image of `size` whose top-left pixel is `origin`:
// white where touched, black elsewhere.
QImage outlineMask(QSize size, const QRectF& bounds, QPoint origin = {});

// `image` (covering `origin` onwards, in the same coordinates as `bounds`) with every pixel
// of that outline inverted: what the canvas must show with the outline over it.
QImage withOutline(const QImage& image, const QRectF& bounds, QPoint origin = {});

// Whether `shown` is `image` with exactly the pixels of that outline inverted: every pixel
// that differs is the exact inverse of the image's, every outline pixel differs, and no other
// pixel does. The message names the first pixel of each kind of fault.
::testing::AssertionResult showsOutline(const QImage& shown, const QImage& image,
                                        const QRectF& bounds, QPoint origin = {});

// Sends `widget` a turn of the mouse wheel by `angle` (in eighths of a degree, 120 a notch;
// positive y away from the user) at `at` in its coordinates, with `modifiers` held. The events
// it leads to are left for the caller to process.
void sendWheel(QWidget* widget, QPointF at, QPoint angle, Qt::KeyboardModifiers modifiers);

}  // namespace test_support

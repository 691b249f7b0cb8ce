#pragma once
// Helpers for the widget tests (platform- and editor-): mouse events with fractional
// positions, reading back what a window shows, the reference brush outline, and an image
// comparison that names the first differing pixel.
//
// The tests run on Qt's offscreen platform (qt_test_main.cpp sets it), whose backing store is
// a Format_RGB32 image: what a window "shows" is what was last painted into that store, read
// with QScreen::grabWindow. A widget's own grab() renders the widget afresh instead, so it
// cannot tell whether a repaint happened.

#include "platform/drawing_context.h"

#include <QEvent>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace platform {
class PictureBox;
}

namespace test_support {

// "#rrggbb" of an opaque pixel.
std::string colourName(QRgb pixel);

// Equal size and pixels (compared as opaque RGB32); on a mismatch the message gives the first
// differing pixel with its coordinates and both colours, and how many pixels differ.
::testing::AssertionResult sameImage(const QImage& expected, const QImage& actual);

// A deterministic picture with detail in every pixel, so that a stroke step at a wrong place,
// radius or weight changes the result.
QImage noisePicture(QSize size, std::uint32_t seed = 1);

// Drawing context onto `image`, which must be Format_RGB32 (or ARGB32) and stay alive.
platform::HDC hdcOf(QImage& image);

// Builds a QMouseEvent at `position` (widget coordinates, kept fractional) and delivers it
// with QApplication::sendEvent, as a real event would reach `target`. `button` is the button
// that changed (Qt::NoButton for a move), `buttons` the buttons held after the event.
void sendMouse(QWidget* target, QEvent::Type type, QPointF position, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// The same event, queued with QCoreApplication::postEvent for the event loop to deliver.
void postMouse(QWidget* target, QEvent::Type type, QPointF position, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// What the window shows of `rect` (in `widget`'s coordinates) right now, as Format_RGB32,
// read from the window's backing store. The window must be shown.
QImage shownPixels(const QWidget& widget, const QRect& rect);

// What the canvas shows of its drawing area, in canvas coordinates; `rect` defaults to the
// whole drawing area.
QImage shownCanvas(const platform::PictureBox& box, QRect rect = {});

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

}  // namespace test_support

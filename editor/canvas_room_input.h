#pragma once
// The wheel and the pinch over the window's room for the canvas, where the canvas does not
// reach: the margin beside a picture smaller than the room, centred in it. Such an event is
// given to the canvas as if it were over the canvas, at the same place in the window, so that
// Ctrl with the wheel and a pinch zoom about the pointer there, and a plain wheel moves the
// view, as they do over the picture.
//
// Installed as an event filter on the window (which gets these events over the margin, and
// those the widgets under the pointer let through). The position given to the canvas is in
// its own coordinates: left of or above it negative, right of or below it beyond its size.

#include <QObject>
#include <QRect>

class QWidget;

namespace editor {

class CanvasRoomInput : public QObject {
public:
    // Filters `window`'s events for `canvas`, a child of it.
    CanvasRoomInput(QWidget* window, QWidget* canvas);

    // The room, in the window's coordinates; empty (as at first): nothing is passed on.
    void setRoom(const QRect& room) { m_room = room; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether `position` (in the window) is in the room and off the canvas.
    bool inMargin(QPointF position) const;

    QWidget* m_window;
    QWidget* m_canvas;
    QRect m_room;
};

}  // namespace editor

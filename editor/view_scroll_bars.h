#pragma once
// The scroll bars of a picture of the user's own: one below the canvas where the picture at
// its zoom is wider than the canvas, one to its right where it is taller, each showing which
// part is in view and moving the view when dragged. Used by Form1, which lays them out with
// the canvas; the sample's window never has them.

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QScrollBar;
class QWidget;

namespace editor {

class ViewScrollBars : public QObject {
public:
    // Bars on `window`, hidden; `moveView` is called with the view offset a drag of a bar
    // asks for (view pixels).
    ViewScrollBars(QWidget& window, std::function<void(QPoint)> moveView);

    // The room a bar takes across its length, in window pixels.
    int extent() const;

    // Which bars a view of at most `room` (canvas pixels, the bars not yet taken off) needs
    // for a picture of `zoomed` view pixels: the canvas's room with theirs taken off.
    QSize roomLeft(QSize room, QSize zoomed, bool& horizontal, bool& vertical) const;

    // Shows the bars asked for along `canvas` (the canvas control's geometry in the window)
    // and hides the others.
    void place(const QRect& canvas, bool horizontal, bool vertical);
    // Shows where the view of `view` canvas pixels at `offset` lies in the picture of
    // `zoomed` view pixels.
    void show(QPoint offset, QSize view, QSize zoomed);

    QScrollBar* horizontal() const { return m_horizontal; }
    QScrollBar* vertical() const { return m_vertical; }

private:
    QScrollBar* m_horizontal;
    QScrollBar* m_vertical;
    std::function<void(QPoint)> m_moveView;
};

}  // namespace editor

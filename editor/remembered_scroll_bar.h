#pragma once
// A scroll bar that keeps what it looked like in its last few states (its size, range, page,
// position, state and palette) and shows a state it had before from that, instead of having
// the style draw it again. Used for the view's scroll bars (editor/view_scroll_bars.h), which
// a zoom change and its way back (Ctrl+0, Ctrl+1) move between the same few states: the style
// draws a bar with many small fills, each of which Qt's raster engine hands to its thread
// pool, so that drawing one costs far more than showing the pixels it drew.
//
// While the pointer is over the bar or its handle is held, or where the style animates its
// bars, it is drawn by the style as any scroll bar, so that hover and press look as they do.

#include <QImage>
#include <QScrollBar>

class QStyleOptionSlider;

#include <vector>

namespace editor {

class RememberedScrollBar : public QScrollBar {
    Q_OBJECT

public:
    // The states kept: enough for a view and the one a zoom change goes to and back from.
    static constexpr int KeptLooks = 4;

    RememberedScrollBar(Qt::Orientation orientation, QWidget* parent);

    // How many times the style drew the bar into a look kept (for the tests).
    int looksDrawn() const { return m_looksDrawn; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The style's drawing of the bar as `option` gives it, into `pixels` (its size, transparent).
    void drawLook(const QStyleOptionSlider& option, QImage& pixels) const;

    struct Look {
        QByteArray key;
        QImage pixels;
    };
    std::vector<Look> m_looks;  // the most recently shown first
    int m_looksDrawn = 0;
};

}  // namespace editor

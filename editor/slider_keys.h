#pragma once
// The keys of Form1's sliders while one has the focus: Right and Up +1, Left and Down -1,
// PageUp +10 and PageDown -10 (the slider's page step, the step of a click on the trough),
// Home to the minimum, End to the maximum; Left and Right swap in a right-to-left layout,
// where the slider's minimum is on the right.
//
// A Qt scroll bar inverts its keys for the sake of vertical scrolling (PageUp and Right go
// towards the minimum); these sliders set values, so the keys go the way the value grows.
// A key also makes the window show keyboard focus, so the focus rectangle appears on the first
// key press, not only after the first Tab.

#include <QObject>

class QScrollBar;

namespace editor {

class SliderKeys : public QObject {
    Q_OBJECT

public:
    // Handles the keys of `slider`, and is owned by it.
    explicit SliderKeys(QScrollBar& slider);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScrollBar& m_slider;
};

}  // namespace editor

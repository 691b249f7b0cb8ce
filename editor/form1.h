#pragma once
// Form1, the program's only window: the size and strength sliders above the canvas with its
// brush outline, the four mouse handlers that move the outline and run stroke steps, and the
// history that takes strokes back and puts them back.
//
// Handler arguments: Button holds bits 1 left, 2 right, 4 middle (for a move the buttons
// held, for a press or release the button that changed); Shift the modifier bits; X and Y
// the pointer position unrounded, in canvas pixels for Picture1 (origin at the canvas image's
// top-left pixel, the coordinates GetPixel uses) and in window pixels for the form. Where the
// window and its controls sit: editor/form1_layout.h.

#include "editor/form1_observer.h"
#include "history/stroke_history.h"
#include "platform/form.h"
#include "platform/picture_box.h"
#include "platform/shape.h"

#include <QImage>
#include <QScrollBar>

#include <cstdint>

namespace editor {

class Form1 : public platform::Form {
    Q_OBJECT

public:
    // Shows `picture` on the canvas; a null image means the built-in sample picture.
    explicit Form1(const QImage& picture = QImage(), QWidget* parent = nullptr);

    QScrollBar* const HScroll1;       // brush size
    QScrollBar* const HScroll2;       // brush strength
    platform::PictureBox* const Picture1;
    platform::Shape& shCircle;        // brush outline, drawn over Picture1

    // Watches the four handlers from now on; null (the default) stops watching. The observer
    // must outlive the form or be unset first.
    void setObserver(Form1Observer* observer) { m_observer = observer; }
    Form1Observer* observer() const { return m_observer; }

    // Shows the outline at the size slider's value, centred on (centreX, centreY) in canvas
    // pixels: where a pointer move over the canvas puts it.
    void placeOutline(double centreX, double centreY);
    // Gives a shown outline the size slider's value, about its centre, at once; a hidden one
    // stays hidden. The observer hears of it.
    void resizeOutline();

    // Takes back the last stroke (a press, its drag, up to the release) / puts back the last
    // one taken back, and shows the canvas so at once. Refused, doing nothing, while a stroke
    // is open (a button held on the canvas); otherwise the observer hears of it, also when
    // there was nothing to take back or put back. Returns whether the canvas changed.
    bool undo();
    bool redo();

public slots:
    void Form_MouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void Picture1_MouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void Picture1_MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void Picture1_MouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y);

private:
    // Softens the canvas once at (X, Y) with the sliders' current values and shows the
    // result before returning.
    void strokeStep(float X, float Y);

    // Shows what an undo or redo changed.
    void showRestored(const brush::PixelRect& changed);

    Form1Observer* m_observer = nullptr;
    history::StrokeHistory m_history;
};

}  // namespace editor

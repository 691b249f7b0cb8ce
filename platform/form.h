#pragma once
// A form: a top-level window whose own surface raises MouseMove with the handler arguments,
// as the picture box does for the canvas. Used by the editor's Form1, which derives from it.
//
// MouseMove is raised for moves over the form's own surface, outside every child control
// (mouse tracking is on, so also with no button held); X and Y are in the form's pixels,
// unrounded. A child control passes on the moves it does not use unless it is marked
// Qt::WA_NoMousePropagation.

#include <QWidget>

#include <cstdint>

namespace platform {

class Form : public QWidget {
    Q_OBJECT

public:
    explicit Form(QWidget* parent = nullptr);

signals:
    void MouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};

}  // namespace platform

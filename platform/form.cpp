#include "platform/form.h"

#include "platform/mouse_event_args.h"

namespace platform {

Form::Form(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
}

void Form::mouseMoveEvent(QMouseEvent* event)
{
    const MouseEventArgs a = mouseEventArgs(*event);
    emit MouseMove(a.Button, a.Shift, a.X, a.Y);
}

}  // namespace platform

#include "platform/canvas_capture.h"

#include "platform/picture_box.h"

#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace platform {

QImage shownPixels(const QWidget& widget, const QRect& rect)
{
    const QWidget* window = widget.window();
    const QPoint at = widget.mapTo(window, rect.topLeft());
    QImage shown;
    if (QScreen* screen = window->screen())
        shown = screen->grabWindow(window->winId(), at.x(), at.y(), rect.width(), rect.height())
                    .toImage();
    // grab() paints into a pixmap of its own and leaves the widget as it was.
    if (shown.size() != rect.size())
        shown = const_cast<QWidget&>(widget).grab(rect).toImage();
    return shown.convertToFormat(QImage::Format_RGB32);
}

QImage shownCanvas(const PictureBox& box, QRect rect)
{
    const QRect area = box.canvasArea();
    if (rect.isNull())
        rect = QRect(QPoint(0, 0), area.size());
    return shownPixels(box, rect.translated(area.topLeft()));
}

}  // namespace platform

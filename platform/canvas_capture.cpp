#include "tools/canvas_capture.h"

#include "platform/picture_box.h"

#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace replay {

QImage shownCanvas(const platform::PictureBox& box)
{
    const QRect area = box.canvasArea();
    const QWidget* window = box.window();
    const QPoint at = box.mapTo(window, area.topLeft());
    QImage shown;
    if (QScreen* screen = window->screen())
        shown = screen->grabWindow(window->winId(), at.x(), at.y(), area.width(), area.height())
                    .toImage();
    if (shown.size() != area.size())
        shown = const_cast<platform::PictureBox&>(box).grab(area).toImage();
    return shown.convertToFormat(QImage::Format_RGB32);
}

}  // namespace replay

#include "editor/brush_cursor.h"

#include "assets/assets.h"

#include <QPixmap>
#include <QSize>

#include <cmath>

namespace editor {

QCursor brushCursor(qreal devicePixelRatio)
{
    assets::initResources();
    const QPixmap picture(assets::BrushCursorPath);
    if (devicePixelRatio <= 1.0)
        return QCursor(picture, assets::BrushCursorHotX, assets::BrushCursorHotY);
    // The window system draws a cursor pixel for pixel; without a larger picture it would
    // stay 32 x 32 screen pixels, half its size on a screen of scale 2.
    const bool whole = devicePixelRatio == std::floor(devicePixelRatio);
    QPixmap scaled = picture.scaled(picture.size() * devicePixelRatio, Qt::IgnoreAspectRatio,
                                    whole ? Qt::FastTransformation : Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(devicePixelRatio);
    // The hot spot goes to the window system as it is given, in the picture's own pixels
    // (measured on Qt 6.4 with xcb), so it is scaled here with the picture: the top-left screen
    // pixel of the tip's block.
    const int hotX = static_cast<int>(std::floor(assets::BrushCursorHotX * devicePixelRatio));
    const int hotY = static_cast<int>(std::floor(assets::BrushCursorHotY * devicePixelRatio));
    return QCursor(scaled, hotX, hotY);
}

}  // namespace editor

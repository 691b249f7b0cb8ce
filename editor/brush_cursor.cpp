#include "editor/brush_cursor.h"

#include "assets/assets.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QSize>
#include <QWidget>

#include <cmath>

namespace editor {

namespace {

// Whether the window system takes a cursor's picture at scale 1 and enlarges it to the screen
// itself. Qt 6.4's Wayland plugin hands the compositor an enlarged picture with its ratio as
// buffer scale, but its hot spot as given, in the surface's pixels: the tip of an enlarged
// picture lands `ratio` times too far from the pointer, up the handle (measured with sway at
// scales 1 and 2). Given the 32 x 32 picture, sway enlarges it pixel for pixel.
bool windowSystemScalesCursors()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Sets the cursor on its widget, and sets it again whenever the widget's device pixel ratio is
// no longer the one the cursor was drawn for. A child of the widget, so it goes with it.
class BrushCursorKeeper : public QObject {
public:
    explicit BrushCursorKeeper(QWidget& widget) : QObject(&widget), m_widget(widget)
    {
        widget.installEventFilter(this);
        update();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_widget && mayChangeTheRatio(event->type()))
            update();
        return false;
    }

private:
    static bool mayChangeTheRatio(QEvent::Type type)
    {
        // Before Qt 6.6 a window's widgets hear only of a move to another screen.
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        if (type == QEvent::DevicePixelRatioChange)
            return true;
#endif
        return type == QEvent::ScreenChangeInternal;
    }

    void update()
    {
        const qreal ratio = windowSystemScalesCursors() ? 1.0 : m_widget.devicePixelRatioF();
        if (ratio == m_ratio)
            return;
        m_ratio = ratio;
        m_widget.setCursor(brushCursor(ratio));
    }

    QWidget& m_widget;
    qreal m_ratio = 0;  // the cursor's; none set yet while 0
};

}  // namespace

QCursor brushCursor(qreal devicePixelRatio)
{
    assets::initResources();
    const QPixmap picture(assets::BrushCursorPath);
    if (devicePixelRatio <= 1.0)
        return QCursor(picture, assets::BrushCursorHotX, assets::BrushCursorHotY);
    // An X server draws a cursor pixel for pixel; without a larger picture it would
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

void showBrushCursor(QWidget& widget)
{
    new BrushCursorKeeper(widget);
}

}  // namespace editor

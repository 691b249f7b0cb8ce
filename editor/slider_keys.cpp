#include "editor/slider_keys.h"

#include <QKeyEvent>
#include <QScrollBar>

namespace editor {

SliderKeys::SliderKeys(QScrollBar& slider) : QObject(&slider), m_slider(slider)
{
    slider.installEventFilter(this);
}

bool SliderKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_slider || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    const bool mirrored = m_slider.isRightToLeft();
    QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
    switch (key->key()) {
    case Qt::Key_Right:
        action = mirrored ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd;
        break;
    case Qt::Key_Left:
        action = mirrored ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub;
        break;
    case Qt::Key_Up: action = QAbstractSlider::SliderSingleStepAdd; break;
    case Qt::Key_Down: action = QAbstractSlider::SliderSingleStepSub; break;
    case Qt::Key_PageUp: action = QAbstractSlider::SliderPageStepAdd; break;
    case Qt::Key_PageDown: action = QAbstractSlider::SliderPageStepSub; break;
    case Qt::Key_Home: action = QAbstractSlider::SliderToMinimum; break;
    case Qt::Key_End: action = QAbstractSlider::SliderToMaximum; break;
    default: return false;
    }
    if (QWidget* window = m_slider.window(); !window->testAttribute(Qt::WA_KeyboardFocusChange)) {
        window->setAttribute(Qt::WA_KeyboardFocusChange);
        m_slider.update();
    }
    m_slider.triggerAction(action);
    return true;
}

}  // namespace editor

#include "editor/form1_keyboard.h"

#include "brush/brush_settings.h"

#include "editor/form1.h"
#include "editor/keys_dialog.h"
#include "editor/slider_focus_style.h"
#include "editor/slider_keys.h"

#include <QKeySequence>
#include <QShortcut>

namespace editor {

namespace {

// Resizes the brush by `step` and, when the outline is shown, resizes it with the brush about
// its centre, as the next pointer move over the canvas would.
void stepBrushSize(Form1& form, int step)
{
    form.HScroll1->setValue(form.HScroll1->value() + step);
    form.resizeOutline();
}

}  // namespace

void setUpKeyboard(Form1& form)
{
    // One style object for both sliders, owned by the window.
    auto* focusStyle = new SliderFocusStyle;
    focusStyle->setParent(&form);
    for (QScrollBar* slider : {form.HScroll1, form.HScroll2}) {
        slider->setFocusPolicy(Qt::StrongFocus);
        slider->setStyle(focusStyle);
        new SliderKeys(*slider);
    }
    QWidget::setTabOrder(form.HScroll1, form.HScroll2);
    // The window itself holds the focus at start, so that no slider takes the keys before the
    // user has chosen one: the first Tab goes to the size slider, the first Shift+Tab to the
    // strength slider. (Otherwise Qt gives the first slider the focus when the window opens.)
    form.setFocus(Qt::OtherFocusReason);
    // The canvas has no keys of its own; Tab must not stop on it.
    form.Picture1->setFocusPolicy(Qt::NoFocus);

    // Window shortcuts work wherever the focus is inside the window; the sliders do not use
    // these keys themselves.
    const auto shortcut = [&form](QKeySequence keys, auto action) {
        auto* s = new QShortcut(keys, &form);
        s->setContext(Qt::WindowShortcut);
        QObject::connect(s, &QShortcut::activated, &form, action);
    };
    shortcut(QKeySequence(Qt::Key_BracketLeft), [&form] { stepBrushSize(form, -1); });
    shortcut(QKeySequence(Qt::Key_BracketRight), [&form] { stepBrushSize(form, +1); });
    // Shift+[ is a brace on most layouts, and window systems report it in different ways: a
    // brace with Shift held (X11 with a US layout), the bracket with Shift, or the brace
    // alone. Each form is a shortcut of its own; where Qt finds that more than one matches,
    // it reports an ambiguous press to one of them, which then acts as for any other press.
    const auto largeStep = [&form](Qt::Key bracket, Qt::Key brace, int step) {
        for (const QKeySequence& keys : {QKeySequence(Qt::SHIFT | bracket),
                                        QKeySequence(Qt::SHIFT | brace), QKeySequence(brace)}) {
            auto* s = new QShortcut(keys, &form);
            s->setContext(Qt::WindowShortcut);
            const auto act = [&form, step] { stepBrushSize(form, step); };
            QObject::connect(s, &QShortcut::activated, &form, act);
            QObject::connect(s, &QShortcut::activatedAmbiguously, &form, act);
        }
    };
    largeStep(Qt::Key_BracketLeft, Qt::Key_BraceLeft, -brush::LargeSizeStep);
    largeStep(Qt::Key_BracketRight, Qt::Key_BraceRight, +brush::LargeSizeStep);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), [&form] { form.close(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), [&form] { form.undo(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [&form] { form.redo(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), [&form] { form.redo(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), [&form] { form.openWithDialog(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), [&form] { form.save(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [&form] { form.saveAs(); });
    // Ctrl++ comes as Ctrl+Shift+= on most keyboards, Ctrl+= without the Shift, and Ctrl with
    // the keypad's +; each is a step up. One shortcut holds them all: a press that the window
    // system reports as more than one of them (with the Shift and without) would otherwise
    // match two shortcuts, which Qt takes for an ambiguity and runs neither.
    const auto zoomShortcut = [&form](QList<QKeySequence> keys, int steps) {
        auto* s = new QShortcut(&form);
        s->setKeys(keys);
        s->setContext(Qt::WindowShortcut);
        const auto step = [&form, steps] { form.stepZoom(steps); };
        QObject::connect(s, &QShortcut::activated, &form, step);
        QObject::connect(s, &QShortcut::activatedAmbiguously, &form, step);
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers keypad = Qt::ControlModifier | Qt::KeypadModifier;
    const Qt::KeyboardModifiers shifted = Qt::ControlModifier | Qt::ShiftModifier;
    zoomShortcut({QKeyCombination(ctrl, Qt::Key_Plus), QKeyCombination(ctrl, Qt::Key_Equal),
                  QKeyCombination(shifted, Qt::Key_Plus), QKeyCombination(shifted, Qt::Key_Equal),
                  QKeyCombination(keypad, Qt::Key_Plus)},
                 +1);
    zoomShortcut({QKeyCombination(ctrl, Qt::Key_Minus), QKeyCombination(keypad, Qt::Key_Minus)}, -1);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [&form] { form.zoomToFit(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_1), [&form] { form.setZoom(document::Zoom{}); });
    shortcut(QKeySequence(Qt::Key_F1), [&form] { KeysDialog::showFor(form); });
}

}  // namespace editor

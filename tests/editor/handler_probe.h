#pragma once
// Watches Form1's three Picture1 handlers from outside: how deeply they nest, how many stroke
// steps ran, and whether each step was on the screen by the time its handler returned and
// still when the next handler began.
//
// It rewires Picture1's signals so that a probe slot runs just before and just after each of
// Form1's own handlers (slots connected to one signal run in connection order).

#include "editor/form1.h"
#include "platform/canvas_capture.h"
#include "platform/mouse_event_args.h"
#include "tests/support/widget_test_support.h"

#include <QObject>

#include <algorithm>
#include <cstdint>
#include <string>

namespace editor_test {

class HandlerProbe : public QObject {
public:
    // With `wholeCanvas` false, only the pixels a step and the outline can reach are checked,
    // which keeps long drags cheap. With `checkOnEntry`, every handler also checks on entry
    // that the last step is still shown (no step was applied in between without a repaint).
    explicit HandlerProbe(editor::Form1& form, bool wholeCanvas = true, bool checkOnEntry = true)
        : m_form(form), m_wholeCanvas(wholeCanvas), m_checkOnEntry(checkOnEntry)
    {
        using platform::PictureBox;
        using editor::Form1;
        PictureBox* box = form.Picture1;
        wired = disconnect(box, &PictureBox::MouseMove, &form, &Form1::Picture1_MouseMove) &&
                disconnect(box, &PictureBox::MouseDown, &form, &Form1::Picture1_MouseDown) &&
                disconnect(box, &PictureBox::MouseUp, &form, &Form1::Picture1_MouseUp);

        const auto enter = [this](std::int16_t, std::int16_t, float, float) {
            ++calls;
            maxDepth = std::max(maxDepth, ++depth);
            // The last step must be on the screen before any handler can apply another.
            if (m_checkOnEntry && m_haveLastStep && !shown(m_lastStep, m_lastStepWhy) && enteredBeforeShown++ == 0)
                firstEnteredBeforeShown = "call " + std::to_string(calls) + " after " + m_lastStepWhy;
        };
        connect(box, &PictureBox::MouseMove, this, enter);
        connect(box, &PictureBox::MouseMove, &form, &Form1::Picture1_MouseMove);
        connect(box, &PictureBox::MouseMove, this,
                [this](std::int16_t Button, std::int16_t, float X, float Y) {
                    leave(Button == platform::LeftButton, X, Y);
                });
        connect(box, &PictureBox::MouseDown, this, enter);
        connect(box, &PictureBox::MouseDown, &form, &Form1::Picture1_MouseDown);
        connect(box, &PictureBox::MouseDown, this,
                [this](std::int16_t, std::int16_t, float X, float Y) { leave(true, X, Y); });
        connect(box, &PictureBox::MouseUp, this, enter);
        connect(box, &PictureBox::MouseUp, &form, &Form1::Picture1_MouseUp);
        connect(box, &PictureBox::MouseUp, this,
                [this](std::int16_t, std::int16_t, float X, float Y) { leave(false, X, Y); });
    }

    bool wired = false;  // Form1's handlers were found connected and have been rewired
    int depth = 0;
    int maxDepth = 0;
    long calls = 0;
    long steps = 0;           // handlers that were to run a stroke step
    long stepsNotShown = 0;   // of those, how many had not reached the screen on return
    std::string firstNotShown;
    long enteredBeforeShown = 0;  // handlers entered while the last step was not yet shown
    std::string firstEnteredBeforeShown;

private:
    void leave(bool stepped, float X, float Y)
    {
        --depth;
        if (!stepped)
            return;
        ++steps;
        m_lastStep = QPointF(X, Y);
        m_haveLastStep = true;
        std::string why;
        if (!shown(m_lastStep, why) && stepsNotShown++ == 0)
            firstNotShown = why;
    }

    // Whether the screen shows the canvas image with the outline over it, around `at` or on
    // the whole canvas.
    bool shown(QPointF at, std::string& why) const
    {
        const platform::PictureBox& box = *m_form.Picture1;
        const QRect canvas(QPoint(0, 0), box.image().size());
        QRect checked = canvas;
        if (!m_wholeCanvas) {
            // The outline and the 2x2 blocks of the disk stay within this of the pointer.
            const double reach = m_form.HScroll1->value() / 2.0 + 4;
            checked = QRectF(at.x() - reach, at.y() - reach, 2 * reach, 2 * reach).toAlignedRect() &
                      canvas;
            if (checked.isEmpty())
                return true;
        }
        const QImage image = box.image().copy(checked);
        const QImage expected =
            m_form.shCircle.isVisible()
                ? test_support::withOutline(image, m_form.shCircle.bounds(), checked.topLeft())
                : image;
        const auto same = test_support::sameImage(expected, platform::shownCanvas(box, checked));
        if (!same)
            why = "step " + std::to_string(steps) + " at (" + std::to_string(at.x()) + ", " +
                  std::to_string(at.y()) + "): " + same.message();
        return static_cast<bool>(same);
    }

    editor::Form1& m_form;
    bool m_wholeCanvas = true;
    bool m_checkOnEntry = true;
    bool m_haveLastStep = false;
    QPointF m_lastStep;
    std::string m_lastStepWhy;
};

}  // namespace editor_test

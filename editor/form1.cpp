#include "editor/form1.h"

#include "assets/assets.h"
#include "editor/brush_cursor.h"
#include "editor/form1_accessibility.h"
#include "editor/form1_keyboard.h"
#include "brush/brush_settings.h"
#include "brush/soften_stroke.h"
#include "editor/form1_layout.h"
#include "platform/do_events.h"
#include "platform/mouse_event_args.h"

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QPointer>

#include <stdexcept>

namespace editor {

namespace {

QScrollBar* makeSlider(QWidget* parent, const QRect& geometry, int min, int max, int value)
{
    auto* slider = new QScrollBar(Qt::Horizontal, parent);
    slider->setGeometry(geometry);
    slider->setRange(min, max);
    slider->setValue(value);
    // A scroll bar passes moves it does not use on to the window, whose handler would hide
    // the outline; the pointer over a slider must leave the outline alone.
    slider->setAttribute(Qt::WA_NoMousePropagation);
    return slider;
}

QImage samplePicture()
{
    assets::initResources();
    return QImage(assets::SamplePicturePath);
}

}  // namespace

Form1::Form1(const QImage& picture, QWidget* parent)
    : platform::Form(parent),
      HScroll1(makeSlider(this, layout::HScroll1Rect, brush::MinSize, brush::MaxSize,
                          brush::DefaultSize)),
      HScroll2(makeSlider(this, layout::HScroll2Rect, brush::MinStrength, brush::MaxStrength,
                          brush::DefaultStrength)),
      Picture1(new platform::PictureBox(this)),
      shCircle(Picture1->shape())
{
    assets::initResources();
    setWindowTitle(layout::Caption);
    setWindowIcon(QIcon(assets::IconPath));
    resize(layout::ClientSize);

    // Set here rather than left to the box's defaults: the frame decides the drawing area the
    // layout promises, and the real-window tests cut that area out of their screenshots.
    Picture1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Picture1->setLineWidth(layout::Picture1FrameWidth);
    Picture1->setGeometry(layout::Picture1Rect);
    Picture1->setBackColor(palette().color(QPalette::Window));
    Picture1->setForeColor(palette().color(QPalette::WindowText));
    Picture1->setPicture(picture.isNull() ? samplePicture() : picture);
    showBrushCursor(*Picture1);

    connect(this, &platform::Form::MouseMove, this, &Form1::Form_MouseMove);
    connect(Picture1, &platform::PictureBox::MouseMove, this, &Form1::Picture1_MouseMove);
    connect(Picture1, &platform::PictureBox::MouseDown, this, &Form1::Picture1_MouseDown);
    connect(Picture1, &platform::PictureBox::MouseUp, this, &Form1::Picture1_MouseUp);

    setUpKeyboard(*this);
    describeForAssistiveTools(*this);
}

void Form1::Form_MouseMove(std::int16_t Button, std::int16_t, float X, float Y)
{
    if (m_observer)
        m_observer->handlerEntered(Form1Handler::FormMouseMove, Button, X, Y);
    shCircle.setVisible(false);
}

void Form1::Picture1_MouseMove(std::int16_t Button, std::int16_t, float X, float Y)
{
    if (m_observer)
        m_observer->handlerEntered(Form1Handler::Picture1MouseMove, Button, X, Y);
    placeOutline(X, Y);
    if (Button == platform::LeftButton)
        strokeStep(X, Y);
}

void Form1::resizeOutline()
{
    if (!shCircle.isVisible())
        return;
    placeOutline(static_cast<double>(shCircle.left()) + shCircle.width() / 2.0,
                 static_cast<double>(shCircle.top()) + shCircle.height() / 2.0);
    if (m_observer)
        m_observer->outlineResized();
}

void Form1::placeOutline(double centreX, double centreY)
{
    shCircle.setVisible(true);
    const float size = static_cast<float>(HScroll1->value());
    shCircle.setWidth(size);
    shCircle.setHeight(shCircle.width());
    shCircle.setLeft(static_cast<float>(centreX - size / 2.0));
    shCircle.setTop(static_cast<float>(centreY - size / 2.0));
}

void Form1::Picture1_MouseDown(std::int16_t Button, std::int16_t, float X, float Y)
{
    if (m_observer)
        m_observer->handlerEntered(Form1Handler::Picture1MouseDown, Button, X, Y);
    m_history.beginStroke(Picture1->hDC());
    Picture1->setAutoRedraw(true);
    strokeStep(X, Y);
}

void Form1::Picture1_MouseUp(std::int16_t Button, std::int16_t, float X, float Y)
{
    if (m_observer)
        m_observer->handlerEntered(Form1Handler::Picture1MouseUp, Button, X, Y);
    Picture1->setAutoRedraw(false);
    m_history.endStroke(Picture1->hDC());
}

bool Form1::undo()
{
    if (m_history.inStroke())
        return false;
    if (m_observer)
        m_observer->undone();
    const brush::PixelRect changed = m_history.undo(Picture1->hDC());
    showRestored(changed);
    return !changed.isEmpty();
}

bool Form1::redo()
{
    if (m_history.inStroke())
        return false;
    if (m_observer)
        m_observer->redone();
    const brush::PixelRect changed = m_history.redo(Picture1->hDC());
    showRestored(changed);
    return !changed.isEmpty();
}

void Form1::showRestored(const brush::PixelRect& changed)
{
    if (changed.isEmpty())
        return;
    Picture1->invalidateCanvas(QRect(changed.left, changed.top, changed.width, changed.height));
    Picture1->Refresh();
}

void Form1::strokeStep(float X, float Y)
{
    const platform::HDC hdc = Picture1->hDC();
    const brush::StrokeParameters p = brush::strokeParameters(
        static_cast<std::int16_t>(HScroll1->value()), static_cast<std::int16_t>(HScroll2->value()));
    m_history.saveStep(hdc, history::stepReach(hdc, X, Y, p.radius));
    try {
        const brush::PixelRect changed = Module1::SoftenStroke(hdc, X, Y, p.radius, p.passes, p.weight);
        Picture1->invalidateCanvas(QRect(changed.left, changed.top, changed.width, changed.height));
    } catch (const std::invalid_argument&) {
        // A position the window system should never report (not finite, or beyond 32-bit
        // pixel coordinates): the step is skipped and the canvas stays as it was.
        return;
    }
    // The first DoEvents runs what is already pending (slider changes, repaints scheduled
    // elsewhere). Refresh puts the step on the screen, with the outline's move that this
    // handler made, before the handler can let another step run, so every step is seen
    // before the next is applied. The second DoEvents runs what arrived in the meantime
    // before the handler returns, and has the event loop woken for the input it held back.
    // Either may close the window, which may delete it; nothing here touches it after that.
    const QPointer<Form1> alive(this);
    platform::DoEvents();
    if (!alive)
        return;
    Picture1->Refresh();
    platform::DoEvents();
}

}  // namespace editor

#include "platform/picture_box.h"

#include "platform/image_context.h"
#include "platform/mouse_event_args.h"
#include "platform/screen_profile.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform {

namespace {

// Whether `painter` paints into the backing store of `widget`'s window, which the window
// system shows, rather than into a device of grab()'s or render()'s.
bool paintsOnItsWindow(const QWidget& widget, const QPainter& painter)
{
    const QPaintEngine* engine = painter.paintEngine();
    QBackingStore* store = widget.backingStore();
    return engine != nullptr && store != nullptr && engine->paintDevice() == store->paintDevice();
}

}  // namespace

PictureBox::PictureBox(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setMouseTracking(true);
    // The image covers the whole drawing area; nothing underneath needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_backColor = palette().color(QPalette::Window);
    m_foreColor = palette().color(QPalette::WindowText);
    resetImage();
}

void PictureBox::setPicture(const QImage& picture)
{
    m_picture = picture;
    resetImage();
}

void PictureBox::setBackColor(const QColor& color)
{
    m_backColor = color;
    resetImage();
}

void PictureBox::setDocument(document::PictureDocument* document)
{
    m_wheelRemainder = QPoint();
    m_document = document != nullptr ? document : &m_ownDocument;
    m_document->setViewOffset(m_document->viewOffset(), canvasArea().size());
    updateColour();
    resetImage();
}

void PictureBox::updateColour()
{
    m_screenProfile = screenProfile(screen());
    m_colour.setProfiles(picture::colourProfile(m_document->metadata()), m_screenProfile);
}

void PictureBox::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    QWindow* const window = this->window()->windowHandle();
    if (window != nullptr && !m_screenChanged) {
        m_screenChanged = connect(window, &QWindow::screenChanged, this, [this] {
            updateColour();
            update();
        });
    }
    updateColour();
}

void PictureBox::resetImage()
{
    if (showsOwnDocument())
        m_ownDocument = document::PictureDocument::sample(
            m_picture, contentsRect().size(), m_backColor);
    m_colour.pictureReplaced();
    m_dirty = rect();
    m_dirtyApart = QRect();
    update();
}

HDC PictureBox::hDC()
{
    return hdcOf(m_document->image());
}

QImage PictureBox::viewImage() const
{
    QImage view(canvasArea().size().expandedTo(QSize(0, 0)), QImage::Format_RGB32);
    if (view.isNull())
        return view;
    QPainter painter(&view);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    drawPicture(painter, view.rect(), view.rect(), nullptr, nullptr);
    return view;
}

void PictureBox::invalidatePicture(const QRect& changed)
{
    m_colour.pictureChanged(m_document->image(), changed);
    owe(changed.translated(canvasArea().topLeft() - viewOffset()) & canvasArea());
}

void PictureBox::invalidateCanvas(const QRect& changed)
{
    m_colour.pictureChanged(m_document->image(), changed.translated(viewOffset()));
    owe(changed.translated(canvasArea().topLeft()) & canvasArea());
}

bool PictureBox::setViewOffset(QPoint offset)
{
    if (!m_document->setViewOffset(offset, canvasArea().size()))
        return false;
    owe(canvasArea());
    if (!m_holdingOutline)
        update(m_dirty);
    emit viewOffsetChanged(viewOffset());
    return true;
}

void PictureBox::setPanEnabled(bool enabled)
{
    if (!enabled)
        setPanKeyHeld(false);
    m_panEnabled = enabled;
}

void PictureBox::setPanKeyHeld(bool held)
{
    if (!m_panEnabled || held == m_panKeyHeld)
        return;
    m_panKeyHeld = held;
    // The hand says that a drag now moves the picture rather than softening it.
    if (held) {
        m_cursorBeforePan = cursor();
        setCursor(Qt::OpenHandCursor);
    } else if (!m_panning) {
        setCursor(m_cursorBeforePan);
    }
}

void PictureBox::owe(const QRect& rect)
{
    if (rect.isEmpty())
        return;
    // Places that overlap (a step and the outline around it, the outline before and after a
    // move of less than a brush's width) are owed as one rectangle. A place apart from them,
    // after a jump of the pointer, becomes a second one, so that a jump does not repaint all
    // the canvas between the two places; a third joins whichever of the two it enlarges less.
    const auto area = [](const QRect& r) { return qint64(r.width()) * r.height(); };
    if (m_dirty.isEmpty() || m_dirty.intersects(rect))
        m_dirty |= rect;
    else if (m_dirtyApart.isEmpty() || m_dirtyApart.intersects(rect))
        m_dirtyApart |= rect;
    else if (area(m_dirty | rect) - area(m_dirty) <= area(m_dirtyApart | rect) - area(m_dirtyApart))
        m_dirty |= rect;
    else
        m_dirtyApart |= rect;
    if (m_dirty.intersects(m_dirtyApart)) {
        m_dirty |= m_dirtyApart;
        m_dirtyApart = QRect();
    }
}

void PictureBox::Refresh()
{
    if (m_dirty.isEmpty())
        return;
    const QRect owed = m_dirty, apart = m_dirtyApart;
    m_dirty = m_dirtyApart = QRect();
    if (apart.isEmpty())
        repaint(owed);
    else
        repaint(QRegion(owed) + apart);
}

void PictureBox::shapeChanged(const QRect& before, const QRect& after)
{
    // Everything owed is scheduled as it stands, a rectangle grown with each change (a move
    // sets the left and then the top edge), so that the paint's clip, the backing store's
    // flush and the bookkeeping here stay free of region arithmetic.
    const QPoint origin = canvasArea().topLeft();
    owe(before.translated(origin) & canvasArea());
    owe(after.translated(origin) & canvasArea());
    if (m_holdingOutline || m_dirty.isEmpty())
        return;
    update(m_dirty);
    if (!m_dirtyApart.isEmpty())
        update(m_dirtyApart);
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const bool onScreen = paintsOnItsWindow(*this, painter);
    // Whatever this paint covers is on the screen now; Refresh need not paint it again.
    // An owed rectangle is done with only when a single painted rectangle holds all of it;
    // otherwise Refresh paints it again, which shows the same pixels.
    if (onScreen) {
        for (const QRect& painted : event->region()) {
            if (painted.contains(m_dirty))
                m_dirty = QRect();
            if (painted.contains(m_dirtyApart))
                m_dirtyApart = QRect();
        }
        if (m_dirty.isEmpty())
            std::swap(m_dirty, m_dirtyApart);
    }
    const QRect area = canvasArea();
    if (!area.contains(event->rect()))
        drawFrame(&painter);

    const QRect target = event->rect() & area;
    if (target.isEmpty())
        return;
    drawPicture(painter, target, area, &m_colour, &previewColour());

    const QRect outline = m_shape.paintedRect().translated(area.topLeft());
    if (outline.intersects(target)) {
        // On the window the paint's region is all that clips it. A grab or a render may be
        // clipped by the caller's painter as well, and is left to Qt's drawing, which keeps
        // to every clip.
        if (onScreen && m_outlinePainter.paint(painter, m_shape.bounds(), area.topLeft(),
                                               event->region(), area))
            return;
        // The paint's own region already bounds the ellipse; only an outline that reaches
        // past the drawing area needs keeping off the frame.
        if (!area.contains(outline))
            painter.setClipRect(target);
        painter.translate(area.topLeft());
        OutlinePainter::drawWithQt(painter, m_shape.bounds());
    }
}

void PictureBox::drawPicture(QPainter& painter, const QRect& target, const QRect& area,
                             DisplayColour* colour, DisplayColour* previewColour) const
{
    const document::PictureDocument& d = *m_document;
    const QPoint origin = d.hasPreview() ? area.topLeft() : area.topLeft() - viewOffset();
    const QRect picture(origin, d.shownSize());
    const QRect shown = target & picture;
    if (!shown.isEmpty() && d.hasPreview()) {
        const QRectF from = QRectF(shown.translated(-origin));
        const double sx = double(d.preview().width()) / picture.width();
        const double sy = double(d.preview().height()) / picture.height();
        const QRectF source(from.x() * sx, from.y() * sy, from.width() * sx, from.height() * sy);
        if (previewColour != nullptr) {
            previewColour->drawScaled(painter, QRectF(shown), d.preview(), source);
        } else {
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(shown), d.preview(), source);
            painter.restore();
        }
    } else if (!shown.isEmpty()) {
        if (colour != nullptr)
            colour->draw(painter, shown, d.image(), shown.translated(-origin));
        else
            painter.drawImage(shown, d.image(), shown.translated(-origin));
    }
    if (shown != target) {
        for (const QRect& beyond : QRegion(target) - shown)
            painter.fillRect(beyond, m_backColor);
    }
}

DisplayColour& PictureBox::previewColour()
{
    // A new quick view, or the same one's profile, is told by the document only.
    if (m_document->preview().cacheKey() != m_previewKey) {
        m_previewKey = m_document->preview().cacheKey();
        m_previewColour.pictureReplaced();
    }
    m_previewColour.setProfiles(m_document->previewProfile(), m_screenProfile);
    return m_previewColour;
}

void PictureBox::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    if (showsOwnDocument()) {
        if (m_ownDocument.size() != contentsRect().size())
            resetImage();
        return;
    }
    // A larger view may now reach past the picture's far edge at the old offset.
    setViewOffset(viewOffset());
    update();
}

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    m_lastPosition = event->position();
    if (m_panning)
        return;
    if (m_panKeyHeld && event->button() == Qt::LeftButton) {
        m_panning = true;
        m_panAnchor = event->position();
        m_panStartOffset = viewOffset();
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    const MouseEventArgs a = mouseEventArgs(*event, canvasArea().topLeft());
    m_held |= event->button();
    emit MouseDown(a.Button, a.Shift, a.X, a.Y);
}

void PictureBox::mouseMoveEvent(QMouseEvent* event)
{
    m_lastPosition = event->position();
    if (m_panning) {
        // The picture follows the pointer: the pixel grabbed stays under it (to the pixel).
        const QPointF moved = event->position() - m_panAnchor;
        const QPoint by(static_cast<int>(std::lround(moved.x())),
                        static_cast<int>(std::lround(moved.y())));
        setViewOffset(m_panStartOffset - by);
    }
    MouseEventArgs a = mouseEventArgs(*event, canvasArea().topLeft());
    if (m_panning)
        a.Button = 0;
    // The handler's outline changes are owed rather than scheduled: a stroke step's Refresh
    // paints them with the step's pixels, and a move that only shifts the outline has it
    // painted here as the handler returns. Either way the outline is on the screen before
    // the next move is handled, without a posted repaint, the wake-up of the event loop that
    // posting costs, and the loop's pass to deliver it.
    const bool holding = m_holdingOutline;
    m_holdingOutline = true;
    // The handler's event processing may close the window, and a window deleted on close
    // takes this box with it.
    const QPointer<PictureBox> alive(this);
    emit MouseMove(a.Button, a.Shift, a.X, a.Y);
    if (!alive)
        return;
    m_holdingOutline = holding;
    Refresh();
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    m_lastPosition = event->position();
    if (m_panning) {
        if (event->button() == Qt::LeftButton) {
            m_panning = false;
            setCursor(m_panKeyHeld ? QCursor(Qt::OpenHandCursor) : m_cursorBeforePan);
            return;
        }
        // A button pressed during the pan raised no MouseDown; one that was held before it
        // still ends its stroke.
        if (!(m_held & event->button()))
            return;
    }
    const MouseEventArgs a = mouseEventArgs(*event, canvasArea().topLeft());
    m_held &= ~event->button();
    emit MouseUp(a.Button, a.Shift, a.X, a.Y);
}

bool PictureBox::event(QEvent* event)
{
    // Sent to the window's widgets as a modal dialog opens (Ctrl+O or the question at close in
    // the middle of a drag).
    if (event->type() == QEvent::WindowBlocked)
        releaseHeldButtons();
    return QFrame::event(event);
}

void PictureBox::releaseHeldButtons()
{
    if (m_panning) {
        m_panning = false;
        setCursor(m_panKeyHeld ? QCursor(Qt::OpenHandCursor) : m_cursorBeforePan);
    }
    const QPointF p = m_lastPosition - QPointF(canvasArea().topLeft());
    const std::int16_t shift = shiftBits(QGuiApplication::keyboardModifiers());
    const QPointer<PictureBox> alive(this);
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        if (!(m_held & button))
            continue;
        m_held &= ~button;
        emit MouseUp(buttonBits(button), shift, static_cast<float>(p.x()),
                     static_cast<float>(p.y()));
        if (!alive)
            return;
    }
}

void PictureBox::wheelEvent(QWheelEvent* event)
{
    if (!m_panEnabled) {
        event->ignore();
        return;
    }
    // A touchpad reports pixels; a wheel reports eighths of a degree, 120 a notch, which
    // moves the view by StepPerNotch pixels. Counted in 1/120 of a pixel, so that a
    // touchpad's fine steps, each less than a pixel, add up to a pan.
    constexpr int StepPerNotch = 48;
    // Far beyond any picture, and small enough that the counts cannot overflow.
    const auto bounded = [](QPoint p) {
        constexpr int Limit = 1 << 24;
        return QPoint(std::clamp(p.x(), -Limit, Limit), std::clamp(p.y(), -Limit, Limit));
    };
    QPoint units = bounded(event->pixelDelta()) * 120;
    if (units.isNull())
        units = bounded(event->angleDelta()) * StepPerNotch;
    if ((event->modifiers() & Qt::ShiftModifier) && units.x() == 0)
        units = QPoint(units.y(), 0);
    const QPoint pixels(wheelPixels(m_wheelRemainder.rx(), units.x()),
                        wheelPixels(m_wheelRemainder.ry(), units.y()));
    if (!pixels.isNull())
        setViewOffset(viewOffset() - pixels);
    event->accept();
}

int PictureBox::wheelPixels(int& remainder, int units)
{
    // A turn the other way starts afresh: what was left of the other way is not taken off it.
    if ((remainder < 0 && units > 0) || (remainder > 0 && units < 0))
        remainder = 0;
    remainder += units;
    const int pixels = remainder / 120;
    remainder -= pixels * 120;
    return pixels;
}

}  // namespace platform

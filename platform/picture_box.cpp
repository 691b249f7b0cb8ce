#include "platform/picture_box.h"

#include "platform/image_context.h"
#include "platform/mouse_event_args.h"
#include "platform/screen_profile.h"
#include "platform/view_renderer.h"

#include <QBackingStore>
#include <QNativeGestureEvent>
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

// Below this many device pixels a repaint (a stroke step's) is worked out as it is, into
// memory kept for such repaints: the tiles it makes stale are worked out again only when a
// large one (a zoom change, a pan) shows them.
constexpr std::int64_t SmallestKept = 1 << 16;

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

void PictureBox::adoptPyramid(ViewPyramid pyramid)
{
    m_pyramid = std::move(pyramid);
}

bool PictureBox::setZoom(document::Zoom zoom, QPoint offset)
{
    const document::Zoom before = m_document->zoom();
    const QPoint offsetBefore = viewOffset();
    if (!m_document->setZoom(zoom, offset, canvasArea().size()))
        return false;
    ensurePyramid();
    owe(canvasArea());
    if (!m_holdingOutline)
        update(m_dirty);
    if (before != zoom)
        emit zoomChanged(zoom);
    if (offsetBefore != viewOffset())
        emit viewOffsetChanged(viewOffset());
    return true;
}

void PictureBox::ensurePyramid()
{
    if (!m_document->zoom().minifies())
        return;
    if (!m_pyramid.built())
        m_pyramid.rebuild(m_document->image(), m_document->alpha());
    else
        m_pyramid.catchUp(m_document->image(), m_document->alpha(),
                          ViewPyramid::levelDrawnAt(m_document->zoom()));
}

void PictureBox::pictureWritten(const QRect& changed)
{
    // Only the levels the view draws from follow a step: the coarser ones (all of them at
    // 100 % and above) catch up when the zoom next needs them, for all that changed meanwhile
    // at once, so that a step costs the pyramid no more than what it shows.
    m_pyramid.update(m_document->image(), m_document->alpha(), changed,
                     ViewPyramid::levelDrawnAt(m_document->zoom()));
    m_tiles.pictureChanged(changed & m_document->image().rect(), m_pyramid);
}

void PictureBox::updateColour()
{
    m_screenProfile = screenProfile(screen());
    QByteArray profile = picture::colourProfile(m_document->metadata());
    // A grey profile on a colour picture does not describe its pixels: converting their grey
    // would show a colour photo grey, so it is shown as it is, as with a profile lcms2 cannot
    // read.
    if (profileIsGrey(profile) && !pixelsGrey(m_document->image()))
        profile.clear();
    m_colour.setProfiles(profile, m_screenProfile);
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
    m_pyramid.clear();
    m_tiles.clear();
    ensurePyramid();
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
    QImage view = renderView(QRect(QPoint(0, 0), canvasArea().size()), 1);
    // A view of the picture's own pixels shares them; this one is the caller's to keep.
    view.detach();
    return view.convertToFormat(QImage::Format_RGB32);
}

QImage PictureBox::renderView(const QRect& rect, qreal devicePixelRatio) const
{
    return renderViewOf(rect, devicePixelRatio, true);
}

QImage PictureBox::renderViewOf(const QRect& rect, qreal devicePixelRatio, bool mayShare) const
{
    const document::PictureDocument& d = *m_document;
    if (d.hasPreview())
        return renderPreview(rect);
    const QImage& image = d.image();
    if (d.zoom().isOne() && d.alpha().isNull() &&
        image.rect().contains(rect.translated(viewOffset()))) {
        // The picture's own pixels, shared, not copied: the view at 100 % costs nothing.
        const QRect at = rect.translated(viewOffset());
        return QImage(image.constScanLine(at.top()) + std::size_t(at.left()) * 4, at.width(),
                      at.height(), image.bytesPerLine(), QImage::Format_RGB32);
    }
    const int scale = deviceScaleAt(devicePixelRatio);
    if (QImage level = mayShare ? sharedLevelView(d, m_pyramid, QRect(rect.topLeft() * scale, rect.size() * scale),
                                                  scale)
                                : QImage();
        !level.isNull()) {
        // At a level of the pyramid, its pixels, shared: such a view costs no pass of its own.
        level.setDevicePixelRatio(scale);
        return level;
    }
    const QRect device(rect.topLeft() * scale, rect.size() * scale);
    document::Zoom z;
    QRect grid;
    if (keepsTiles(rect, scale, z, grid)) {
        if (completeTiles(z, grid, scale)) {
            QImage view = std::move(m_viewBuffer);
            if (view.size() != device.size() || view.format() != QImage::Format_RGB32)
                view = QImage(device.size(), QImage::Format_RGB32);
            if (!view.isNull()) {
                m_tiles.forEachPiece(z, grid, [&](const QRect& piece, const QImage& tile, QPoint origin) {
                    for (int y = piece.top(); y <= piece.bottom(); ++y)
                        std::copy_n(reinterpret_cast<const QRgb*>(tile.constScanLine(y - origin.y())) +
                                        (piece.left() - origin.x()),
                                    piece.width(),
                                    reinterpret_cast<QRgb*>(view.scanLine(y - grid.top())) +
                                        (piece.left() - grid.left()));
                });
                view.setDevicePixelRatio(scale);
                m_viewBuffer = view;
                return view;
            }
        }
        QImage view = renderZoomedView(d, m_pyramid, device, scale, m_backColor, std::move(m_viewBuffer));
        m_tiles.keep(z, grid, view);
        view.setDevicePixelRatio(scale);
        m_viewBuffer = view;
        return view;
    }
    // The last whole view's memory is taken again for one of the same size: the caller has
    // let go of it by then (a paint draws it and drops it), so it is written in place.
    QImage view = renderZoomedView(d, m_pyramid,
                                   QRect(rect.topLeft() * scale, rect.size() * scale), scale,
                                   m_backColor, std::move(m_viewBuffer));
    view.setDevicePixelRatio(scale);
    m_viewBuffer = view;
    return view;
}

int PictureBox::deviceScaleAt(qreal devicePixelRatio) const
{
    const int whole = static_cast<int>(std::lround(devicePixelRatio));
    return m_document->zoom().minifies() && whole >= 2 && devicePixelRatio == whole ? whole : 1;
}

bool PictureBox::paintSmallView(QPainter& painter, const QRect& target, const QRect& shown,
                                DisplayColour& colour)
{
    const document::PictureDocument& d = *m_document;
    if (d.hasPreview())
        return false;
    const int scale = deviceScaleAt(devicePixelRatioF());
    const QRect device((target.topLeft() - canvasArea().topLeft()) * scale, target.size() * scale);
    if (std::int64_t{device.width()} * device.height() >= SmallestKept ||
        (!colour.converts() && !sharedLevelView(d, m_pyramid, device, scale).isNull()))
        return false;
    if (m_smallViewBuffer.width() < device.width() || m_smallViewBuffer.height() < device.height()) {
        // Grown to hold every small repaint so far, so that a stroke's steps soon stop taking
        // memory; one that would hold more than a few of the largest is made to the need.
        QSize size = m_smallViewBuffer.size().expandedTo(device.size());
        if (std::int64_t{size.width()} * size.height() > 4 * SmallestKept)
            size = device.size();
        m_smallViewBuffer = QImage(size, QImage::Format_RGB32);
    }
    if (!renderZoomedViewInto(d, m_pyramid, device, scale, m_backColor, m_smallViewBuffer))
        return false;
    if (colour.converts() && !shown.isEmpty()) {
        const QRect inView = shown.translated(-target.topLeft());
        colour.convertShown(m_smallViewBuffer, QRect(inView.topLeft() * scale, inView.size() * scale));
    }
    m_smallViewBuffer.setDevicePixelRatio(scale);
    painter.drawImage(QRectF(target), m_smallViewBuffer, QRectF(QPointF(0, 0), QSizeF(device.size())));
    return true;
}

bool PictureBox::keepsTiles(const QRect& rect, int scale, document::Zoom& z, QRect& grid) const
{
    const document::PictureDocument& d = *m_document;
    if (d.hasPreview() || !d.alpha().isNull() || !d.zoom().minifies() || !m_pyramid.built())
        return false;
    const QRect device(rect.topLeft() * scale, rect.size() * scale);
    if (std::int64_t{device.width()} * device.height() < SmallestKept)
        return false;
    if (!sharedLevelView(d, m_pyramid, device, scale).isNull())
        return false;
    z = document::Zoom{d.zoom().num * scale, d.zoom().den};
    grid = device.translated(viewOffset() * scale);
    return !grid.isEmpty();
}

bool PictureBox::completeTiles(document::Zoom z, const QRect& grid, int scale) const
{
    const std::vector<QRect> parts = m_tiles.missing(z, grid);
    std::int64_t lacking = 0;
    for (const QRect& part : parts)
        lacking += std::int64_t{part.width()} * part.height();
    // Most of it lacking (a zoom not shown before): the whole at once is quicker.
    if (2 * lacking > std::int64_t{grid.width()} * grid.height())
        return false;
    const QPoint offset = viewOffset() * scale;
    for (const QRect& part : parts) {
        const QImage view = renderZoomedView(*m_document, m_pyramid, part.translated(-offset), scale, m_backColor);
        m_tiles.keep(z, part, view);
        if (!m_tiles.missing(z, part).empty())
            return false;  // no memory for the tile
    }
    return true;
}

QRect PictureBox::canvasRectOf(const QRect& picture) const
{
    if (picture.isEmpty())
        return {};
    const document::Zoom z = zoom();
    if (z.isOne())
        return picture.translated(-viewOffset());
    // Every canvas pixel that covers any of the picture pixels, whole.
    const auto floorScaled = [z](std::int64_t v) {
        const std::int64_t n = v * z.num;
        return n >= 0 ? n / z.den : -((-n + z.den - 1) / z.den);
    };
    const auto ceilScaled = [z](std::int64_t v) {
        const std::int64_t n = v * z.num;
        return n >= 0 ? (n + z.den - 1) / z.den : -((-n) / z.den);
    };
    const auto clampInt = [](std::int64_t v) {
        return static_cast<int>(std::clamp<std::int64_t>(v, -(1 << 29), 1 << 29));
    };
    const QPoint o = viewOffset();
    const int left = clampInt(floorScaled(picture.left()) - o.x());
    const int top = clampInt(floorScaled(picture.top()) - o.y());
    const int right = clampInt(ceilScaled(std::int64_t{picture.left()} + picture.width()) - o.x());
    const int bottom = clampInt(ceilScaled(std::int64_t{picture.top()} + picture.height()) - o.y());
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void PictureBox::invalidatePicture(const QRect& changed)
{
    pictureWritten(changed);
    m_colour.pictureChanged(m_document->image(), changed);
    owe(shownRectOf(changed).translated(canvasArea().topLeft()) & canvasArea());
}

QRect PictureBox::shownRectOf(const QRect& changed) const
{
    if (changed.isEmpty())
        return {};
    // Below 100 % a changed pixel changes the pyramid's pixel above it, whose every picture
    // pixel shows in the canvas pixels over it.
    const int block = averagedBlock(zoom(), m_pyramid);
    if (block == 1)
        return canvasRectOf(changed);
    const auto down = [block](int v) { return v >= 0 ? v / block * block : -((-v + block - 1) / block) * block; };
    const QPoint from(down(changed.left()), down(changed.top()));
    const QPoint to(down(changed.right()) + block - 1, down(changed.bottom()) + block - 1);
    return canvasRectOf(QRect(from, to));
}

void PictureBox::invalidateCanvas(const QRect& changed)
{
    if (changed.isEmpty())
        return;
    const document::Zoom z = zoom();
    const QPoint o = viewOffset();
    // The picture pixels under those canvas pixels, rounded out.
    const auto below = [z](std::int64_t v) {
        const std::int64_t n = v * z.den;
        return n >= 0 ? n / z.num : -((-n + z.num - 1) / z.num);
    };
    const auto above = [z](std::int64_t v) {
        const std::int64_t n = v * z.den;
        return n >= 0 ? (n + z.num - 1) / z.num : -((-n) / z.num);
    };
    const auto clampInt = [](std::int64_t v) {
        return static_cast<int>(std::clamp<std::int64_t>(v, -(1 << 29), 1 << 29));
    };
    const QRect picture(
        QPoint(clampInt(below(std::int64_t{changed.left()} + o.x())),
               clampInt(below(std::int64_t{changed.top()} + o.y()))),
        QPoint(clampInt(above(std::int64_t{changed.left()} + changed.width() + o.x()) - 1),
               clampInt(above(std::int64_t{changed.top()} + changed.height() + o.y()) - 1)));
    pictureWritten(picture);
    m_colour.pictureChanged(m_document->image(), picture);
    owe((changed | shownRectOf(picture)).translated(canvasArea().topLeft()) & canvasArea());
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
    const document::PictureDocument& d = *m_document;
    const QRect picture =
        d.hasPreview() ? QRect(area.topLeft(), d.shownZoomedSize())
                       : canvasRectOf(d.image().rect()).translated(area.topLeft());
    const QRect shown = target & picture;
    QRect grid;
    if (!d.hasPreview() && zoom().isOne() && d.alpha().isNull()) {
        // At 100 % the picture's own pixels are drawn, converted through the colour's tiles
        // kept in picture coordinates, so that a step converts only what it changed.
        if (!shown.isEmpty())
            m_colour.draw(painter, shown, d.image(), shown.translated(-picture.topLeft()));
        for (const QRect& beyond : QRegion(target) - shown)
            painter.fillRect(beyond, m_backColor);
    } else if (document::Zoom z; !m_colour.converts() && devicePixelRatioF() == 1 &&
               keepsTiles(target.translated(-area.topLeft()), 1, z, grid) && completeTiles(z, grid, 1)) {
        // Back at a zoom whose view is kept: its tiles drawn as they are, with no pass of
        // their own.
        const QPoint toWidget = area.topLeft() - viewOffset();
        m_tiles.forEachPiece(z, grid, [&](const QRect& piece, const QImage& tile, QPoint origin) {
            painter.drawImage(piece.topLeft() + toWidget, tile, piece.translated(-origin));
        });
    } else if (paintSmallView(painter, target, shown, m_colour)) {
        // A stroke step's few pixels, worked out into memory kept for them.
    } else {
        // Only the picture's pixels are in its colours; the background beyond stays as it is.
        // A quick view's pixels are in its own profile. A view to be converted in place is
        // worked out into the buffer kept for it, never shared with the pyramid.
        DisplayColour& colour = d.hasPreview() ? previewColour() : m_colour;
        QImage view = renderViewOf(target.translated(-area.topLeft()), devicePixelRatioF(),
                                   !colour.converts());
        if (colour.converts() && !shown.isEmpty()) {
            // The view's memory, kept for the next repaint, is let go of meanwhile, so that
            // converting it in place does not copy it.
            m_viewBuffer = QImage();
            const int scale = qRound(view.devicePixelRatio());
            const QRect inView = shown.translated(-target.topLeft());
            colour.convertShown(view, QRect(inView.topLeft() * scale, inView.size() * scale));
            m_viewBuffer = view;
        }
        painter.drawImage(target, view);
    }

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

QImage PictureBox::renderPreview(const QRect& rect) const
{
    const document::PictureDocument& d = *m_document;
    QImage view(rect.size().expandedTo(QSize(0, 0)), QImage::Format_RGB32);
    if (view.isNull())
        return view;
    view.fill(m_backColor);
    // The coming picture as it will open, in view pixels at its zoom, from the canvas's
    // top-left pixel; the preview is a smaller image of all of it.
    const QRect picture(QPoint(0, 0), d.shownZoomedSize());
    const QRect shown = rect & picture;
    if (shown.isEmpty())
        return view;
    const double sx = double(d.preview().width()) / picture.width();
    const double sy = double(d.preview().height()) / picture.height();
    const QRectF source(shown.x() * sx, shown.y() * sy, shown.width() * sx, shown.height() * sy);
    QPainter painter(&view);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(shown.translated(-rect.topLeft())), d.preview(), source);
    return view;
}

DisplayColour& PictureBox::previewColour()
{
    // Only convertShown is used on it, which keeps nothing of the pixels: the profiles are all
    // there is to follow.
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
    if (event->type() == QEvent::NativeGesture) {
        nativeGesture(static_cast<QNativeGestureEvent*>(event));
        return true;
    }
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

void PictureBox::nativeGesture(QNativeGestureEvent* event)
{
    if (!m_zoomEnabled || event->gestureType() != Qt::ZoomNativeGesture) {
        event->ignore();
        return;
    }
    // The gesture reports how much larger the picture should get since its last report; a
    // level is taken once the pinch has gone a quarter further, either way.
    constexpr double PerStep = 0.25;
    m_pinchRemainder += event->value();
    const int steps = static_cast<int>(m_pinchRemainder / PerStep);
    m_pinchRemainder -= steps * PerStep;
    event->accept();
    if (steps != 0)
        emit zoomStepRequested(steps, event->position() - QPointF(canvasArea().topLeft()));
}

void PictureBox::wheelEvent(QWheelEvent* event)
{
    if (m_zoomEnabled && (event->modifiers() & Qt::ControlModifier)) {
        // A notch a level; a touchpad's finer turns add up to one.
        int& remainder = m_zoomWheelRemainder;
        const int units = event->angleDelta().y() != 0 ? event->angleDelta().y()
                                                       : event->angleDelta().x();
        if ((remainder < 0 && units > 0) || (remainder > 0 && units < 0))
            remainder = 0;
        remainder = std::clamp(remainder + units, -120 * 64, 120 * 64);
        const int steps = remainder / 120;
        remainder -= steps * 120;
        event->accept();
        if (steps != 0)
            emit zoomStepRequested(steps, event->position() - QPointF(canvasArea().topLeft()));
        return;
    }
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

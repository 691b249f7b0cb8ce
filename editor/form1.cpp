#include "editor/form1.h"

#include "assets/assets.h"
#include "editor/brush_cursor.h"
#include "editor/canvas_room_input.h"
#include "editor/form1_accessibility.h"
#include "editor/form1_keyboard.h"
#include "brush/brush_settings.h"
#include "brush/soften_stroke.h"
#include "editor/form1_layout.h"
#include "editor/picture_loading.h"
#include "editor/view_scroll_bars.h"
#include "platform/do_events.h"
#include "platform/mouse_event_args.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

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

// The first local file among what is dragged, or an empty string; empty too while a modal
// window is up (a question, a file dialog, a message): the file would open inside that
// window's loop, and the answer then go to a picture the user did not ask about.
QString droppedFile(const QMimeData* data)
{
    if (data == nullptr || QApplication::activeModalWidget() != nullptr)
        return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return {};
}

QString shownName(const QString& path) { return QFileInfo(path).fileName(); }

// Qt shows "[*][*]" as "[*]": a name's own "[*]" is not taken for the modified mark.
QString captionName(const QString& path)
{
    QString name = shownName(path);
    name.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return name;
}

// How long a save or a read runs before the caption says so: a quick one does not make it
// flicker.
constexpr int BusyShownAfterMs = 250;

// Holds back every close of `window` while it lives: a close from the window manager while the
// question about unsaved changes is up must wait for its answer. Qt blocks closes of a window
// under a modal dialog, but lets them through to one that is closing already (Ctrl+Q asks
// from inside the close), and such a close would take the window and the edits unasked.
class ClosesHeldBack : public QObject {
public:
    explicit ClosesHeldBack(QWindow* window)
    {
        if (window != nullptr)
            window->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Close)
            return false;
        event->ignore();
        return true;
    }
};

}  // namespace

Form1::Form1(const QImage& picture, QWidget* parent)
    : platform::Form(parent),
      HScroll1(makeSlider(this, layout::HScroll1Rect, brush::MinSize, brush::MaxSize,
                          brush::DefaultSize)),
      HScroll2(makeSlider(this, layout::HScroll2Rect, brush::MinStrength, brush::MaxStrength,
                          brush::DefaultStrength)),
      Picture1(new platform::PictureBox(this)),
      shCircle(Picture1->shape()),
      m_dialogs(qtDialogs()),
      m_writer(fileWriter()),
      m_reader(fileReader())
{
    m_roomInput = new CanvasRoomInput(this, Picture1);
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
    m_document = document::PictureDocument::sample(picture.isNull() ? samplePicture() : picture,
                                                   Picture1->canvasArea().size(),
                                                   Picture1->backColor());
    Picture1->setDocument(&m_document);
    showBrushCursor(*Picture1);
    setAcceptDrops(true);

    connect(this, &platform::Form::MouseMove, this, &Form1::Form_MouseMove);
    connect(Picture1, &platform::PictureBox::viewOffsetChanged, this, [this](QPoint offset) {
        showViewPosition();
        if (m_observer)
            m_observer->viewPanned(offset.x(), offset.y());
    });
    connect(Picture1, &platform::PictureBox::zoomStepRequested, this,
            [this](int steps, QPointF anchor) { stepZoom(steps, anchor); });
    connect(Picture1, &platform::PictureBox::MouseMove, this, &Form1::Picture1_MouseMove);
    connect(Picture1, &platform::PictureBox::MouseDown, this, &Form1::Picture1_MouseDown);
    connect(Picture1, &platform::PictureBox::MouseUp, this, &Form1::Picture1_MouseUp);

    setUpKeyboard(*this);
    describeForAssistiveTools(*this);
}

Form1::Form1(picture::OpenedPicture opened, const QString& path, QWidget* parent)
    : Form1(QImage(), parent)
{
    const QSize picture = opened.rgb.size();
    adopt(std::move(opened), path);
    sizeForPicture(picture);
}

void Form1::sizeForPicture(QSize picture)
{
    // As much of the picture as the screen has room for, the frame's share left to it.
    QSize room = layout::ClientSize;
    if (const QScreen* s = screen())
        room = s->availableGeometry().size() * 9 / 10;
    const QSize around(layout::Picture1Rect.left() + layout::Picture1RightMargin +
                           2 * layout::Picture1FrameWidth,
                       layout::Picture1Rect.top() + layout::Picture1BottomMargin +
                           2 * layout::Picture1FrameWidth);
    resize((picture + around).boundedTo(room).expandedTo(layout::ClientSize));
    // The window now has its size; a picture larger than its canvas shows whole.
    setZoomNow(document::Zoom{});
    setViewOffset(QPoint(0, 0));
    if (QSize(picture).boundedTo(canvasRoom()) != picture)
        zoomToFitNow();
}

Form1::~Form1()
{
    // The box shows the document, which goes before it does.
    Picture1->setDocument(nullptr);
}

void Form1::Form_MouseMove(std::int16_t Button, std::int16_t, float X, float Y)
{
    if (m_observer)
        m_observer->handlerEntered(Form1Handler::FormMouseMove, Button, X, Y);
    shCircle.setVisible(false);
    if (m_held.busy())
        m_lastPointer = {true, X, Y};
}

void Form1::Picture1_MouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y)
{
    if (!m_held.busy()) {
        // The step may close the window, which may delete it: nothing here after it.
        pictureMouseMove(Button, Shift, X, Y);
        return;
    }
    m_lastPointer = {false, X, Y};
    if (Button != platform::LeftButton) {
        pictureMouseMove(Button, Shift, X, Y);
        return;
    }
    // The outline follows the pointer now; the step, and the handler as the observer hears
    // of it, come once the save has ended.
    placeOutline(X, Y);
    m_held.hold([this, Button, Shift, X, Y] { pictureMouseMove(Button, Shift, X, Y); });
}

void Form1::pictureMouseMove(std::int16_t Button, std::int16_t, float X, float Y)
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
    // The brush's size on the screen at the zoom, never so small that it cannot be seen.
    constexpr double SmallestOutline = 5;
    const document::Zoom zoom = m_document.zoom();
    const float size = zoom.isOne()
                           ? static_cast<float>(HScroll1->value())
                           : static_cast<float>(std::max(SmallestOutline, HScroll1->value() * zoom.factor()));
    shCircle.setWidth(size);
    shCircle.setHeight(shCircle.width());
    shCircle.setLeft(static_cast<float>(centreX - size / 2.0));
    shCircle.setTop(static_cast<float>(centreY - size / 2.0));
}

void Form1::Picture1_MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y)
{
    if (m_held.hold([this, Button, Shift, X, Y] { pictureMouseDown(Button, Shift, X, Y); }))
        return;
    pictureMouseDown(Button, Shift, X, Y);
}

void Form1::pictureMouseDown(std::int16_t Button, std::int16_t, float X, float Y)
{
    if (m_observer)
        m_observer->handlerEntered(Form1Handler::Picture1MouseDown, Button, X, Y);
    // Another button pressed inside a stroke adds to it: the stroke ends with the last release.
    if (!m_history.inStroke())
        m_history.beginStroke(Picture1->hDC());
    Picture1->setAutoRedraw(true);
    strokeStep(X, Y);
}

void Form1::Picture1_MouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y)
{
    if (m_held.hold([this, Button, Shift, X, Y] { pictureMouseUp(Button, Shift, X, Y); }))
        return;
    pictureMouseUp(Button, Shift, X, Y);
}

void Form1::pictureMouseUp(std::int16_t Button, std::int16_t, float X, float Y)
{
    if (m_observer)
        m_observer->handlerEntered(Form1Handler::Picture1MouseUp, Button, X, Y);
    Picture1->setAutoRedraw(false);
    if (Picture1->heldButtons() != Qt::NoButton)
        return;
    m_history.endStroke(Picture1->hDC());
    showHistoryModified();
    // Here, with no step waiting, rather than in the next stroke's steps.
    m_history.refillReserve();
}

bool Form1::undo()
{
    if (m_held.hold([this] { undoNow(); }))
        return false;
    return undoNow();
}

bool Form1::undoNow()
{
    if (m_history.inStroke() || Picture1->heldButtons() != Qt::NoButton)
        return false;
    if (m_observer)
        m_observer->undone();
    const brush::PixelRect changed = m_history.undo(Picture1->hDC());
    showRestored(changed);
    return !changed.isEmpty();
}

bool Form1::redo()
{
    if (m_held.hold([this] { redoNow(); }))
        return false;
    return redoNow();
}

bool Form1::redoNow()
{
    if (m_history.inStroke() || Picture1->heldButtons() != Qt::NoButton)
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
    showHistoryModified();
    const QRect rect(changed.left, changed.top, changed.width, changed.height);
    m_document.markChanged(rect);
    Picture1->invalidatePicture(rect);
    Picture1->Refresh();
}

void Form1::strokeStep(float X, float Y)
{
    const platform::HDC hdc = Picture1->hDC();
    const brush::StrokeParameters p = brush::strokeParameters(
        static_cast<std::int16_t>(HScroll1->value()), static_cast<std::int16_t>(HScroll2->value()));
    // The context addresses the whole picture: the canvas position is moved by the view
    // offset and divided by the zoom, in double, and rounded once, so that a fraction of the
    // pointer's survives and a replay of the same numbers lands on the same place.
    const QPoint offset = Picture1->viewOffset();
    const document::Zoom zoom = Picture1->zoom();
    const float x = static_cast<float>(document::pictureCoordinate(X, offset.x(), zoom));
    const float y = static_cast<float>(document::pictureCoordinate(Y, offset.y(), zoom));
    m_history.saveStep(hdc, history::stepReach(hdc, x, y, p.radius));
    try {
        const brush::PixelRect changed = Module1::SoftenStroke(hdc, x, y, p.radius, p.passes, p.weight);
        const QRect rect(changed.left, changed.top, changed.width, changed.height);
        if (!changed.isEmpty()) {
            markModified();
            m_document.markChanged(rect);
        }
        Picture1->invalidatePicture(rect);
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

void Form1::markModified()
{
    if (m_document.isModified())
        return;
    m_document.setModified(true);
    if (m_document.hasFile())
        setWindowModified(true);
}

void Form1::showHistoryModified()
{
    m_document.setModified(!m_history.isClean());
    if (m_document.hasFile())
        setWindowModified(m_document.isModified());
}

bool Form1::setViewOffset(QPoint offset) { return Picture1->setViewOffset(offset); }

QPoint Form1::canvasOrigin() const
{
    return Picture1->geometry().topLeft() + Picture1->canvasArea().topLeft();
}

bool Form1::setZoom(document::Zoom zoom, std::optional<QPointF> anchor)
{
    // Only a read holds the zoom: during a save the view goes on.
    if (m_reading && m_held.hold([this, zoom, anchor] { setZoomNow(zoom, anchor); }))
        return false;
    return setZoomNow(zoom, anchor);
}

bool Form1::setZoomNow(document::Zoom zoom, std::optional<QPointF> anchor)
{
    if (!m_document.hasFile() || !document::onLadder(zoom))
        return false;
    const document::Zoom before = m_document.zoom();
    const QPoint offsetBefore = m_document.viewOffset();
    const QPointF at = anchor.value_or(QPointF(Picture1->canvasArea().width() / 2.0,
                                               Picture1->canvasArea().height() / 2.0));
    const QPointF held(document::pictureCoordinate(at.x(), offsetBefore.x(), before),
                       document::pictureCoordinate(at.y(), offsetBefore.y(), before));
    const QPoint originBefore = canvasOrigin();
    {
        // The observer hears of the change once, below, with the offset it ends at.
        const QSignalBlocker quiet(Picture1);
        Picture1->setZoom(zoom, Picture1->viewOffset());
        layoutCanvas();
        // The canvas may have moved in the window with its new size (a picture smaller than
        // the room is centred in it): the anchor is where it was in the window, and the view
        // is kept inside the picture for the canvas as now laid out.
        const QPointF atNow = at + QPointF(originBefore - canvasOrigin());
        Picture1->setViewOffset(QPoint(document::offsetKeeping(held.x(), atNow.x(), zoom),
                                       document::offsetKeeping(held.y(), atNow.y(), zoom)));
    }
    showViewPosition();
    if (zoom == before && m_document.viewOffset() == offsetBefore)
        return false;
    if (shCircle.isVisible())
        resizeOutline();
    updateCaption();
    if (m_observer) {
        m_observer->viewZoomed(zoom.num, zoom.den);
        m_observer->viewPanned(m_document.viewOffset().x(), m_document.viewOffset().y());
    }
    return true;
}

bool Form1::stepZoom(int steps, std::optional<QPointF> anchor)
{
    // The step is from the zoom the picture has once it is there.
    if (m_reading && m_held.hold([this, steps, anchor] { stepZoomNow(steps, anchor); }))
        return false;
    return stepZoomNow(steps, anchor);
}

bool Form1::stepZoomNow(int steps, std::optional<QPointF> anchor)
{
    return setZoomNow(document::steppedZoom(m_document.zoom(), steps), anchor);
}

bool Form1::zoomToFit()
{
    if (m_reading && m_held.hold([this] { zoomToFitNow(); }))
        return false;
    return zoomToFitNow();
}

bool Form1::zoomToFitNow()
{
    if (!m_document.hasFile())
        return false;
    return setZoomNow(fitZoomFor(m_document.size()), QPointF(0, 0)) | setViewOffset(QPoint(0, 0));
}

int Form1::scrollBarExtent() const
{
    return m_scrollBars != nullptr
               ? m_scrollBars->extent()
               : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

QSize Form1::canvasRoom() const
{
    const int frame = 2 * layout::Picture1FrameWidth;
    return QSize(width() - layout::Picture1Rect.left() - layout::Picture1RightMargin - frame,
                 height() - layout::Picture1Rect.top() - layout::Picture1BottomMargin - frame)
        .expandedTo(QSize(1, 1));
}

void Form1::adopt(picture::OpenedPicture opened, const QString& path)
{
    m_document = document::PictureDocument::opened(std::move(opened), path);
    // The strokes taken so far belong to the picture that went.
    m_history.clear();
    m_history.markClean();
    Picture1->setDocument(&m_document);
    if (m_readPyramid)
        Picture1->adoptPyramid(std::move(*m_readPyramid));
    m_readPyramid.reset();
    Picture1->setPanEnabled(true);
    Picture1->setZoomEnabled(true);
    HScroll1->setMaximum(brush::MaxPictureSize);
    setMinimumSize(layout::ClientSize);
    layoutCanvas();
    updateCaption();
    if (m_observer)
        m_observer->pictureOpened(QFile::encodeName(path).toStdString());
    const QSize picture = m_document.size();
    if (picture.boundedTo(canvasRoom()) != picture)
        zoomToFitNow();
}

document::Zoom Form1::fitZoomFor(QSize picture) const
{
    const QSize room = canvasRoom();
    return document::fitZoom(picture.width(), picture.height(), room.width(), room.height());
}

std::optional<QString> Form1::openPicture(const QString& path)
{
    m_held.setHolding(true);
    picture::OpenedPicture opened;
    const std::optional<QString> error = readWhileHolding(path, opened);
    if (!error)
        adopt(std::move(opened), path);
    m_held.setHolding(false);
    applyHeldInput();
    return error;
}

std::optional<QString> Form1::openFirstPicture(const QString& path)
{
    m_held.setHolding(true);
    picture::OpenedPicture opened;
    const std::optional<QString> error = readWhileHolding(path, opened, [this] {
        sizeForPicture(m_document.shownSize());
        show();
    });
    if (!error) {
        const QSize picture = opened.rgb.size();
        adopt(std::move(opened), path);
        if (!isVisible())
            sizeForPicture(picture);
    }
    m_held.setHolding(false);
    applyHeldInput();
    return error;
}

std::optional<QString> Form1::readWhileHolding(const QString& path, picture::OpenedPicture& opened,
                                               const std::function<void()>& shown)
{
    // The busy cursor says that the brush does nothing yet; a press is kept for later. The
    // pan key's hand is let go of on either side, or the canvas would keep the cursor it
    // found under it (the busy one once the picture is there).
    Picture1->setPanKeyHeld(false);
    const QCursor before = Picture1->cursor();
    Picture1->setCursor(Qt::BusyCursor);
    m_reading = true;
    m_readPyramid.reset();
    PictureLoading loading(*m_reader, path);
    QTimer captioned;
    captioned.setSingleShot(true);
    connect(&captioned, &QTimer::timeout, this, [this, path] {
        m_openingName = captionName(path);
        updateCaption();
    });
    captioned.start(BusyShownAfterMs);
    // Decoded here while the thread decodes the whole picture: this is what the user sees
    // first.
    if (std::optional<picture::JpegPreview> preview = PictureLoading::previewOf(path, canvasRoom())) {
        m_document.setPreview(std::move(preview->image), preview->pictureSize,
                              std::move(preview->profile));
        if (shown)
            shown();
        // At the zoom the picture will open at once the window has its size, so that the
        // whole picture takes the quick view's place without a jump.
        m_document.setPreviewZoom(fitZoomFor(preview->pictureSize));
        // The canvas shows the new picture now: the caption names it at once, at the zoom shown,
        // and Ctrl with the wheel zooms it (once it is there), even over the sample.
        m_openingName = captionName(path);
        updateCaption();
        Picture1->setZoomEnabled(true);
        layoutCanvas();
        // Only what is shown changes: the picture's pixels, its pyramid and colours stay.
        Picture1->repaint();
    }
    const std::optional<QString> error = loading.waitForPicture(opened, m_readPyramid);
    m_reading = false;
    if (m_document.hasPreview()) {
        m_document.clearPreview();
        Picture1->setZoomEnabled(m_document.hasFile());
        layoutCanvas();
        Picture1->update();
    }
    m_openingName.clear();
    updateCaption();
    Picture1->setPanKeyHeld(false);
    Picture1->setCursor(before);
    return error;
}

bool Form1::openFile(const QString& path)
{
    if (m_held.hold([this, path] { openFileNow(path); }))
        return false;
    return openFileNow(path);
}

bool Form1::openFileNow(const QString& path)
{
    // Held from the read to the picture shown, the question between included: input held
    // during the read belongs to the picture that opens.
    m_held.setHolding(true);
    const bool opened = openFileHolding(path);
    m_held.setHolding(false);
    applyHeldInput();
    return opened;
}

bool Form1::openFileHolding(const QString& path)
{
    // Read before asking, so that a file that cannot be opened costs no question.
    picture::OpenedPicture opened;
    if (std::optional<QString> error = readWhileHolding(path, opened)) {
        m_dialogs->showProblem(this, *error);
        return false;
    }
    const QString before = m_document.path();
    if (!settleNow())
        return false;
    // The question may have saved the picture into this very file, or given another program
    // time to change it: what opens is what the file holds now.
    if (picture::sameFile(path, before) ||
        !picture::identityOf(path).unchangedFrom(opened.identity)) {
        opened = {};
        if (std::optional<QString> error = readWhileHolding(path, opened)) {
            m_dialogs->showProblem(this, *error);
            return false;
        }
    }
    adopt(std::move(opened), path);
    return true;
}

void Form1::openWithDialog()
{
    if (!m_held.hold([this] { openWithDialogNow(); }))
        openWithDialogNow();
}

void Form1::openWithDialogNow()
{
    const QString folder =
        m_document.hasFile() ? QFileInfo(m_document.path()).absolutePath() : QDir::homePath();
    const QString path = m_dialogs->pictureToOpen(this, folder);
    if (!path.isEmpty())
        openFileNow(path);
}

bool Form1::save()
{
    if (m_held.hold([this] { saveNow(); }))
        return false;
    return saveNow();
}

bool Form1::saveNow()
{
    if (!m_document.hasFile() || !picture::canWrite(m_document.format()))
        return saveAsNow();
    return saveToNow(m_document.path(), m_document.format());
}

bool Form1::saveAs()
{
    if (m_held.hold([this] { saveAsNow(); }))
        return false;
    return saveAsNow();
}

bool Form1::saveAsNow(SaveAsFrom from)
{
    const QString suggested =
        saveAsName(m_document.hasFile() ? m_document.path() : QString(),
                   picture::canWrite(m_document.format()), from, QDir::homePath());
    const QString path = m_dialogs->saveName(this, suggested);
    if (path.isEmpty())
        return false;
    if (std::optional<QString> refused = picture::refusedSaveName(path)) {
        m_dialogs->showProblem(this, *refused);
        return false;
    }
    return saveToNow(path, picture::formatForSaveName(path));
}

bool Form1::saveTo(const QString& path, const QByteArray& format)
{
    if (m_held.hold([this, path, format] { saveToNow(path, format); }))
        return false;
    return saveToNow(path, format);
}

bool Form1::saveToNow(const QString& path, const QByteArray& format)
{
    using SaveOver = Form1Dialogs::SaveOver;
    if (m_document.hasFile() && picture::sameFile(path, m_document.path())) {
        const QString name = shownName(path);
        // Overwrite is the answer about what the file holds now; the question about the
        // original's depth is then moot, as that original is gone.
        if (!picture::identityOf(path).unchangedFrom(m_document.fileIdentity())) {
            switch (m_dialogs->askSavingOverChangedFile(this, name)) {
            case SaveOver::Save: break;
            case SaveOver::SaveAs: return saveAsNow(SaveAsFrom::KeepOriginal);
            case SaveOver::Cancel: return false;
            }
        } else if (m_document.deepChannels()) {
            switch (m_dialogs->askSavingOverDeepFile(this, name)) {
            case SaveOver::Save: break;
            case SaveOver::SaveAs: return saveAsNow(SaveAsFrom::KeepOriginal);
            case SaveOver::Cancel: return false;
            }
        }
        if (m_document.storedInOtherColourModel()) {
            switch (m_dialogs->askSavingOverOtherColourModel(this, name)) {
            case SaveOver::Save: break;
            case SaveOver::SaveAs: return saveAsNow(SaveAsFrom::KeepOriginal);
            case SaveOver::Cancel: return false;
            }
        }
    }
    const QStringList losses =
        picture::savingLoses(m_document.contents(), m_document.image(), m_document.alpha(),
                             format, m_document.metadata());
    if (!losses.isEmpty()) {
        switch (m_dialogs->askAboutLosses(this, shownName(path), losses)) {
        case SaveOver::Save: break;
        case SaveOver::SaveAs:
            return saveAsNow(m_document.hasFile() && picture::sameFile(path, m_document.path())
                                 ? SaveAsFrom::KeepOriginal
                                 : SaveAsFrom::Choice);
        case SaveOver::Cancel: return false;
        }
    }
    m_held.setHolding(true);
    QByteArray written;
    const std::optional<QString> error = writeWhileHolding(path, format, written);
    bool saved = false;
    if (error) {
        m_dialogs->showProblem(this, *error);
    } else {
        const bool hadFile = m_document.hasFile();
        m_document.markSaved(path, format, picture::identityOf(path), std::move(written));
        m_history.markClean();
        if (!hadFile) {
            // The sample saved is a picture of the user's own from now on.
            Picture1->setPanEnabled(true);
            Picture1->setZoomEnabled(true);
            HScroll1->setMaximum(brush::MaxPictureSize);
            setMinimumSize(layout::ClientSize);
        }
        saved = true;
    }
    // Only now, the message answered: input that came meanwhile follows the save's outcome.
    m_held.setHolding(false);
    m_savingName.clear();
    updateCaption();
    applyHeldInput();
    return saved;
}

std::optional<QString> Form1::writeWhileHolding(const QString& path, const QByteArray& format,
                                                QByteArray& written)
{
    // The writer's copies share the document's pixels; nothing writes them while input is
    // held (every stroke step, undo and redo waits), so they stay as they were when the save
    // began, without a copy of the whole picture.
    const QImage rgb = m_document.image();
    const QImage alpha = m_document.alpha();
    const picture::Metadata metadata = m_document.metadata();
    const picture::JpegOriginal original = m_document.jpegOriginal();
    PictureWriter* writer = m_writer.get();
    std::optional<QString> error;
    std::unique_ptr<QThread> thread(QThread::create(
        [&error, &written, writer, path, rgb, alpha, format, metadata, original] {
            error = writer->write(path, rgb, alpha, format, metadata, original, written);
        }));
    QEventLoop loop;
    connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QTimer shown;
    shown.setSingleShot(true);
    connect(&shown, &QTimer::timeout, this, [this, path] {
        m_savingName = captionName(path);
        updateCaption();
    });
    shown.start(BusyShownAfterMs);
    thread->start();
    // The window goes on (the outline follows the pointer, the view pans, the sliders move)
    // while the thread writes; what would change the picture is held meanwhile.
    loop.exec();
    thread->wait();
    return error;
}

void Form1::applyHeldInput()
{
    // A save that was itself held ends inside the outer call applying held input, which goes
    // on and finishes the job.
    if (m_held.busy())
        return;
    // The held moves put the outline where the pointer was then; it goes back to where the
    // pointer is now, through the handler, so that a recording shows the same.
    if (m_held.release() && m_lastPointer) {
        const LastPointer p = *m_lastPointer;
        m_lastPointer.reset();
        if (p.onForm)
            Form_MouseMove(0, 0, p.x, p.y);
        else
            pictureMouseMove(0, 0, p.x, p.y);
    }
    m_lastPointer.reset();
    if (m_closeWhenDone) {
        m_closeWhenDone = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

bool Form1::settleUnsavedChanges()
{
    if (m_held.busy())
        return false;
    return settleNow();
}

bool Form1::settleNow()
{
    const ClosesHeldBack heldBack(windowHandle());
    // Input held during the save is applied after it, and may have changed the picture again.
    while (m_document.hasFile() && m_document.isModified()) {
        switch (m_dialogs->askAboutUnsavedChanges(this, shownName(m_document.path()))) {
        case Form1Dialogs::UnsavedChanges::Save:
            if (!saveNow())
                return false;
            break;
        case Form1Dialogs::UnsavedChanges::Discard: return true;
        case Form1Dialogs::UnsavedChanges::Cancel: return false;
        }
    }
    return true;
}

void Form1::setWriter(std::unique_ptr<PictureWriter> writer)
{
    m_writer = writer ? std::move(writer) : fileWriter();
}

void Form1::setReader(std::unique_ptr<PictureReader> reader)
{
    m_reader = reader ? std::move(reader) : fileReader();
}

void Form1::setDialogs(std::unique_ptr<Form1Dialogs> dialogs)
{
    m_dialogs = dialogs ? std::move(dialogs) : qtDialogs();
}

void Form1::updateCaption()
{
    if (!m_savingName.isEmpty()) {
        //: The caption while a save takes a while; %1 is the file's name.
        setWindowTitle(QCoreApplication::translate("Form1", "Saving %1…").arg(m_savingName) +
                       QStringLiteral(" \u2013 ") + QString::fromUtf8(layout::Caption));
        return;
    }
    if (!m_openingName.isEmpty()) {
        //: The caption while a picture is read and that takes a while; %1 is the file's name.
        // A quick view on the canvas is shown at a zoom of its own, which the caption says.
        const QString zoom =
            m_document.hasPreview()
                ? QStringLiteral(" (%1 %)").arg(QString::fromStdString(
                      document::zoomPercentText(m_document.previewZoom())))
                : QString();
        setWindowTitle(QCoreApplication::translate("Form1", "Opening %1…").arg(m_openingName) +
                       zoom + QStringLiteral(" \u2013 ") + QString::fromUtf8(layout::Caption));
        return;
    }
    if (!m_document.hasFile()) {
        setWindowTitle(QString::fromUtf8(layout::Caption));
        return;
    }
    const QString name = captionName(m_document.path());
    setWindowTitle(name +
                   QStringLiteral("[*] (%1 %) \u2013 ")
                       .arg(QString::fromStdString(document::zoomPercentText(m_document.zoom()))) +
                   QString::fromUtf8(layout::Caption));
    setWindowModified(m_document.isModified());
}

void Form1::layoutCanvas()
{
    // The sample keeps its fixed layout, unless another picture's quick view stands in for it.
    if (!m_document.hasFile() && !m_document.hasPreview()) {
        Picture1->setGeometry(layout::Picture1Rect);
        m_roomInput->setRoom({});
        if (m_scrollBars != nullptr)
            m_scrollBars->place(Picture1->geometry(), false, false);
        return;
    }
    if (m_scrollBars == nullptr)
        m_scrollBars = new ViewScrollBars(*this, [this](QPoint offset) { setViewOffset(offset); });
    const int frame = 2 * layout::Picture1FrameWidth;
    bool horizontal = false, vertical = false;
    const QSize shown = m_document.shownZoomedSize();
    const QSize room =
        m_scrollBars->roomLeft(canvasRoom(), shown, horizontal, vertical) + QSize(frame, frame);
    const QSize canvas = room.boundedTo(shown + QSize(frame, frame))
                             .expandedTo(QSize(frame + 1, frame + 1));
    // Along a side where the picture is smaller than the room, it sits in the room's middle,
    // as other paint programs show it; the canvas is still the picture's own size, so that
    // canvas positions, and what a recording of them replays, do not change with the window.
    const QSize spare = (room - canvas).expandedTo(QSize(0, 0));
    Picture1->setGeometry(QRect(
        layout::Picture1Rect.topLeft() + QPoint(spare.width() / 2, spare.height() / 2), canvas));
    m_roomInput->setRoom(QRect(layout::Picture1Rect.topLeft(), room));
    m_scrollBars->place(Picture1->geometry(), horizontal, vertical);
    showViewPosition();
}

void Form1::showViewPosition()
{
    if (m_scrollBars != nullptr)
        m_scrollBars->show(m_document.hasPreview() ? QPoint(0, 0) : m_document.viewOffset(),
                           Picture1->canvasArea().size(), m_document.shownZoomedSize());
}

void Form1::closeEvent(QCloseEvent* event)
{
    // A close during a save waits for it to end, and for what was held meanwhile: cutting the
    // save short could leave the file half written, and the held input is the user's.
    if (m_held.busy()) {
        m_closeWhenDone = true;
        event->ignore();
        return;
    }
    if (settleNow())
        event->accept();
    else
        event->ignore();
}

void Form1::resizeEvent(QResizeEvent* event)
{
    platform::Form::resizeEvent(event);
    layoutCanvas();
}

void Form1::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (!event->isAutoRepeat())
            Picture1->setPanKeyHeld(true);
        return;
    }
    platform::Form::keyPressEvent(event);
}

void Form1::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        if (!event->isAutoRepeat())
            Picture1->setPanKeyHeld(false);
        return;
    }
    platform::Form::keyReleaseEvent(event);
}

void Form1::changeEvent(QEvent* event)
{
    // A Space released in another window never reaches this one.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        Picture1->setPanKeyHeld(false);
    platform::Form::changeEvent(event);
}

void Form1::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void Form1::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt takes a move for accepted once the enter was; a modal window may have come up since.
    if (droppedFile(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent* event)
{
    const QString path = droppedFile(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Opened once the drop is over: a question or a message inside the drop would hold the
    // program the file came from until it is answered. Not opened if a modal window came up
    // first (Ctrl+Q pressed as the file was let go): its loop would run the opening, inside it.
    QMetaObject::invokeMethod(
        this,
        [this, path] {
            if (QApplication::activeModalWidget() == nullptr)
                openFile(path);
        },
        Qt::QueuedConnection);
}

}  // namespace editor

#pragma once
// Form1, the program's only window: the size and strength sliders above the canvas with its
// brush outline, the four mouse handlers that move the outline and run stroke steps, and the
// history that takes strokes back and puts them back.
//
// Handler arguments: Button holds bits 1 left, 2 right, 4 middle (for a move the buttons
// held, for a press or release the button that changed); Shift the modifier bits; X and Y
// the pointer position unrounded, in canvas pixels for Picture1 (origin at the canvas's
// top-left pixel) and in window pixels for the form. The brush works on the picture at
// (canvas position + view offset) / zoom (document::pictureCoordinate), with the size and
// strength it has at 100 %. Where the window and its controls sit: editor/form1_layout.h.
//
// The window edits one picture, its document (document/picture_document.h): the built-in
// sample, on a fixed layout, at 100 %, with no file and nothing to save; or a picture opened
// from a file, edited at its full size and shown at a zoom of the ladder (document/zoom.h)
// from the view offset, opened at fit where it is larger than the window, zoomed with the
// keys, Ctrl with the wheel or a pinch, panned with the wheel, a drag with Space held or the
// scroll bars, and saved back. With a picture from a file the canvas grows with the window up
// to the picture's size at its zoom, scroll bars beside it where the picture is larger,
// centred in the room the window gives it along a side where the picture is smaller (the
// wheel and a pinch over that room's margin act as over the canvas: CanvasRoomInput), and
// the caption names the file, shows the zoom and shows unsaved changes.
// Opening another picture or closing the window with unsaved changes to a file asks first.
//
// A save encodes and writes on a thread of its own (PictureWriter), and the window goes on
// meanwhile: the outline follows the pointer, the view pans, the sliders move, and after a
// moment the caption says "Saving NAME…". What would change, replace or save the picture
// waits, in the order it came, until the save has ended (and its message, if it failed, is
// answered), and is then applied: a press, its drag and its release, Ctrl+Z, Ctrl+Y, Ctrl+S,
// Ctrl+Shift+S, Ctrl+O and a drop. A stroke so held is applied with the sliders and the view
// as they are when it is applied, and the observer hears of its handlers then. Closing the
// window meanwhile waits too, and then closes as it would have (asking about what the held
// input changed). The public functions below that would have to wait return false (nothing
// done yet) while a save runs; save, saveAs and saveTo themselves return only once their own
// save has ended, so a caller sees the outcome.
//
// Opening a picture reads and decodes it on a thread of its own (PictureReader), and the
// window goes on meanwhile as during a save, the canvas showing a busy cursor and, after a
// moment, the caption "Opening NAME…". A large JPEG shows a quick, smaller view of itself
// (picture/jpeg_preview.h) on the canvas, scaled to the picture's size at the zoom it opens at
// (fitZoomFor), until the whole picture is there; a file that then fails to read gives its one
// message and leaves the picture shown before as it was. The same input waits, in the same
// way, until the picture is there (a press, its drag and release are applied to the new
// picture then), and so does closing. openPicture and openFile return once the read has ended and the picture is shown.

#include "document/picture_document.h"
#include "editor/form1_dialogs.h"
#include "editor/form1_observer.h"
#include "editor/held_input.h"
#include "editor/picture_reader.h"
#include "editor/picture_writer.h"
#include "editor/save_as_name.h"
#include "history/stroke_history.h"
#include "picture/picture_file.h"
#include "platform/form.h"
#include "platform/picture_box.h"
#include "platform/view_pyramid.h"
#include "platform/shape.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QScrollBar>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace editor {

class CanvasRoomInput;
class ViewScrollBars;

class Form1 : public platform::Form {
    Q_OBJECT

public:
    // Shows `picture` on the canvas as the sample is shown (fixed layout, clipped to the
    // canvas, no file); a null image means the built-in sample picture.
    explicit Form1(const QImage& picture = QImage(), QWidget* parent = nullptr);
    // Shows the picture read from `path` (picture::readPicture), from (0, 0); the window is
    // made large enough to show it at 100 %, as far as the screen allows, and where it is not
    // the picture is shown at fit (zoomToFit).
    Form1(picture::OpenedPicture opened, const QString& path, QWidget* parent = nullptr);
    ~Form1() override;

    QScrollBar* const HScroll1;       // brush size
    QScrollBar* const HScroll2;       // brush strength
    platform::PictureBox* const Picture1;
    platform::Shape& shCircle;        // brush outline, drawn over Picture1

    // Watches the four handlers from now on; null (the default) stops watching. The observer
    // must outlive the form or be unset first.
    void setObserver(Form1Observer* observer) { m_observer = observer; }
    Form1Observer* observer() const { return m_observer; }

    // Shows the outline at the size slider's value, centred on (centreX, centreY) in canvas
    // pixels: where a pointer move over the canvas puts it.
    void placeOutline(double centreX, double centreY);
    // Gives a shown outline the size slider's value, about its centre, at once; a hidden one
    // stays hidden. The observer hears of it.
    void resizeOutline();

    // Takes back the last stroke (a press, its drag, up to the release of the last button
    // held; a press of another button inside it belongs to it) / puts back the last one taken
    // back, and shows the canvas so at once. Refused, doing nothing, while a stroke is open or
    // any button is held on the canvas; otherwise the observer hears of it, also when there
    // was nothing to take back or put back. Returns whether the canvas changed. Undoing back
    // to the state the picture was opened or last saved at clears the unsaved mark, and
    // redoing away from it sets it again; once that state has left the history (the oldest
    // strokes dropped for memory, or a new stroke after an undo) nothing brings it back.
    bool undo();
    bool redo();

    // The picture being edited, whole, at its own size.
    const document::PictureDocument& document() const { return m_document; }
    // Whether the picture is a file's and its pixels are those the file held when it was
    // opened or last saved (strokes undone back to that state count as no change).
    bool isAtFileState() const { return m_document.hasFile() && !m_document.isModified(); }

    // Moves the view so that canvas (0, 0) shows view pixel `offset` (picture pixels x the
    // zoom; at 100 % the picture pixel), kept inside the picture. Changes no pixel; the
    // outline stays where it is on the canvas. The observer hears of a view that moved.
    // Returns whether it moved.
    bool setViewOffset(QPoint offset);

    // While a picture is being read, setZoom, stepZoom and zoomToFit wait (returning false) and
    // are applied, in the order they came, to the picture once it is there, from the zoom it
    // opens at (the quick view's), anchored where they were asked.
    //
    // Shows a picture of the user's own at `zoom` (a level of document::ZoomLadder), keeping
    // the picture position under canvas position `anchor` (the canvas's centre when none is
    // given) at that place of the window, as far as the picture's edges allow; the canvas is
    // laid out again for the picture's new size on the screen (centred along a side where
    // the picture is then smaller than the room, which the anchor cannot change). Refused, doing nothing, for the sample and for a
    // zoom off the ladder. The observer hears viewZoomed, then viewPanned. Whether the zoom
    // or the offset changed.
    bool setZoom(document::Zoom zoom, std::optional<QPointF> anchor = std::nullopt);
    // `steps` levels up (> 0) or down the ladder, about `anchor` as setZoom.
    bool stepZoom(int steps, std::optional<QPointF> anchor = std::nullopt);
    // Ctrl+0: the largest level of at most 100 % that shows all of the picture in the room
    // the window gives the canvas, whole and centred in that room.
    bool zoomToFit();
    // The room a scroll bar of the view takes across its length, in window pixels.
    int scrollBarExtent() const;
    // Where canvas pixel (0, 0) is, in the window's client pixels: layout::CanvasArea's
    // top-left for the sample; a picture's canvas moves as the picture is centred.
    QPoint canvasOrigin() const;

    // Opens the picture at `path` in place of the one shown, without asking anything: the
    // replayer's and the tests' way in. Returns the reason it could not (one line naming the
    // file), and then everything stays as it was. Returns only once the read has ended and the
    // held input is applied, so that a replay plays its next line on the picture opened.
    std::optional<QString> openPicture(const QString& path);
    // Opens `path` as the user asked to: a picture that cannot be read gives a message and
    // changes nothing; unsaved changes to a file are asked about first. What opens is what the
    // file holds once that question is answered (read again when the file is the picture's
    // own, which Save has just written, or changed meanwhile). Whether it opened.
    bool openFile(const QString& path);
    // Ctrl+O: asks for a file, then openFile.
    void openWithDialog();

    // Ctrl+S: saves to the file the picture came from, in its format; without a file, or in a
    // format Qt cannot write, it is saveAs. Whether the picture was saved.
    bool save();
    // Ctrl+Shift+S: asks for a name and saves there, the format taken from the name (PNG
    // when the name gives none Qt can write).
    bool saveAs();
    // Saves to `path` in `format` (Qt's name, e.g. "png"). When `path` is the picture's own
    // file it asks first if another program changed the file since it was opened or last
    // saved here (device, inode, size or modification time differ, or it is gone), and
    // otherwise if the file held more than 8 bits per channel; it asks too when `format`
    // cannot hold all of the picture (its transparency, its file's other pages, frames or
    // sizes). Each question offers Save As, which is then what runs. A failure shows a message
    // and keeps the picture marked unsaved; success makes `path` the picture's file.
    bool saveTo(const QString& path, const QByteArray& format);

    // Before the picture goes (the window closes, another is opened): unsaved changes to a
    // file are asked about, Save saving them, and asked about again if input held during that
    // save changed the picture again. Whether the picture may go: false while a save runs.
    // Nothing is asked about the sample.
    bool settleUnsavedChanges();

    // The questions and file dialogs; replaced by tests. Never null.
    void setDialogs(std::unique_ptr<Form1Dialogs> dialogs);
    Form1Dialogs& dialogs() { return *m_dialogs; }
    // What writes a save's file (null: picture::writePicture); replaced by tests. Not while
    // a save runs.
    void setWriter(std::unique_ptr<PictureWriter> writer);

    // What reads a picture's file when one is opened (null: picture::readPicture); replaced
    // by tests. Not while a picture is being read.
    void setReader(std::unique_ptr<PictureReader> reader);

    // A save is running, or a picture is being read, or what waited for either is being
    // applied.
    bool isSaving() const { return m_held.busy(); }

    // The program's first picture, named on its command line, opened into this window (the
    // sample's, not yet shown) as openPicture does, except that the window is sized for the
    // picture and shown as soon as there is something of it to show (a large JPEG's quick
    // view), or else once it has been read. Returns the reason it could not be opened (one
    // line naming the file); the window may then have been shown.
    std::optional<QString> openFirstPicture(const QString& path);

public slots:
    void Form_MouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void Picture1_MouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void Picture1_MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void Picture1_MouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // What the public entry points above and the handlers do, at once; they wait through
    // m_held while a save runs.
    void pictureMouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void pictureMouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void pictureMouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y);
    bool undoNow();
    bool redoNow();
    bool setZoomNow(document::Zoom zoom, std::optional<QPointF> anchor = std::nullopt);
    bool stepZoomNow(int steps, std::optional<QPointF> anchor);
    bool zoomToFitNow();
    bool openFileNow(const QString& path);
    bool openFileHolding(const QString& path);
    void openWithDialogNow();
    bool saveNow();
    bool saveAsNow(SaveAsFrom from = SaveAsFrom::Choice);
    bool saveToNow(const QString& path, const QByteArray& format);
    bool settleNow();
    // Writes the document to `path` on a thread of its own and returns what the writer
    // returned; the window's events run meanwhile. `written` gets the bytes written where
    // they are a base for the next save (a JPEG written from its coefficients), else nothing.
    // ASSUMPTION: input is held.
    std::optional<QString> writeWhileHolding(const QString& path, const QByteArray& format,
                                             QByteArray& written);
    // Reads `path` through the reader on a thread of its own into `opened`, showing a large
    // JPEG's quick view meanwhile, and returns what the reader returned; the window's events
    // run meanwhile. `shown` is called once the quick view is on the canvas. ASSUMPTION:
    // input is held.
    std::optional<QString> readWhileHolding(const QString& path, picture::OpenedPicture& opened,
                                            const std::function<void()>& shown = {});
    // Applies what was held during a save, and closes the window if that was asked meanwhile.
    void applyHeldInput();

    // Shows what an undo or redo changed, in picture pixels.
    void showRestored(const brush::PixelRect& changed);
    // Softens the picture once at canvas (X, Y) with the sliders' current values and shows
    // the result before returning.
    void strokeStep(float X, float Y);
    // Makes `opened` the picture edited, from (0, 0).
    void adopt(picture::OpenedPicture opened, const QString& path);
    // The canvas below the sliders as large as the window and the picture allow (a picture
    // from a file only; the sample keeps the fixed layout).
    void layoutCanvas();
    // The room for the canvas's drawing area in the window as it is now.
    QSize canvasRoom() const;
    // The window sized to show a picture of `picture` pixels, as far as the screen allows.
    void sizeForPicture(QSize picture);
    void updateCaption();
    // The zoom at which a picture of `picture` pixels opens in the window as it is now: the
    // largest level of at most 100 % that shows all of it (as zoomToFit shows it).
    document::Zoom fitZoomFor(QSize picture) const;
    void markModified();
    // The unsaved mark from the history: set unless the strokes kept leave the picture at
    // the state of its file.
    void showHistoryModified();

    // Where the view lies in the picture, with the bars (made with the first picture of the
    // user's own).
    void showViewPosition();

    document::PictureDocument m_document;
    ViewScrollBars* m_scrollBars = nullptr;  // owned by the window
    CanvasRoomInput* m_roomInput = nullptr;  // owned by the window
    std::unique_ptr<Form1Dialogs> m_dialogs;
    std::unique_ptr<PictureWriter> m_writer;
    std::unique_ptr<PictureReader> m_reader;
    Form1Observer* m_observer = nullptr;
    history::StrokeHistory m_history;
    HeldInput m_held;
    // Where the pointer last went while input was held, on the form or on the canvas.
    struct LastPointer {
        bool onForm = false;
        float x = 0, y = 0;
    };
    std::optional<LastPointer> m_lastPointer;
    QString m_savingName;  // the file a running save names in the caption; empty otherwise
    QString m_openingName;  // the file being read, as the caption names it; empty otherwise
    bool m_reading = false;  // a picture is being read (readWhileHolding runs)
    // The view's pyramid of the picture last read, built while it was read, for adopt().
    std::optional<platform::ViewPyramid> m_readPyramid;
    bool m_closeWhenDone = false;
};

}  // namespace editor

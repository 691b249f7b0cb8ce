#pragma once
// A picture box: the canvas control. Used by the editor; the brush reaches it only through
// the handle from hDC().
//
// It shows a document's image (document/picture_document.h) at the document's zoom and view
// offset: canvas pixel (x, y) shows view pixel (x, y) + offset, the picture at the zoom (at
// 100 % picture pixel (x, y) + offset), as platform/view_renderer.h works it out (an area
// average below 100 %, crisp pixels above, alpha over a checkerboard), and canvas pixels
// beyond the picture show the background colour. The pyramid that the average is taken from
// is rebuilt when the picture is replaced and kept up to date by invalidatePicture and
// invalidateCanvas, which every write through hDC() must be followed by. So is the averaged view
// of the last few zooms, kept by tiles (platform/view_tile_cache.h) so that going back to one
// shows it again without working it out afresh. The image is the
// persistent image: it keeps every pixel written into it. Without a document of the caller's
// own the box keeps one itself, the size of its drawing area (the widget less its frame),
// starting as the background colour with the picture drawn unscaled at the top-left and
// clipped. Canvas coordinates have their origin at
// the drawing area's top-left pixel; mouse events are raised in those coordinates, unrounded.
//
// AutoRedraw is kept as a property the editor switches around a stroke. Pixels written through
// hDC() land in the persistent image whichever way it is set, so no edit is ever lost, and
// the display always shows that image with the shape drawn over it.
//
// Zoom, where the editor enables it: Ctrl with the wheel (a notch a level) and a touchpad's
// pinch (a level for each quarter it opens or closes) raise zoomStepRequested about the pointer
// or the pinch's centre; the editor sets the zoom.
//
// Panning, where the editor enables it: the wheel moves the view vertically, Shift with the
// wheel (or a sideways wheel) horizontally (steps of less than a pixel, as a touchpad's fine
// scrolling gives, add up until they make one), and a left drag while the pan key is held drags
// the picture (view pixels: the pixel grabbed stays under the pointer). A pan drag raises no
// MouseDown or MouseUp (a button held from before it still raises its MouseUp when released);
// its moves raise MouseMove with no button, after the view has moved, so that the outline
// follows the pointer and nothing is painted. Panning changes no pixel of the image.
//
// The picture is shown in its own colours: converted from the profile its file gives it to the
// screen's (platform/display_colour.h), for the screen the window is on. Only what is painted
// is converted; the image and everything read from it (viewImage, hDC) keep the file's values.
//
// A dialog that blocks the window while a button is held takes that button's release, which
// Qt then drops for the blocked window: the box raises the MouseUp itself as the window is
// blocked, at the last position it saw, and a pan drag ends there.

#include "document/picture_document.h"
#include "platform/display_colour.h"
#include "platform/drawing_context.h"
#include "platform/outline_painter.h"
#include "platform/shape.h"
#include "platform/view_pyramid.h"
#include "platform/view_tile_cache.h"

#include <QColor>
#include <QCursor>
#include <QFrame>
#include <QImage>
#include <QRect>

#include <cstdint>

class QNativeGestureEvent;

namespace platform {

class PictureBox : public QFrame {
    Q_OBJECT

public:
    explicit PictureBox(QWidget* parent = nullptr);

    // Replaces the picture of the box's own document and starts it afresh from it.
    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }

    // Shows `document` (which must outlive the box or be unset first); null goes back to the
    // box's own. The view offset is kept inside the picture for this box's drawing area.
    void setDocument(document::PictureDocument* document);
    // Takes `pyramid`, built from the document's image and alpha as they are now (while the
    // picture was read), as the view's, so that the view does not build it again.
    void adoptPyramid(ViewPyramid pyramid);
    const document::PictureDocument& document() const { return *m_document; }
    // Whether a document of the caller's own is shown (rather than the box's own).
    bool showsOwnDocument() const { return m_document == &m_ownDocument; }

    // The view pixel shown at canvas (0, 0) (at 100 % the picture pixel).
    QPoint viewOffset() const { return m_document->viewOffset(); }
    document::Zoom zoom() const { return m_document->zoom(); }
    // Shows the picture at `zoom` from view offset `offset` (kept inside the picture) and
    // schedules the repaint of the canvas. Changes no pixel. Raises zoomChanged and, where the
    // offset moved, viewOffsetChanged. Returns whether either changed.
    bool setZoom(document::Zoom zoom, QPoint offset);
    // Whether Ctrl with the wheel and a touchpad's pinch ask for zoom steps (off at start).
    void setZoomEnabled(bool enabled) { m_zoomEnabled = enabled; }
    // Moves the view, kept inside the picture, and schedules the repaint of the canvas.
    // Changes no pixel. Returns whether the view moved (then viewOffsetChanged was raised).
    bool setViewOffset(QPoint offset);
    // Whether the wheel and a drag with the pan key held pan the view (off at start).
    void setPanEnabled(bool enabled);
    bool panEnabled() const { return m_panEnabled; }
    // The pan key (held or not), as the window reads it from the keyboard.
    void setPanKeyHeld(bool held);

    void setBackColor(const QColor& color);
    QColor backColor() const { return m_backColor; }
    // Kept as a property only: the box never paints with it (its display is the image and the
    // inverting outline).
    void setForeColor(const QColor& color) { m_foreColor = color; }
    QColor foreColor() const { return m_foreColor; }

    bool AutoRedraw() const { return m_autoRedraw; }
    void setAutoRedraw(bool on) { m_autoRedraw = on; }

    // Handle onto the whole persistent image, in picture coordinates ((canvas position plus
    // the view offset) / zoom, document::pictureCoordinate). Valid until the image is replaced
    // (setPicture, setDocument, resize of the widget with its own document); take a fresh one
    // for every batch of pixel work.
    HDC hDC();

    // The persistent image, whole, in picture coordinates (for reading it back). With the
    // box's own document these are the canvas coordinates.
    const QImage& image() const { return m_document->image(); }
    // What the canvas shows without the outline: the drawing area's size, the picture at the
    // zoom and view offset, the background beyond it.
    QImage viewImage() const;
    // The pixels shown at canvas rectangle `rect` (canvas pixels) without the outline, at
    // `devicePixelRatio` (the screen's scale; a whole ratio of 2 or more is used below 100 %
    // to show the picture at the screen's own resolution, else the image is at canvas
    // resolution and Qt enlarges it). The image's devicePixelRatio says which. Every pixel of
    // the picture the paint draws comes from here. While the document has a preview, that
    // stands in for the picture: scaled smoothly to the coming picture's size at the
    // document's previewZoom(), from canvas pixel (0, 0), in the preview's own values.
    QImage renderView(const QRect& rect, qreal devicePixelRatio) const;
    // The pyramid the view below 100 % is drawn from (built while that is shown, the levels
    // the zoom draws from up to date: ViewPyramid::levelDrawnAt).
    const ViewPyramid& pyramid() const { return m_pyramid; }

    // Tells the box which picture pixels were written through the handle, so that the
    // pyramid is brought up to date and Refresh repaints the canvas pixels showing them.
    void invalidatePicture(const QRect& changed);
    // The same in canvas coordinates (the picture pixels those canvas pixels show).
    void invalidateCanvas(const QRect& changed);
    // The canvas pixels that show any of picture pixels `picture`, rounded out.
    QRect canvasRectOf(const QRect& picture) const;
    // The canvas pixels whose view a write to picture pixels `changed` changes: below 100 %
    // also those over the rest of the pyramid's pixels above them (platform/view_renderer.h,
    // averagedBlock). What invalidatePicture repaints.
    QRect shownRectOf(const QRect& changed) const;

    // Repaints now, before returning, everything invalidated since the last paint, the
    // outline's changes not yet painted included.
    void Refresh();

    // The brush outline drawn over this box's display.
    platform::Shape& shape() { return m_shape; }
    const platform::Shape& shape() const { return m_shape; }

    // Drawing area in widget coordinates: canvas (0, 0) is its top-left pixel.
    QRect canvasArea() const { return contentsRect(); }
    // The buttons pressed on this box with a MouseDown raised and not yet released: during a
    // MouseDown the button it reports is among them, during a MouseUp no longer.
    Qt::MouseButtons heldButtons() const { return m_held; }

signals:
    // The view moved to `offset` (view pixels shown at canvas (0, 0)).
    void viewOffsetChanged(QPoint offset);
    // The zoom changed to `zoom` (the offset may have changed with it).
    void zoomChanged(document::Zoom zoom);
    // Ctrl with the wheel, or a pinch, asks for `steps` levels up (> 0) or down the ladder
    // about canvas position `anchor`, where zoom is enabled.
    void zoomStepRequested(int steps, QPointF anchor);
    void MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void MouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void MouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    void releaseHeldButtons();
    // Adds `units` (1/120 pixel) to `remainder` and returns the whole pixels, which it takes out.
    static int wheelPixels(int& remainder, int units);
    friend class platform::Shape;
    void shapeChanged(const QRect& before, const QRect& after);
    void owe(const QRect& rect);
    void resetImage();
    // Builds the pyramid where the view needs it and it is not there, or brings the levels the
    // zoom draws from up to date for what changed while the view did not need them.
    void ensurePyramid();
    // Picture pixels `changed` were written: the levels the zoom draws from follow now, the
    // others once a zoom draws from them.
    void pictureWritten(const QRect& changed);
    void nativeGesture(QNativeGestureEvent* event);
    // renderView, where `mayShare` says whether a whole pyramid level's own pixels may be
    // given shared (read-only) rather than copied into the view's buffer.
    QImage renderViewOf(const QRect& rect, qreal devicePixelRatio, bool mayShare) const;
    // The device pixels a canvas pixel is worked out in at `devicePixelRatio` (the screen's
    // whole scale below 100 %, else 1).
    int deviceScaleAt(qreal devicePixelRatio) const;
    // Paints canvas rectangle `target` (widget coordinates, inside the drawing area; `shown` the
    // part of it over the picture) where it is small, as a stroke step's is, from the view
    // worked out into m_smallViewBuffer and converted by `colour`; false where that does not
    // apply (a quick view, a large rectangle, a level's own pixels that need no work).
    bool paintSmallView(QPainter& painter, const QRect& target, const QRect& shown,
                        DisplayColour& colour);
    // renderView while the document has a preview: the preview's pixels as they are.
    QImage renderPreview(const QRect& rect) const;
    // The conversion of the document's preview, set to its profile and the screen's.
    DisplayColour& previewColour();

    QImage m_picture;
    // Shown unless the caller gives a document: Format_RGB32, the drawing area's size.
    document::PictureDocument m_ownDocument;
    document::PictureDocument* m_document = &m_ownDocument;
    QColor m_backColor;
    QColor m_foreColor;
    bool m_autoRedraw = false;
    bool m_holdingOutline = false;  // while a MouseMove handler runs
    bool m_panEnabled = false;
    bool m_panKeyHeld = false;
    bool m_panning = false;  // a pan drag is under way
    QPointF m_panAnchor;     // where it started, in widget coordinates
    QPoint m_panStartOffset;
    QCursor m_cursorBeforePan;
    Qt::MouseButtons m_held;  // pressed with a MouseDown raised, not yet released
    QPointF m_lastPosition;   // of the last mouse event, in widget coordinates
    QPoint m_wheelRemainder;  // wheel steps not yet a pixel, in 1/120 pixel (reset with the picture)
    bool m_zoomEnabled = false;
    int m_zoomWheelRemainder = 0;  // Ctrl+wheel turns not yet a step, in 1/120 notch
    double m_pinchRemainder = 0;   // a pinch's scale not yet a step
    ViewPyramid m_pyramid;
    mutable QImage m_viewBuffer;  // the last view rendered, whose memory the next may take
    QImage m_smallViewBuffer;     // small repaints' pixels, in its top-left corner
    // The averaged views of the last few zooms, for going back to one; only of an opaque
    // picture, at a zoom between the pyramid's levels (a level's own pixels are drawn as they
    // are).
    mutable ViewTileCache m_tiles;
    // The device zoom and grid rectangle of canvas rectangle `rect` (canvas pixels) at scale
    // `scale` where m_tiles keeps its view, else false.
    bool keepsTiles(const QRect& rect, int scale, document::Zoom& z, QRect& grid) const;
    // Works out and keeps what m_tiles lacks of `grid` at device zoom `z` (scale `scale`)
    // where that is a small part of it; returns whether all of it is then kept (else the
    // caller works out the whole and keeps that, at once over the cores).
    bool completeTiles(document::Zoom z, const QRect& grid, int scale) const;
    // What Refresh still owes, in widget coordinates: one rectangle, and a second one only
    // while something owed lies apart from the first (m_dirty is empty only when both are).
    QRect m_dirty;
    QRect m_dirtyApart;
    platform::Shape m_shape{*this};
    OutlinePainter m_outlinePainter;
    // Takes the document's profile and the screen's, now.
    void updateColour();
    DisplayColour m_colour;
    // The quick view's own: its pixels and profile are not the image's.
    DisplayColour m_previewColour;
    QByteArray m_screenProfile;  // as updateColour last took it
    QMetaObject::Connection m_screenChanged;
};

}  // namespace platform

#pragma once
// The picture being edited, apart from the widget that shows it. Used by the canvas (which
// shows its image at the view offset and hands the brush a context onto all of it) and by the
// editor (which opens, saves and pans it).
//
// The image is Format_RGB32 at the picture's full size, in picture coordinates (origin at the
// top-left pixel, x to the right, y down); it is what the brush's context addresses. An alpha
// channel, where the file had one, is kept aside unchanged, to be written back with it.
// For the built-in sample the image is the canvas image the window has always had: the
// drawing area's size, the background colour with the sample drawn unscaled at the top-left;
// it has no file.
//
// The view: the picture is shown at zoom() (document/zoom.h) from the view offset, which is in
// view pixels, the pixels of the picture as shown at that zoom (picture pixels x zoom; at
// 100 % the two are the same). Canvas position (x, y) shows picture position
// (offset + (x, y)) / zoom; kept as whole view pixels and an exact ratio, the mapping has no
// error of its own at any zoom, and a replay of the same numbers gives the same positions.

#include "document/changed_tiles.h"
#include "document/zoom.h"
#include "picture/picture_file.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

namespace document {

class PictureDocument {
public:
    // An empty document: a null image, no file.
    PictureDocument() = default;

    // The sample's document: `canvas` in size (empty sizes give a null image), filled with
    // `background`, `picture` drawn at the top-left and clipped. No file, unmodified.
    static PictureDocument sample(const QImage& picture, QSize canvas, const QColor& background);

    // A picture read from `path` (picture::readPicture), unmodified, viewed from (0, 0).
    // ASSUMPTION: `opened.rgb` is Format_RGB32 and `opened.alpha` null or of the same size.
    static PictureDocument opened(picture::OpenedPicture opened, const QString& path);

    QImage& image() { return m_image; }
    const QImage& image() const { return m_image; }
    QSize size() const { return m_image.size(); }
    // Format_Alpha8, not premultiplied; null when the picture has no alpha channel.
    const QImage& alpha() const { return m_alpha; }

    // The file the picture was read from or last saved to; empty for the sample.
    const QString& path() const { return m_path; }
    bool hasFile() const { return !m_path.isEmpty(); }
    // Qt's name of the file's format ("png", "jpeg", ...); empty for the sample.
    const QByteArray& format() const { return m_format; }
    // The file had more than 8 bits per channel, which saving over it would lose.
    bool deepChannels() const { return m_deepChannels; }
    const picture::Metadata& metadata() const { return m_metadata; }
    // The pages, frames or sizes the file holds besides the picture; none once it is saved.
    const picture::FileContents& contents() const { return m_contents; }

    // The file's bytes as read or as last saved from them (a JPEG written from its own
    // coefficients); empty for the sample, and after a save that encoded the picture whole.
    const QByteArray& fileBytes() const { return m_fileBytes; }
    // The file is a JPEG or TIFF of another colour model than the picture's RGB (CMYK, YCCK;
    // a TIFF's Lab too), which saving over it would turn into RGB.
    bool storedInOtherColourModel() const { return m_otherColourModel; }

    // Changes since the picture was opened or last saved.
    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }

    // The file as it was read, or as this program last saved it: what a save compares the
    // file on disk with, to notice another program's change. Invalid for the sample, and
    // where the file could not be asked after a save.
    const picture::FileIdentity& fileIdentity() const { return m_fileIdentity; }

    // Pixels in `rect` (picture coordinates) changed: a stroke step or an undo or redo.
    void markChanged(const QRect& rect) { m_changed.add(rect); }
    // The file's bytes and what changed since, to write a JPEG from the file's coefficients.
    // Unmodified (never changed, or undone back to the file's state, which the history puts
    // back byte for byte), nothing has: encoding undone blocks again would move their pixels.
    picture::JpegOriginal jpegOriginal() const
    {
        return {m_fileBytes, m_modified ? m_changed.rects() : std::vector<QRect>{}, m_scanIndex};
    }

    // The file now holds the image as it is, in `format` (after a save to `path`, which left
    // the file as `identity` says); `written` is the bytes written where they are a base for
    // the next save (picture::writePicture's `written`), else empty. Nothing has changed since.
    void markSaved(const QString& path, const QByteArray& format,
                   const picture::FileIdentity& identity, QByteArray written = {});

    // The view pixel shown at canvas pixel (0, 0); at 100 % the picture pixel.
    QPoint viewOffset() const { return m_viewOffset; }
    // Sets the offset, kept so that a view of `view` canvas pixels stays on the picture as
    // shown at the zoom (0 on an axis where the view is as large as that or larger). Returns
    // whether it moved.
    bool setViewOffset(QPoint offset, QSize view);

    Zoom zoom() const { return m_zoom; }
    // Sets the zoom and the offset with it (kept as setViewOffset keeps it). Returns whether
    // either changed.
    bool setZoom(Zoom zoom, QPoint offset, QSize view);
    // The picture's size as shown at the zoom, in view pixels (rounded up).
    QSize zoomedSize() const;

    // While another picture is read to take this one's place: a smaller image of it, which
    // the canvas shows instead of image(), scaled to `pictureSize` (the coming picture's size,
    // in its pixels) at previewZoom() and from its top-left pixel, as that picture will open.
    // Nothing else changes: image(), the zoom, the view offset and what the brush addresses
    // stay this picture's, and clearPreview() shows it again as it was. `profile`: the colour
    // profile the preview's pixels are in (ICC bytes; empty: none), shown converted as image()
    // is. The zoom is 100 % until setPreviewZoom says at which the coming picture will open.
    void setPreview(QImage preview, QSize pictureSize, QByteArray profile = {});
    void setPreviewZoom(Zoom zoom) { m_previewZoom = zoom; }
    void clearPreview();
    bool hasPreview() const { return !m_preview.isNull(); }
    const QImage& preview() const { return m_preview; }
    QSize previewedSize() const { return m_previewedSize; }
    Zoom previewZoom() const { return m_previewZoom; }
    const QByteArray& previewProfile() const { return m_previewProfile; }
    // What the canvas shows, in picture pixels: previewedSize() with a preview, else size().
    QSize shownSize() const { return hasPreview() ? m_previewedSize : size(); }
    // What the canvas shows, in view pixels (rounded up): previewedSize() at previewZoom() with
    // a preview, else zoomedSize().
    QSize shownZoomedSize() const;

private:
    // Starts indexing the scan of the file's bytes where they are a JPEG's (see
    // picture::JpegScanIndexJob), so that the next save copies what it did not change.
    void startScanIndex();

    QImage m_image;
    QImage m_alpha;
    QString m_path;
    QByteArray m_format;
    bool m_deepChannels = false;
    picture::Metadata m_metadata;
    picture::FileContents m_contents;
    picture::FileIdentity m_fileIdentity;
    QByteArray m_fileBytes;
    // Made on a thread of its own from a JPEG's bytes once they are there, for the next save.
    std::shared_ptr<const picture::JpegScanIndexJob> m_scanIndex;
    bool m_otherColourModel = false;
    ChangedTiles m_changed;
    bool m_modified = false;
    QPoint m_viewOffset;
    Zoom m_zoom;
    QImage m_preview;
    QSize m_previewedSize;
    Zoom m_previewZoom;
    QByteArray m_previewProfile;
};

// `offset` kept inside 0 .. picture - view on each axis (0 where the view is the larger).
QPoint clampedViewOffset(QPoint offset, QSize picture, QSize view);

// The picture coordinate shown at canvas coordinate `canvas` on one axis, with the view
// offset `offset` (view pixels) at `zoom`: (offset + canvas) / zoom, in double, which is
// exactly offset + canvas at 100 %.
inline double pictureCoordinate(double canvas, int offset, Zoom zoom)
{
    return (offset + canvas) * zoom.den / zoom.num;
}

// The view offset that keeps picture position `picture` (one axis) at canvas coordinate
// `canvas` at `zoom`, rounded to the nearest whole view pixel.
int offsetKeeping(double picture, double canvas, Zoom zoom);

}  // namespace document

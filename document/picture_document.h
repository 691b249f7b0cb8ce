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

#include "picture/picture_file.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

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

    // Changes since the picture was opened or last saved.
    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }

    // The file as it was read, or as this program last saved it: what a save compares the
    // file on disk with, to notice another program's change. Invalid for the sample, and
    // where the file could not be asked after a save.
    const picture::FileIdentity& fileIdentity() const { return m_fileIdentity; }

    // The file now holds the image as it is, in `format` (after a save to `path`, which left
    // the file as `identity` says).
    void markSaved(const QString& path, const QByteArray& format,
                   const picture::FileIdentity& identity);

    // The picture pixel shown at canvas pixel (0, 0).
    QPoint viewOffset() const { return m_viewOffset; }
    // Sets the offset, kept so that a view of `view` canvas pixels stays on the picture (0 on
    // an axis where the view is as large as the picture or larger). Returns whether it moved.
    bool setViewOffset(QPoint offset, QSize view);

    // While another picture is read to take this one's place: a smaller image of it, which
    // the canvas shows instead of image(), scaled up to `pictureSize` (the coming picture's
    // size, in its pixels) and from its top-left pixel, as that picture will open. Nothing
    // else changes: image(), the view offset and what the brush addresses stay this
    // picture's, and clearPreview() shows it again as it was.
    void setPreview(QImage preview, QSize pictureSize);
    void clearPreview();
    bool hasPreview() const { return !m_preview.isNull(); }
    const QImage& preview() const { return m_preview; }
    QSize previewedSize() const { return m_previewedSize; }
    // What the canvas shows, in picture pixels: previewedSize() with a preview, else size().
    QSize shownSize() const { return hasPreview() ? m_previewedSize : size(); }

private:
    QImage m_image;
    QImage m_alpha;
    QString m_path;
    QByteArray m_format;
    bool m_deepChannels = false;
    picture::Metadata m_metadata;
    picture::FileIdentity m_fileIdentity;
    bool m_modified = false;
    QPoint m_viewOffset;
    QImage m_preview;
    QSize m_previewedSize;
};

// `offset` kept inside 0 .. picture - view on each axis (0 where the view is the larger).
QPoint clampedViewOffset(QPoint offset, QSize picture, QSize view);

}  // namespace document

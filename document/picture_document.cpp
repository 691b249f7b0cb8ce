#include "document/picture_document.h"

#include "picture/jpeg_coefficients.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace document {

PictureDocument PictureDocument::sample(const QImage& picture, QSize canvas,
                                        const QColor& background)
{
    PictureDocument d;
    canvas = canvas.expandedTo(QSize(0, 0));
    d.m_image = QImage(canvas, QImage::Format_RGB32);
    if (d.m_image.isNull())
        return d;
    d.m_image.fill(background);
    if (!picture.isNull()) {
        QPainter painter(&d.m_image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(QPoint(0, 0), picture);
    }
    return d;
}

PictureDocument PictureDocument::opened(picture::OpenedPicture opened, const QString& path)
{
    PictureDocument d;
    d.m_image = std::move(opened.rgb);
    d.m_alpha = std::move(opened.alpha);
    d.m_path = path;
    d.m_format = std::move(opened.format);
    d.m_deepChannels = opened.deepChannels;
    d.m_metadata = std::move(opened.metadata);
    d.m_contents = opened.contents;
    d.m_fileIdentity = opened.identity;
    d.m_fileBytes = std::move(opened.fileBytes);
    d.m_otherColourModel =
        (d.m_format == "jpeg" &&
         picture::jpegColourModel(d.m_fileBytes) == picture::JpegColourModel::Other) ||
        opened.otherColourModel;
    d.m_changed = ChangedTiles(d.m_image.size());
    d.startScanIndex();
    return d;
}

void PictureDocument::startScanIndex()
{
    m_scanIndex.reset();
    if (m_format == "jpeg" && !m_fileBytes.isEmpty() && !m_otherColourModel)
        m_scanIndex = std::make_shared<const picture::JpegScanIndexJob>(m_fileBytes);
}

void PictureDocument::markSaved(const QString& path, const QByteArray& format,
                                const picture::FileIdentity& identity, QByteArray written)
{
    m_path = path;
    m_fileIdentity = identity;
    m_format = format;
    m_deepChannels = false;
    // The pages a TIFF saved as TIFF copies from its original are in the file written too, so
    // that a later save in a format without pages still asks before it loses them.
    picture::FileContents kept;
    const picture::FormatTraits* traits = picture::formatTraits(format);
    if (traits && traits->keepsPages && m_metadata.fileFormat() == format)
        kept.pages = std::max(1, m_contents.pages - int(m_contents.pagesNotCopied.size()));
    m_contents = kept;
    m_modified = false;
    // Bytes of another encoding than what was written would be a wrong base for the next save.
    m_fileBytes = std::move(written);
    m_otherColourModel = false;
    m_changed = ChangedTiles(m_image.size());
    startScanIndex();
}

void PictureDocument::setPreview(QImage preview, QSize pictureSize, QByteArray profile)
{
    m_preview = std::move(preview);
    m_previewedSize = m_preview.isNull() ? QSize() : pictureSize;
    m_previewProfile = m_preview.isNull() ? QByteArray() : std::move(profile);
    m_previewZoom = Zoom{};
}

void PictureDocument::clearPreview() { setPreview(QImage(), QSize()); }

bool PictureDocument::setViewOffset(QPoint offset, QSize view)
{
    const QPoint clamped = clampedViewOffset(offset, zoomedSize(), view);
    if (clamped == m_viewOffset)
        return false;
    m_viewOffset = clamped;
    return true;
}

bool PictureDocument::setZoom(Zoom zoom, QPoint offset, QSize view)
{
    const bool zoomed = zoom != m_zoom;
    m_zoom = zoom;
    return setViewOffset(offset, view) || zoomed;
}

QSize PictureDocument::zoomedSize() const
{
    // At most 16384 x 32 a side, well inside an int.
    return {static_cast<int>(zoomedLength(m_image.width(), m_zoom)),
            static_cast<int>(zoomedLength(m_image.height(), m_zoom))};
}

QSize PictureDocument::shownZoomedSize() const
{
    if (!hasPreview())
        return zoomedSize();
    return {static_cast<int>(zoomedLength(m_previewedSize.width(), m_previewZoom)),
            static_cast<int>(zoomedLength(m_previewedSize.height(), m_previewZoom))};
}

int offsetKeeping(double picture, double canvas, Zoom zoom)
{
    const double offset = picture * zoom.num / zoom.den - canvas;
    return static_cast<int>(std::lround(std::clamp(offset, -1e9, 1e9)));
}

QPoint clampedViewOffset(QPoint offset, QSize picture, QSize view)
{
    const int maxX = std::max(0, picture.width() - view.width());
    const int maxY = std::max(0, picture.height() - view.height());
    return {std::clamp(offset.x(), 0, maxX), std::clamp(offset.y(), 0, maxY)};
}

}  // namespace document

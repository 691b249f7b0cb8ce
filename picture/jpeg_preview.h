#pragma once
// A quick, smaller view of a large JPEG, to show while the whole picture is read: libjpeg's
// scaled decode (DCT scaling), which skips most of the work of a full decode. Works on the
// file's bytes in memory; touches no widget, and may run on any thread.

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace picture {

struct JpegPreview {
    QImage image;       // Format_RGB32, upright (the EXIF orientation applied)
    QSize pictureSize;  // of the whole picture, upright: what `image` stands for
    QByteArray profile; // the colour profile its pixels are in (picture::colourProfile); empty: none
};

// The picture `jpeg` holds, decoded at the smallest of 1/8, 1/4, 3/8 and 1/2 of its size at
// which the whole picture, fitted into `view` (view pixels; scaled down to fit, never up), still
// gets at least one preview pixel per view pixel on each axis. Nothing when `jpeg` is not a
// JPEG libjpeg reads into RGB (e.g. CMYK), when even 1/2 is too small for that (a picture that
// the view shows at 1/2 or more: the full decode is then what to wait for), or when libjpeg
// fails, or for a side above MaxPictureSide. Rows that a file cut short lacks are made up by
// libjpeg (grey); the full read is what judges the file.
std::optional<JpegPreview> jpegPreview(const QByteArray& jpeg, QSize view);

}  // namespace picture

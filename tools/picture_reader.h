#pragma once
// The picture lumbrisca-replay shows instead of the sample picture, read from a file. Only its
// top-left part that fits the canvas is ever used, so only that part is kept, and a PNG is
// decoded only down to that part's last row. Needs a QCoreApplication (for the image format
// plugins).

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace replay {

// The largest picture read, in pixels a side (and in pixels all told, so that the formats
// decoded whole stay within 4 bytes × this squared).
constexpr int MaxPictureSide = 16384;

// Reads the top-left `needed` part of the picture at `path` (all of it where it is smaller)
// into `picture`, in any format Qt reads (PNG, PPM, GIF, JPEG, ...). A picture with
// transparency keeps its alpha channel. Returns, on failure, one line
// "cannot read picture "PATH": why" (a file that is missing, not a regular file, too large,
// damaged or cut short) and leaves `picture` as it was.
std::optional<QString> readPicture(const QString& path, QSize needed, QImage& picture);

}  // namespace replay

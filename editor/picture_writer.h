#pragma once
// What puts a picture into its file when Form1 saves, behind one small interface, so that a
// test can hold a save in the middle for as long as it needs. Form1 owns one; by default it
// is picture::writePicture. write() runs on a thread of its own, never the window's: an
// implementation must not touch widgets, and must be callable from any thread (one call at
// a time).

#include "picture/picture_file.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

namespace editor {

class PictureWriter {
public:
    virtual ~PictureWriter() = default;
    // As picture::writePicture, with the file's bytes and what changed since as `original`
    // and the bytes to keep for the next save in `written`: the one line saying why it
    // failed, or nothing.
    virtual std::optional<QString> write(const QString& path, const QImage& rgb,
                                         const QImage& alpha, const QByteArray& format,
                                         const picture::Metadata& metadata,
                                         const picture::JpegOriginal& original,
                                         QByteArray& written) = 0;
};

// The writer of picture::writePicture.
std::unique_ptr<PictureWriter> fileWriter();

}  // namespace editor

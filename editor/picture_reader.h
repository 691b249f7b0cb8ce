#pragma once
// What reads a picture's file when Form1 opens one, behind one small interface, so that a
// test can hold a read in the middle for as long as it needs. Form1 owns one; by default it
// is picture::readPicture. read() runs on a thread of its own, never the window's: an
// implementation must not touch widgets, and must be callable from any thread (one call at
// a time).

#include "picture/picture_file.h"

#include <QString>

#include <memory>
#include <optional>

namespace editor {

class PictureReader {
public:
    virtual ~PictureReader() = default;
    // As picture::readPicture: the one line saying why it failed (and `out` as it was), or
    // nothing and the picture in `out`.
    virtual std::optional<QString> read(const QString& path, picture::OpenedPicture& out) = 0;
    // As read, telling `rowsRead` of the picture's rows as they become final
    // (picture::readPicture's). By default it is told of them all at once after read().
    virtual std::optional<QString> readShowingRows(const QString& path,
                                                   picture::OpenedPicture& out,
                                                   const picture::RowsRead& rowsRead);
};

// The reader of picture::readPicture.
std::unique_ptr<PictureReader> fileReader();

}  // namespace editor

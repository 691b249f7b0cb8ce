/*
 * The default reader, which forwards both calls to picture::readPicture, and the fallback for
 * readers that implement only read().
 */
#include "editor/picture_reader.h"

namespace editor {

namespace {

class FileReader : public PictureReader {
public:
    std::optional<QString> read(const QString& path, picture::OpenedPicture& out) override
    {
        return picture::readPicture(path, out);
    }

    std::optional<QString> readShowingRows(const QString& path, picture::OpenedPicture& out,
                                           const picture::RowsRead& rowsRead) override
    {
        return picture::readPicture(path, out, rowsRead);
    }
};

}  // namespace

std::optional<QString> PictureReader::readShowingRows(const QString& path,
                                                      picture::OpenedPicture& out,
                                                      const picture::RowsRead& rowsRead)
{
    // Rows are reported only after a successful read, and in one call: a picture 600 rows high
    // gives rowsRead a count of 600. An empty rowsRead is skipped, as calling it would throw.
    std::optional<QString> error = read(path, out);
    if (!error && rowsRead)
        rowsRead(out.rgb, out.alpha, out.rgb.height());
    return error;
}

std::unique_ptr<PictureReader> fileReader() { return std::make_unique<FileReader>(); }

}  // namespace editor

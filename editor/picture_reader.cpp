#include "editor/picture_reader.h"

namespace editor {

namespace {

class FileReader : public PictureReader {
public:
    std::optional<QString> read(const QString& path, picture::OpenedPicture& out) override
    {
        return picture::readPicture(path, out);
    }
};

}  // namespace

std::unique_ptr<PictureReader> fileReader() { return std::make_unique<FileReader>(); }

}  // namespace editor

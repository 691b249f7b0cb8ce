/*
 * The default writer, which keeps no state and passes each save on to picture::writePicture.
 */
#include "editor/picture_writer.h"

namespace editor {

namespace {

class FileWriter : public PictureWriter {
public:
    std::optional<QString> write(const QString& path, const QImage& rgb, const QImage& alpha,
                                 const QByteArray& format, const picture::Metadata& metadata,
                                 const picture::JpegOriginal& original, QByteArray& written) override
    {
        // The interface takes references, so both pointers passed here are non-null on every save.
        return picture::writePicture(path, rgb, alpha, format, metadata, &original, &written);
    }
};

}  // namespace

std::unique_ptr<PictureWriter> fileWriter() { return std::make_unique<FileWriter>(); }

}  // namespace editor

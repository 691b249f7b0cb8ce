#pragma once
// The edited picture the replayer writes with --output: the whole picture at its own size, as
// the window's Save writes it (the format from the file name by the same rule and refusals,
// PNG when the name gives none; the alpha channel and the metadata of the picture read put
// back). Like ImageOutput it is checked before the run, and written by the one file writer
// (picture::FileWriter), so that a failed run leaves no file behind and an existing file
// untouched. Needs a QGuiApplication (for the image format plugins).

#include "document/picture_document.h"
#include "picture/file_writer.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace replay {

class PictureOutput {
public:
    // Takes the format from the name and prepares the file. Returns an empty string on
    // success, else what is wrong (without the file name).
    QString open(const QString& path);

    // Writes `picture`'s image with its alpha channel and metadata, without making it visible
    // yet. Returns an empty string on success, else what went wrong.
    QString write(const document::PictureDocument& picture);

    // What the file written does not keep of what `picture`'s file was, in one line naming
    // `path` (the output) and the picture's file, e.g.
    //   wrote "out.jpg" from "photo.jpg" in RGB, as its CMYK or other colour model cannot be
    //   written back as it was
    // (also "at 8 bits per channel, as it had more" and "without its transparency", "without
    // the other 2 pages", ... as a save there loses them: picture::savingLoses); empty where
    // it keeps all of it, or the picture is the sample. What the window asks about before it
    // saves, the replayer, which asks nothing, says once it has written the file.
    QString changes(const QString& path, const document::PictureDocument& picture) const;

    // Puts the written file in place. Returns an empty string on success, else what went
    // wrong. Without a commit, destroying the output leaves the target as it was.
    QString commit();

private:
    QByteArray m_format;
    std::unique_ptr<picture::FileWriter> m_file;
};

}  // namespace replay

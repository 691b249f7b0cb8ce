#pragma once
// The edited picture the replayer writes with --output: the whole picture at its own size, as
// the window's Save writes it (picture::writePicture: the format from the file name, PNG when
// the name gives none Qt can write; the alpha channel and the metadata of the picture read
// put back). Like ImageOutput it is checked before the run, and written to a temporary file
// beside the target that replaces the target only at commit, so that a failed run leaves no
// file behind and an existing file untouched. Needs a QGuiApplication (for the image format
// plugins).

#include "document/picture_document.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>

#include <memory>

namespace replay {

class PictureOutput {
public:
    PictureOutput() = default;
    ~PictureOutput();
    PictureOutput(const PictureOutput&) = delete;
    PictureOutput& operator=(const PictureOutput&) = delete;

    // Takes the format from the name and makes the temporary file in the target's folder.
    // Returns an empty string on success, else what is wrong (without the file name).
    QString open(const QString& path);

    // Writes `picture`'s image with its alpha channel and metadata into the temporary file.
    // Returns an empty string on success, else what went wrong.
    QString write(const document::PictureDocument& picture);

    // Moves the written file into place. Returns an empty string on success, else what went
    // wrong. Without a commit, destroying the output removes the temporary file.
    QString commit();

private:
    QString m_path;
    QByteArray m_format;
    std::unique_ptr<QTemporaryFile> m_file;
};

}  // namespace replay

#pragma once
// An image file the replayer writes at the end of a run. It is checked and opened before the
// run starts, so that a bad output fails before anything happens, and it is written to a
// temporary file beside the target that replaces the target only once complete, so that a
// failed run leaves no file behind (and an existing file untouched). Needs a
// QCoreApplication (for the image format plugins).

#include <QImage>
#include <QSaveFile>
#include <QString>

#include <memory>

namespace replay {

class ImageOutput {
public:
    // Picks the format from the file name's extension (png, ppm, bmp, ... whatever Qt can
    // write; case does not matter) and opens the temporary file. Returns an empty string on
    // success, else what is wrong (without the file name).
    QString open(const QString& path);

    // Writes `image` into the temporary file, without making it visible yet. Returns an empty
    // string on success, else what went wrong, in one phrase ("the disk is full" where it is);
    // nothing is printed.
    QString write(const QImage& image);

    // Moves the written file into place. Returns an empty string on success, else what went
    // wrong. Without a commit, destroying the output discards the temporary file.
    QString commit();

    const QString& path() const { return m_path; }

private:
    QString m_path;
    QByteArray m_format;
    std::unique_ptr<QSaveFile> m_file;
};

}  // namespace replay

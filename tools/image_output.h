#pragma once
// An image file the replayer writes at the end of a run (the canvas, or the canvas as shown).
// It is checked and opened before the run starts, so that a bad output fails before anything
// happens, and it is written by the one file writer (picture::FileWriter), so that a failed run
// leaves no file behind and an existing file untouched, its owner, mode, attributes and links
// kept. The format follows the name as Save As has it (picture::formatForSaveName, the same
// refusals). Needs a QGuiApplication (for the image format plugins).

#include "picture/file_writer.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>

namespace replay {

class ImageOutput {
public:
    // Takes the format from the file name and prepares the file. Returns an empty string on
    // success, else what is wrong (without the file name).
    QString open(const QString& path);

    // Writes `image`, without making it visible yet. Returns an empty string on success, else
    // what went wrong, in one phrase ("the disk is full" where it is); nothing is printed.
    QString write(const QImage& image);

    // Puts the written file in place. Returns an empty string on success, else what went
    // wrong. Without a commit, destroying the output leaves the target as it was.
    QString commit();

    const QString& path() const { return m_path; }

private:
    QString m_path;
    QByteArray m_format;
    std::unique_ptr<picture::FileWriter> m_file;
};

}  // namespace replay

#pragma once
// Files the picture tests make and read back: bytes to and from a file, a picture encoded by
// Qt, PNG chunks, metadata put in and read back by libexiv2, the process's memory figures, and
// work done in a child process (to run it under a resource limit) with what the child said.
// The helpers that check (writeFile, readFile, encode, saidByChild) fail the calling test.

#include <QByteArray>
#include <QImage>
#include <QString>

#include "tests/support/picture_bytes.h"

#include <exiv2/exiv2.hpp>

#include <functional>
#include <memory>

namespace picturetest {

void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// Pictures encoded by Qt and PNG chunks, as the editor's tests make them too.
using test_support::appendChunk;
using test_support::encode;

// A PNG with only a header that claims `width` × `height` (16-bit RGBA, interlaced or not)
// and a few bytes of image data: whatever decodes it gives up long after reading the size.
QByteArray pngHeaderOnly(quint32 width, quint32 height, bool interlaced);

// `file` (any format libexiv2 writes) with metadata put in by `tag`, as another program would
// have written it.
QByteArray withMetadata(const QByteArray& file, const std::function<void(Exiv2::Image&)>& tag);

// The metadata of the file at `path`, read by libexiv2.
std::unique_ptr<Exiv2::Image> metadataOf(const QString& path);

// The figure after `key` (such as "VmRSS:") in /proc/self/status, in kB; -1 where it is not.
long statusKb(const char* key);

// Runs `work` in a forked child and puts what it returned in `said` and the child's wait
// status in `status`. The child ends with _exit, so nothing of the test runs twice.
void saidByChild(const std::function<QByteArray()>& work, QByteArray& said, int& status);

// Reads `file` by picture::readPicture in a forked child whose address space is limited to
// `limitKb` (the hard limit too where `hardLimit`, else only the soft one), and puts what the
// reader said (its one line, or "read") in `said` and the child's wait status in `status`.
void readUnderAddressLimit(const QString& file, long limitKb, bool hardLimit, QByteArray& said,
                           int& status);

}  // namespace picturetest

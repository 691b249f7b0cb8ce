#pragma once
// A TIFF's later pages copied as they were, their strips or tiles still compressed: which of
// them can be, and the copy itself. The TIFF writer copies them; the reader tells beforehand
// which cannot be, so that a save asks before it leaves them out.

#include <QByteArray>

#include <tiffio.h>

#include <vector>

namespace picture {

// Whether `in`'s current directory can be copied as it is into a TIFF of `fileSize` bytes
// read whole: its compression is one libtiff can write (not old-style JPEG, nor a codec it
// lacks, whose own tags it would not know), and every strip or tile it lists lies inside the
// file.
bool canCopyPage(TIFF* in, toff_t fileSize);

// Copies `in`'s current directory to `out` as a new directory: its tags, and its strips or
// tiles as they are stored. Call only where canCopyPage holds. False where libtiff fails.
bool copyPage(TIFF* in, TIFF* out);

// The later pages of the TIFF in `bytes` that cannot be copied (canCopyPage, or a directory
// libtiff cannot read), numbered from 1 (the first page, which is the picture, is never
// among them); empty for bytes that are no TIFF. libtiff's messages meanwhile are the
// caller's to hold back (QuietCodecs).
std::vector<int> tiffPagesNotCopied(const QByteArray& bytes);

}  // namespace picture

#pragma once
// Memory for a whole picture that is written as soon as it is made (a decode's target), asked
// of the kernel in huge pages where it gives them on request (transparent huge pages in
// "madvise" or "always" mode): in small pages, tens of megabytes cost a page fault every 4 KB
// on their first write, which on a 24-megapixel photo took a third as long as its decode.
// Elsewhere it is ordinary memory.

#include <QImage>
#include <QSize>

namespace picture {

// A new image of `size` in `format` (a format of 8, 16, 24 or 32 bits a pixel), its pixels
// not yet set, rows without padding beyond the 4-byte alignment QImage keeps. Behaves as any
// QImage (copies share it, a write to a shared copy detaches); its memory is freed with the
// last copy. A null image where the memory is lacking or the size is empty.
QImage largeImage(QSize size, QImage::Format format);

}  // namespace picture

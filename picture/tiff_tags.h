#pragma once
// The tags the TIFF writer copies from a page of the original to a page it writes, the same
// for the picture's own page and for the later pages copied as they were.

#include <tiffio.h>

namespace picture {

// The descriptive text tags: document and page name, description, make, model, software,
// date, artist, host computer, copyright.
void copyText(TIFF* in, TIFF* out);

// The XMP, Photoshop, ICC and IPTC blocks, as the bytes they are; with `rgbProfileOnly`, an
// ICC profile only where it is for RGB pixels.
void copyBlocks(TIFF* in, TIFF* out, bool rgbProfileOnly);

// The resolution and its unit.
void copyResolution(TIFF* in, TIFF* out);

// The subfile type and the page number.
void copyPageTags(TIFF* in, TIFF* out);

}  // namespace picture

#pragma once
// The EXIF orientation inside a file's own EXIF block, for writers that copy the block as it
// was: the pixels are saved upright, so the tag must say so.

#include <string>
#include <string_view>

namespace picture {

// `exif` (a TIFF-structured EXIF block, with or without the "Exif\0\0" of a JPEG's APP1 in
// front) with the orientation tag of its first directory set to 1; every other byte as it was.
// A block without that tag, or one that is not EXIF, is returned as it was.
std::string uprightExif(std::string_view exif);

}  // namespace picture

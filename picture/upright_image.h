#pragma once
// The turn that makes a picture stored by a camera upright: EXIF orientation 1 to 8, as Qt
// turns the formats whose reader knows it (mirrored and flipped first, then turned a quarter
// clockwise). Shared by the full read and the quick view of a JPEG, so that both stand the
// same way.

#include <QImage>

namespace picture {

// `image` (as the file stores it) turned upright by EXIF `orientation`; as it is for 1 and
// for a value outside 1 to 8. A null image where the memory for the turned one is lacking.
QImage uprightImage(const QImage& image, int orientation);

}  // namespace picture

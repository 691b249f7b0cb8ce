/*
 * Applies an EXIF orientation in two steps, mirroring and then turning; the cases below rely on
 * that order.
 */
#include "upright_image.h"

#include <QTransform>

namespace picture {

QImage uprightImage(const QImage& image, int orientation)
{
    // For 7, a 40 by 30 image is mirrored left to right, then turned clockwise to 30 by 40.
    const bool mirror = orientation == 2 || orientation == 3 || orientation == 7;
    const bool flip = orientation == 3 || orientation == 4 || orientation == 5;
    QImage out = mirror || flip ? image.mirrored(mirror, flip) : image;
    if (orientation >= 5 && orientation <= 7)
        out = out.transformed(QTransform().rotate(90));
    else if (orientation == 8)
        out = out.transformed(QTransform().rotate(270));
    return out;
}

}  // namespace picture

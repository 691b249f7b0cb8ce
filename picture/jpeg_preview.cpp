#include "picture/jpeg_preview.h"

#include "upright_image.h"
#include "picture/jpeg_decoder.h"
#include "picture/picture_metadata.h"
#include "picture/picture_reader.h"

#include <algorithm>
#include <thread>

namespace picture {

namespace {

// The preview's numerator over 8, or 0 where none of 1 to 4 is large enough.
int eighthsFor(QSize stored, bool turned, QSize view)
{
    const QSize picture = turned ? stored.transposed() : stored;
    const double fit = std::min({1.0, double(view.width()) / picture.width(),
                                 double(view.height()) / picture.height()});
    const double neededW = picture.width() * fit, neededH = picture.height() * fit;
    for (int eighths = 1; eighths <= 4; ++eighths) {
        // libjpeg rounds a scaled side up.
        const int w = (picture.width() * eighths + 7) / 8, h = (picture.height() * eighths + 7) / 8;
        if (w >= neededW - 1e-9 && h >= neededH - 1e-9)
            return eighths;
    }
    return 0;
}

}  // namespace

std::optional<JpegPreview> jpegPreview(const QByteArray& jpeg, QSize view)
{
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xff ||
        static_cast<unsigned char>(jpeg[1]) != 0xd8 || view.isEmpty())
        return std::nullopt;
    const Metadata metadata = readMetadata(jpeg, QByteArrayLiteral("jpeg"));
    const int orientation = metadata.exifOrientation();
    const bool turned = orientation >= 5;
    JpegDecodeSettings settings;
    // A picture the full read refuses gets no view of itself either.
    settings.eighths = [turned, view](QSize stored) {
        return stored.width() > MaxPictureSide || stored.height() > MaxPictureSide
                   ? 0
                   : eighthsFor(stored, turned, view);
    };
    settings.fast = true;
    // Leaving a core to the whole picture's read, which goes on meanwhile.
    settings.threads = std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 8);
    JpegDecoded decoded = decodeJpeg(jpeg, settings);
    if (decoded.outcome != JpegDecoded::Outcome::Decoded &&
        decoded.outcome != JpegDecoded::Outcome::CutShort)
        return std::nullopt;
    const QSize stored = decoded.stored;
    JpegPreview preview;
    preview.pictureSize = turned ? stored.transposed() : stored;
    preview.image = uprightImage(decoded.image, orientation);
    preview.profile = colourProfile(metadata);
    if (preview.image.isNull())
        return std::nullopt;
    return preview;
}

}  // namespace picture

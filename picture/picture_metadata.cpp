#include "picture/picture_metadata.h"

#include "quiet_codecs.h"

#include <exiv2/exiv2.hpp>

#include <exception>

namespace picture {

struct Metadata::Data {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
    QByteArray icc;
    QByteArray chunkProfile;  // see withChunkProfile
};

bool Metadata::isEmpty() const
{
    return !data || (data->exif.empty() && data->xmp.empty() && data->iptc.empty()
                     && data->icc.isEmpty());
}

QByteArray Metadata::iccProfile() const
{
    return data ? data->icc : QByteArray();
}

int Metadata::exifOrientation() const
{
    if (isEmpty())
        return 1;
    const auto tag = data->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (tag == data->exif.end() || tag->count() == 0)
        return 1;
    const long orientation = tag->toLong();
    return orientation >= 1 && orientation <= 8 ? int(orientation) : 1;
}

bool profileFitsRgb(const QByteArray& icc)
{
    return icc.size() >= 20 && icc.mid(16, 4) == "RGB ";
}

QByteArray colourProfile(const Metadata& metadata)
{
    if (!metadata.data)
        return {};
    return metadata.data->icc.isEmpty() ? metadata.data->chunkProfile : metadata.data->icc;
}

Metadata withChunkProfile(const Metadata& metadata, const QByteArray& chunkProfile)
{
    auto data = metadata.data ? std::make_shared<Metadata::Data>(*metadata.data)
                              : std::make_shared<Metadata::Data>();
    data->chunkProfile = chunkProfile;
    Metadata m;
    m.data = std::move(data);
    return m;
}

Metadata readMetadata(const QByteArray& fileBytes)
{
    if (fileBytes.isEmpty())
        return {};
    muteExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(fileBytes.constData()), long(fileBytes.size()));
        if (!image.get())
            return {};
        image->readMetadata();
        auto data = std::make_shared<Metadata::Data>();
        data->exif = image->exifData();
        data->xmp = image->xmpData();
        data->iptc = image->iptcData();
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf* icc = image->iccProfile();
            data->icc = QByteArray(reinterpret_cast<const char*>(icc->pData_), int(icc->size_));
        }
        Metadata m;
        m.data = std::move(data);
        return m;
    } catch (const Exiv2::AnyError&) {
        return {};
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<QString> embedMetadata(QByteArray& encoded, QSize size, const Metadata& metadata,
                                     bool withProfile)
{
    if (metadata.isEmpty())
        return std::nullopt;
    muteExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(encoded.constData()), long(encoded.size()));
        if (!image.get())
            return QStringLiteral("the metadata cannot be written into this format");
        image->readMetadata();
        Exiv2::ExifData exif = metadata.data->exif;
        const auto tag = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        const bool turned = tag != exif.end() && tag->count() > 0 && tag->toLong() >= 2 &&
                            tag->toLong() <= 8;
        if (tag != exif.end())
            exif["Exif.Image.Orientation"] = uint16_t(1);
        // The size the camera recorded is of its stored pixels, turned or not.
        if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != exif.end())
            exif["Exif.Photo.PixelXDimension"] = uint32_t(size.width());
        if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension")) != exif.end())
            exif["Exif.Photo.PixelYDimension"] = uint32_t(size.height());
        Exiv2::XmpData xmp = metadata.data->xmp;
        // Reading turns the pixels by the EXIF orientation only: an XMP one alone was not
        // applied, so it still says how the stored pixels are to be shown.
        if (turned && xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")) != xmp.end())
            xmp["Xmp.tiff.Orientation"] = "1";
        image->setExifData(exif);
        image->setXmpData(xmp);
        image->setIptcData(metadata.data->iptc);
        if (withProfile && profileFitsRgb(metadata.data->icc)) {
            Exiv2::DataBuf icc(reinterpret_cast<const Exiv2::byte*>(metadata.data->icc.constData()),
                               long(metadata.data->icc.size()));
            image->setIccProfile(icc, false);
        }
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0)
            return QStringLiteral("the metadata could not be written");
        const Exiv2::byte* bytes = io.mmap(false);
        QByteArray withMetadata(reinterpret_cast<const char*>(bytes), qsizetype(io.size()));
        io.munmap();
        io.close();
        encoded = std::move(withMetadata);
        return std::nullopt;
    } catch (const Exiv2::AnyError& e) {
        return QStringLiteral("the metadata could not be written (%1)")
            .arg(QString::fromStdString(e.what()));
    }
}

}  // namespace picture

#include "picture/picture_metadata.h"

#include "quiet_codecs.h"
#include "tiff_xmp_packet.h"

#include <exiv2/exiv2.hpp>

#include <exception>
#include <iterator>
#include <set>
#include <string>

namespace picture {

struct Metadata::Data {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
    QByteArray icc;
    QByteArray chunkProfile;  // see withChunkProfile
    // The XMP packet as the file held it: written as it was where libexiv2 could not parse it.
    std::string xmpPacket;
    QByteArray fileBytes;
    QByteArray fileFormat;
};

bool Metadata::isEmpty() const
{
    return !data || (data->exif.empty() && data->xmp.empty() && data->iptc.empty()
                     && data->icc.isEmpty() && data->xmpPacket.empty());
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

bool Metadata::hasExifDirectories() const
{
    if (!data)
        return false;
    for (const Exiv2::Exifdatum& d : data->exif)
        if (d.groupName() == "Photo" || d.groupName() == "GPSInfo")
            return true;
    return false;
}

QByteArray Metadata::fileBytes() const
{
    return data ? data->fileBytes : QByteArray();
}

QByteArray Metadata::fileFormat() const
{
    return data ? data->fileFormat : QByteArray();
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

Metadata readMetadata(const QByteArray& fileBytes, const QByteArray& format)
{
    if (fileBytes.isEmpty())
        return {};
    muteExiv2();
    auto data = std::make_shared<Metadata::Data>();
    data->fileBytes = fileBytes;
    data->fileFormat = format;
    Metadata m;
    try {
        auto image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(fileBytes.constData()), long(fileBytes.size()));
        if (image.get()) {
            image->readMetadata();
            data->exif = image->exifData();
            data->xmp = image->xmpData();
            data->xmpPacket = image->xmpPacket();
            // From a TIFF libexiv2 keeps no packet it cannot parse.
            if (data->xmp.empty() && data->xmpPacket.empty() && format == "tiff")
                data->xmpPacket = tiffXmpPacket(fileBytes);
            data->iptc = image->iptcData();
            if (image->iccProfileDefined()) {
                const Exiv2::DataBuf* icc = image->iccProfile();
                data->icc = QByteArray(reinterpret_cast<const char*>(icc->pData_), int(icc->size_));
            }
        }
    } catch (const std::exception&) {
        // Exiv2::AnyError among them: the file's bytes are still the writer's to copy from.
        data->exif.clear();
        data->xmp.clear();
        data->xmpPacket.clear();
        data->iptc.clear();
        data->icc.clear();
    }
    m.data = std::move(data);
    return m;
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
        const std::string mimeType = image->mimeType();
        const bool intoTiff = mimeType == "image/tiff";
        Exiv2::ExifData exif = metadata.data->exif;
        // Entries of the original's other directories (a TIFF's later pages, or sub-images)
        // would be written with offsets into the original: that is how a page came out as
        // garbage. A TIFF's second directory is a page, not a thumbnail.
        for (auto it = exif.begin(); it != exif.end();) {
            const std::string group = it->groupName();
            const bool otherDirectory =
                (group.rfind("Image", 0) == 0 && group != "Image") ||
                group.rfind("SubImage", 0) == 0 || group.rfind("SubThumb", 0) == 0 ||
                (group == "Thumbnail" && (intoTiff || metadata.data->fileFormat == "tiff"));
            it = otherDirectory ? exif.erase(it) : std::next(it);
        }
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
        image->setExifData(exif);
        const std::string& packet = metadata.data->xmpPacket;
        if (metadata.data->xmp.empty() && !packet.empty()) {
            // XMP libexiv2 could not parse (a property twice, say) is carried over as the bytes
            // it was, into every format: nothing is changed in it and, into a WebP, no IPTC is
            // merged into it, since what it holds cannot be known. setXmpPacket would parse it
            // again and throw; a TIFF takes its packet from the XmpData, the others from the
            // image's own.
            Exiv2::XmpData raw;
            raw.setPacket(packet);
            raw.usePacket(true);
            image->setXmpData(raw);
            image->writeXmpFromPacket(true);
            image->xmpPacket() = packet;
        } else {
            Exiv2::XmpData xmp = metadata.data->xmp;
            // Reading turns the pixels by the EXIF orientation only: an XMP one alone was not
            // applied, so it still says how the stored pixels are to be shown.
            if (turned && xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")) != xmp.end())
                xmp["Xmp.tiff.Orientation"] = "1";
            // A WebP has no place for IPTC: its keywords, caption and the rest go into the XMP,
            // where IPTC's own rules put them, but only where the XMP does not say it already:
            // what the XMP holds is the newer word (the IPTC is often a camera's or an old
            // program's) and libexiv2's copy would replace it. A list (the keywords) gains the
            // IPTC's items it lacks, so that no keyword of either is lost.
            if (mimeType == "image/webp" && !metadata.data->iptc.empty()) {
                Exiv2::XmpData fromIptc;
                Exiv2::copyIptcToXmp(metadata.data->iptc, fromIptc);
                for (const Exiv2::Xmpdatum& datum : fromIptc) {
                    const auto existing = xmp.findKey(Exiv2::XmpKey(datum.key()));
                    if (existing == xmp.end()) {
                        xmp.add(datum);
                        continue;
                    }
                    const Exiv2::TypeId type = existing->typeId();
                    if ((type != Exiv2::xmpBag && type != Exiv2::xmpSeq) || datum.typeId() != type)
                        continue;
                    Exiv2::XmpArrayValue merged(type);
                    std::set<std::string> items;
                    for (long i = 0; i < existing->count(); ++i)
                        if (items.insert(existing->toString(i)).second)
                            merged.read(existing->toString(i));
                    for (long i = 0; i < datum.count(); ++i)
                        if (items.insert(datum.toString(i)).second)
                            merged.read(datum.toString(i));
                    existing->setValue(&merged);
                }
            }
            image->setXmpData(xmp);
        }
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

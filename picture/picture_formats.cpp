/*
 * Answers from one constant table which format a file name means, whether it can be written and
 * what a save in it would lose. A path goes through suffixOf to formatOfName, and canWrite then
 * narrows the table to the entries marked as save targets that Qt can write at run time. The
 * format chosen for a save, the refusal and the dialog's patterns all rest on canWrite, so they
 * agree with each other. savingLoses sets the same table's keep flags against what the caller
 * found in the file and the picture. Nothing is kept between calls, so they need no order.
 */
#include "picture/picture_formats.h"

#include <QCoreApplication>

#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QMimeType>

#include <algorithm>
#include <array>

namespace picture {

namespace {

// Frames and sizes beyond the first are not written by any writer here (Qt's writers write one
// image); the TIFF writer copies a TIFF's later pages as they were.
constexpr std::array<FormatTraits, 14> Formats = {{
    // name   shown   suffixes              save   alpha  meta   pages  frames sizes
    {"png", "PNG", "png", true, true, true, false, false, false},
    {"jpeg", "JPEG", "jpg jpeg jpe jfif", true, false, true, false, false, false},
    {"bmp", "BMP", "bmp dib", true, false, false, false, false, false},
    {"tiff", "TIFF", "tif tiff", true, true, true, true, false, false},
    {"webp", "WebP", "webp", true, true, true, false, false, false},
    {"ppm", "PPM", "ppm", true, false, false, false, false, false},
    {"gif", "GIF", "gif", false, false, false, false, false, false},
    // Qt writes an icon of one size, squeezed to at most 256 pixels a side, and writes an
    // icon's bytes under a cursor's name, without its hot spot.
    {"ico", "ICO", "ico", false, false, false, false, false, false},
    {"cur", "CUR", "cur", false, false, false, false, false, false},
    {"icns", "ICNS", "icns", false, false, false, false, false, false},
    // Grey, black-and-white and few-colour formats would drop the picture's colours.
    {"pgm", "PGM", "pgm", false, false, false, false, false, false},
    {"pbm", "PBM", "pbm", false, false, false, false, false, false},
    {"xbm", "XBM", "xbm", false, false, false, false, false, false},
    {"xpm", "XPM", "xpm", false, false, false, false, false, false},
}};

// Only the part after the last dot counts: "a.png.gif" gives "gif", and a name without a dot gives
// an empty result.
QByteArray suffixOf(const QString& path)
{
    // A blank typed after the suffix ("x.jpg ") still means that type.
    return QFileInfo(path).suffix().trimmed().toLower().toLatin1();
}

}  // namespace

// The match is exact, so "PNG" or "jpg" finds nothing: callers pass the lower-case table name. The
// pointer is into the constant table, so it stays valid and is not to be freed.
const FormatTraits* formatTraits(const QByteArray& format)
{
    for (const FormatTraits& f : Formats)
        if (format == f.name)
            return &f;
    return nullptr;
}

QByteArray formatOfName(const QString& path)
{
    const QByteArray suffix = suffixOf(path);
    if (suffix.isEmpty())
        return {};
    // The suffix list is split so that whole suffixes are compared; a search in the unsplit string
    // would let "jp" pass as JPEG.
    for (const FormatTraits& f : Formats)
        if (QByteArray(f.suffixes).split(' ').contains(suffix))
            return f.name;
    return {};
}

bool canWrite(const QByteArray& format)
{
    const FormatTraits* traits = formatTraits(format);
    // Qt's writers for some formats come as plugins, so the table's flag alone is not enough: the
    // same format can be writable on one installation and not on another.
    return traits && traits->saveTarget && QImageWriter::supportedImageFormats().contains(format);
}

QList<QByteArray> writableFormats()
{
    QList<QByteArray> formats;
    for (const FormatTraits& f : Formats)
        if (canWrite(f.name))
            formats << f.name;
    return formats;
}

QByteArray formatForSaveName(const QString& path)
{
    const QByteArray format = formatOfName(path);
    // An empty format is in no table entry, so canWrite is false for it too and one test covers
    // both "x" and "x.gif".
    return canWrite(format) ? format : QByteArray("png");
}

std::optional<QString> unwritableType(const QString& path)
{
    const QFileInfo file(path);
    const QByteArray suffix = suffixOf(path);
    const QByteArray format = formatOfName(path);
    if (suffix.isEmpty() || canWrite(format))
        return std::nullopt;
    // A picture type by this table, by the desktop's list of types, or one Qt reads.
    bool picture = !format.isEmpty() || QImageReader::supportedImageFormats().contains(suffix);
    // The lookup goes by name alone, so the file need not exist yet. The name is trimmed as in
    // suffixOf, or "x.svg " would match no pattern.
    for (const QMimeType& type : QMimeDatabase().mimeTypesForFileName(file.fileName().trimmed()))
        picture = picture || type.name().startsWith(QLatin1String("image/"));
    if (!picture)
        return std::nullopt;
    QStringList writable;
    for (const QByteArray& f : writableFormats())
        writable << QString::fromLatin1(formatTraits(f)->shownName);
    // The last name is taken off to stand after "or"; if it was the only one, the list is now
    // empty and the name stands alone.
    const QString last = writable.takeLast();
    const QString choice = writable.isEmpty() ? last : writable.join(QStringLiteral(", ")) +
                                                           QStringLiteral(" or ") + last;
    return QStringLiteral("%1 pictures cannot be written; save as %2")
        .arg(QString::fromLatin1(suffix).toUpper(), choice);
}

std::optional<QString> refusedSaveName(const QString& path)
{
    // Both values go into one arg call, so a "%2" within the path stays as typed; chained calls
    // would replace it with the reason.
    if (const std::optional<QString> reason = unwritableType(path))
        return QStringLiteral("cannot save \"%1\": %2").arg(path, *reason);
    return std::nullopt;
}

QString writablePatterns()
{
    QStringList patterns;
    for (const QByteArray& f : writableFormats())
        for (const QByteArray& suffix : QByteArray(formatTraits(f)->suffixes).split(' '))
            patterns << QStringLiteral("*.") + QString::fromLatin1(suffix);
    return patterns.join(QLatin1Char(' '));
}

}  // namespace picture

namespace picture {

QStringList savingLoses(const FileContents& contents, bool transparent, const QByteArray& format,
                        bool outgrowsPalette)
{
    const FormatTraits* traits = formatTraits(format);
    // Value-initialised, so each keep flag is false: an unknown format counts as keeping nothing.
    const FormatTraits none{};
    if (!traits)
        traits = &none;
    QStringList losses;
    // In the user's language where the editor's translations have these words.
    const auto words = [](const char* text) {
        // The texts reach this call through a variable, so each literal is marked with
        // QT_TRANSLATE_NOOP where it stands, in this same context, for the translation tools to
        // find.
        return QCoreApplication::translate("PictureLosses", text);
    };
    // Counts include the picture being saved: 2 gives the singular text, and 12 frames give "the
    // other 11 frames". Callers check for more than 1 first.
    const auto other = [&words](int count, const char* one, const char* many) {
        return count == 2 ? words(one) : words(many).arg(count - 1);
    };
    if (contents.pages > 1 && !traits->keepsPages)
        losses << other(contents.pages, QT_TRANSLATE_NOOP("PictureLosses", "the other page"),
                        QT_TRANSLATE_NOOP("PictureLosses", "the other %1 pages"));
    if (contents.pages > 1 && traits->keepsPages && !contents.pagesNotCopied.empty()) {
        QStringList numbers;
        for (int page : contents.pagesNotCopied)
            numbers << QString::number(page);
        if (numbers.size() == 1) {
            losses << words(QT_TRANSLATE_NOOP("PictureLosses", "page %1, which cannot be copied"))
                          .arg(numbers.front());
        } else {
            // Pages 3, 5 and 7 become "pages 3, 5 and 7": the last is taken off and the rest are
            // joined with commas.
            const QString last = numbers.takeLast();
            losses << words(QT_TRANSLATE_NOOP("PictureLosses",
                                              "pages %1 and %2, which cannot be copied"))
                          .arg(numbers.join(QStringLiteral(", ")), last);
        }
    }
    if (contents.frames > 1 && !traits->keepsFrames)
        losses << other(contents.frames,
                        QT_TRANSLATE_NOOP("PictureLosses", "the animation's other frame"),
                        QT_TRANSLATE_NOOP("PictureLosses", "the animation's other %1 frames"));
    if (contents.sizes > 1 && !traits->keepsSizes)
        losses << other(contents.sizes, QT_TRANSLATE_NOOP("PictureLosses", "the other icon size"),
                        QT_TRANSLATE_NOOP("PictureLosses", "the other %1 icon sizes"));
    if (transparent && !traits->keepsAlpha)
        losses << words(QT_TRANSLATE_NOOP("PictureLosses", "its transparency"));
    if (outgrowsPalette && format == "png")
        losses << words(QT_TRANSLATE_NOOP(
            "PictureLosses", "its palette, as the picture now has more than 256 colours"));
    return losses;
}

bool anyTransparent(const QImage& alpha)
{
    if (alpha.isNull() || alpha.format() != QImage::Format_Alpha8)
        return false;
    for (int y = 0; y < alpha.height(); ++y) {
        // Only width() bytes are looked at, as a scan line can be padded beyond them and the
        // padding is no pixel.
        const uchar* line = alpha.constScanLine(y);
        if (std::any_of(line, line + alpha.width(), [](uchar a) { return a != 0xff; }))
            return true;
    }
    return false;
}

}  // namespace picture

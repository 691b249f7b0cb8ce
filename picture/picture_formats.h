#pragma once
// The one table of picture formats: which name's suffix is which format, which formats are
// offered as save targets, and what a picture saved in each keeps (its transparency, its
// metadata, the other pages, frames or icon sizes a file can hold). Every output (Save,
// Save As, the replayer's --canvas, --screen and --output) takes its format and its refusal
// from here. Formats are named as Qt names them, lower case ("png", "jpeg", "tiff").

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace picture {

struct FormatTraits {
    const char* name;       // Qt's name of the format
    const char* shownName;  // as the user reads it ("PNG", "WebP")
    const char* suffixes;   // the name suffixes that mean it, blank-separated, the usual one first
    bool saveTarget;        // offered for saving, where Qt has a writer for it
    // What a save in this format keeps of what the picture or its file has:
    bool keepsAlpha;
    bool keepsMetadata;     // EXIF, XMP, IPTC and the ICC profile
    bool keepsPages;        // a TIFF's later pages
    bool keepsFrames;       // an animation's later frames
    bool keepsSizes;        // an icon's other sizes
};

// The entry for `format`, or nullptr for a format the table does not know.
const FormatTraits* formatTraits(const QByteArray& format);

// The format the suffix of `path` names, whether it can be written or not (case and blanks
// after it do not matter: "x.JPG " is "jpeg"); empty when it names none the table knows.
QByteArray formatOfName(const QString& path);

// Whether pictures can be saved in `format`: a save target that Qt can write.
bool canWrite(const QByteArray& format);

// The formats that can be written, in the table's order.
QList<QByteArray> writableFormats();

// The format a picture saved as `path` is written in, from the name's suffix; "png" when there
// is none or it is not one that can be written (such a name is refused: refusedSaveName).
QByteArray formatForSaveName(const QString& path);

// Why `path` is refused as the name of a picture to save, or nothing: a suffix that names a
// picture type that cannot be written ("gif", "ico", "cur", "svg"), since PNG bytes under that
// name would say one type and hold another. The line names the file, the type and the types
// that can be written, e.g.
//   cannot save "PATH": GIF pictures cannot be written; save as PNG, JPEG, BMP, TIFF or WebP
// A name without a suffix, or with one that names no picture type, is not refused (it is
// saved as PNG).
std::optional<QString> refusedSaveName(const QString& path);
// The same reason without the file's name ("GIF pictures cannot be written; save as ..."), for
// a caller that names the file its own way.
std::optional<QString> unwritableType(const QString& path);

// The name patterns of the formats that can be written ("*.png *.jpg *.jpeg ..."), for a
// file dialog's list of types.
QString writablePatterns();

}  // namespace picture

namespace picture {

// What a file read held beyond its first picture, as its reader counts them (1: none more).
struct FileContents {
    int pages = 1;   // a TIFF's pages
    int frames = 1;  // an animated GIF's, PNG's or WebP's frames
    int sizes = 1;   // an icon's sizes
    // The later pages of a TIFF (numbered from 1) that a TIFF cannot be saved with, as they
    // cannot be copied as they were (their compression is one libtiff does not write).
    std::vector<int> pagesNotCopied;
};

// What saving a picture in `format` would lose, in the user's words, e.g. "the other 2 pages",
// "page 3, which cannot be copied" (a TIFF saved as TIFF: contents.pagesNotCopied),
// "the animation's other 11 frames", "the other 3 icon sizes", "its transparency"; empty when
// nothing. `contents` is what its file held; `transparent` whether any pixel of the picture
// is not fully opaque. `outgrowsPalette`: the file is a palette PNG whose palette the picture
// no longer fits (see outgrowsPalette in png_writer.h), which a PNG is then written without
// ("its palette", named only for a PNG: another type was chosen knowing it has none).
QStringList savingLoses(const FileContents& contents, bool transparent, const QByteArray& format,
                        bool outgrowsPalette = false);

// Whether `alpha` (Format_Alpha8, or null for none) has a pixel that is not fully opaque.
bool anyTransparent(const QImage& alpha);

}  // namespace picture

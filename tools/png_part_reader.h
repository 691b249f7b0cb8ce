#pragma once
// Reads the top-left part of a PNG file with libpng, row by row, decoding no row below that
// part unless the file is interlaced (an interlaced file's last pass still holds rows below,
// but only the part's rows are kept, at the file's full width). Memory: one full-width row,
// or for an interlaced file the part's height of full-width rows, at 4 bytes a pixel (8 for
// 16-bit samples).
//
// The pixels are those QImageReader gives for the same file, in a format that draws the same:
// not corrected for the file's gAMA, cHRM, iCCP or sBIT (QImageReader only tags its image with
// them by default); grey and palette pictures expanded to colour; a palette index past the
// palette's end shows entry 0. One exception: a 16-bit RGB file with a transparent colour,
// which Qt 6.4 misreads as four samples a pixel, comes out as the file says.
//
// libpng prints nothing: its errors and warnings become the returned message.

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdio>
#include <memory>
#include <optional>

namespace replay {

class PngDecoder;

// One file, read once: open() reads its header, read() the part. Each returns, on failure,
// why (one line, without the file name); after a failure the reader is of no further use.
class PngPartReader {
public:
    PngPartReader();
    ~PngPartReader();
    PngPartReader(const PngPartReader&) = delete;
    PngPartReader& operator=(const PngPartReader&) = delete;

    std::optional<QString> open(const QString& path);

    // The whole picture's size, in pixels, once open() has succeeded.
    QSize size() const;

    // Reads the top-left `needed` part (all of the picture where it is smaller) into
    // `picture`: Format_RGB32, or Format_ARGB32 (not premultiplied) when the file has an alpha
    // channel or a transparent colour; Format_RGBX64 or Format_RGBA64 for 16-bit samples.
    // Leaves `picture` as it was on failure. It does not check that the file goes on intact
    // past the rows read.
    std::optional<QString> read(QSize needed, QImage& picture);

private:
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> m_file;
    std::unique_ptr<PngDecoder> m_decoder;
};

}  // namespace replay

#pragma once
// lcms2's conversion of 8-bit RGB pixels from one ICC profile to another, in the form that costs
// least a pixel. Used by platform/display_colour.h; includes no widget header.
//
// lcms2 turns a transform between two matrix-shaper profiles (the usual pair: a camera's or
// Adobe RGB to a screen's) into integer tables: a curve into 1.14 fixed point for each input
// channel, a 3 x 3 matrix in 1.14 fixed point, and a curve back to 8 bits for each output
// channel. While lcms2 builds them for its own transform, the same tables are taken here from the
// same pipeline and applied without lcms2's per-pixel unpacking, call and packing, which cost
// several times the arithmetic. The tables are accepted only where they give lcms2's own bytes
// for a set of probe colours spanning every level of every channel; otherwise, and for any pair
// lcms2 does not reduce to a matrix and curves (profiles with lookup tables), every pixel goes
// through lcms2's transform. Either way a pixel's result is lcms2's, bit for bit.
//
// Pixels are Qt's 32-bit words 0xAARRGGBB (Format_RGB32, Format_ARGB32): the perceptual intent,
// the alpha byte copied through unchanged.
//
// A grey `from` profile describes grey pixels, which a picture holds with R = G = B: a pixel's
// grey is taken from its green byte, and each of the 256 greys is converted by lcms2 once, into
// a table, giving lcms2's bytes for every pixel at the cost of a look-up.

#include <QByteArray>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Whether `icc` (an ICC profile as bytes) is a grey one, by its header's colour space.
bool profileIsGrey(const QByteArray& icc);

class ColourTransform {
public:
    // The transform from `from` to `to` (ICC profiles as bytes; empty: sRGB). Not valid where
    // lcms2 cannot read either, `from` is neither RGB nor grey, `to` is not RGB, or lcms2
    // cannot join them.
    ColourTransform(const QByteArray& from, const QByteArray& to);
    ~ColourTransform();
    ColourTransform(const ColourTransform&) = delete;
    ColourTransform& operator=(const ColourTransform&) = delete;

    bool isValid() const { return m_transform != nullptr; }
    // Whether pixels are converted through the tables taken from lcms2 rather than by lcms2.
    bool usesTables() const { return m_usesTables; }
    // Whether `from` is a grey profile, each pixel converted from its green byte.
    bool fromGrey() const { return m_fromGrey; }

    // Converts `width` x `height` pixels from `in` to `out`, each row `inStride` / `outStride`
    // bytes after the one before. `out` may be `in` (with the same stride), not overlap it
    // otherwise. Does nothing unless isValid().
    void convert(const std::uint32_t* in, std::size_t inStride, std::uint32_t* out,
                 std::size_t outStride, int width, int height) const;

    // Converts into `out` those of `width` x `height` pixels of `in` that differ from `kept`,
    // and copies them into `kept` (strides in bytes, as for convert; `out` apart from the
    // others): with `kept` the pixels `out` was last converted from, `out` is then `in`
    // converted, at the cost of only the pixels that changed. Does nothing unless isValid().
    void convertChanged(const std::uint32_t* in, std::size_t inStride, std::uint32_t* kept,
                        std::size_t keptStride, std::uint32_t* out, std::size_t outStride,
                        int width, int height) const;

private:
    // lcms2's 8-bit matrix-shaper tables: input curves to 1.14 fixed point, the matrix and
    // offset in 1.14, output curves from 0..16384 to 8 bits.
    struct Tables {
        std::array<std::array<std::int32_t, 256>, 3> in{};
        std::array<std::array<std::int32_t, 3>, 3> matrix{};
        std::array<std::int32_t, 3> offset{};
        std::array<std::vector<std::uint8_t>, 3> out;
        // The output curves as used: the same table for curves that are the same.
        std::array<const std::uint8_t*, 3> outTable{};
        // For each input channel j and level: matrix[c][j] * in[j][level] for the outputs c.
        std::array<std::array<std::array<std::int32_t, 4>, 256>, 3> terms{};
        bool taken = false;
    };
    friend struct TablesTaker;
    friend class TableConversion;

    void convertWithTables(const std::uint32_t* in, std::uint32_t* out, std::size_t count) const;
    // Pixel `p` converted from its grey (its green byte), the alpha byte kept.
    std::uint32_t greyConverted(std::uint32_t p) const
    {
        return (p & 0xff000000u) | m_greys[(p >> 8) & 0xffu];
    }
    // Makes m_transform and m_greys for the grey profile `input` to the RGB one `screen`.
    void joinGrey(void* input, void* screen);
    // Whether the tables give lcms2's bytes for every probe colour.
    bool tablesAgreeWithLcms() const;

    void* m_context = nullptr;    // lcms2's cmsContext, which holds the plug-in taking the tables
    void* m_transform = nullptr;  // lcms2's cmsHTRANSFORM
    Tables m_tables;
    bool m_usesTables = false;
    bool m_fromGrey = false;
    // For a grey `from`: lcms2's RGB (0x00RRGGBB) for each grey.
    std::array<std::uint32_t, 256> m_greys{};
};

}  // namespace platform

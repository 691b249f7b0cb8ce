#pragma once
// JPEGs the tests make with libjpeg (the shapes cameras and other programs write: any quality,
// sampling, progressive, restart markers, grey, RGB, CMYK, extra markers), and what libjpeg
// reads back from one: its coefficients, tables, mode and markers, to compare before and after.

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testjpeg {

enum class Model { YCbCr, Grey, Rgb, Cmyk };

struct Marker {
    int code = 0;  // 0xE0 + n for APPn, 0xFE for COM
    QByteArray data;
    bool operator==(const Marker&) const = default;
};

struct Settings {
    Model model = Model::YCbCr;
    int quality = 90;            // ignored where `tables` come from another file
    int lumaAcross = 2;          // the first component's sampling factors (the others have 1)
    int lumaDown = 2;
    bool progressive = false;
    int restartInterval = 0;     // in MCUs; 0 for none
    bool arithmetic = false;
    bool optimiseTables = false;  // Huffman tables made for the picture, not the standard ones
    std::vector<Marker> markers;  // written after libjpeg's own, in this order
    bool jfif = true;            // libjpeg's own JFIF APP0
};

struct Component {
    int across = 0, down = 0;              // sampling factors
    int widthInBlocks = 0, heightInBlocks = 0;
    std::vector<short> coefficients;       // 64 a block, row by row, natural order
    std::vector<unsigned short> quantisation;  // 64 steps
    const short* block(int x, int y) const
    {
        return coefficients.data() + (static_cast<size_t>(y) * widthInBlocks + x) * 64;
    }
};

struct Coefficients {
    bool valid = false;
    int width = 0, height = 0;
    int colourSpace = 0;  // libjpeg's J_COLOR_SPACE of the file
    bool progressive = false;
    bool arithmetic = false;
    int restartInterval = 0;
    int maxAcross = 0, maxDown = 0;
    std::vector<Component> components;
    std::vector<Marker> markers;  // every APPn and COM, in order
};

// `model` with its first component sampled `across` × `down` at `quality`, and libjpeg's
// own for the rest. The functions after it give `s` with one thing changed, so that a case
// reads as the file it makes: `progressive(sampled(Model::YCbCr, 2, 2))`.
Settings sampled(Model model, int across, int down, int quality = 90);
Settings progressive(Settings s);
Settings arithmetic(Settings s);
Settings optimised(Settings s);
Settings withoutJfif(Settings s);
Settings withRestarts(Settings s, int interval);

// A picture of `width` × `height` with edges and gradients in every block, so that changed
// coefficients show.
QImage pattern(int width, int height);

// `rgb` (read as R, G, B; for Cmyk its inverse with K = the least) encoded by libjpeg.
// Where `tables` is valid, its quantisation tables, sampling factors and colour space are used
// instead of `settings`' quality and sampling, as an encoder writing that file again would.
QByteArray encode(const QImage& rgb, const Settings& settings,
                  const Coefficients* tables = nullptr);

Coefficients read(const QByteArray& jpeg);

// A case's `name` as a test's name: its letters and digits alone, the rest dropped.
std::string testName(const char* name);

// Names each case of a parameterised suite by its `name` member, as testName makes it.
struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return testName(info.param.name);
    }
};

}  // namespace testjpeg

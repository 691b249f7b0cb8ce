#include "platform/colour_transform.h"

#include <QtGlobal>

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace platform {

namespace {

// Qt's 32-bit formats hold a pixel as one native-endian word 0xAARRGGBB: blue first in memory
// on a little-endian machine.
constexpr cmsUInt32Number PixelType =
    Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TYPE_BGRA_8 : TYPE_ARGB_8;

// The roundings lcms2 builds its matrix-shaper tables with, as it computes them: its tables are
// only reproduced by the same operations on the same types.
std::int32_t toFixed14(double v)
{
    return static_cast<std::int32_t>(std::floor(v * 16384.0 + 0.5));
}

// lcms2's floor by a magic addition, which rounds to 1/65536 first.
int quickFloor(double v)
{
    const double magic = 68719476736.0 * 1.5;
    const double sum = v + magic;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &sum, sizeof bits);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)) >> 16;
}

std::uint16_t saturatedWord(double d)
{
    d += 0.5;
    if (d <= 0)
        return 0;
    if (d >= 65535.0)
        return 0xffff;
    return static_cast<std::uint16_t>(quickFloor(d - 32767.0) + 32767);
}

std::uint8_t wordToByte(std::uint16_t w)
{
    return static_cast<std::uint8_t>(((std::uint32_t{w} * 65281u + 8388608u) >> 24) & 0xffu);
}

cmsHPROFILE openProfile(cmsContext context, const QByteArray& icc)
{
    return icc.isEmpty() ? cmsCreate_sRGBProfileTHR(context)
                         : cmsOpenProfileFromMemTHR(context, icc.constData(),
                                                    static_cast<cmsUInt32Number>(icc.size()));
}

// The probe colours: every level of each channel with the other two at 0, at the middle and at
// the top, and a coarse grid through the whole cube.
std::vector<std::uint32_t> probeColours()
{
    std::vector<std::uint32_t> colours;
    const std::uint32_t others[] = {0, 128, 255};
    for (std::uint32_t v = 0; v < 256; ++v)
        for (int channel = 0; channel < 3; ++channel)
            for (std::uint32_t a : others)
                for (std::uint32_t b : others) {
                    std::uint32_t c[3];
                    c[channel] = v;
                    c[(channel + 1) % 3] = a;
                    c[(channel + 2) % 3] = b;
                    colours.push_back(0xff000000u | c[0] << 16 | c[1] << 8 | c[2]);
                }
    for (std::uint32_t r = 0; r < 256; r += 15)
        for (std::uint32_t g = 0; g < 256; g += 15)
            for (std::uint32_t b = 0; b < 256; b += 15)
                colours.push_back(0xff000000u | r << 16 | g << 8 | b);
    return colours;
}

}  // namespace

// lcms2's optimisation plug-in, registered in the transform's own context: it sees the pipeline
// as lcms2's own matrix-shaper optimisation is about to, takes the same tables from it, and
// declines, so that lcms2 goes on and optimises its transform itself.
struct TablesTaker {
    static cmsBool take(cmsPipeline** lut, cmsUInt32Number, cmsUInt32Number* inputFormat,
                        cmsUInt32Number* outputFormat, cmsUInt32Number*)
    {
        auto* tables = static_cast<ColourTransform::Tables*>(
            cmsGetContextUserData(cmsGetPipelineContextID(*lut)));
        if (tables != nullptr)
            takeFrom(*lut, *inputFormat, *outputFormat, *tables);
        return FALSE;
    }

    static void takeFrom(const cmsPipeline* lut, cmsUInt32Number inputFormat,
                         cmsUInt32Number outputFormat, ColourTransform::Tables& tables)
    {
        // The conditions of lcms2's own matrix-shaper optimisation, for 8 bits out as well.
        if (T_CHANNELS(inputFormat) != 3 || T_CHANNELS(outputFormat) != 3 ||
            T_BYTES(inputFormat) != 1 || T_BYTES(outputFormat) != 1 || T_FLOAT(inputFormat) ||
            T_FLOAT(outputFormat))
            return;
        cmsStage* curves1 = nullptr;
        cmsStage* matrix1 = nullptr;
        cmsStage* matrix2 = nullptr;
        cmsStage* curves2 = nullptr;
        cmsMAT3 matrix;
        const cmsFloat64Number* offset = nullptr;
        if (cmsPipelineCheckAndRetreiveStages(lut, 4, cmsSigCurveSetElemType,
                                              cmsSigMatrixElemType, cmsSigMatrixElemType,
                                              cmsSigCurveSetElemType, &curves1, &matrix1,
                                              &matrix2, &curves2)) {
            const auto* first = static_cast<const _cmsStageMatrixData*>(cmsStageData(matrix1));
            const auto* second = static_cast<const _cmsStageMatrixData*>(cmsStageData(matrix2));
            if (first->Offset != nullptr)
                return;
            _cmsMAT3per(&matrix, reinterpret_cast<const cmsMAT3*>(second->Double),
                        reinterpret_cast<const cmsMAT3*>(first->Double));
            offset = second->Offset;
        } else if (cmsPipelineCheckAndRetreiveStages(lut, 3, cmsSigCurveSetElemType,
                                                     cmsSigMatrixElemType, cmsSigCurveSetElemType,
                                                     &curves1, &matrix1, &curves2)) {
            const auto* only = static_cast<const _cmsStageMatrixData*>(cmsStageData(matrix1));
            std::memcpy(&matrix, only->Double, sizeof matrix);
            offset = only->Offset;
        } else {
            return;
        }
        // An identity matrix makes lcms2 join the curves instead, into other tables.
        if (_cmsMAT3isIdentity(&matrix) && offset == nullptr)
            return;
        const auto* in = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(curves1));
        const auto* out = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(curves2));
        if (in->nCurves != 3 || out->nCurves != 3)
            return;
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < 256; ++i) {
                const auto r = static_cast<cmsFloat32Number>(i / 255.0);
                const cmsFloat32Number y = cmsEvalToneCurveFloat(in->TheCurves[c], r);
                tables.in[c][i] = y < 131072.0 ? toFixed14(y) : 0x7fffffff;
            }
            tables.out[c].resize(16385);
            for (int i = 0; i < 16385; ++i) {
                const auto r = static_cast<cmsFloat32Number>(i / 16384.0);
                cmsFloat32Number v = cmsEvalToneCurveFloat(out->TheCurves[c], r);
                v = std::clamp(v, 0.0f, 1.0f);
                tables.out[c][i] = wordToByte(saturatedWord(v * 65535.0));
            }
            for (int j = 0; j < 3; ++j)
                tables.matrix[c][j] = toFixed14(matrix.v[c].n[j]);
            tables.offset[c] = offset != nullptr ? toFixed14(offset[c]) : 0;
        }
        for (int j = 0; j < 3; ++j)
            for (int level = 0; level < 256; ++level)
                for (int c = 0; c < 3; ++c)
                    // Wraps as lcms2's 32-bit products do; only used where nothing can wrap.
                    tables.terms[j][level][c] = static_cast<std::int32_t>(
                        static_cast<std::uint32_t>(tables.matrix[c][j]) *
                        static_cast<std::uint32_t>(tables.in[j][level]));
        // A screen's curves are mostly one curve three times: one copy of it leaves more of the
        // cache to the picture's pixels.
        for (int c = 0; c < 3; ++c) {
            tables.outTable[c] = tables.out[c].data();
            for (int before = 0; before < c; ++before)
                if (tables.out[before] == tables.out[c]) {
                    tables.outTable[c] = tables.outTable[before];
                    break;
                }
        }
        tables.taken = true;
    }
};

namespace {

cmsPluginOptimization tablesPlugin()
{
    cmsPluginOptimization plugin{};
    plugin.base.Magic = cmsPluginMagicNumber;
    plugin.base.ExpectedVersion = LCMS_VERSION;
    plugin.base.Type = cmsPluginOptimizationSig;
    plugin.base.Next = nullptr;
    plugin.OptimizePtr = &TablesTaker::take;
    return plugin;
}

// Whether 32-bit arithmetic holds every sum the tables can make, as lcms2 assumes: a curve that
// goes far beyond 1 (lcms2 keeps up to 131072) would wrap.
bool fitsIn32Bits(const std::array<std::array<std::int32_t, 256>, 3>& in,
                  const std::array<std::array<std::int32_t, 3>, 3>& matrix,
                  const std::array<std::int32_t, 3>& offset)
{
    std::int64_t largestIn = 0;
    for (const auto& curve : in)
        for (std::int32_t v : curve)
            largestIn = std::max<std::int64_t>(largestIn, std::abs(std::int64_t{v}));
    for (int c = 0; c < 3; ++c) {
        std::int64_t sum = 0x2000 + std::abs(std::int64_t{offset[c]});
        for (int j = 0; j < 3; ++j)
            sum += std::abs(std::int64_t{matrix[c][j]}) * largestIn;
        if (sum >= (std::int64_t{1} << 31))
            return false;
    }
    return true;
}

}  // namespace

bool profileIsGrey(const QByteArray& icc)
{
    return icc.size() >= 20 && icc.mid(16, 4) == "GRAY";
}

ColourTransform::ColourTransform(const QByteArray& from, const QByteArray& to)
{
    cmsPluginOptimization plugin = tablesPlugin();
    const cmsContext context = cmsCreateContext(&plugin, &m_tables);
    m_context = context;
    if (context == nullptr)
        return;
    const cmsHPROFILE input = openProfile(context, from);
    const cmsHPROFILE screen = openProfile(context, to);
    // Only RGB profiles on both sides read the pixels as they are laid out.
    const bool screenRgb = screen != nullptr && cmsGetColorSpace(screen) == cmsSigRgbData;
    if (input != nullptr && screenRgb && cmsGetColorSpace(input) == cmsSigRgbData)
        // The alpha byte is copied through; the perceptual intent where a profile has tables
        // for it, as viewers show photos.
        m_transform = cmsCreateTransformTHR(context, input, PixelType, screen, PixelType,
                                            INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
    else if (input != nullptr && screenRgb && cmsGetColorSpace(input) == cmsSigGrayData)
        joinGrey(input, screen);
    if (input != nullptr)
        cmsCloseProfile(input);
    if (screen != nullptr)
        cmsCloseProfile(screen);
    m_usesTables = m_transform != nullptr && !m_fromGrey && m_tables.taken &&
                   fitsIn32Bits(m_tables.in, m_tables.matrix, m_tables.offset) &&
                   tablesAgreeWithLcms();
}

void ColourTransform::joinGrey(void* input, void* screen)
{
    // Tables are not taken from this pipeline: the plug-in takes three channels only.
    m_transform = cmsCreateTransformTHR(static_cast<cmsContext>(m_context), input, TYPE_GRAY_8,
                                        screen, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    if (m_transform == nullptr)
        return;
    std::array<std::uint8_t, 256> greys{};
    for (std::size_t level = 0; level < greys.size(); ++level)
        greys[level] = static_cast<std::uint8_t>(level);
    std::array<std::uint8_t, 3 * 256> rgb{};
    cmsDoTransform(m_transform, greys.data(), rgb.data(), 256);
    for (std::size_t level = 0; level < greys.size(); ++level)
        m_greys[level] = std::uint32_t{rgb[3 * level]} << 16 |
                         std::uint32_t{rgb[3 * level + 1]} << 8 | rgb[3 * level + 2];
    m_fromGrey = true;
}

ColourTransform::~ColourTransform()
{
    if (m_transform != nullptr)
        cmsDeleteTransform(m_transform);
    if (m_context != nullptr)
        cmsDeleteContext(static_cast<cmsContext>(m_context));
}

bool ColourTransform::tablesAgreeWithLcms() const
{
    const std::vector<std::uint32_t> probes = probeColours();
    std::vector<std::uint32_t> byLcms(probes.size());
    std::vector<std::uint32_t> byTables(probes.size());
    cmsDoTransform(m_transform, probes.data(), byLcms.data(),
                   static_cast<cmsUInt32Number>(probes.size()));
    convertWithTables(probes.data(), byTables.data(), probes.size());
    return byLcms == byTables;
}

// Pixels by the tables, as lcms2's matrix-shaper evaluates them: the matrix in 1.14 fixed point,
// rounded, clipped to 0..1, then the output curve. The products of the matrix with the input
// curves are taken from tables of terms, one entry of the three outputs' terms for each input
// channel and level: the sums are of the same integers, none of which can wrap (fitsIn32Bits),
// so they are lcms2's.
class TableConversion {
public:
    explicit TableConversion(const ColourTransform::Tables& t)
        : m_terms{t.terms[0].data(), t.terms[1].data(), t.terms[2].data()},
          m_outR(t.outTable[0]), m_outG(t.outTable[1]), m_outB(t.outTable[2]),
          m_bias{t.offset[0] + 0x2000, t.offset[1] + 0x2000, t.offset[2] + 0x2000}
    {
    }

    std::uint32_t operator()(std::uint32_t p) const
    {
#ifdef __SSE2__
        const __m128i bias = _mm_setr_epi32(m_bias[0], m_bias[1], m_bias[2], 0);
        const __m128i levels = clipped(_mm_packs_epi32(sum(p, bias), _mm_setzero_si128()));
        return pixel(p, levels, 0);
#else
        const std::int32_t* r = m_terms[0][(p >> 16) & 0xff].data();
        const std::int32_t* g = m_terms[1][(p >> 8) & 0xff].data();
        const std::int32_t* b = m_terms[2][p & 0xff].data();
        const auto level = [&](int c) {
            return std::min(std::max((r[c] + g[c] + b[c] + m_bias[c]) >> 14, 0), 16384);
        };
        return (p & 0xff000000u) | std::uint32_t{m_outR[level(0)]} << 16 |
               std::uint32_t{m_outG[level(1)]} << 8 | m_outB[level(2)];
#endif
    }

    void run(const std::uint32_t* in, std::uint32_t* out, std::size_t count) const
    {
        std::size_t i = 0;
#ifdef __SSE2__
        // Two pixels at a time share the packing and the clipping of their levels.
        const __m128i bias = _mm_setr_epi32(m_bias[0], m_bias[1], m_bias[2], 0);
        for (; i + 2 <= count; i += 2) {
            const std::uint32_t p0 = in[i];
            const std::uint32_t p1 = in[i + 1];
            const __m128i levels = clipped(_mm_packs_epi32(sum(p0, bias), sum(p1, bias)));
            out[i] = pixel(p0, levels, 0);
            out[i + 1] = pixel(p1, levels, 4);
        }
#endif
        for (; i < count; ++i)
            out[i] = (*this)(in[i]);
    }

private:
#ifdef __SSE2__
    // The three outputs' sums of pixel `p`, shifted to 1.14 levels (lane 3 unused).
    __m128i sum(std::uint32_t p, __m128i bias) const
    {
        const auto term = [this](int channel, std::uint32_t level) {
            const std::int32_t* const terms = m_terms[channel][level].data();
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(terms));
        };
        const __m128i s = _mm_add_epi32(
            _mm_add_epi32(term(0, (p >> 16) & 0xff), term(1, (p >> 8) & 0xff)),
            _mm_add_epi32(term(2, p & 0xff), bias));
        return _mm_srai_epi32(s, 14);
    }

    // Levels packed to 16 bits with saturation, which keeps every level outside 0..16384 outside
    // it on the same side, then clipped to 0..16384.
    static __m128i clipped(__m128i packed)
    {
        return _mm_min_epi16(_mm_max_epi16(packed, _mm_setzero_si128()), _mm_set1_epi16(16384));
    }

    template <int First>
    std::uint32_t pixelAt(std::uint32_t p, __m128i levels) const
    {
        const auto level = [&](int lane) {
            switch (lane) {
            case 0: return _mm_extract_epi16(levels, First + 0);
            case 1: return _mm_extract_epi16(levels, First + 1);
            default: return _mm_extract_epi16(levels, First + 2);
            }
        };
        return (p & 0xff000000u) | std::uint32_t{m_outR[level(0)]} << 16 |
               std::uint32_t{m_outG[level(1)]} << 8 | m_outB[level(2)];
    }

    // Pixel `p` from its three levels at lanes `first`.. of `levels`.
    std::uint32_t pixel(std::uint32_t p, __m128i levels, int first) const
    {
        return first == 0 ? pixelAt<0>(p, levels) : pixelAt<4>(p, levels);
    }
#endif

    const std::array<std::int32_t, 4>* m_terms[3];
    const std::uint8_t* m_outR;
    const std::uint8_t* m_outG;
    const std::uint8_t* m_outB;
    const std::array<std::int32_t, 3> m_bias;
};

void ColourTransform::convertWithTables(const std::uint32_t* in, std::uint32_t* out,
                                        std::size_t count) const
{
    TableConversion(m_tables).run(in, out, count);
}

namespace {

// Row `y` of pixels whose first row starts at `first`, rows `stride` bytes apart.
template <typename Pixel>
Pixel* rowOf(Pixel* first, std::size_t stride, int y)
{
    using Byte = std::conditional_t<std::is_const_v<Pixel>, const char, char>;
    return reinterpret_cast<Pixel*>(reinterpret_cast<Byte*>(first) + std::size_t(y) * stride);
}

// The first index from `from` on at which `a` and `b` differ, or `count`.
std::size_t firstDifference(const std::uint32_t* a, const std::uint32_t* b, std::size_t from,
                            std::size_t count)
{
    std::size_t i = from;
#ifdef __SSE2__
    // A step leaves most pixels of its rectangle as they were; four are compared at once.
    for (; i + 4 <= count; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(x, y)) != 0xffff)
            break;
    }
#endif
    while (i < count && a[i] == b[i])
        ++i;
    return i;
}

}  // namespace

void ColourTransform::convertChanged(const std::uint32_t* in, std::size_t inStride,
                                     std::uint32_t* kept, std::size_t keptStride,
                                     std::uint32_t* out, std::size_t outStride, int width,
                                     int height) const
{
    if (m_transform == nullptr || width <= 0 || height <= 0)
        return;
    const auto count = static_cast<std::size_t>(width);
    if (m_fromGrey) {
        for (int y = 0; y < height; ++y) {
            const std::uint32_t* const from = rowOf(in, inStride, y);
            std::uint32_t* const before = rowOf(kept, keptStride, y);
            std::uint32_t* const to = rowOf(out, outStride, y);
            for (std::size_t i = firstDifference(from, before, 0, count); i < count;
                 i = firstDifference(from, before, i + 1, count)) {
                before[i] = from[i];
                to[i] = greyConverted(from[i]);
            }
        }
        return;
    }
    if (m_usesTables) {
        const TableConversion convert(m_tables);
        for (int y = 0; y < height; ++y) {
            const std::uint32_t* const from = rowOf(in, inStride, y);
            std::uint32_t* const before = rowOf(kept, keptStride, y);
            std::uint32_t* const to = rowOf(out, outStride, y);
            std::size_t i = 0;
#ifdef __SSE2__
            // Four at a time: a block with any change is converted whole, as the changes of a
            // step come in runs; a pixel of it that did not change is converted to what it
            // showed.
            for (; i + 4 <= count; i += 4) {
                const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
                auto* const was = reinterpret_cast<__m128i*>(before + i);
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(now, _mm_loadu_si128(was))) == 0xffff)
                    continue;
                _mm_storeu_si128(was, now);
                convert.run(from + i, to + i, 4);
            }
#endif
            for (; i < count; ++i)
                if (from[i] != before[i]) {
                    before[i] = from[i];
                    to[i] = convert(from[i]);
                }
        }
        return;
    }
    // lcms2 costs far more a call than a pixel: the changed pixels are gathered for one call.
    std::vector<std::uint32_t*> at;
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* const from = rowOf(in, inStride, y);
        std::uint32_t* const before = rowOf(kept, keptStride, y);
        std::uint32_t* const to = rowOf(out, outStride, y);
        for (std::size_t i = firstDifference(from, before, 0, count); i < count;
             i = firstDifference(from, before, i + 1, count)) {
            before[i] = from[i];
            pixels.push_back(from[i]);
            at.push_back(to + i);
        }
    }
    if (pixels.empty())
        return;
    cmsDoTransform(m_transform, pixels.data(), pixels.data(),
                   static_cast<cmsUInt32Number>(pixels.size()));
    for (std::size_t n = 0; n < at.size(); ++n)
        *at[n] = pixels[n];
}

void ColourTransform::convert(const std::uint32_t* in, std::size_t inStride, std::uint32_t* out,
                              std::size_t outStride, int width, int height) const
{
    if (m_transform == nullptr || width <= 0 || height <= 0)
        return;
    if (m_fromGrey) {
        for (int y = 0; y < height; ++y) {
            const std::uint32_t* const from = rowOf(in, inStride, y);
            std::uint32_t* const to = rowOf(out, outStride, y);
            for (int x = 0; x < width; ++x)
                to[x] = greyConverted(from[x]);
        }
        return;
    }
    if (!m_usesTables) {
        cmsDoTransformLineStride(m_transform, in, out, static_cast<cmsUInt32Number>(width),
                                 static_cast<cmsUInt32Number>(height),
                                 static_cast<cmsUInt32Number>(inStride),
                                 static_cast<cmsUInt32Number>(outStride), 0, 0);
        return;
    }
    for (int y = 0; y < height; ++y)
        convertWithTables(rowOf(in, inStride, y), rowOf(out, outStride, y),
                          static_cast<std::size_t>(width));
}

}  // namespace platform

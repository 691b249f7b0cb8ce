#pragma once
// Slider values to stroke parameters. The size slider gives the brush diameter in canvas
// pixels, the strength slider how strongly a pixel is pulled towards its neighbours. The
// editor takes its slider ranges and start values from here.

#include <cstdint>

namespace brush {

// Size V: brush outline diameter in canvas pixels. MinSize..MaxSize with the built-in sample,
// MinSize..MaxPictureSize with a picture of the user's own (a photo thousands of pixels wide).
inline constexpr std::int16_t MinSize = 10;
inline constexpr std::int16_t MaxSize = 50;
inline constexpr std::int16_t MaxPictureSize = 500;
inline constexpr std::int16_t DefaultSize = 20;
// The step of the keys that change the size by much at once (Shift+[ and Shift+]).
inline constexpr std::int16_t LargeSizeStep = 10;

// Strength S: 1 (barely softens) to 255 (each pixel becomes the mean of its block neighbours).
inline constexpr std::int16_t MinStrength = 1;
inline constexpr std::int16_t MaxStrength = 255;
inline constexpr std::int16_t DefaultStrength = 128;

// Every stroke step blends its disk in this many growing rings.
inline constexpr std::int32_t StrokePasses = 3;

struct StrokeParameters {
    std::int32_t radius = 0;  // R, pixels
    std::int32_t passes = 0;  // N
    std::int16_t weight = 0;  // W, self weight of a pixel in its block blend
};

// R = V / 2 rounded half to even (so odd sizes give the even neighbour: 21 -> 10, 23 -> 12),
// N = StrokePasses, W = |S - 255|. Defined for the slider ranges above; values outside them
// are mapped by the same formulas, and SoftenStroke rejects what it cannot take.
StrokeParameters strokeParameters(std::int16_t size, std::int16_t strength);

}  // namespace brush

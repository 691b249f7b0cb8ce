#pragma once
// The soften step as the brush had it at an earlier commit (bench/CMakeLists.txt names it),
// built beside today's so that one run measures both. Same contract as Module1::SoftenStroke
// on a 0xAARRGGBB image of width x height pixels, rows `stride` words apart.

#include <cstddef>
#include <cstdint>

void softenStrokeBaseline(std::uint32_t* bits, std::int32_t width, std::int32_t height,
                          std::ptrdiff_t stride, float x, float y, std::int32_t radius,
                          std::int32_t passes, std::int16_t weight);

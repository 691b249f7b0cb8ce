#pragma once
// The core's stroke step on `image` at picture position (x, y) with these slider values (the
// sliders' defaults unless given): what a window's step must leave in its picture.

#include "brush/brush_settings.h"
#include "brush/soften_stroke.h"
#include "platform/image_context.h"

#include <QImage>

#include <cstdint>

namespace editor_test {

inline void coreStep(QImage& image, float x, float y, int size = brush::DefaultSize,
                     int strength = brush::DefaultStrength)
{
    const brush::StrokeParameters p = brush::strokeParameters(
        static_cast<std::int16_t>(size), static_cast<std::int16_t>(strength));
    Module1::SoftenStroke(platform::hdcOf(image), x, y, p.radius, p.passes, p.weight);
}

}  // namespace editor_test

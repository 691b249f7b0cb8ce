#include "document/zoom.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

namespace document {

namespace {

// Compares a/b with c/d exactly (all positive, small).
int compare(Zoom a, Zoom b)
{
    const std::int64_t l = std::int64_t{a.num} * b.den, r = std::int64_t{b.num} * a.den;
    return l < r ? -1 : (l > r ? 1 : 0);
}

}  // namespace

Zoom steppedZoom(Zoom zoom, int steps)
{
    int at = -1;
    if (steps > 0) {
        // The first level above the zoom, then on from there.
        for (std::size_t i = 0; i < ZoomLadder.size(); ++i)
            if (compare(ZoomLadder[i], zoom) > 0) {
                at = static_cast<int>(i) + steps - 1;
                break;
            }
        if (at < 0)
            return ZoomLadder.back();
    } else if (steps < 0) {
        for (std::size_t i = ZoomLadder.size(); i-- > 0;)
            if (compare(ZoomLadder[i], zoom) < 0) {
                at = static_cast<int>(i) + steps + 1;
                break;
            }
        if (at < 0)
            return ZoomLadder.front();
    } else {
        return zoom;
    }
    at = std::clamp(at, 0, static_cast<int>(ZoomLadder.size()) - 1);
    return ZoomLadder[static_cast<std::size_t>(at)];
}

bool onLadder(Zoom zoom)
{
    for (const Zoom level : ZoomLadder)
        if (level == zoom)
            return true;
    return false;
}

Zoom fitZoom(std::int32_t pictureWidth, std::int32_t pictureHeight, std::int32_t viewWidth,
             std::int32_t viewHeight)
{
    for (std::size_t i = ZoomLadder.size(); i-- > 0;) {
        const Zoom level = ZoomLadder[i];
        if (level.num > level.den)
            continue;
        if (zoomedLength(pictureWidth, level) <= viewWidth &&
            zoomedLength(pictureHeight, level) <= viewHeight)
            return level;
    }
    return ZoomLadder.front();
}

std::string zoomText(Zoom zoom)
{
    if (zoom.den == 1)
        return std::to_string(zoom.num);
    return std::to_string(zoom.num) + '/' + std::to_string(zoom.den);
}

std::optional<Zoom> parseZoom(std::string_view text)
{
    const auto whole = [](std::string_view digits) -> std::optional<std::int32_t> {
        if (digits.empty() || digits.size() > 6)
            return std::nullopt;
        std::int32_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size() || value <= 0)
            return std::nullopt;
        return value;
    };
    const std::size_t slash = text.find('/');
    const std::optional<std::int32_t> num = whole(text.substr(0, slash));
    const std::optional<std::int32_t> den =
        slash == std::string_view::npos ? std::optional<std::int32_t>(1) : whole(text.substr(slash + 1));
    if (!num || !den)
        return std::nullopt;
    const std::int32_t common = std::gcd(*num, *den);
    const Zoom zoom{*num / common, *den / common};
    if (!onLadder(zoom))
        return std::nullopt;
    return zoom;
}

std::string zoomPercentText(Zoom zoom)
{
    if ((std::int64_t{zoom.num} * 100) % zoom.den == 0)
        return std::to_string(std::int64_t{zoom.num} * 100 / zoom.den);
    // Tenths, half up, in whole numbers: 1/16 is 6.25 %, which a user reads as "6.3", where a
    // binary round-half-even would give "6.2".
    const std::int64_t tenths = (std::int64_t{zoom.num} * 2000 + zoom.den) / (2 * std::int64_t{zoom.den});
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::int64_t zoomedLength(std::int64_t length, Zoom zoom)
{
    return (length * zoom.num + zoom.den - 1) / zoom.den;
}

}  // namespace document

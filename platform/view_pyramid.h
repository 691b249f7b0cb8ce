#pragma once
// The picture's mipmap pyramid: the picture halved again and again, each pixel of a level the
// mean of the 2 x 2 pixels below it, so that a view below 100 % can show the mean of every
// picture pixel a screen pixel covers without reading them all. Used by the canvas
// (platform/picture_box.h); a cache of the document's pixels, never edited itself: the box
// rebuilds it when the picture is replaced and brings the changed rectangle's share of each
// level up to date when pixels are written.
//
// Level 0 is the document's own image (Format_RGB32, not copied) with its alpha plane (Format_
// Alpha8, or null for an opaque picture). Level k (1 .. levelCount()) is
// Format_ARGB32_Premultiplied, ceil(size / 2^k) a side: its pixel (x, y) is the mean, rounded,
// of level k-1's pixels (2x .. 2x+1, 2y .. 2y+1) that exist, colours premultiplied by their
// alpha (so a transparent pixel adds no colour). Level coordinates are picture coordinates
// divided by 2^k.

#include <QImage>
#include <QRect>

#include <vector>

namespace platform {

class ViewPyramid {
public:
    // The most levels kept: enough for 1/32 with no level finer than needed.
    static constexpr int MaxLevels = 5;

    // Builds every level afresh from `image` and `alpha` (as the document holds them).
    void rebuild(const QImage& image, const QImage& alpha);
    // Forgets every level (the picture went); built() is false until the next rebuild.
    void clear() { m_levels.clear(); m_built = false; }
    bool built() const { return m_built; }

    // Brings every level up to date after picture pixels `changed` (picture coordinates) of
    // `image` / `alpha` were written: only the level pixels above the changed ones are worked
    // out again. Does nothing before the first rebuild.
    void update(const QImage& image, const QImage& alpha, const QRect& changed);

    // Levels above the picture: 1 .. levelCount().
    int levelCount() const { return static_cast<int>(m_levels.size()); }
    const QImage& level(int k) const { return m_levels[static_cast<std::size_t>(k - 1)]; }

private:
    // Works out `rect` (in level k's coordinates, inside it) of level k from level k-1.
    void reduce(int k, const QImage& image, const QImage& alpha, const QRect& rect);

    std::vector<QImage> m_levels;
    bool m_built = false;
};

}  // namespace platform

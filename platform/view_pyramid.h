#pragma once
// The picture's mipmap pyramid: the picture halved again and again, each pixel of a level the
// mean of the 2 x 2 pixels below it, so that a view below 100 % can show the mean of every
// picture pixel a screen pixel covers without reading them all. Used by the canvas
// (platform/picture_box.h); a cache of the document's pixels, never edited itself: the box
// rebuilds it when the picture is replaced and brings the changed rectangle's share of the
// levels its view draws from up to date when pixels are written.
//
// Level 0 is the document's own image (Format_RGB32, not copied) with its alpha plane (Format_
// Alpha8, or null for an opaque picture). Level k (1 .. levelCount()) is
// Format_ARGB32_Premultiplied, ceil(size / 2^k) a side: its pixel (x, y) is the mean of level
// k-1's pixels (2x .. 2x+1, 2y .. 2y+1) that exist, colours premultiplied by their alpha (so a
// transparent pixel adds no colour), each weighted by the picture pixels it covers (all
// 4^(k-1) of them but at the picture's far edges), rounded half to even (so that the cascaded
// levels keep the picture's mean, where halves rounded up gain a bias level by level). Level
// coordinates are picture coordinates divided by 2^k.
//
// Only the levels a view draws from need to follow every write: the others are owed what was
// written and are brought up to date when asked for (update or catchUp with a higher level).

#include "document/zoom.h"

#include <QImage>
#include <QRect>

#include <array>
#include <vector>

namespace platform {

class ViewPyramid {
public:
    // The most levels kept: enough for 1/32 with no level finer than needed.
    static constexpr int MaxLevels = 5;

    // The coarsest level the view draws from at `zoom` (platform/view_renderer.h: the finest
    // level no finer than a screen pixel, at a screen scale of 1; a larger scale draws from a
    // finer one): 0, the picture itself, above 1/2.
    static int levelDrawnAt(document::Zoom zoom);

    // Builds every level afresh from `image` and `alpha` (as the document holds them), its
    // rows split between threads: as many as the processor has (up to 8) for a large picture.
    void rebuild(const QImage& image, const QImage& alpha);
    // The same on `threads` threads at most (the calling one among them; 1: on it alone).
    void rebuild(const QImage& image, const QImage& alpha, int threads);
    // Gives every level its size for a picture of `size`, its pixels not yet worked out, and
    // counts it built: for a picture whose rows come one band after another, each band then
    // brought in by update() (all levels), so that the pyramid follows the reading.
    void prepare(QSize size);
    // Forgets every level (the picture went); built() is false until the next rebuild.
    void clear();
    bool built() const { return m_built; }

    // After picture pixels `changed` (picture coordinates) of `image` / `alpha` were written:
    // brings levels 1 .. `through` up to date for them and for what those levels were owed,
    // working out only the level pixels above what changed; the levels above `through` are
    // owed `changed`. Does nothing before the first rebuild.
    void update(const QImage& image, const QImage& alpha, const QRect& changed,
                int through = MaxLevels);
    // Brings levels 1 .. `through` up to date for all they are owed.
    void catchUp(const QImage& image, const QImage& alpha, int through = MaxLevels)
    {
        update(image, alpha, QRect(), through);
    }
    // The levels from 1 up that owe nothing (levelCount() when all are up to date).
    int levelsUpToDate() const;

    // Levels above the picture: 1 .. levelCount().
    int levelCount() const { return static_cast<int>(m_levels.size()); }
    const QImage& level(int k) const { return m_levels[static_cast<std::size_t>(k - 1)]; }

private:
    // Works out `rect` (in level k's coordinates, inside it) of level k from level k-1.
    void reduce(int k, const QImage& image, const QImage& alpha, const QRect& rect);

    std::vector<QImage> m_levels;
    // What each level (index k - 1) is owed, in picture coordinates: a level owes at least
    // what the one below it owes.
    std::array<QRect, MaxLevels> m_owed{};
    bool m_built = false;
};

}  // namespace platform

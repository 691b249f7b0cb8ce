// The view's tiles: what is kept is given back to the pixel, a write makes stale just the
// tiles' pixels that may show it, a stroke's steps are all stale and none after a keep, and the
// memory stays bounded (zooms and tiles, the longest unused going first).

#include "platform/row_bands.h"
#include "platform/view_pyramid.h"
#include "platform/view_tile_cache.h"
#include "tests/support/widget_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

using document::Zoom;
using platform::ViewTileCache;
using test_support::sameImage;

constexpr int Side = ViewTileCache::TileSide;

QImage noise(QSize size, std::uint32_t seed)
{
    return test_support::noisePicture(size, seed).convertToFormat(QImage::Format_RGB32);
}

// The pixels the cache gives for grid rectangle `grid`, put together.
QImage given(ViewTileCache& cache, Zoom z, const QRect& grid)
{
    QImage out(grid.size(), QImage::Format_RGB32);
    cache.forEachPiece(z, grid, [&](const QRect& piece, const QImage& tile, QPoint origin) {
        for (int y = piece.top(); y <= piece.bottom(); ++y)
            for (int x = piece.left(); x <= piece.right(); ++x)
                out.setPixel(x - grid.left(), y - grid.top(), tile.pixel(x - origin.x(), y - origin.y()));
    });
    return out;
}

TEST(ViewTileCache, GivesBackWhatWasKeptAndOnlyThat)
{
    ViewTileCache cache;
    const Zoom third{1, 3};
    const QRect grid(Side - 30, 2 * Side - 20, 200, 70);  // across four tiles
    EXPECT_EQ(cache.missing(third, grid).size(), 4u);
    const QImage view = noise(grid.size(), 1);
    cache.keep(third, grid, view);
    EXPECT_TRUE(cache.missing(third, grid).empty());
    EXPECT_TRUE(sameImage(view, given(cache, third, grid)));
    const QRect inside = grid.adjusted(10, 5, -40, -9);
    EXPECT_TRUE(sameImage(view.copy(inside.translated(-grid.topLeft())), given(cache, third, inside)));
    // Next to it, and at another zoom, nothing is kept.
    EXPECT_FALSE(cache.missing(third, grid.translated(0, grid.height())).empty());
    EXPECT_FALSE(cache.missing(Zoom{2, 3}, grid).empty());
}

TEST(ViewTileCache, AWriteMakesStaleOnlyWhatItMayShowIn)
{
    platform::ViewPyramid pyramid;
    const QImage picture = noise(QSize(3000, 2000), 2);
    pyramid.rebuild(picture, QImage());
    struct Case {
        const char* name;
        Zoom zoom;
        QRect written;  // picture pixels
        QRect staleIn;  // grid pixels that must be stale
        QRect fresh;    // grid pixels that must stay kept
    };
    // At 1/3 the average reads level 1 (2 x 2 blocks): picture (300, 300) is in block (150, 150),
    // picture 300..301 a side, which grid pixel 100 shows.
    const Case cases[] = {
        {"third", {1, 3}, {300, 300, 1, 1}, {100, 100, 1, 1}, {0, 0, 90, 90}},
        {"two thirds", {2, 3}, {601, 451, 3, 2}, {400, 300, 3, 2}, {410, 0, 100, 290}},
        {"sixth", {1, 6}, {1535, 10, 2, 2}, {255, 1, 2, 1}, {0, 100, 250, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewTileCache cache;
        const QRect grid(0, 0, 2 * Side, 2 * Side);
        cache.keep(c.zoom, grid, noise(grid.size(), 3));
        ASSERT_TRUE(cache.missing(c.zoom, grid).empty());
        cache.pictureChanged(c.written, pyramid);
        EXPECT_FALSE(cache.missing(c.zoom, c.staleIn).empty());
        EXPECT_TRUE(cache.missing(c.zoom, c.fresh).empty());
        // Kept again, it is whole once more.
        for (const QRect& part : cache.missing(c.zoom, grid))
            cache.keep(c.zoom, part, noise(part.size(), 4));
        EXPECT_TRUE(cache.missing(c.zoom, grid).empty());
    }
}

// A stroke's many steps close together, each a small write: every one of them is stale when
// the view is next asked for, what lies well away from the stroke stays kept, and a keep made
// after the steps holds their pixels, none of them left stale.
TEST(ViewTileCache, AStrokesStepsAreAllStaleAndAKeepAfterThemIsWhole)
{
    platform::ViewPyramid pyramid;
    const QImage picture = noise(QSize(3000, 2000), 5);
    pyramid.rebuild(picture, QImage());
    struct Case {
        const char* name;
        Zoom zoom;
        int stride;  // picture pixels a step moves
        bool askBetween;  // the view asked for partway, as a repaint of the whole would
    };
    const Case cases[] = {
        {"sixth", {1, 6}, 6, false},       {"sixth asked between", {1, 6}, 6, true},
        {"third", {1, 3}, 3, false},       {"two thirds, long steps", {2, 3}, 97, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect grid(0, 0, 2 * Side, 2 * Side);
        const auto gridOf = [&](QPoint p) {
            return QRect(int(std::int64_t{p.x()} * c.zoom.num / c.zoom.den),
                         int(std::int64_t{p.y()} * c.zoom.num / c.zoom.den), 1, 1);
        };
        // Along a diagonal and back along the top, inside the kept grid.
        std::vector<QRect> steps;
        for (int i = 0; i < 300; ++i) {
            const int along = i * c.stride;
            const QPoint at = i < 150 ? QPoint(40 + along % 600, 40 + along % 500)
                                      : QPoint(40 + along % 700, 40);
            if (gridOf(at).right() < grid.right() - 2 && gridOf(at).bottom() < grid.bottom() - 2)
                steps.push_back(QRect(at, QSize(3, 3)));
        }
        ASSERT_GT(steps.size(), 50u);
        for (const bool keepAtOnce : {false, true}) {
            ViewTileCache cache;
            cache.keep(c.zoom, grid, noise(grid.size(), 6));
            for (std::size_t i = 0; i < steps.size(); ++i) {
                cache.pictureChanged(steps[i], pyramid);
                if (c.askBetween && i % 37 == 0)
                    (void)cache.missing(c.zoom, grid);
            }
            if (keepAtOnce) {
                // Worked out afresh after the steps: nothing of it is stale then.
                cache.keep(c.zoom, grid, noise(grid.size(), 7));
                EXPECT_TRUE(cache.missing(c.zoom, grid).empty());
                continue;
            }
            for (const QRect& step : steps)
                ASSERT_FALSE(cache.missing(c.zoom, gridOf(step.topLeft())).empty())
                    << "the step at " << step.x() << ", " << step.y() << " is not stale";
            EXPECT_TRUE(cache.missing(c.zoom, QRect(grid.right() - 40, grid.bottom() - 40, 30, 30)).empty());
            for (const QRect& part : cache.missing(c.zoom, grid))
                cache.keep(c.zoom, part, noise(part.size(), 8));
            EXPECT_TRUE(cache.missing(c.zoom, grid).empty());
        }
    }
}

TEST(ViewTileCache, KeepsAtMostItsZoomsAndTilesTheLongestUnusedGoingFirst)
{
    ViewTileCache cache;
    const QRect one(0, 0, Side, Side);
    const QImage view = noise(one.size(), 5);
    // One zoom more than are kept: the first goes.
    const Zoom zooms[] = {{1, 3}, {2, 3}, {1, 6}, {1, 12}, {1, 24}};
    static_assert(std::size(zooms) == ViewTileCache::KeptZooms + 1);
    for (const Zoom z : zooms)
        cache.keep(z, one, view);
    EXPECT_FALSE(cache.missing(zooms[0], one).empty());
    for (std::size_t i = 1; i < std::size(zooms); ++i)
        EXPECT_TRUE(cache.missing(zooms[i], one).empty());

    // Tiles: far more than are kept, one zoom; the first one kept is shown again now and then,
    // so that others go first.
    ViewTileCache tiles;
    const Zoom z{1, 3};
    tiles.keep(z, one, view);
    for (int i = 1; i < 2 * ViewTileCache::MostTiles; ++i) {
        tiles.keep(z, one.translated(i * Side, 0), view);
        if (i % 16 == 0)
            (void)given(tiles, z, one);
        ASSERT_LE(tiles.tileCount(), ViewTileCache::MostTiles);
    }
    EXPECT_TRUE(tiles.missing(z, one).empty()) << "the tile in use went";
    EXPECT_FALSE(tiles.missing(z, one.translated(Side, 0)).empty()) << "an unused early tile stayed";
}

// Every row in exactly one band, for jobs too small to split and large ones.
TEST(RowBands, EachRowOnceInOneBand)
{
    for (const int rows : {1, 31, 32, 100, 1000, 4099}) {
        SCOPED_TRACE(rows);
        std::vector<std::atomic<int>> seen(static_cast<std::size_t>(rows));
        std::mutex mutex;
        std::vector<std::pair<int, int>> bands;
        platform::forRowBands(rows, 2000, [&](int first, int last) {
            for (int r = first; r < last; ++r)
                seen[static_cast<std::size_t>(r)].fetch_add(1);
            const std::lock_guard lock(mutex);
            bands.emplace_back(first, last);
        });
        for (int r = 0; r < rows; ++r)
            ASSERT_EQ(seen[static_cast<std::size_t>(r)].load(), 1) << "row " << r;
        for (const auto& [first, last] : bands)
            EXPECT_LT(first, last);
    }
}

}  // namespace

// The picture box on a document of the caller's own: the picture shown 1:1 from the view
// offset, the background beyond a picture smaller than the view, pixel access to the whole
// picture, and Refresh repainting only what changed in view.

#include "document/picture_document.h"
#include "platform/canvas_capture.h"
#include "platform/drawing_context.h"
#include "platform/picture_box.h"
#include "platform/view_pyramid.h"
#include "platform/view_renderer.h"
#include "platform/view_tile_cache.h"
#include "tests/platform/picture_box_window.h"
#include "tests/support/widget_test_support.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using platform::shownCanvas;
using test_support::sameImage;

constexpr QRgb Back = 0xFF0AC81Eu;

document::PictureDocument documentOf(const QImage& rgb)
{
    picture::OpenedPicture opened;
    opened.rgb = rgb;
    opened.format = "png";
    return document::PictureDocument::opened(std::move(opened), QStringLiteral("picture.png"));
}

class PictureBoxDocumentTest : public platform_test::PictureBoxWindowTest {
protected:
    void prepare(platform::PictureBox& box) override
    {
        box.setBackColor(QColor::fromRgb(Back));
        m_picture = test_support::noisePicture(QSize(300, 200), 11);
        m_document = documentOf(m_picture);
        box.setDocument(&m_document);
    }
    void TearDown() override { m_box->setDocument(nullptr); }

    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    QImage m_picture;
    document::PictureDocument m_document;
};

TEST_F(PictureBoxDocumentTest, ShowsThePictureFromTheViewOffsetKeptInsideThePicture)
{
    const QSize view = canvasSize();
    const QPoint far(m_picture.width() - view.width(), m_picture.height() - view.height());
    struct Case {
        QPoint asked;
        QPoint kept;
    };
    const Case cases[] = {{{0, 0}, {0, 0}},         {{50, 30}, {50, 30}}, {{1000, 1000}, far},
                          {{-5, 40}, {0, 40}},      {{far.x(), 0}, {far.x(), 0}}};
    QSignalSpy moved(m_box, &platform::PictureBox::viewOffsetChanged);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.asked.x() << "," << c.asked.y());
        const QPoint before = m_box->viewOffset();
        moved.clear();
        EXPECT_EQ(m_box->setViewOffset(c.asked), c.kept != before);
        EXPECT_EQ(m_box->viewOffset(), c.kept);
        EXPECT_EQ(moved.size(), c.kept != before ? 1 : 0);
        settle();
        EXPECT_TRUE(sameImage(m_picture.copy(QRect(c.kept, view)), shownCanvas(*m_box)));
        EXPECT_TRUE(sameImage(m_picture.copy(QRect(c.kept, view)), m_box->viewImage()));
    }
    EXPECT_TRUE(sameImage(m_picture, m_box->image())) << "panning changed a pixel";
}

TEST_F(PictureBoxDocumentTest, TheContextAddressesTheWholePictureAndNothingBeyondIt)
{
    m_box->setViewOffset(QPoint(50, 30));
    const platform::HDC hdc = m_box->hDC();
    EXPECT_EQ(hdc.width, m_picture.width());
    EXPECT_EQ(hdc.height, m_picture.height());
    EXPECT_EQ(platform::GetPixel(hdc, 0, 0) & 0xFF, qRed(m_picture.pixel(0, 0)));
    EXPECT_EQ(platform::GetPixel(hdc, 299, 199) & 0xFF, qRed(m_picture.pixel(299, 199)));
    EXPECT_EQ(platform::GetPixel(hdc, 300, 0), -1);
    EXPECT_EQ(platform::GetPixel(hdc, 0, -1), -1);
}

// A picture smaller than the view: the background beyond it, on the screen only; reads there
// fail as beyond any picture.
TEST_F(PictureBoxDocumentTest, BeyondASmallPictureTheViewShowsTheBackground)
{
    const QImage small = test_support::noisePicture(QSize(60, 40), 2);
    document::PictureDocument smallDocument = documentOf(small);
    m_box->setDocument(&smallDocument);
    EXPECT_FALSE(m_box->setViewOffset(QPoint(10, 10)));
    settle();
    QImage expected(canvasSize(), QImage::Format_RGB32);
    expected.fill(Back);
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            expected.setPixel(x, y, small.pixel(x, y));
    EXPECT_TRUE(sameImage(expected, shownCanvas(*m_box)));
    EXPECT_EQ(platform::GetPixel(m_box->hDC(), 60, 5), -1);
    m_box->setDocument(nullptr);
}

// Refresh paints what was invalidated, in view, and nothing else: a pixel changed but not
// invalidated stays stale on the screen (which shows that the repaint was partial).
TEST_F(PictureBoxDocumentTest, RefreshRepaintsOnlyThePicturePixelsInvalidatedInView)
{
    m_box->setViewOffset(QPoint(50, 30));
    settle();
    const platform::HDC hdc = m_box->hDC();
    platform::SetPixelV(hdc, 60, 40, 0x0000FF);      // in view, at canvas (10, 10)
    platform::SetPixelV(hdc, 70, 50, 0xFF0000);      // in view, not invalidated
    platform::SetPixelV(hdc, 10, 10, 0x00FF00);      // out of view
    m_box->invalidatePicture(QRect(60, 40, 1, 1));
    m_box->invalidatePicture(QRect(10, 10, 1, 1));
    m_box->Refresh();
    const QImage shown = shownCanvas(*m_box);
    EXPECT_EQ(shown.pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(shown.pixel(20, 20), m_picture.pixel(70, 50)) << "a pixel not invalidated was repainted";
}

}  // namespace

namespace {

// At a zoom too, Refresh paints the canvas pixels that show the invalidated picture pixels and
// no others: a pixel changed but not invalidated stays stale on the screen.
TEST_F(PictureBoxDocumentTest, RefreshRepaintsOnlyTheInvalidatedPixelsPlaceAtAZoom)
{
    struct Case {
        const char* name;
        document::Zoom zoom;
        QPoint offset;       // view pixels
        QPoint invalidated;  // picture pixels, and where they show on the canvas
        QPoint shownAt;
        QPoint stale;
        QPoint staleAt;
    };
    const Case cases[] = {
        {"four", {4, 1}, {200, 120}, {60, 40}, {41, 41}, {70, 50}, {81, 81}},
        {"quarter", {1, 4}, {0, 0}, {60, 40}, {15, 10}, {100, 80}, {25, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_document = documentOf(m_picture);
        m_box->setDocument(&m_document);
        ASSERT_TRUE(m_box->setZoom(c.zoom, c.offset));
        ASSERT_EQ(m_box->viewOffset(), c.offset);
        settle();
        const QImage before = shownCanvas(*m_box);
        const platform::HDC hdc = m_box->hDC();
        platform::SetPixelV(hdc, c.invalidated.x(), c.invalidated.y(), 0x0000FF);
        platform::SetPixelV(hdc, c.stale.x(), c.stale.y(), 0x00FF00);
        m_box->invalidatePicture(QRect(c.invalidated, QSize(1, 1)));
        m_box->Refresh();
        const QImage shown = shownCanvas(*m_box);
        EXPECT_NE(shown.pixel(c.shownAt), before.pixel(c.shownAt));
        EXPECT_EQ(shown.pixel(c.staleAt), before.pixel(c.staleAt))
            << "a pixel not invalidated was repainted";
    }
}

}  // namespace

namespace {

// A zoom between the pyramid's levels keeps its view for going back to it: what is shown
// there after writes made at another zoom, at it, and after a pan away and back, is the view
// worked out afresh from the picture as it then is, on the screen and in viewImage.
TEST_F(PictureBoxDocumentTest, GoingBackToAZoomShowsEveryWriteMadeMeanwhile)
{
    // A canvas large enough for its whole repaints to be kept, a picture larger at each zoom.
    m_window.resize(620, 440);
    m_box->setGeometry(5, 7, 600, 420);
    const QImage large = test_support::noisePicture(QSize(3600, 2700), 12);
    const auto expectFresh = [&](const char* when) {
        SCOPED_TRACE(when);
        platform::ViewPyramid fresh;
        fresh.rebuild(m_document.image(), m_document.alpha());
        const QImage expected = platform::renderZoomedView(
            m_document, fresh, QRect(QPoint(0, 0), canvasSize()), 1, QColor::fromRgb(Back));
        EXPECT_TRUE(sameImage(expected, shownCanvas(*m_box)));
        EXPECT_TRUE(sameImage(expected, m_box->viewImage()));
    };
    const auto write = [&](QRect r, std::uint32_t colour) {
        const platform::HDC hdc = m_box->hDC();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                platform::SetPixelV(hdc, x, y, colour);
        m_box->invalidatePicture(r);
    };
    struct Case {
        const char* name;
        document::Zoom zoom;
        QPoint offset;  // view pixels
    };
    const Case cases[] = {
        {"third", {1, 3}, {31, 17}},
        {"two thirds", {2, 3}, {101, 67}},
        {"sixth", {1, 6}, {0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_document = documentOf(large);
        m_box->setDocument(&m_document);
        ASSERT_TRUE(m_box->setZoom(c.zoom, c.offset));
        ASSERT_EQ(m_box->viewOffset(), c.offset);
        settle();
        expectFresh("first shown");
        // At 100 %, pixels the view at the zoom shows, one block across a tile's edge.
        const QPoint seen(int(c.offset.x() * std::int64_t{c.zoom.den} / c.zoom.num),
                          int(c.offset.y() * std::int64_t{c.zoom.den} / c.zoom.num));
        ASSERT_TRUE(m_box->setZoom(document::Zoom{}, seen));
        settle();
        write(QRect(seen + QPoint(20, 10), QSize(9, 7)), 0x0000FF);
        const int edge = platform::ViewTileCache::TileSide * c.zoom.den / c.zoom.num;
        write(QRect(edge - 3, seen.y() + 30, 7, 5), 0xFF00FF);
        ASSERT_TRUE(m_box->setZoom(c.zoom, c.offset));
        settle();
        expectFresh("back at the zoom");
        // Written at the zoom itself, shown by the step's own repaint.
        write(QRect(seen + QPoint(60, 40), QSize(5, 5)), 0x00FF00);
        m_box->Refresh();
        expectFresh("after a write at the zoom");
        // Away and back.
        ASSERT_TRUE(m_box->setViewOffset(c.offset + QPoint(40, 30)));
        settle();
        write(QRect(seen + QPoint(2, 2), QSize(3, 3)), 0xFFFF00);
        ASSERT_TRUE(m_box->setViewOffset(c.offset));
        settle();
        expectFresh("after a pan away and back");
    }
}

}  // namespace

namespace {

// A write at any zoom below 100 %, followed by its Refresh, leaves the screen showing the view
// worked out afresh: below the pyramid's levels a written pixel changes every canvas pixel over
// the level pixel above it, which may reach past the canvas pixels over the written ones.
TEST_F(PictureBoxDocumentTest, AWriteAtEachZoomBelowOneRepaintsAllItChanged)
{
    const QImage large = test_support::noisePicture(QSize(1900, 1300), 13);
    for (const document::Zoom zoom : document::ZoomLadder) {
        if (!zoom.minifies())
            continue;
        SCOPED_TRACE(document::zoomText(zoom));
        m_document = documentOf(large);
        m_box->setDocument(&m_document);
        m_box->setZoom(zoom, QPoint(5, 3));
        settle();
        // Single pixels and small blocks at every phase of a level pixel, so that some start
        // or end inside the canvas pixel beside them.
        const QPoint origin(int(m_box->viewOffset().x() * std::int64_t{zoom.den} / zoom.num),
                            int(m_box->viewOffset().y() * std::int64_t{zoom.den} / zoom.num));
        const platform::HDC hdc = m_box->hDC();
        for (int i = 0; i < 8; ++i) {
            const QRect r(origin + QPoint(37 + 41 * i + i, 23 + 29 * i + (i % 3)), QSize(1 + i % 3, 1 + i % 2));
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    platform::SetPixelV(hdc, x, y, i % 2 ? 0xFFFFFF : 0x000000);
            m_box->invalidatePicture(r);
            m_box->Refresh();
        }
        platform::ViewPyramid fresh;
        fresh.rebuild(m_document.image(), m_document.alpha());
        const QImage expected = platform::renderZoomedView(
            m_document, fresh, QRect(QPoint(0, 0), canvasSize()), 1, QColor::fromRgb(Back));
        EXPECT_TRUE(sameImage(expected, shownCanvas(*m_box)));
    }
}

}  // namespace

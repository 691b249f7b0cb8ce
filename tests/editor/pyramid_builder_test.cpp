// The view's pyramid built from a picture's rows as its read makes them final: whatever the
// bands, it is the pyramid built from the whole picture; a picture not told whole, or changed
// since, gives none; and a picture opened in the window comes with its pyramid, which the
// window then keeps in step, without keeping a copy of the picture.

#include "editor/form1.h"
#include "editor/pyramid_builder.h"
#include "picture/picture_file.h"
#include "platform/view_pyramid.h"
#include "tests/support/widget_test_support.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every level of `actual` as those of `expected`, named at the first that differs.
::testing::AssertionResult sameLevels(const platform::ViewPyramid& expected,
                                      const platform::ViewPyramid& actual)
{
    if (!actual.built())
        return ::testing::AssertionFailure() << "not built";
    if (actual.levelCount() != expected.levelCount())
        return ::testing::AssertionFailure()
               << actual.levelCount() << " levels instead of " << expected.levelCount();
    for (int k = 1; k <= expected.levelCount(); ++k)
        if (auto same = test_support::sameImage(expected.level(k), actual.level(k)); !same)
            return ::testing::AssertionFailure() << "level " << k << ": " << same.message();
    return ::testing::AssertionSuccess();
}

QImage alphaRamp(QSize size)
{
    QImage alpha(size, QImage::Format_Alpha8);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            alpha.scanLine(y)[x] = uchar((x * 7 + y * 3) % 256);
    return alpha;
}

}  // namespace

TEST(PyramidBuilder, BandsGiveThePyramidOfTheWholePicture)
{
    const struct {
        const char* name;
        QSize size;
        bool alpha;
        std::vector<int> bands;  // the rows told final, in order; the last is the height
    } cases[] = {
        {"a decode's bands", {203, 200}, false, {64, 128, 192, 200}},
        {"bands off the levels' grid", {150, 97}, false, {1, 30, 31, 77, 97}},
        {"a row at a time", {37, 41}, false, {}},
        {"all at once", {301, 123}, true, {123}},
        {"all at once, opaque", {64, 64}, false, {64}},
        {"bands with alpha", {99, 130}, true, {64, 128, 130}},
        {"one row told twice over", {40, 70}, false, {10, 10, 70}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage rgb = test_support::noisePicture(c.size, 3);
        const QImage alpha = c.alpha ? alphaRamp(c.size) : QImage();
        std::vector<int> bands = c.bands;
        if (bands.empty())
            for (int y = 1; y <= c.size.height(); ++y)
                bands.push_back(y);
        editor::PyramidBuilder builder;
        for (const int rows : bands)
            builder.rowsRead(rgb, alpha, rows);
        const std::optional<platform::ViewPyramid> built = builder.finish(rgb, alpha);
        ASSERT_TRUE(built.has_value());
        platform::ViewPyramid whole;
        whole.rebuild(rgb, alpha);
        EXPECT_TRUE(sameLevels(whole, *built));
    }
}

TEST(PyramidBuilder, GivesNoneForAPictureNotToldWholeOrChangedSince)
{
    const QImage rgb = test_support::noisePicture(QSize(80, 150), 5);
    QImage changed = rgb;
    changed.setPixel(3, 3, 0xff123456);
    const struct {
        const char* name;
        std::vector<int> bands;
        QImage finishedWith;
    } cases[] = {
        {"nothing told", {}, rgb},
        {"told half of it", {64, 75}, rgb},
        {"a copy changed since", {64, 128, 150}, changed},
        {"another picture", {150}, test_support::noisePicture(QSize(80, 150), 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor::PyramidBuilder builder;
        for (const int rows : c.bands)
            builder.rowsRead(rgb, QImage(), rows);
        EXPECT_FALSE(builder.finish(c.finishedWith, QImage()).has_value());
    }
    // Gone before it was finished: its thread ends with it.
    editor::PyramidBuilder abandoned;
    abandoned.rowsRead(rgb, QImage(), 64);
}

// A JPEG opened at fit, its rows decoded band by band: the view's pyramid is the picture's own,
// and stays so after a stroke, which writes the picture in place, nothing else holding it.
TEST(PyramidBuilder, APictureOpenedComesWithItsPyramidAndIsNotCopiedByTheFirstStroke)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(test_support::noisePicture(QSize(1900, 1300), 8).save(path, "jpeg", 90));
    editor::Form1 form;
    form.resize(700, 500);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_FALSE(form.openPicture(path).has_value());
    ASSERT_TRUE(form.document().zoom().minifies());
    const auto inStep = [&form] {
        platform::ViewPyramid fresh;
        fresh.rebuild(form.document().image(), form.document().alpha());
        // The levels coarser than the view draws from are owed a stroke until a zoom needs
        // them: what they are owed is brought in on a copy.
        platform::ViewPyramid shown = form.Picture1->pyramid();
        shown.catchUp(form.document().image(), form.document().alpha());
        return sameLevels(fresh, shown);
    };
    EXPECT_TRUE(inStep());
    const uchar* pixels = form.document().image().constBits();
    form.Picture1_MouseDown(1, 0, 100, 100);
    form.Picture1_MouseMove(1, 0, 120, 110);
    form.Picture1_MouseUp(1, 0, 120, 110);
    EXPECT_EQ(form.document().image().constBits(), pixels) << "the picture was copied to be written";
    EXPECT_TRUE(inStep());
}

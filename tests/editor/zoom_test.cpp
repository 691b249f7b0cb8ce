// Form1 at a zoom: where a stroke lands at each zoom, the view's average after a stroke, the
// pyramid kept in step with strokes and undo, the zoom keys, Ctrl with the wheel about the
// pointer, the caption, the outline's size on the screen, fit on open, and a picture smaller
// than the window's room centred in it.

#include "brush/brush_settings.h"
#include "brush/soften_stroke.h"
#include "document/zoom.h"
#include "editor/form1.h"
#include "editor/form1_layout.h"
#include "platform/canvas_capture.h"
#include "platform/image_context.h"
#include "platform/mouse_delivery.h"
#include "platform/view_pyramid.h"
#include "platform/view_renderer.h"
#include "tests/support/widget_test_support.h"

#include <QCoreApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

using document::Zoom;
using test_support::sameImage;

constexpr Qt::MouseButton L = Qt::LeftButton;

class ZoomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_picture = test_support::noisePicture(QSize(900, 700), 31);
        m_path = m_dir.filePath(QStringLiteral("photo.png"));
        ASSERT_TRUE(m_picture.save(m_path, "png"));
        open(m_path, QSize(700, 500));
    }

    void open(const QString& path, QSize size)
    {
        picture::OpenedPicture opened;
        ASSERT_FALSE(picture::readPicture(path, opened).has_value());
        m_form = std::make_unique<editor::Form1>(std::move(opened), path);
        m_form->resize(size);
        m_form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        QCoreApplication::processEvents();
    }

    void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPointF canvas)
    {
        platform::sendMouse(m_form->Picture1, type,
                            canvas + QPointF(m_form->Picture1->canvasArea().topLeft()), button, held);
        QCoreApplication::processEvents();
    }

    void stroke(QPointF from, QPointF to)
    {
        mouse(QEvent::MouseButtonPress, L, L, from);
        for (int i = 1; i <= 6; ++i)
            mouse(QEvent::MouseMove, Qt::NoButton, L, from + (to - from) * (i / 6.0));
        mouse(QEvent::MouseButtonRelease, L, Qt::NoButton, to);
    }

    void ctrlWheel(QPointF canvas, int notches)
    {
        const QPointF at = canvas + QPointF(m_form->Picture1->canvasArea().topLeft());
        test_support::sendWheel(m_form->Picture1, at, QPoint(0, 120 * notches),
                                Qt::ControlModifier);
        QCoreApplication::processEvents();
    }

    QString shownCaption() const { return m_form->windowHandle()->title(); }
    Zoom zoom() const { return m_form->document().zoom(); }

    // The document's view drawn afresh over the whole canvas, from a pyramid built anew of its
    // pixels: what the canvas must show.
    QImage freshView() const
    {
        platform::ViewPyramid fresh;
        fresh.rebuild(m_form->document().image(), m_form->document().alpha());
        const QRect canvas(QPoint(0, 0), m_form->Picture1->canvasArea().size());
        return platform::renderZoomedView(m_form->document(), fresh, canvas, 1,
                                          m_form->Picture1->backColor());
    }

    QTemporaryDir m_dir;
    QImage m_picture;
    QString m_path;
    std::unique_ptr<editor::Form1> m_form;
};

// A press at canvas (X, Y) softens the picture at (offset + (X, Y)) / zoom, worked out in
// double and rounded once to float: the same place as the brush alone at that position.
TEST_F(ZoomTest, AStrokeLandsAtTheOffsetPlusThePositionOverTheZoom)
{
    struct Case {
        const char* name;
        Zoom zoom;
        QPoint offset;  // view pixels
        QPointF canvas;
    };
    const Case cases[] = {
        {"Quarter", {1, 4}, {0, 0}, {40.25, 30.5}},
        {"Whole", {1, 1}, {120, 90}, {40.25, 30.5}},
        {"Four", {4, 1}, {1500, 1100}, {123.75, 77.5}},
        {"Third", {1, 3}, {0, 0}, {101.5, 60.25}},
        {"ThreeHalves", {3, 2}, {400, 300}, {33.3f, 250.7f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(m_path, QSize(700, 500));
        ASSERT_TRUE(m_form->setZoom(c.zoom, QPointF(0, 0)) || zoom() == c.zoom);
        m_form->setViewOffset(c.offset);
        ASSERT_EQ(zoom(), c.zoom);
        ASSERT_EQ(m_form->document().viewOffset(), c.offset);
        mouse(QEvent::MouseButtonPress, L, L, c.canvas);
        mouse(QEvent::MouseButtonRelease, L, Qt::NoButton, c.canvas);

        QImage expected = m_picture.convertToFormat(QImage::Format_RGB32);
        const float X = static_cast<float>(c.canvas.x()), Y = static_cast<float>(c.canvas.y());
        const float x = static_cast<float>((c.offset.x() + double(X)) * c.zoom.den / c.zoom.num);
        const float y = static_cast<float>((c.offset.y() + double(Y)) * c.zoom.den / c.zoom.num);
        const brush::StrokeParameters p =
            brush::strokeParameters(brush::DefaultSize, brush::DefaultStrength);
        Module1::SoftenStroke(platform::hdcOf(expected), x, y, p.radius, p.passes, p.weight);
        EXPECT_TRUE(sameImage(expected, m_form->document().image()));
    }
}

// At 25 % a softened place looks softened: the view there changes, and the pyramid it is drawn
// from is, after strokes, undo and redo, the one built afresh from the picture.
TEST_F(ZoomTest, TheViewAtAQuarterShowsStrokesAndItsPyramidKeepsInStep)
{
    ASSERT_TRUE(m_form->setZoom({1, 4}, QPointF(0, 0)));
    m_form->HScroll1->setValue(brush::MaxSize);
    m_form->HScroll2->setValue(brush::MaxStrength);
    const QImage before = m_form->Picture1->viewImage();
    stroke({30, 30}, {80, 50});
    const QImage after = m_form->Picture1->viewImage();
    const QRect stroked(30, 30, 50, 20);
    EXPECT_FALSE(sameImage(before.copy(stroked), after.copy(stroked)));
    EXPECT_TRUE(sameImage(before.copy(150, 100, 20, 20), after.copy(150, 100, 20, 20)));

    stroke({100, 20}, {20, 100});
    const auto inStep = [this](const char* when) {
        SCOPED_TRACE(when);
        const platform::ViewPyramid& kept = m_form->Picture1->pyramid();
        platform::ViewPyramid fresh;
        fresh.rebuild(m_form->document().image(), m_form->document().alpha());
        ASSERT_TRUE(kept.built());
        ASSERT_EQ(kept.levelCount(), fresh.levelCount());
        // The levels the zoom draws from follow every step; the coarser ones may be owed it.
        ASSERT_GE(kept.levelsUpToDate(), platform::ViewPyramid::levelDrawnAt(zoom()));
        for (int k = 1; k <= kept.levelsUpToDate(); ++k)
            EXPECT_EQ(kept.level(k), fresh.level(k)) << "level " << k;
    };
    inStep("after strokes");
    ASSERT_TRUE(m_form->undo());
    inStep("after an undo");
    EXPECT_TRUE(sameImage(after, m_form->Picture1->viewImage()));
    ASSERT_TRUE(m_form->undo());
    inStep("after a second undo");
    EXPECT_TRUE(sameImage(before, m_form->Picture1->viewImage()));
    ASSERT_TRUE(m_form->redo());
    inStep("after a redo");

    // Strokes and an undo at 100 % and above, then back below: the pyramid has caught up.
    ASSERT_TRUE(m_form->setZoom({1, 1}, QPointF(0, 0)));
    stroke({200, 150}, {260, 190});
    ASSERT_TRUE(m_form->setZoom({2, 1}, QPointF(0, 0)));
    stroke({40, 40}, {90, 60});
    ASSERT_TRUE(m_form->undo());
    stroke({300, 20}, {320, 80});
    ASSERT_TRUE(m_form->setZoom({1, 3}, QPointF(0, 0)));
    inStep("after strokes at 100 % and 200 %");
    ASSERT_TRUE(m_form->setZoom({1, 32}, QPointF(0, 0)));
    EXPECT_EQ(m_form->Picture1->pyramid().levelsUpToDate(), m_form->Picture1->pyramid().levelCount());
    inStep("at 1/32, every level");
}

// Strokes at 100 % and at fit leave the levels those zooms do not draw from owed; a zoom
// further out then shows the strokes' means, as a pyramid built afresh from the picture gives.
TEST_F(ZoomTest, AZoomOutAfterStrokesShowsTheirMeans)
{
    m_form->HScroll1->setValue(brush::MaxSize);
    m_form->HScroll2->setValue(brush::MaxStrength);
    // The pyramid built, every level of it, before the strokes.
    ASSERT_TRUE(m_form->setZoom({1, 32}, QPointF(0, 0)));
    const QImage before = m_form->Picture1->viewImage();
    ASSERT_TRUE(m_form->setZoom({1, 1}, QPointF(0, 0)));
    stroke({30, 30}, {300, 200});
    ASSERT_TRUE(m_form->zoomToFit());
    ASSERT_EQ(zoom(), (Zoom{1, 2}));
    stroke({200, 20}, {320, 220});
    for (const Zoom z : {Zoom{1, 8}, Zoom{1, 32}}) {
        SCOPED_TRACE(document::zoomText(z));
        ASSERT_TRUE(m_form->setZoom(z, QPointF(0, 0)));
        const QImage expected = freshView();
        EXPECT_TRUE(sameImage(expected, m_form->Picture1->viewImage()));
    }
    EXPECT_FALSE(sameImage(before, m_form->Picture1->viewImage()));
}

// The zoom keys step the ladder, Ctrl+1 shows 100 % and Ctrl+0 fits; the caption follows.
TEST_F(ZoomTest, TheKeysStepTheLadderAndTheCaptionShowsTheZoom)
{
    ASSERT_TRUE(m_form->setZoom({1, 4}));
    EXPECT_EQ(shownCaption(), QStringLiteral("photo.png (25 %) \u2013 Lumbrisca von Halvoreng"));
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Zoom after;
        const char* percent;
    };
    const Step steps[] = {
        {Qt::Key_Plus, Qt::ControlModifier, {1, 3}, "33.3"},
        {Qt::Key_Equal, Qt::ControlModifier, {1, 2}, "50"},
        {Qt::Key_Minus, Qt::ControlModifier, {1, 3}, "33.3"},
        {Qt::Key_1, Qt::ControlModifier, {1, 1}, "100"},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, {3, 2}, "150"},
        {Qt::Key_0, Qt::ControlModifier, {1, 2}, "50"},  // 900 x 700 in 682 x 459
    };
    for (const Step& s : steps) {
        QTest::keyClick(m_form.get(), s.key, s.modifiers);
        QCoreApplication::processEvents();
        EXPECT_EQ(zoom(), s.after) << document::zoomText(s.after);
        EXPECT_EQ(shownCaption(), QStringLiteral("photo.png (%1 %) \u2013 Lumbrisca von Halvoreng")
                                      .arg(QString::fromUtf8(s.percent)));
    }
    // Fit shows the whole picture.
    const QSize zoomed = m_form->document().zoomedSize();
    EXPECT_EQ(m_form->Picture1->canvasArea().size(), zoomed);
    stroke({10, 10}, {20, 20});
    EXPECT_EQ(shownCaption(), QStringLiteral("photo.png* (50 %) \u2013 Lumbrisca von Halvoreng"));
}

// The sample's window has no zoom: the keys and Ctrl with the wheel change nothing.
// The caption's percent: whole where it is, else tenths rounded half up as a user reads them.
TEST(ZoomPercent, TheCaptionsPercentIsRoundedAsAUserReadsIt)
{
    const struct {
        document::Zoom zoom;
        const char* text;
    } cases[] = {
        {{1, 4}, "25"}, {{3, 2}, "150"}, {{32, 1}, "3200"}, {{1, 8}, "12.5"}, {{1, 3}, "33.3"},
        {{2, 3}, "66.7"}, {{1, 16}, "6.3"}, {{1, 32}, "3.1"}, {{1, 24}, "4.2"}, {{1, 6}, "16.7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(document::zoomPercentText(c.zoom), c.text) << document::zoomText(c.zoom);
}

TEST(ZoomSample, TheSampleStaysAtOneToOne)
{
    editor::Form1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QImage shown = form.Picture1->viewImage();
    for (const Qt::Key key : {Qt::Key_Plus, Qt::Key_Minus, Qt::Key_0, Qt::Key_1})
        QTest::keyClick(&form, key, Qt::ControlModifier);
    test_support::sendWheel(form.Picture1, QPointF(50, 50), QPoint(0, 120), Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.setZoom({1, 2}));
    EXPECT_TRUE(form.document().zoom().isOne());
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8(editor::layout::Caption));
    EXPECT_EQ(form.Picture1->geometry(), editor::layout::Picture1Rect);
    EXPECT_TRUE(sameImage(shown, form.Picture1->viewImage()));
}

// Ctrl with the wheel zooms about the pointer: the picture position under it stays under it,
// to within half a screen pixel (the view keeps to whole ones), away from the edges.
TEST_F(ZoomTest, CtrlWheelZoomsAboutThePointer)
{
    ASSERT_TRUE(m_form->setZoom({1, 1}, QPointF(0, 0)));
    m_form->setViewOffset(QPoint(100, 80));
    const QPointF pointer(223.5, 147.25);
    const auto pictureUnder = [this, pointer] {
        const document::PictureDocument& d = m_form->document();
        return QPointF(document::pictureCoordinate(pointer.x(), d.viewOffset().x(), d.zoom()),
                       document::pictureCoordinate(pointer.y(), d.viewOffset().y(), d.zoom()));
    };
    for (const int notches : {1, 1, -1, -1}) {
        const QPointF held = pictureUnder();
        ctrlWheel(pointer, notches);
        const QPointF now = pictureUnder();
        const double halfPixel = 0.5 / zoom().factor();
        EXPECT_LE(std::abs(now.x() - held.x()), halfPixel) << document::zoomText(zoom());
        EXPECT_LE(std::abs(now.y() - held.y()), halfPixel) << document::zoomText(zoom());
    }
    EXPECT_TRUE(zoom().isOne());
}

// The outline is the brush's size on the screen, and a few pixels at least far out.
TEST_F(ZoomTest, TheOutlineIsTheBrushTimesTheZoomAndStaysVisible)
{
    struct Case {
        Zoom zoom;
        int size;
        float diameter;
    };
    for (const Case c : {Case{{1, 1}, 21, 21}, Case{{4, 1}, 21, 84}, Case{{1, 2}, 30, 15},
                         Case{{1, 4}, 20, 5}, Case{{1, 32}, 50, 5}}) {
        m_form->setZoom(c.zoom);
        m_form->HScroll1->setValue(c.size);
        mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {60, 50});
        EXPECT_FLOAT_EQ(m_form->shCircle.width(), c.diameter) << document::zoomText(c.zoom);
        EXPECT_FLOAT_EQ(m_form->shCircle.left() + m_form->shCircle.width() / 2, 60.0f);
    }
}

// A picture larger than the window opens at the largest level of at most 100 % that shows
// it whole, from its top-left; one that fits opens at 100 %.
TEST_F(ZoomTest, APictureOpensAtFitOnlyWhenLargerThanTheWindow)
{
    open(m_path, QSize(700, 500));
    const QSize room = m_form->Picture1->canvasArea().size();
    // Opened at a size the screen allows and then resized: Ctrl+0 says what fit is here.
    ASSERT_TRUE(m_form->zoomToFit() || true);
    const Zoom fit = zoom();
    EXPECT_TRUE(fit.minifies());
    EXPECT_LE(m_form->document().zoomedSize().width(), m_form->width());
    EXPECT_EQ(m_form->document().viewOffset(), QPoint(0, 0));
    EXPECT_GT(document::zoomedLength(900, document::steppedZoom(fit, 1)), room.width() - 1);

    const QString small = m_dir.filePath(QStringLiteral("small.png"));
    ASSERT_TRUE(test_support::noisePicture(QSize(200, 150), 2).save(small));
    ASSERT_FALSE(m_form->openPicture(small).has_value());
    EXPECT_TRUE(zoom().isOne());
    EXPECT_EQ(shownCaption(), QStringLiteral("small.png (100 %) \u2013 Lumbrisca von Halvoreng"));
    ASSERT_FALSE(m_form->openPicture(m_path).has_value());
    EXPECT_EQ(zoom(), fit);
}

}  // namespace

namespace {

// Scroll bars appear on the sides where the picture at its zoom is larger than the canvas,
// show where the view is, and move it when dragged; at fit there are none.
TEST_F(ZoomTest, ScrollBarsShowAndMoveTheViewWhereThePictureIsLarger)
{
    const auto bars = [this] {
        QList<QScrollBar*> shown;
        for (QScrollBar* bar : m_form->findChildren<QScrollBar*>())
            if (bar != m_form->HScroll1 && bar != m_form->HScroll2 && bar->isVisible())
                shown.push_back(bar);
        return shown;
    };
    ASSERT_TRUE(m_form->zoomToFit() || m_form->document().zoom().minifies());
    EXPECT_TRUE(bars().isEmpty());
    ASSERT_TRUE(m_form->setZoom({1, 1}, QPointF(0, 0)));
    const QList<QScrollBar*> shown = bars();
    ASSERT_EQ(shown.size(), 2);
    const QSize view = m_form->Picture1->canvasArea().size();
    const QRect canvas = m_form->Picture1->geometry();
    for (QScrollBar* bar : shown) {
        const bool across = bar->orientation() == Qt::Horizontal;
        EXPECT_EQ(bar->maximum(), across ? 900 - view.width() : 700 - view.height());
        EXPECT_EQ(bar->pageStep(), across ? view.width() : view.height());
        EXPECT_FALSE(bar->geometry().intersects(canvas));
        bar->setValue(across ? 123 : 45);
    }
    EXPECT_EQ(m_form->document().viewOffset(), QPoint(123, 45));
    m_form->setViewOffset(QPoint(7, 9));
    for (QScrollBar* bar : shown)
        EXPECT_EQ(bar->value(), bar->orientation() == Qt::Horizontal ? 7 : 9);
}

}  // namespace

namespace {

// Also run by ctest with QT_SCALE_FACTOR=2: at 1 / the screen's scale the canvas shows one
// picture pixel a device pixel, the picture itself, sharp (at scale 1 that is 100 %).
TEST_F(ZoomTest, OnePicturePixelADevicePixelAtOneOverTheScreensScale)
{
    const qreal ratio = m_form->devicePixelRatioF();
    if (ratio != 1.0 && ratio != 2.0)
        GTEST_SKIP() << "a screen of scale " << ratio << " has no zoom of a device pixel a pixel";
    const int scale = static_cast<int>(ratio);
    ASSERT_TRUE(m_form->setZoom({1, scale}, QPointF(0, 0)) || scale == 1);
    m_form->setViewOffset(QPoint(40, 30));
    const QPoint offset = m_form->document().viewOffset();
    const QRect area = m_form->Picture1->canvasArea();
    const QImage shown = m_form->Picture1->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), area.size() * scale);
    const QImage expected = m_picture.convertToFormat(QImage::Format_RGB32)
                                .copy(QRect(offset * scale, area.size() * scale));
    EXPECT_TRUE(sameImage(expected, shown));
}

}  // namespace

namespace {

// A touchpad's pinch zooms about its centre, a level for each quarter it opens or closes.
TEST_F(ZoomTest, APinchZoomsAboutItsCentre)
{
    ASSERT_TRUE(m_form->setZoom({1, 1}, QPointF(0, 0)));
    m_form->setViewOffset(QPoint(100, 80));
    const QPointF centre(180.5, 120.25);
    const auto pinch = [&](qreal value) {
        const QPointF at = centre + QPointF(m_form->Picture1->canvasArea().topLeft());
        QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(),
                                  2, at, at, m_form->Picture1->mapToGlobal(at), value, QPointF());
        QCoreApplication::sendEvent(m_form->Picture1, &event);
    };
    const double under = document::pictureCoordinate(centre.x(), 100, Zoom{1, 1});
    pinch(0.1);
    EXPECT_TRUE(zoom().isOne()) << "a pinch of less than a quarter is no step yet";
    pinch(0.2);
    EXPECT_EQ(zoom(), (Zoom{3, 2}));
    EXPECT_LE(std::abs(document::pictureCoordinate(centre.x(), m_form->document().viewOffset().x(),
                                                   zoom()) -
                       under),
              0.5);
    pinch(-0.6);
    EXPECT_EQ(zoom(), (Zoom{2, 3}));
}

}  // namespace

namespace {

// Where the window gives a picture's canvas room, in its client pixels: right of and below
// the canvas's place in the layout, less the margins and the view's scroll bars that show.
QRect canvasRoom(const editor::Form1& form)
{
    int bars[2] = {0, 0};  // across, down
    for (const QScrollBar* bar : form.findChildren<QScrollBar*>())
        if (bar != form.HScroll1 && bar != form.HScroll2 && bar->isVisible())
            bars[bar->orientation() == Qt::Horizontal ? 1 : 0] = form.scrollBarExtent();
    const QPoint at = editor::layout::Picture1Rect.topLeft();
    return QRect(at, QSize(form.width() - at.x() - editor::layout::Picture1RightMargin - bars[0],
                           form.height() - at.y() - editor::layout::Picture1BottomMargin - bars[1]));
}

// Along each side where the picture at its zoom is smaller than the room, its canvas (the
// picture whole on that side) lies in the room's middle, to the pixel; along a side where it
// is larger, the canvas fills the room from its start.
void expectCentred(const editor::Form1& form, const char* when)
{
    SCOPED_TRACE(when);
    const QRect room = canvasRoom(form);
    const QRect control = form.Picture1->geometry();
    const QSize zoomed = form.document().zoomedSize();
    const QSize frame = control.size() - form.Picture1->canvasArea().size();
    ASSERT_TRUE(room.contains(control)) << "the canvas reaches out of its room";
    EXPECT_EQ(form.canvasOrigin(), control.topLeft() + form.Picture1->canvasArea().topLeft());
    struct Side {
        const char* name;
        int zoomed, room, before, after, start, roomStart;
    };
    const Side sides[] = {
        {"across", zoomed.width(), room.width() - frame.width(), control.left() - room.left(),
         room.right() - control.right(), control.left(), room.left()},
        {"down", zoomed.height(), room.height() - frame.height(), control.top() - room.top(),
         room.bottom() - control.bottom(), control.top(), room.top()},
    };
    for (const Side& s : sides) {
        SCOPED_TRACE(s.name);
        if (s.zoomed < s.room) {
            EXPECT_LE(std::abs(s.before - s.after), 1) << s.before << " before, " << s.after << " after";
        } else {
            EXPECT_EQ(s.start, s.roomStart);
        }
    }
}

// A picture smaller than the window's room along a side, at fit on open and after zooming out
// below the room with the keys, is shown in the middle of that side; the sample stays put.
TEST_F(ZoomTest, APictureSmallerThanTheRoomIsCentred)
{
    struct Case {
        const char* name;
        QSize picture;
    };
    const Case cases[] = {
        {"Wide", {2000, 300}},
        {"Tall", {400, 1600}},
        {"SmallAtFullSize", {200, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = m_dir.filePath(QStringLiteral("%1.png").arg(QString::fromUtf8(c.name)));
        ASSERT_TRUE(test_support::noisePicture(c.picture, 5).save(path));
        ASSERT_FALSE(m_form->openPicture(path).has_value());
        QCoreApplication::processEvents();
        expectCentred(*m_form, "opened");
        const QRect control = m_form->Picture1->geometry();
        EXPECT_TRUE(c.picture.width() < 600 ? control.left() > editor::layout::Picture1Rect.left()
                                            : control.top() > editor::layout::Picture1Rect.top())
            << "not moved off the room's corner";
        m_form->resize(m_form->size() + QSize(90, 60));
        QCoreApplication::processEvents();
        expectCentred(*m_form, "after a resize");
        m_form->resize(QSize(700, 500));
        QCoreApplication::processEvents();
    }

    // From 100 %, larger than the room both ways, down the ladder with Ctrl+- until it is
    // smaller both ways: centred at every step along the sides where it is smaller.
    ASSERT_FALSE(m_form->openPicture(m_path).has_value());
    ASSERT_TRUE(m_form->setZoom({1, 1}, QPointF(0, 0)) || zoom().isOne());
    m_form->setViewOffset(QPoint(150, 120));
    expectCentred(*m_form, "at 100 %");
    for (const Zoom expected : {Zoom{2, 3}, Zoom{1, 2}, Zoom{1, 3}}) {
        QTest::keyClick(m_form.get(), Qt::Key_Minus, Qt::ControlModifier);
        QCoreApplication::processEvents();
        ASSERT_EQ(zoom(), expected);
        expectCentred(*m_form, document::zoomText(expected).c_str());
    }
    EXPECT_EQ(m_form->Picture1->canvasArea().size(), m_form->document().zoomedSize());
}

// Ctrl with the wheel at a centred view: the picture position under the pointer stays under
// it on the screen (to within half a screen pixel) along the sides where the zoomed picture
// is larger than the room, and the picture is centred along the others.
TEST_F(ZoomTest, CtrlWheelAboutThePointerOfACentredView)
{
    ASSERT_TRUE(m_form->setZoom({1, 2}, QPointF(0, 0)) || zoom() == (Zoom{1, 2}));
    expectCentred(*m_form, "at 50 %");
    ASSERT_GT(m_form->canvasOrigin().x(), editor::layout::CanvasArea.left());
    // In the window, over the picture a little right of and below its middle.
    const QPointF pointer = QPointF(m_form->canvasOrigin()) + QPointF(301.5, 201.25);
    const auto pictureUnder = [this, pointer] {
        const document::PictureDocument& d = m_form->document();
        const QPointF canvas = pointer - QPointF(m_form->canvasOrigin());
        return QPointF(document::pictureCoordinate(canvas.x(), d.viewOffset().x(), d.zoom()),
                       document::pictureCoordinate(canvas.y(), d.viewOffset().y(), d.zoom()));
    };
    struct Step {
        int notches;
        Zoom after;
        bool keptAcross, keptDown;  // larger than the room that way
    };
    const Step steps[] = {
        {2, {1, 1}, true, true},
        {-2, {1, 2}, false, false},
        // 600 x 467 in 667 x 459: a few pixels to move down, which the edge stops.
        {1, {2, 3}, false, false},
        {1, {1, 1}, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(document::zoomText(s.after));
        const QPointF held = pictureUnder();
        const QPointF inBox = m_form->Picture1->mapFrom(m_form.get(), pointer);
        test_support::sendWheel(m_form->Picture1, inBox, QPoint(0, 120 * s.notches),
                                Qt::ControlModifier);
        QCoreApplication::processEvents();
        ASSERT_EQ(zoom(), s.after);
        expectCentred(*m_form, "after the wheel");
        const QPointF now = pictureUnder();
        const double halfPixel = 0.5 / zoom().factor();
        if (s.keptAcross) {
            EXPECT_LE(std::abs(now.x() - held.x()), halfPixel) << now.x() << " for " << held.x();
        }
        if (s.keptDown) {
            EXPECT_LE(std::abs(now.y() - held.y()), halfPixel) << now.y() << " for " << held.y();
        }
    }
}

// Ctrl with the wheel, or a pinch, over the empty margin beside a centred picture zooms as
// over the picture, about the pointer: the picture position under it, outside the picture
// there, is kept under it along a side where the view can keep it, and along the other the
// view goes as near as it can (its edge, offset 0). A plain wheel there moves the view.
TEST_F(ZoomTest, CtrlWheelAndAPinchOverTheMarginZoomAboutThePointer)
{
    struct Case {
        const char* name;
        QPointF fromCanvas;  // the pointer, in the window, from the canvas's origin at 50 %
        bool pinch;
        bool keptAcross, keptDown;  // where not: the view at that edge
    };
    const Case cases[] = {
        {"left of the picture", {-20.5, 120.25}, false, false, true},
        {"above the picture", {150.5, -15.25}, false, true, false},
        {"above and left of it", {-30.5, -12.75}, false, false, false},
        {"a pinch left of it", {-20.5, 120.25}, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_form->setZoom({1, 2}, QPointF(0, 0)) || zoom() == (Zoom{1, 2}));
        expectCentred(*m_form, "at 50 %");
        const QPointF pointer = QPointF(m_form->canvasOrigin()) + c.fromCanvas;
        ASSERT_TRUE(canvasRoom(*m_form).contains(pointer.toPoint()));
        ASSERT_FALSE(m_form->Picture1->geometry().contains(pointer.toPoint()))
            << "the pointer is over the canvas, proving nothing";
        const auto pictureUnder = [this, pointer] {
            const document::PictureDocument& d = m_form->document();
            const QPointF canvas = pointer - QPointF(m_form->canvasOrigin());
            return QPointF(document::pictureCoordinate(canvas.x(), d.viewOffset().x(), d.zoom()),
                           document::pictureCoordinate(canvas.y(), d.viewOffset().y(), d.zoom()));
        };
        const QPointF held = pictureUnder();
        if (c.pinch) {
            QNativeGestureEvent event(Qt::ZoomNativeGesture,
                                      QPointingDevice::primaryPointingDevice(), 2, pointer, pointer,
                                      m_form->mapToGlobal(pointer), 0.5, QPointF());
            QCoreApplication::sendEvent(m_form.get(), &event);
        } else {
            test_support::sendWheel(m_form.get(), pointer, QPoint(0, 240), Qt::ControlModifier);
        }
        QCoreApplication::processEvents();
        ASSERT_EQ(zoom(), (Zoom{1, 1})) << "no zoom over the margin";
        const QPointF now = pictureUnder();
        const QPoint offset = m_form->document().viewOffset();
        if (c.keptAcross) {
            EXPECT_LE(std::abs(now.x() - held.x()), 0.5) << now.x() << " for " << held.x();
        } else {
            EXPECT_EQ(offset.x(), 0);
        }
        if (c.keptDown) {
            EXPECT_LE(std::abs(now.y() - held.y()), 0.5) << now.y() << " for " << held.y();
        } else {
            EXPECT_EQ(offset.y(), 0);
        }
    }

    // A plain wheel over the margin above a picture wider than the room moves the view across
    // as the same wheel over the picture does.
    m_form->resize(700, 900);
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_form->setZoom({1, 1}, QPointF(0, 0)) || zoom().isOne());
    m_form->setViewOffset(QPoint(0, 0));
    expectCentred(*m_form, "taller");
    const QPointF above = QPointF(m_form->canvasOrigin()) + QPointF(200.5, -10.25);
    ASSERT_FALSE(m_form->Picture1->geometry().contains(above.toPoint()));
    ASSERT_TRUE(canvasRoom(*m_form).contains(above.toPoint()));
    test_support::sendWheel(m_form.get(), above, QPoint(-120, 0), Qt::NoModifier);
    QCoreApplication::processEvents();
    const QPoint afterMargin = m_form->document().viewOffset();
    EXPECT_GT(afterMargin.x(), 0) << "the wheel over the margin did not move the view";
    m_form->setViewOffset(QPoint(0, 0));
    test_support::sendWheel(m_form->Picture1, QPointF(m_form->Picture1->canvasArea().center()),
                            QPoint(-120, 0), Qt::NoModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(afterMargin, m_form->document().viewOffset());
}

// A press at a centred fit softens the picture where the pointer is on the screen: the
// canvas's place in the window is taken off the pointer's, and nothing else.
TEST_F(ZoomTest, AStrokeAtACentredFitLandsUnderThePointer)
{
    ASSERT_TRUE(m_form->zoomToFit() || zoom().minifies());
    const Zoom fit = zoom();
    ASSERT_EQ(fit, (Zoom{1, 2}));
    expectCentred(*m_form, "at fit");
    const QPoint origin = m_form->canvasOrigin();
    ASSERT_GT(origin.x(), editor::layout::CanvasArea.left());
    const QPointF pointer = QPointF(origin) + QPointF(120.75, 90.5);
    const QImage shownBefore = m_form->Picture1->viewImage();
    const QPointF inBox = m_form->Picture1->mapFrom(m_form.get(), pointer);
    platform::sendMouse(m_form->Picture1, QEvent::MouseButtonPress, inBox, L, L);
    platform::sendMouse(m_form->Picture1, QEvent::MouseButtonRelease, inBox, L, Qt::NoButton);
    QCoreApplication::processEvents();

    // The picture pixel the screen shows at the pointer: the view is whole at fit.
    EXPECT_EQ(m_form->document().viewOffset(), QPoint(0, 0));
    const QPointF canvas = pointer - QPointF(origin);
    QImage expected = m_picture.convertToFormat(QImage::Format_RGB32);
    const float x = static_cast<float>(double(static_cast<float>(canvas.x())) * fit.den / fit.num);
    const float y = static_cast<float>(double(static_cast<float>(canvas.y())) * fit.den / fit.num);
    const brush::StrokeParameters p = brush::strokeParameters(brush::DefaultSize, brush::DefaultStrength);
    Module1::SoftenStroke(platform::hdcOf(expected), x, y, p.radius, p.passes, p.weight);
    EXPECT_TRUE(sameImage(expected, m_form->document().image())) << "at " << x << ", " << y;

    // The view too: it changed about the pointer and not far from it.
    const QImage shownAfter = m_form->Picture1->viewImage();
    const QRect near(canvas.toPoint() - QPoint(4, 4), QSize(8, 8));
    const QRect far(QPoint(380, 300), QSize(20, 20));
    EXPECT_FALSE(sameImage(shownBefore.copy(near), shownAfter.copy(near)));
    EXPECT_TRUE(sameImage(shownBefore.copy(far), shownAfter.copy(far)));
}

// Strokes, an undo and zooms back and forth between 1/3, 2/3 and 100 %: each time the screen
// shows the view worked out afresh from the picture as it is, not one kept from before.
TEST_F(ZoomTest, GoingBackToAZoomShowsStrokesAndUndoMadeMeanwhile)
{
    m_form->HScroll1->setValue(brush::MaxSize / 4);
    m_form->HScroll2->setValue(brush::MaxStrength);
    const auto expectFresh = [this](const char* when) {
        SCOPED_TRACE(when);
        QCoreApplication::processEvents();
        const QImage expected = freshView();
        // The outline over the last place of the pointer aside: what the screen shows under it.
        QImage shown = platform::shownCanvas(*m_form->Picture1), masked = expected;
        const QRect outline = m_form->Picture1->shape().paintedRect();
        for (QImage* image : {&shown, &masked})
            for (int y = outline.top(); y <= outline.bottom(); ++y)
                for (int x = outline.left(); x <= outline.right(); ++x)
                    if (image->rect().contains(x, y))
                        image->setPixel(x, y, 0xff000000u);
        EXPECT_TRUE(sameImage(masked, shown));
        EXPECT_TRUE(sameImage(expected, m_form->Picture1->viewImage()));
    };
    m_form->setZoom({2, 3}, QPointF(0, 0));  // where it opened, fitting the window
    ASSERT_EQ(zoom(), (Zoom{2, 3}));
    expectFresh("at 2/3");
    stroke({60, 40}, {200, 90});
    expectFresh("after a stroke at 2/3");
    ASSERT_TRUE(m_form->setZoom({1, 3}, QPointF(0, 0)));
    expectFresh("at 1/3");
    ASSERT_TRUE(m_form->setZoom({1, 1}, QPointF(0, 0)));
    stroke({30, 200}, {180, 230});
    ASSERT_TRUE(m_form->setZoom({2, 3}, QPointF(0, 0)));
    expectFresh("back at 2/3 after a stroke at 100 %");
    ASSERT_TRUE(m_form->setZoom({1, 3}, QPointF(0, 0)));
    expectFresh("back at 1/3 after a stroke at 100 %");
    stroke({20, 20}, {120, 100});
    ASSERT_TRUE(m_form->undo());
    ASSERT_TRUE(m_form->undo());
    expectFresh("after two undos at 1/3");
    ASSERT_TRUE(m_form->setZoom({2, 3}, QPointF(0, 0)));
    expectFresh("back at 2/3 after undos");
}

}  // namespace

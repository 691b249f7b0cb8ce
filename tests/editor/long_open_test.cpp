// A picture that takes long to read: the window goes on while the file is read on another
// thread, a large JPEG showing a quick view of itself meanwhile, and what would change, save or
// close the picture waits until the picture is there and is then applied to it. The read here
// is slow by construction: its reader waits until the test lets it go on.

#include "document/zoom.h"
#include "editor/form1.h"
#include "editor/form1_dialogs.h"
#include "editor/picture_reader.h"
#include "tests/editor/core_step.h"
#include "tests/editor/scripted_dialogs.h"
#include "platform/canvas_capture.h"
#include "platform/mouse_delivery.h"
#include "tests/support/colour_profiles.h"
#include "tests/support/gate.h"
#include "tests/support/widget_test_support.h"

#include <QColorSpace>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using editor_test::coreStep;
using test_support::sameImage;

constexpr Qt::MouseButton L = Qt::LeftButton;
// Long enough for a loaded machine; the waits end as soon as the condition holds.
constexpr int WaitMs = 30000;

// Reads as the program does, once the test opens the gate; one read per opening.
class GatedReader : public editor::PictureReader {
public:
    test_support::Gate gate{true};

    std::optional<QString> read(const QString& path, picture::OpenedPicture& out) override
    {
        gate.pass();
        return picture::readPicture(path, out);
    }
};

// A photo-like picture: four quadrants of their own colour, with shading and grain (so that
// the brush changes it everywhere), and a view of it scaled down and up again stays near it
// on average, while one of another picture does not.
QImage quadrants(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    std::uint32_t seed = 7;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 28) - 8;
            const bool right = x >= size.width() / 2, low = y >= size.height() / 2;
            const int shade = (x + y) * 40 / (size.width() + size.height()) + grain;
            image.setPixel(x, y, qRgb(right ? 220 - shade : 30 + shade, low ? 200 - shade : 40 + grain,
                                      right == low ? 60 + shade : 180 + grain));
        }
    return image;
}

class LongOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_before = m_dir.filePath(QStringLiteral("before.png"));
        ASSERT_TRUE(test_support::noisePicture(QSize(500, 400), 5).save(m_before, "png"));
        m_photo = m_dir.filePath(QStringLiteral("photo.jpg"));
        ASSERT_TRUE(quadrants(QSize(2400, 1600)).save(m_photo, "jpeg", 90));
        m_form = std::make_unique<editor::Form1>();
        auto dialogs = std::make_unique<editor_test::ScriptedDialogs>();
        // A picture opened over unsaved changes discards them.
        dialogs->unsavedAnswer = editor::Form1Dialogs::UnsavedChanges::Discard;
        m_dialogs = dialogs.get();
        m_form->setDialogs(std::move(dialogs));
        m_form->resize(700, 500);
        m_form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        ASSERT_FALSE(m_form->openPicture(m_before).has_value());
        auto reader = std::make_unique<GatedReader>();
        m_reader = reader.get();
        m_form->setReader(std::move(reader));
    }

    void TearDown() override
    {
        if (m_reader)
            m_reader->gate.open();  // a failed test must not leave a read waiting
    }

    void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPointF canvas)
    {
        platform::sendMouse(m_form->Picture1, type,
                            canvas + QPointF(m_form->Picture1->canvasArea().topLeft()), button, held);
        QCoreApplication::processEvents();
    }

    // Runs `during` once the read has reached its reader, from inside the opening, then opens
    // the gate; returns what `open` returned.
    template <typename Open>
    auto openWith(Open&& open, const std::function<void()>& during)
    {
        QTimer::singleShot(0, m_form.get(), [&] {
            if (QTest::qWaitFor([&] { return m_reader->gate.arrived > 0; }, WaitMs))
                during();
            else
                ADD_FAILURE() << "the opening never reached its reader";
            m_reader->gate.open();
        });
        return open();
    }

    QString shownCaption() const { return m_form->windowHandle()->title(); }

    // The canvas's top-left in the window's coordinates (it moves as a picture is centred).
    QPoint canvasInWindow() const
    {
        return m_form->Picture1->mapTo(m_form.get(), m_form->Picture1->canvasArea().topLeft());
    }

    void ctrlWheel(QPointF canvas, int notches)
    {
        const QPointF at = canvas + QPointF(m_form->Picture1->canvasArea().topLeft());
        test_support::sendWheel(m_form->Picture1, at, QPoint(0, 120 * notches),
                                Qt::ControlModifier);
        QCoreApplication::processEvents();
    }

    QImage readWhole(const QString& path)
    {
        picture::OpenedPicture opened;
        const std::optional<QString> error = picture::readPicture(path, opened);
        EXPECT_FALSE(error.has_value()) << error->toStdString();
        return opened.rgb;
    }

    QTemporaryDir m_dir;
    QString m_before;
    QString m_photo;
    std::unique_ptr<editor::Form1> m_form;
    editor_test::ScriptedDialogs* m_dialogs = nullptr;
    GatedReader* m_reader = nullptr;
};

// The mean difference of a channel between two images of one size.
double meanDifference(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

// Before the whole JPEG is read, the canvas shows its quick view, at the zoom the picture opens
// at (the largest that shows all of a picture larger than the window) from its top-left pixel,
// with a busy cursor, and the caption says at once that it is opening, at that zoom; once it
// is read, the picture itself
// at that same zoom, on the same canvas, and the brush's cursor again.
TEST_F(LongOpenTest, ALargeJpegShowsItsQuickViewBeforeTheWholePictureIsRead)
{
    const Qt::CursorShape brushCursor = m_form->Picture1->cursor().shape();
    const QImage whole = readWhole(m_photo);
    bool previewed = false;
    document::Zoom previewZoom;
    QRect previewCanvas;
    QImage previewShown;
    const std::optional<QString> error = openWith([&] { return m_form->openPicture(m_photo); }, [&] {
        EXPECT_TRUE(m_form->document().hasPreview());
        EXPECT_EQ(m_form->document().previewedSize(), QSize(2400, 1600));
        EXPECT_EQ(m_form->document().path(), m_before) << "the picture went before the new one came";
        EXPECT_EQ(m_form->Picture1->cursor().shape(), Qt::BusyCursor);
        previewZoom = m_form->document().previewZoom();
        EXPECT_TRUE(previewZoom.minifies()) << document::zoomText(previewZoom);
        previewCanvas = m_form->Picture1->geometry();
        // All of the picture at that zoom: the canvas is no larger than the picture shown.
        const QSize zoomed(int(document::zoomedLength(2400, previewZoom)),
                           int(document::zoomedLength(1600, previewZoom)));
        EXPECT_EQ(m_form->Picture1->canvasArea().size(), zoomed);
        previewShown = m_form->Picture1->viewImage();
        ASSERT_EQ(previewShown.size(), zoomed);
        // The quadrants scaled down, and nothing of the picture before.
        const double difference = meanDifference(
            whole.scaled(zoomed, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), previewShown);
        previewed = difference < 8;
        EXPECT_TRUE(previewed) << difference;
        // At once, with the zoom the quick view is shown at: not the picture before's name and
        // zoom until the opening has taken a while.
        EXPECT_EQ(shownCaption().toStdString(),
                  QStringLiteral("Opening photo.jpg\u2026 (%1 %) \u2013 Lumbrisca von Halvoreng")
                      .arg(QString::fromStdString(document::zoomPercentText(previewZoom)))
                      .toStdString());
        // Space held meanwhile, as for a pan: its hand must not leave the busy cursor behind.
        QTest::keyPress(m_form.get(), Qt::Key_Space);
    });
    QTest::keyRelease(m_form.get(), Qt::Key_Space);
    ASSERT_FALSE(error.has_value()) << error->toStdString();
    EXPECT_TRUE(previewed);
    EXPECT_FALSE(m_form->document().hasPreview());
    EXPECT_EQ(m_form->document().path(), m_photo);
    EXPECT_TRUE(sameImage(whole, m_form->document().image()));
    // The whole picture takes the quick view's place without a jump.
    EXPECT_EQ(m_form->document().zoom(), previewZoom);
    EXPECT_EQ(m_form->document().viewOffset(), QPoint(0, 0));
    EXPECT_EQ(m_form->Picture1->geometry(), previewCanvas);
    const QImage view = m_form->Picture1->viewImage();
    ASSERT_EQ(view.size(), previewShown.size());
    EXPECT_LT(meanDifference(view, previewShown), 8);
    EXPECT_EQ(m_form->Picture1->cursor().shape(), brushCursor);
    EXPECT_EQ(shownCaption(),
              QStringLiteral("photo.jpg (%1 %) \u2013 Lumbrisca von Halvoreng")
                  .arg(QString::fromStdString(document::zoomPercentText(previewZoom))));
}

// A picture with no quick view (another format, or a JPEG the window shows nearly whole) keeps
// the picture before on the canvas until it is read; the caption says it is opening.
TEST_F(LongOpenTest, APictureWithoutAQuickViewShowsThePictureBeforeUntilItIsRead)
{
    const QString png = m_dir.filePath(QStringLiteral("big.png"));
    ASSERT_TRUE(quadrants(QSize(2400, 1600)).save(png, "png"));
    const QString small = m_dir.filePath(QStringLiteral("small.jpg"));
    ASSERT_TRUE(quadrants(QSize(300, 200)).save(small, "jpeg"));
    for (const QString& path : {png, small}) {
        SCOPED_TRACE(path.toStdString());
        m_reader->gate.arrived = 0;
        const QImage before = m_form->Picture1->viewImage();
        const QString name = QFileInfo(path).fileName();
        EXPECT_TRUE(openWith([&] { return m_form->openFile(path); }, [&] {
            EXPECT_FALSE(m_form->document().hasPreview());
            EXPECT_EQ(m_form->Picture1->cursor().shape(), Qt::BusyCursor);
            EXPECT_TRUE(sameImage(before, m_form->Picture1->viewImage()));
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return shownCaption() == QStringLiteral("Opening ") + name +
                                                 QStringLiteral("\u2026 \u2013 Lumbrisca von Halvoreng");
                },
                WaitMs))
                << shownCaption().toStdString();
        }));
        EXPECT_EQ(m_form->document().path(), path);
    }
}

// A stroke and Ctrl+Z made while the picture is read are not lost: they wait, and are applied
// to the new picture once it is there, in order; the outline follows the pointer meanwhile.
TEST_F(LongOpenTest, AStrokeAndUndoDuringTheReadAreAppliedToTheNewPictureAfterIt)
{
    // Grain that every step changes, so that a step lost or applied twice shows.
    const QString grainy = m_dir.filePath(QStringLiteral("grainy.jpg"));
    ASSERT_TRUE(test_support::noisePicture(QSize(2400, 1600), 9).save(grainy, "jpeg", 95));
    bool undoWaited = false;
    bool unchangedMeanwhile = false;
    const QImage beforeImage = m_form->document().image().copy();
    ASSERT_FALSE(openWith([&] { return m_form->openPicture(grainy); }, [&] {
        mouse(QEvent::MouseButtonPress, L, L, QPointF(100, 80));
        mouse(QEvent::MouseMove, Qt::NoButton, L, QPointF(104, 82));
        EXPECT_TRUE(m_form->shCircle.isVisible());
        EXPECT_NEAR(m_form->shCircle.bounds().center().x(), 104, 1e-3);
        mouse(QEvent::MouseButtonRelease, L, Qt::NoButton, QPointF(104, 82));
        mouse(QEvent::MouseButtonPress, L, L, QPointF(300, 200));
        mouse(QEvent::MouseButtonRelease, L, Qt::NoButton, QPointF(300, 200));
        undoWaited = !m_form->undo();
        unchangedMeanwhile = sameImage(beforeImage, m_form->document().image());
    }).has_value());
    EXPECT_TRUE(undoWaited);
    EXPECT_TRUE(unchangedMeanwhile) << "a stroke reached the picture that was going";
    // The canvas showed the quick view at the zoom the picture opened at: the strokes land
    // where they were made on it.
    const document::Zoom z = m_form->document().zoom();
    const auto at = [z](float canvas) { return float(double(canvas) * z.den / z.num); };
    QImage expected = readWhole(grainy);
    coreStep(expected, at(100), at(80));
    coreStep(expected, at(104), at(82));
    EXPECT_TRUE(sameImage(expected, m_form->document().image()));
    EXPECT_TRUE(m_form->isWindowModified());
    // The second stroke was taken back: Ctrl+Y puts it back.
    ASSERT_TRUE(m_form->redo());
    coreStep(expected, at(300), at(200));
    EXPECT_TRUE(sameImage(expected, m_form->document().image()));
}

// The zoom keys and Ctrl with the wheel used while the picture is read, on its quick view, are
// not lost: they wait and are applied, in order, to the picture once it is there, from the
// zoom it opens at (the quick view's).
TEST_F(LongOpenTest, ZoomKeysAndCtrlWheelDuringTheReadApplyToThePictureOnceItIsThere)
{
    using document::steppedZoom;
    using document::Zoom;
    const auto key = [this](Qt::Key k) {
        return [this, k] {
            QTest::keyClick(m_form.get(), k, Qt::ControlModifier);
            QCoreApplication::processEvents();
        };
    };
    const QPointF pointer(40, 30);
    const struct {
        const char* name;
        std::vector<std::function<void()>> inputs;
        std::function<Zoom(Zoom fit)> after;
        bool aboutPointer;  // the picture position under `pointer` stays under it
    } cases[] = {
        {"Ctrl+=", {key(Qt::Key_Equal)}, [](Zoom fit) { return steppedZoom(fit, 1); }, false},
        {"Ctrl+-", {key(Qt::Key_Minus)}, [](Zoom fit) { return steppedZoom(fit, -1); }, false},
        {"Ctrl+1", {key(Qt::Key_1)}, [](Zoom) { return Zoom{}; }, false},
        {"Ctrl+1 then Ctrl+0", {key(Qt::Key_1), key(Qt::Key_0)}, [](Zoom fit) { return fit; },
         false},
        {"Ctrl+= twice", {key(Qt::Key_Equal), key(Qt::Key_Equal)},
         [](Zoom fit) { return steppedZoom(fit, 2); }, false},
        {"Ctrl+wheel", {[&] { ctrlWheel(pointer, 1); }},
         [](Zoom fit) { return steppedZoom(fit, 1); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Zoom fit;
        bool previewed = false;
        QPoint canvasAtInput;  // where the canvas's top-left was in the window at the input
        m_reader->gate.arrived = 0;
        ASSERT_FALSE(openWith([&] { return m_form->openPicture(m_photo); }, [&] {
            previewed = m_form->document().hasPreview();
            fit = m_form->document().previewZoom();
            canvasAtInput = canvasInWindow();
            for (const auto& input : c.inputs)
                input();
            EXPECT_TRUE(m_form->document().hasPreview()) << "the read ended early";
        }).has_value());
        ASSERT_TRUE(previewed);
        ASSERT_TRUE(fit.minifies());
        const Zoom expected = c.after(fit);
        EXPECT_EQ(m_form->document().zoom(), expected)
            << document::zoomText(m_form->document().zoom()) << " instead of "
            << document::zoomText(expected);
        EXPECT_EQ(shownCaption().toStdString(),
                  QStringLiteral("photo.jpg (%1 %) \u2013 Lumbrisca von Halvoreng")
                      .arg(QString::fromStdString(document::zoomPercentText(expected)))
                      .toStdString());
        if (c.aboutPointer) {
            // The picture pixel under the pointer's place in the window stays under it as far
            // as the view can move: the canvas may have moved in the window as it grew, and
            // the view stays inside the picture.
            const document::PictureDocument& d = m_form->document();
            const QPointF now = pointer + QPointF(canvasAtInput - canvasInWindow());
            const QSize canvas = m_form->Picture1->canvasArea().size();
            const auto kept = [&](double at, double before, std::int64_t length, int room) {
                const std::int64_t most =
                    std::max<std::int64_t>(0, document::zoomedLength(length, expected) - room);
                return std::clamp<std::int64_t>(
                    document::offsetKeeping(document::pictureCoordinate(before, 0, fit), at,
                                            expected),
                    0, most);
            };
            EXPECT_EQ(d.viewOffset().x(), kept(now.x(), pointer.x(), d.image().width(), canvas.width()));
            EXPECT_EQ(d.viewOffset().y(), kept(now.y(), pointer.y(), d.image().height(), canvas.height()));
        }
        // Back to the picture before, for the next case to open the photo over it.
        m_reader->gate.arrived = 0;
        ASSERT_FALSE(openWith([&] { return m_form->openPicture(m_before); }, [] {}).has_value());
    }
}

// The first picture, opened from the command line into the sample's window: Ctrl with the
// wheel on its quick view is not lost either, though the sample itself has no zoom.
TEST_F(LongOpenTest, CtrlWheelOnTheFirstPicturesQuickViewAppliesToItOnceItIsThere)
{
    m_form = std::make_unique<editor::Form1>();
    auto reader = std::make_unique<GatedReader>();
    m_reader = reader.get();
    m_form->setReader(std::move(reader));
    document::Zoom fit;
    const std::optional<QString> error =
        openWith([&] { return m_form->openFirstPicture(m_photo); }, [&] {
            ASSERT_TRUE(m_form->document().hasPreview());
            fit = m_form->document().previewZoom();
            ctrlWheel(QPointF(10, 10), 1);
        });
    ASSERT_FALSE(error.has_value()) << error->toStdString();
    ASSERT_TRUE(fit.minifies());
    EXPECT_EQ(m_form->document().zoom(), document::steppedZoom(fit, 1))
        << document::zoomText(m_form->document().zoom());
}

// Closing the window while a picture is read waits for the read, then closes; nothing is left
// running on the window that goes.
TEST_F(LongOpenTest, ClosingDuringTheReadWaitsForItThenCloses)
{
    bool closedDuring = true;
    EXPECT_FALSE(openWith([&] { return m_form->openPicture(m_photo); }, [&] {
        m_form->close();
        QCoreApplication::processEvents();
        closedDuring = !m_form->isVisible();
    }).has_value());
    EXPECT_FALSE(closedDuring);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_form->isVisible(); }, WaitMs));
    EXPECT_EQ(m_dialogs->unsavedAsked, 0);
    m_form.reset();
    m_reader = nullptr;
}

// A JPEG whose quick view could be made but that is cut short: one message naming the file,
// and the picture before is shown and edited as it was, on a canvas of its own size.
TEST_F(LongOpenTest, AJpegThatFailsAfterItsQuickViewLeavesThePictureBeforeAsItWas)
{
    QFile whole(m_photo);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const QString cut = m_dir.filePath(QStringLiteral("cut.jpg"));
    QFile cutFile(cut);
    ASSERT_TRUE(cutFile.open(QIODevice::WriteOnly));
    cutFile.write(bytes.left(bytes.size() / 2));
    cutFile.close();

    const QImage image = m_form->document().image().copy();
    const QImage view = m_form->Picture1->viewImage();
    const QRect canvas = m_form->Picture1->geometry();
    const QString caption = shownCaption();
    bool previewed = false;
    EXPECT_FALSE(openWith([&] { return m_form->openFile(cut); }, [&] {
        previewed = m_form->document().hasPreview();
    }));
    EXPECT_TRUE(previewed);
    ASSERT_EQ(m_dialogs->problems.size(), 1);
    EXPECT_TRUE(m_dialogs->problems[0].contains(cut)) << m_dialogs->problems[0].toStdString();
    EXPECT_EQ(m_dialogs->unsavedAsked, 0);
    EXPECT_FALSE(m_form->document().hasPreview());
    EXPECT_EQ(m_form->document().path(), m_before);
    EXPECT_TRUE(sameImage(image, m_form->document().image()));
    EXPECT_EQ(m_form->Picture1->geometry(), canvas);
    EXPECT_TRUE(sameImage(view, m_form->Picture1->viewImage()));
    EXPECT_EQ(shownCaption(), caption);
    // The brush works on it as before.
    mouse(QEvent::MouseButtonPress, L, L, QPointF(50, 50));
    mouse(QEvent::MouseButtonRelease, L, Qt::NoButton, QPointF(50, 50));
    QImage expected = image.copy();
    coreStep(expected, 50, 50);
    EXPECT_TRUE(sameImage(expected, m_form->document().image()));
}

// A photo with an embedded profile shows its quick view converted to the screen's profile
// (sRGB offscreen), as the picture itself will be shown, and not with the file's values.
TEST_F(LongOpenTest, AProfiledJpegsQuickViewIsShownInItsOwnColours)
{
    const QString adobe = m_dir.filePath(QStringLiteral("adobe.jpg"));
    QImage tagged = quadrants(QSize(2400, 1600));
    tagged.setColorSpace(QColorSpace::fromIccProfile(test_support::adobeRgbProfile()));
    ASSERT_TRUE(tagged.save(adobe, "jpeg", 90));
    bool judged = false;
    const std::optional<QString> error = openWith([&] { return m_form->openPicture(adobe); }, [&] {
        ASSERT_TRUE(m_form->document().hasPreview());
        const QByteArray profile = m_form->document().previewProfile();
        ASSERT_FALSE(profile.isEmpty()) << "the quick view lost the file's profile";
        m_form->Picture1->repaint();
        const QImage values = m_form->Picture1->viewImage();
        const QImage shown = platform::shownCanvas(*m_form->Picture1, values.rect());
        ASSERT_EQ(shown.size(), values.size());
        const QImage converted = test_support::lcmsConverted(values, profile, {});
        ASSERT_GT(meanDifference(converted, values), 4) << "the profile changes little, proving nothing";
        EXPECT_LT(meanDifference(converted, shown), 1.5);
        judged = true;
    });
    ASSERT_FALSE(error.has_value()) << error->toStdString();
    EXPECT_TRUE(judged);
}

}  // namespace

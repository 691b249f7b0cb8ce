// Form1 with a picture of the user's own: opening it (from a drop, or a file that cannot be
// read), the brush on the whole picture at the view offset, panning, the caption, saving, and
// the question before unsaved changes go; and that the sample asks nothing. The dialogs are a
// stand-in that answers as each test says and counts what was asked.

#include "assets/assets.h"
#include "brush/brush_settings.h"
#include "brush/soften_stroke.h"
#include "editor/form1.h"
#include "editor/form1_dialogs.h"
#include "editor/form1_layout.h"
#include "platform/canvas_capture.h"
#include "platform/image_context.h"
#include "platform/mouse_delivery.h"
#include "tests/editor/core_step.h"
#include "tests/editor/scripted_dialogs.h"
#include "tests/support/picture_bytes.h"
#include "tests/support/widget_test_support.h"

#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QStyle>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace {

using Answer = editor::Form1Dialogs::UnsavedChanges;
using OverAnswer = editor::Form1Dialogs::SaveOver;
using editor_test::coreStep;
using editor_test::ScriptedDialogs;
using test_support::sameImage;

constexpr Qt::MouseButton L = Qt::LeftButton;


class Form1PictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_picture = test_support::noisePicture(QSize(900, 700), 7);
        m_path = file("photo.png");
        ASSERT_TRUE(m_picture.save(m_path, "png"));
    }

    QString file(const QString& name) const { return m_dir.filePath(name); }

    // The window on `path`, shown, with scripted dialogs, its client area `size`.
    void openForm(const QString& path, QSize size = QSize(700, 500))
    {
        picture::OpenedPicture opened;
        const std::optional<QString> error = picture::readPicture(path, opened);
        ASSERT_FALSE(error.has_value()) << error->toStdString();
        m_form = std::make_unique<editor::Form1>(std::move(opened), path);
        showForm(size);
    }

    void openSample()
    {
        m_form = std::make_unique<editor::Form1>();
        showForm(editor::layout::ClientSize);
    }

    void showForm(QSize size)
    {
        auto dialogs = std::make_unique<ScriptedDialogs>();
        m_dialogs = dialogs.get();
        m_form->setDialogs(std::move(dialogs));
        m_form->resize(size);
        m_form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        // These tests are about the picture at 100 %, which a large one does not open at.
        m_form->setZoom(document::Zoom{}, QPointF(0, 0));
        QCoreApplication::processEvents();
    }

    QPointF at(QPointF canvas) const
    {
        return canvas + QPointF(m_form->Picture1->canvasArea().topLeft());
    }

    void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPointF canvas)
    {
        platform::sendMouse(m_form->Picture1, type, at(canvas), button, held);
        QCoreApplication::processEvents();
    }

    // A press and release at canvas `p`: one stroke step there.
    void click(QPointF p)
    {
        mouse(QEvent::MouseButtonPress, L, L, p);
        mouse(QEvent::MouseButtonRelease, L, Qt::NoButton, p);
    }

    void wheel(QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF p = at(QPointF(40, 40));
        test_support::sendWheel(m_form->Picture1, p, angle, modifiers);
        QCoreApplication::processEvents();
    }

    void key(QEvent::Type type, int key)
    {
        QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QCoreApplication::sendEvent(m_form.get(), &event);
    }

    void drop(const QString& path)
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        const QPointF p(100, 100);
        QDragEnterEvent enter(p.toPoint(), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_form.get(), &enter);
        ASSERT_TRUE(enter.isAccepted()) << "a local file was not taken";
        QDropEvent dropped(p, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_form.get(), &dropped);
        // The drop opens the file once the drop is over.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The caption as the window system shows it, the modified marker resolved.
    QString shownCaption() const { return m_form->windowHandle()->title(); }

    QTemporaryDir m_dir;
    QImage m_picture;
    QString m_path;
    std::unique_ptr<editor::Form1> m_form;
    ScriptedDialogs* m_dialogs = nullptr;
};

// A picture larger than the window opens whole, at the largest level that shows all of it.
TEST_F(Form1PictureTest, ADroppedFileOpensWholeWithItsNameAndZoomInTheCaption)
{
    openSample();
    ASSERT_NO_FATAL_FAILURE(drop(m_path));
    const document::PictureDocument& d = m_form->document();
    EXPECT_EQ(d.path(), m_path);
    EXPECT_EQ(d.format(), "png");
    EXPECT_FALSE(d.isModified());
    EXPECT_EQ(d.viewOffset(), QPoint(0, 0));
    EXPECT_TRUE(sameImage(m_picture, d.image()));
    // 900 x 700 in the sample's window: a third is the largest level that shows it whole.
    EXPECT_EQ(d.zoom(), (document::Zoom{1, 3}));
    EXPECT_EQ(m_form->Picture1->canvasArea().size(), QSize(300, 234));
    EXPECT_EQ(shownCaption(), QStringLiteral("photo.png (33.3 %) \u2013 Lumbrisca von Halvoreng"));
    EXPECT_TRUE(m_dialogs->problems.isEmpty()) << m_dialogs->problems.join('\n').toStdString();
    // At 100 % what the canvas shows is the picture's top-left part.
    ASSERT_TRUE(m_form->setZoom(document::Zoom{}, QPointF(0, 0)));
    QCoreApplication::processEvents();
    const QSize view = m_form->Picture1->canvasArea().size();
    EXPECT_TRUE(sameImage(m_picture.copy(QRect(QPoint(0, 0), view)),
                          platform::shownCanvas(*m_form->Picture1)));
}

TEST_F(Form1PictureTest, APictureThatCannotBeReadLeavesTheOpenOneAsItWas)
{
    QFile empty(file("empty.png"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile text(file("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture at all\n");
    text.close();
    // One pixel wider than the limit, read from the header alone.
    ASSERT_TRUE(QImage(picture::MaxPictureSide + 1, 1, QImage::Format_RGB32).save(file("wide.png")));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.png")));

    openForm(m_path);
    click(QPointF(30, 30));
    const QImage edited = m_form->document().image().copy();
    const QString caption = shownCaption();
    ASSERT_TRUE(m_form->document().isModified());

    for (const QString name : {"missing.png", "empty.png", "notes.png", "wide.png", "folder.png"}) {
        SCOPED_TRACE(name.toStdString());
        m_dialogs->problems.clear();
        for (const bool dropped : {false, true}) {
            if (dropped)
                ASSERT_NO_FATAL_FAILURE(drop(file(name)));
            else
                EXPECT_FALSE(m_form->openFile(file(name)));
            ASSERT_EQ(m_dialogs->problems.size(), dropped ? 2 : 1);
            EXPECT_TRUE(m_dialogs->problems.last().contains(file(name)))
                << m_dialogs->problems.last().toStdString();
        }
        // No question about the unsaved changes: nothing was going to replace them.
        EXPECT_EQ(m_dialogs->unsavedAsked, 0);
        EXPECT_EQ(m_form->document().path(), m_path);
        EXPECT_TRUE(m_form->document().isModified());
        EXPECT_TRUE(sameImage(edited, m_form->document().image()));
        EXPECT_EQ(shownCaption(), caption);
        EXPECT_TRUE(m_form->openPicture(file(name)).has_value());
        EXPECT_TRUE(sameImage(edited, m_form->document().image()));
    }
}

// The brush works on the whole picture at canvas position + view offset; the edge of the view
// is not an edge (the pixels beyond it take part), the picture's own edge is (beyond it reads
// fail, as beyond the sample's canvas).
TEST_F(Form1PictureTest, AStrokeSoftensThePictureAtTheCanvasPositionPlusTheOffset)
{
    openForm(m_path);
    const QSize view = m_form->Picture1->canvasArea().size();
    ASSERT_LT(view.width(), m_picture.width());
    ASSERT_LT(view.height(), m_picture.height());
    struct Case {
        const char* name;
        QPoint offset;
        QPointF canvas;
    };
    const double right = view.width() - 1, bottom = view.height() - 1;
    const int farX = m_picture.width() - view.width(), farY = m_picture.height() - view.height();
    const Case cases[] = {
        {"Inside", {120, 90}, {50.5, 40.25}},
        {"ViewTopLeftCorner", {120, 90}, {0, 0}},
        {"ViewBottomRightCorner", {120, 90}, {right + 0.5, bottom + 0.75}},
        {"PictureTopLeftEdge", {0, 0}, {1, 2}},
        {"PictureBottomRightEdge", {farX, farY}, {right, bottom}},
    };
    QImage expected = m_picture.copy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_form->setViewOffset(c.offset);
        ASSERT_EQ(m_form->document().viewOffset(), c.offset);
        click(c.canvas);
        coreStep(expected, static_cast<float>(c.canvas.x() + c.offset.x()),
                 static_cast<float>(c.canvas.y() + c.offset.y()));
        ASSERT_TRUE(sameImage(expected, m_form->document().image()));
        // The screen shows the step at once, where the view puts it.
        ASSERT_TRUE(sameImage(
            test_support::withOutline(expected.copy(QRect(c.offset, view)), m_form->shCircle.bounds()),
            platform::shownCanvas(*m_form->Picture1)));
    }
    // The view's edge taken for an edge would have blended the corner with black.
    QImage cropped = m_picture.copy(QRect(QPoint(120, 90), view));
    coreStep(cropped, 0, 0);
    EXPECT_NE(cropped.pixel(0, 0), m_form->document().image().pixel(120, 90));
}

TEST_F(Form1PictureTest, PanningMovesTheViewInsideThePictureAndChangesNoPixel)
{
    openForm(m_path);
    const QSize view = m_form->Picture1->canvasArea().size();
    const QPoint far(m_picture.width() - view.width(), m_picture.height() - view.height());
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPointF(40, 40));

    wheel(QPoint(0, -120));  // one notch down
    const QPoint down = m_form->document().viewOffset();
    EXPECT_EQ(down.x(), 0);
    EXPECT_GT(down.y(), 0);
    wheel(QPoint(0, -120), Qt::ShiftModifier);  // one notch to the right
    EXPECT_EQ(m_form->document().viewOffset(), QPoint(down.y(), down.y()));
    for (int i = 0; i < 100; ++i)
        wheel(QPoint(0, -120));
    EXPECT_EQ(m_form->document().viewOffset(), QPoint(down.y(), far.y()));
    for (int i = 0; i < 100; ++i)
        wheel(QPoint(120, 120));
    EXPECT_EQ(m_form->document().viewOffset(), QPoint(0, 0));

    // Space held: a drag takes the picture along, to the pixel, and the outline stays on the
    // pointer; no stroke step runs.
    m_form->setViewOffset(QPoint(100, 150));
    key(QEvent::KeyPress, Qt::Key_Space);
    mouse(QEvent::MouseButtonPress, L, L, QPointF(100, 100));
    mouse(QEvent::MouseMove, Qt::NoButton, L, QPointF(70.4, 130.6));
    EXPECT_EQ(m_form->document().viewOffset(), QPoint(130, 119));
    EXPECT_NEAR(m_form->shCircle.bounds().center().x(), 70.4, 1e-3);
    EXPECT_NEAR(m_form->shCircle.bounds().center().y(), 130.6, 1e-3);
    mouse(QEvent::MouseMove, Qt::NoButton, L, QPointF(-5000, -5000));
    EXPECT_EQ(m_form->document().viewOffset(), far);
    mouse(QEvent::MouseButtonRelease, L, Qt::NoButton, QPointF(-5000, -5000));
    key(QEvent::KeyRelease, Qt::Key_Space);

    EXPECT_TRUE(sameImage(m_picture, m_form->document().image()));
    EXPECT_FALSE(m_form->document().isModified());
    EXPECT_TRUE(sameImage(m_picture.copy(QRect(far, view)), m_form->Picture1->viewImage()));
    // Once Space is up, a press softens again.
    click(QPointF(10, 10));
    EXPECT_TRUE(m_form->document().isModified());
}

// A touchpad's fine scrolling comes in steps of a few 1/120 of a notch, each less than a
// pixel of pan: the fractions add up until they make a pixel. A turn the other way, or another
// picture, starts afresh.
TEST_F(Form1PictureTest, FineWheelStepsAddUpToAPan)
{
    openForm(m_path);
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPointF(40, 40));
    wheel(QPoint(0, -120));
    const int notch = m_form->document().viewOffset().y();
    ASSERT_GT(notch, 0);
    m_form->setViewOffset(QPoint(0, 0));

    for (int i = 0; i < 60; ++i)
        wheel(QPoint(0, -2));  // one notch in all
    EXPECT_EQ(m_form->document().viewOffset(), QPoint(0, notch));
    for (int i = 0; i < 60; ++i)
        wheel(QPoint(0, -2), Qt::ShiftModifier);
    EXPECT_EQ(m_form->document().viewOffset(), QPoint(notch, notch));

    // Less than a pixel down, then back up: the step down is not taken off the way up.
    wheel(QPoint(0, -2));
    EXPECT_EQ(m_form->document().viewOffset(), QPoint(notch, notch));
    for (int i = 0; i < 60; ++i)
        wheel(QPoint(0, 2));
    EXPECT_EQ(m_form->document().viewOffset(), QPoint(notch, 0));

    // What is left of the last picture's steps does not move the next one.
    wheel(QPoint(0, -2));
    ASSERT_TRUE(m_form->openFile(m_path));
    wheel(QPoint(0, -1));
    EXPECT_EQ(m_form->document().viewOffset(), QPoint(0, 0));
}

// The canvas grows with the window up to the picture's size, below the sliders, which stay;
// a window larger than that has the canvas in the middle of its room.
TEST_F(Form1PictureTest, TheCanvasGrowsWithTheWindowUpToThePicture)
{
    openForm(m_path, QSize(600, 400));
    const QRect slider = m_form->HScroll1->geometry();
    const QPoint corner = m_form->Picture1->geometry().topLeft();
    const int frame = 2 * editor::layout::Picture1FrameWidth;
    // The picture is larger both ways: a scroll bar below the canvas and one to its right.
    const int bar = m_form->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    EXPECT_EQ(m_form->Picture1->canvasArea().size(),
              QSize(600, 400) - QSize(corner.x() + editor::layout::Picture1RightMargin + frame + bar,
                                      corner.y() + editor::layout::Picture1BottomMargin + frame + bar));
    m_form->setViewOffset(QPoint(10000, 10000));
    m_form->resize(2000, 1500);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_form->Picture1->canvasArea().size(), m_picture.size());
    EXPECT_EQ(m_form->document().viewOffset(), QPoint(0, 0));
    EXPECT_EQ(m_form->HScroll1->geometry(), slider);
    // Smaller than the room now, it lies in the room's middle.
    const QSize room(m_form->width() - corner.x() - editor::layout::Picture1RightMargin,
                     m_form->height() - corner.y() - editor::layout::Picture1BottomMargin);
    const QSize control = m_picture.size() + QSize(frame, frame);
    EXPECT_EQ(m_form->Picture1->geometry().topLeft(),
              corner + QPoint((room.width() - control.width()) / 2,
                              (room.height() - control.height()) / 2));
    EXPECT_TRUE(sameImage(m_picture, platform::shownCanvas(*m_form->Picture1)));
}

TEST_F(Form1PictureTest, TheCaptionMarksUnsavedChangesUntilASaveSucceeds)
{
    openForm(m_path);
    EXPECT_EQ(m_form->windowTitle(), QStringLiteral("photo.png[*] (100 %) \u2013 Lumbrisca von Halvoreng"));
    EXPECT_FALSE(m_form->isWindowModified());
    click(QPointF(60, 60));
    EXPECT_TRUE(m_form->isWindowModified());
    EXPECT_EQ(shownCaption(), QStringLiteral("photo.png* (100 %) \u2013 Lumbrisca von Halvoreng"));

    // A folder that does not exist: a message, the mark kept, the old file whole.
    const QByteArray before = [&] {
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_FALSE(m_form->saveTo(file("no/such/folder/x.png"), "png"));
    ASSERT_EQ(m_dialogs->problems.size(), 1);
    EXPECT_TRUE(m_dialogs->problems[0].contains(QStringLiteral("x.png")));
    EXPECT_TRUE(m_form->isWindowModified());
    EXPECT_EQ(m_form->document().path(), m_path);

    EXPECT_TRUE(m_form->save());  // Ctrl+S: to the file, in its format, nothing asked
    EXPECT_EQ(m_dialogs->questions(), 0);
    EXPECT_FALSE(m_form->isWindowModified());
    EXPECT_EQ(shownCaption(), QStringLiteral("photo.png (100 %) \u2013 Lumbrisca von Halvoreng"));
    QFile saved(m_path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_NE(saved.readAll(), before);
    EXPECT_TRUE(sameImage(m_form->document().image(), QImage(m_path)));

    // Save As: a new name, its format from the name, the caption after it.
    m_dialogs->saveAsName = file("copy.bmp");
    EXPECT_TRUE(m_form->saveAs());
    EXPECT_EQ(m_form->document().path(), file("copy.bmp"));
    EXPECT_EQ(m_form->document().format(), "bmp");
    EXPECT_EQ(QImageReader(file("copy.bmp")).format(), "bmp");
    EXPECT_EQ(shownCaption(), QStringLiteral("copy.bmp (100 %) \u2013 Lumbrisca von Halvoreng"));
}

// Qt reads "[*]" in a caption as the place of the modified mark; in a file's name it is part
// of the name and must show as it is.
TEST_F(Form1PictureTest, TheCaptionShowsAFileNameWithTheMarkersOwnCharactersAsItIs)
{
    const QString odd = file("a[*]b.png");
    ASSERT_TRUE(QFile::copy(m_path, odd));
    openForm(odd);
    EXPECT_EQ(shownCaption().toStdString(), "a[*]b.png (100 %) \u2013 Lumbrisca von Halvoreng");
    click(QPointF(60, 60));
    EXPECT_EQ(shownCaption().toStdString(), "a[*]b.png* (100 %) \u2013 Lumbrisca von Halvoreng");
}

// Ctrl+S on a format Qt cannot write asks for a name, as Save As, offering a PNG beside it.
TEST_F(Form1PictureTest, SavingAFormatQtCannotWriteAsksForAName)
{
    const QString gif = file("anim.gif");
    assets::initResources();
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(assets::SamplePicturePath), gif));
    QFile::setPermissions(gif, QFile::ReadOwner | QFile::WriteOwner);
    openForm(gif);
    ASSERT_FALSE(picture::canWrite(m_form->document().format()));
    click(QPointF(5, 5));
    m_dialogs->saveAsName.clear();  // the user cancels
    EXPECT_FALSE(m_form->save());
    EXPECT_EQ(m_dialogs->savesAsked, 1);
    EXPECT_EQ(m_dialogs->suggested, file("anim.png"));
    EXPECT_TRUE(m_form->isWindowModified());
}

// Save As to a name whose suffix is a picture type Qt cannot write is refused, with a message
// that names the file and the types that can be written, and nothing is written: PNG bytes
// under that name would be a file that lies about what it holds. A name without a suffix, or
// with one that names no picture type, is written as PNG.
TEST_F(Form1PictureTest, SaveAsToATypeQtCannotWriteIsRefused)
{
    openForm(m_path);
    click(QPointF(60, 60));
    // An icon or cursor was written squeezed to one size of at most 256 pixels a side.
    for (const char* name : {"x.gif", "x.GIF", "x.svg", "x.ico", "x.cur", "x.icns"}) {
        SCOPED_TRACE(name);
        m_dialogs->problems.clear();
        m_dialogs->saveAsName = file(QString::fromLatin1(name));
        EXPECT_FALSE(m_form->saveAs());
        ASSERT_EQ(m_dialogs->problems.size(), 1);
        const QString message = m_dialogs->problems[0];
        EXPECT_TRUE(message.contains(file(QString::fromLatin1(name)))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("cannot be written"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("PNG")) && message.contains(QStringLiteral("JPEG")))
            << message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(file(QString::fromLatin1(name))));
        EXPECT_EQ(m_form->document().path(), m_path);
        EXPECT_TRUE(m_form->isWindowModified());
    }
    for (const char* name : {"plain", "notes.unknown"}) {
        SCOPED_TRACE(name);
        m_dialogs->saveAsName = file(QString::fromLatin1(name));
        EXPECT_TRUE(m_form->saveAs());
        EXPECT_EQ(m_form->document().format(), "png");
        EXPECT_EQ(QImageReader(file(QString::fromLatin1(name))).format(), "png");
    }
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An animated PNG of two 2 × 1 frames, both the picture Qt writes for `image`.
QByteArray animatedPng(const QImage& image)
{
    const QByteArray still = test_support::encode(image, "png");
    const auto be32 = [](quint32 v) {
        QByteArray out;
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((v >> shift) & 0xff));
        return out;
    };
    const auto chunk = test_support::pngChunk;
    const auto control = [&](quint32 sequence) {
        return chunk("fcTL", be32(sequence) + be32(quint32(image.width())) +
                                 be32(quint32(image.height())) + be32(0) + be32(0) +
                                 QByteArray("\0\1\0\x0a\0\0", 6));
    };
    QByteArray ihdr, idat;
    for (qsizetype at = 8; at + 12 <= still.size();) {
        const quint32 length = quint32(uchar(still[at])) << 24 | quint32(uchar(still[at + 1])) << 16 |
                               quint32(uchar(still[at + 2])) << 8 | uchar(still[at + 3]);
        const QByteArray type = still.mid(at + 4, 4);
        if (type == "IHDR")
            ihdr = still.mid(at + 8, length);
        else if (type == "IDAT")
            idat += still.mid(at + 8, length);
        at += 12 + qsizetype(length);
    }
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
           chunk("acTL", be32(2) + be32(0)) + control(0) + chunk("IDAT", idat) + control(1) +
           chunk("fdAT", be32(2) + idat) + chunk("IEND", {});
}

// Were saved with no word: the alpha channel into a BMP, the later frames of an animation.
// A save that would lose them asks first; Cancel writes nothing, Save As asks for another
// name, Save goes ahead; once saved, the file holds no more frames to ask about.
TEST_F(Form1PictureTest, ASaveThatWouldLoseTransparencyOrFramesAsksFirst)
{
    QImage seeThrough(40, 30, QImage::Format_ARGB32);
    seeThrough.fill(qRgba(200, 100, 50, 128));
    const QString png = file("glass.png");
    ASSERT_TRUE(seeThrough.save(png));
    openForm(png);
    click(QPointF(10, 10));

    m_dialogs->saveAsName = file("glass.bmp");
    m_dialogs->lossesAnswer = OverAnswer::Cancel;
    EXPECT_FALSE(m_form->saveAs());
    EXPECT_EQ(m_dialogs->lossesAsked, 1);
    EXPECT_EQ(m_dialogs->losses, QStringList{QStringLiteral("its transparency")});
    EXPECT_FALSE(QFileInfo::exists(file("glass.bmp")));
    EXPECT_TRUE(m_form->isWindowModified());

    // Save As… from the question: the name chosen then keeps the transparency.
    m_dialogs->lossesAnswer = OverAnswer::SaveAs;
    m_dialogs->nameAfterLosses = file("glass-copy.png");
    EXPECT_TRUE(m_form->saveAs());
    EXPECT_EQ(m_dialogs->lossesAsked, 2);
    EXPECT_FALSE(QFileInfo::exists(file("glass.bmp")));
    EXPECT_EQ(m_form->document().path(), file("glass-copy.png"));
    EXPECT_EQ(qAlpha(QImage(file("glass-copy.png")).pixel(20, 20)), 128);

    m_dialogs->nameAfterLosses.clear();
    m_dialogs->lossesAnswer = OverAnswer::Save;
    m_dialogs->saveAsName = file("glass.bmp");
    EXPECT_TRUE(m_form->saveAs());
    EXPECT_EQ(m_dialogs->lossesAsked, 3);
    EXPECT_TRUE(QFileInfo::exists(file("glass.bmp")));
    EXPECT_FALSE(m_form->isWindowModified());
    m_dialogs->lossesAsked = 0;

    const QString gif = file("two.gif");
    {
        QFile out(gif);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray("GIF89a\x02\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\xff"
                             "\x21\xf9\x04\x00\x0a\x00\x00\x00\x2c\x00\x00\x00\x00\x02\x00\x01"
                             "\x00\x00\x02\x02\x04\x0a\x00"
                             "\x21\xf9\x04\x00\x0a\x00\x00\x00\x2c\x00\x00\x00\x00\x02\x00\x01"
                             "\x00\x00\x02\x02\x4c\x0a\x00;",
                             19 + 2 * (19 + 4) + 1));
    }
    openForm(gif);
    click(QPointF(1, 0));
    m_dialogs->saveAsName = file("two.png");
    m_dialogs->lossesAnswer = OverAnswer::Save;
    EXPECT_TRUE(m_form->save());
    EXPECT_EQ(m_dialogs->lossesAsked, 1);
    EXPECT_EQ(m_dialogs->losses, QStringList{QStringLiteral("the animation's other frame")});
    click(QPointF(0, 0));
    EXPECT_TRUE(m_form->save());
    EXPECT_EQ(m_dialogs->lossesAsked, 1) << "asked again about frames the PNG never held";

    // An animated PNG saved over, unchanged: its other frame is named first; once saved, it is
    // a still PNG.
    QImage frame(2, 1, QImage::Format_RGB32);
    frame.fill(qRgb(0, 0, 255));
    const QString apng = file("two-frames.png");
    {
        QFile out(apng);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(animatedPng(frame));
    }
    openForm(apng);
    m_dialogs->lossesAnswer = OverAnswer::Cancel;
    const QByteArray animated = bytesOf(apng);
    EXPECT_FALSE(m_form->save());
    EXPECT_EQ(m_dialogs->lossesAsked, 1);
    EXPECT_EQ(m_dialogs->losses, QStringList{QStringLiteral("the animation's other frame")});
    EXPECT_EQ(bytesOf(apng), animated);
    m_dialogs->lossesAnswer = OverAnswer::Save;
    EXPECT_TRUE(m_form->save());
    EXPECT_EQ(m_dialogs->lossesAsked, 2);
    EXPECT_FALSE(bytesOf(apng).contains("acTL"));
    EXPECT_EQ(QImage(apng).pixel(1, 0), qRgb(0, 0, 255));
}

// A palette PNG that a stroke gave more colours than a palette holds was saved in full colour
// with no word: saving over it asks first, naming its palette; unchanged, it asks nothing and
// stays a palette PNG.
TEST_F(Form1PictureTest, SavingAPalettePngInFullColourAsksFirst)
{
    QImage indexed(120, 90, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < 250; ++i)
        table << qRgb(i, (i * 7) % 256, 255 - i);
    indexed.setColorTable(table);
    for (int y = 0; y < indexed.height(); ++y)
        for (int x = 0; x < indexed.width(); ++x)
            indexed.setPixel(x, y, uint((x * 13 + y * 29) % 250));
    const QString png = file("palette.png");
    ASSERT_TRUE(indexed.save(png, "png"));
    const QByteArray original = bytesOf(png);
    ASSERT_EQ(original.at(8 + 8 + 9), 3) << "Qt wrote no palette PNG";
    openForm(png);

    EXPECT_TRUE(m_form->saveTo(png, "png"));
    EXPECT_EQ(m_dialogs->lossesAsked, 0);
    EXPECT_EQ(bytesOf(png).at(8 + 8 + 9), 3) << "an unchanged palette PNG lost its palette";

    click(QPointF(40, 40));
    m_dialogs->lossesAnswer = OverAnswer::Cancel;
    const QByteArray before = bytesOf(png);
    EXPECT_FALSE(m_form->save());
    EXPECT_EQ(m_dialogs->lossesAsked, 1);
    EXPECT_EQ(m_dialogs->losses,
              QStringList{QStringLiteral("its palette, as the picture now has more than 256 "
                                         "colours")});
    EXPECT_EQ(bytesOf(png), before);
    EXPECT_TRUE(m_form->isWindowModified());

    // Save As from the question: a BMP, which holds no palette to lose, asks nothing more.
    m_dialogs->lossesAnswer = OverAnswer::SaveAs;
    m_dialogs->saveAsName = file("palette-copy.bmp");
    EXPECT_TRUE(m_form->save());
    EXPECT_EQ(m_dialogs->lossesAsked, 2);
    EXPECT_EQ(m_dialogs->suggested, file("palette-edited.png"));
    EXPECT_EQ(bytesOf(png), before);
    EXPECT_TRUE(QFileInfo::exists(file("palette-copy.bmp")));
}

// A TIFF of several pages saved over keeps them; Save As PNG afterwards, which loses them, asked
// nothing, as if the save had left the file one page.
TEST_F(Form1PictureTest, PagesKeptBySavingATiffAreAskedAboutLater)
{
    QImage page(30, 20, QImage::Format_RGB32);
    page.fill(qRgb(200, 10, 10));
    ASSERT_TRUE(page.save(file("one.tif"), "tiff"));
    page.fill(qRgb(10, 10, 200));
    ASSERT_TRUE(page.save(file("two.tif"), "tiff"));
    if (QProcess::execute(QStringLiteral("tiffcp"),
                          {file("one.tif"), file("two.tif"), file("pages.tif")}) != 0)
        GTEST_SKIP() << "tiffcp could not make a TIFF of two pages";
    openForm(file("pages.tif"));
    ASSERT_EQ(m_form->document().contents().pages, 2);
    click(QPointF(10, 10));
    EXPECT_TRUE(m_form->save());
    EXPECT_EQ(m_dialogs->lossesAsked, 0) << "a TIFF keeps its pages";

    m_dialogs->saveAsName = file("pages.png");
    m_dialogs->lossesAnswer = OverAnswer::Cancel;
    EXPECT_FALSE(m_form->saveAs());
    EXPECT_EQ(m_dialogs->lossesAsked, 1);
    EXPECT_EQ(m_dialogs->losses, QStringList{QStringLiteral("the other page")});
    EXPECT_FALSE(QFileInfo::exists(file("pages.png")));
}

// Closing with unsaved changes to a file asks: Cancel keeps the window and the changes,
// Discard closes, Save saves and closes, and a save that fails keeps the window.
TEST_F(Form1PictureTest, ClosingWithUnsavedChangesAsksSaveDiscardOrCancel)
{
    struct Case {
        const char* name;
        Answer answer;
        bool saveFails;
        bool closes;
        bool fileChanged;
    };
    const Case cases[] = {
        {"Cancel", Answer::Cancel, false, false, false},
        {"Discard", Answer::Discard, false, true, false},
        {"Save", Answer::Save, false, true, true},
        {"SaveFails", Answer::Save, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_picture.save(m_path, "png"));
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
        openForm(m_path);
        click(QPointF(60, 60));
        const QImage edited = m_form->document().image().copy();
        m_dialogs->unsavedAnswer = c.answer;
        // A folder where the file was: nothing, not even root, renames a file over it.
        if (c.saveFails) {
            ASSERT_TRUE(QFile::remove(m_path) && QDir().mkdir(m_path));
            m_dialogs->changedAnswer = OverAnswer::Save;
        }
        const bool closed = m_form->close();
        if (c.saveFails) {
            ASSERT_TRUE(QDir().rmdir(m_path));
            ASSERT_TRUE(m_picture.save(m_path, "png"));
        }
        EXPECT_EQ(m_dialogs->unsavedAsked, 1);
        EXPECT_EQ(closed, c.closes);
        EXPECT_EQ(m_form->isVisible(), !c.closes);
        EXPECT_EQ(m_dialogs->problems.size(), c.saveFails ? 1 : 0);
        if (!c.closes) {
            EXPECT_TRUE(m_form->isWindowModified());
            EXPECT_TRUE(sameImage(edited, m_form->document().image()));
        }
        EXPECT_TRUE(sameImage(c.fileChanged ? edited : m_picture, QImage(m_path)));
    }
}

// Ctrl+Q in the middle of a drag puts the question up while the button is held; its release
// goes to the question, never to the window. Cancelled, the stroke must still be closed, so that
// Ctrl+Z takes it back; and a pan drag must end, or the view would follow the bare pointer.
TEST_F(Form1PictureTest, AQuestionInTheMiddleOfADragLeavesNoStrokeOrPanOpen)
{
    openForm(m_path);
    QWindow* window = m_form->windowHandle();
    const auto inWindow = [&](QPoint canvas) {
        return m_form->Picture1->mapTo(m_form.get(),
                                       m_form->Picture1->canvasArea().topLeft() + canvas);
    };
    QTest::mouseMove(window, inWindow(QPoint(60, 60)));
    QTest::mousePress(window, L, {}, inWindow(QPoint(60, 60)));
    QTest::mouseMove(window, inWindow(QPoint(70, 64)));
    ASSERT_FALSE(sameImage(m_picture, m_form->document().image()));
    m_dialogs->unsavedAnswer = Answer::Cancel;
    m_dialogs->whileAsking = [&](QWidget* parent) {
        QWidget question(parent, Qt::Dialog);
        question.setWindowModality(Qt::ApplicationModal);
        question.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&question));
        QTest::mouseRelease(window, L, {}, inWindow(QPoint(70, 64)));
    };
    EXPECT_FALSE(m_form->close());
    EXPECT_EQ(m_dialogs->unsavedAsked, 1);
    QCoreApplication::processEvents();

    EXPECT_TRUE(m_form->undo());
    EXPECT_TRUE(sameImage(m_picture, m_form->document().image()));
    EXPECT_FALSE(m_form->isWindowModified()) << "undone back to the file";
    ASSERT_TRUE(m_form->redo());  // something unsaved again, for the question below

    // A pan drag cut by the question ends there: the view no longer follows the pointer.
    key(QEvent::KeyPress, Qt::Key_Space);
    QTest::mousePress(window, L, {}, inWindow(QPoint(100, 100)));
    QTest::mouseMove(window, inWindow(QPoint(90, 95)));
    const QPoint panned = m_form->Picture1->viewOffset();
    ASSERT_EQ(panned, QPoint(10, 5));
    key(QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_FALSE(m_form->close());
    QTest::mouseMove(window, inWindow(QPoint(40, 40)));
    EXPECT_EQ(m_form->Picture1->viewOffset(), panned);
}

// The window manager's close (the title bar's button) while the question is up from Ctrl+Q:
// the question still decides. Qt lets such a close through to a window that is itself
// closing, and would close it unasked, the edits lost.
TEST_F(Form1PictureTest, AClosingWindowClosedAgainWhileTheQuestionIsUpWaitsForTheAnswer)
{
    openForm(m_path);
    click(QPointF(60, 60));
    const QImage edited = m_form->document().image().copy();
    m_dialogs->unsavedAnswer = Answer::Cancel;
    bool closedUnderTheQuestion = false;
    m_dialogs->whileAsking = [&](QWidget* parent) {
        QWidget question(parent, Qt::Dialog);
        question.setWindowModality(Qt::ApplicationModal);
        question.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&question));
        QCloseEvent fromTheWindowManager;
        QCoreApplication::sendEvent(m_form->windowHandle(), &fromTheWindowManager);
        closedUnderTheQuestion = !m_form->isVisible();
    };
    EXPECT_FALSE(m_form->close());
    EXPECT_FALSE(closedUnderTheQuestion);
    EXPECT_EQ(m_dialogs->unsavedAsked, 1);
    EXPECT_TRUE(m_form->isVisible());
    EXPECT_TRUE(m_form->isWindowModified());
    EXPECT_TRUE(sameImage(edited, m_form->document().image()));
}

// A file dropped while the question from Ctrl+Q is up would open inside the question's own
// loop, and the answer would then go to a picture the user did not ask about. The window takes
// no drop while a modal window is up, at any step of the drag.
TEST_F(Form1PictureTest, NoDropIsTakenWhileAQuestionIsUp)
{
    const QString other = file("other.png");
    ASSERT_TRUE(test_support::noisePicture(QSize(300, 200), 3).save(other));
    openForm(m_path);
    click(QPointF(60, 60));
    const QImage edited = m_form->document().image().copy();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(other)});
    const QPoint p(100, 100);
    // A drag already over the window as the question comes up.
    QDragEnterEvent before(p, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_form.get(), &before);
    ASSERT_TRUE(before.isAccepted());
    m_dialogs->unsavedAnswer = Answer::Cancel;
    bool moved = true, entered = true, dropped = true;
    m_dialogs->whileAsking = [&](QWidget* parent) {
        if (m_dialogs->unsavedAsked > 1)
            return;  // asked again from inside the question: the fault itself
        QWidget question(parent, Qt::Dialog);
        question.setWindowModality(Qt::ApplicationModal);
        question.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&question));
        QDragMoveEvent move(p, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        move.accept();  // as Qt sends a move over a window that took the drag's enter
        QCoreApplication::sendEvent(m_form.get(), &move);
        moved = move.isAccepted();
        QDragEnterEvent enter(p, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_form.get(), &enter);
        entered = enter.isAccepted();
        QDropEvent drop(QPointF(p), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_form.get(), &drop);
        dropped = drop.isAccepted();
        // The question's loop runs what the drop left queued.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    EXPECT_FALSE(m_form->close());
    QCoreApplication::processEvents();
    EXPECT_FALSE(entered);
    EXPECT_FALSE(moved);
    EXPECT_FALSE(dropped);
    EXPECT_EQ(m_dialogs->unsavedAsked, 1);
    EXPECT_EQ(m_form->document().path(), m_path);
    EXPECT_TRUE(m_form->isWindowModified());
    EXPECT_TRUE(sameImage(edited, m_form->document().image()));

    // Once the question is answered, a drop is taken again.
    m_dialogs->whileAsking = nullptr;
    m_dialogs->unsavedAnswer = Answer::Discard;
    ASSERT_NO_FATAL_FAILURE(drop(other));
    EXPECT_EQ(m_form->document().path(), other);
}

// A drop taken just before a question comes up (Ctrl+Q pressed as the file is let go) leaves
// its opening queued, and the question's loop would run it: the file would be opened inside
// the question, and asked about there again. It is not opened while a modal window is up.
TEST_F(Form1PictureTest, ADropTakenJustBeforeAQuestionIsNotOpenedInsideIt)
{
    const QString other = file("other.png");
    ASSERT_TRUE(test_support::noisePicture(QSize(300, 200), 3).save(other));
    openForm(m_path);
    click(QPointF(60, 60));
    const QImage edited = m_form->document().image().copy();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(other)});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_form.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_form.get(), &drop);
    ASSERT_TRUE(drop.isAccepted());
    m_dialogs->unsavedAnswer = Answer::Cancel;
    m_dialogs->whileAsking = [&](QWidget* parent) {
        if (m_dialogs->unsavedAsked > 1)
            return;  // asked again from inside the question: the fault itself
        QWidget question(parent, Qt::Dialog);
        question.setWindowModality(Qt::ApplicationModal);
        question.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&question));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    EXPECT_FALSE(m_form->close());
    QCoreApplication::processEvents();
    EXPECT_EQ(m_dialogs->unsavedAsked, 1);
    EXPECT_EQ(m_form->document().path(), m_path);
    EXPECT_TRUE(m_form->isWindowModified());
    EXPECT_TRUE(sameImage(edited, m_form->document().image()));
}

// Opening another picture over unsaved changes asks the same; Cancel keeps everything.
TEST_F(Form1PictureTest, OpeningAnotherPictureOverUnsavedChangesAsksFirst)
{
    const QString other = file("other.png");
    const QImage otherPicture = test_support::noisePicture(QSize(300, 200), 3);
    ASSERT_TRUE(otherPicture.save(other));
    openForm(m_path);
    click(QPointF(60, 60));
    const QImage edited = m_form->document().image().copy();

    m_dialogs->openName = other;
    m_dialogs->unsavedAnswer = Answer::Cancel;
    m_form->openWithDialog();
    EXPECT_EQ(m_dialogs->unsavedAsked, 1);
    EXPECT_EQ(m_form->document().path(), m_path);
    EXPECT_TRUE(sameImage(edited, m_form->document().image()));

    m_dialogs->unsavedAnswer = Answer::Discard;
    m_form->openWithDialog();
    EXPECT_EQ(m_dialogs->unsavedAsked, 2);
    EXPECT_EQ(m_form->document().path(), other);
    EXPECT_TRUE(sameImage(otherPicture, m_form->document().image()));
    EXPECT_TRUE(sameImage(m_picture, QImage(m_path)));
    // A canvas as large as the picture that is smaller than the window's room.
    EXPECT_EQ(m_form->Picture1->canvasArea().size(), otherPicture.size());
}

// Re-opening the picture being edited, by Ctrl+O or a drop, and answering Save: the window
// shows what the file holds after the save, unmodified, not the read made before the question
// (which held the picture without the edit, so that the next Ctrl+S wrote the edit away).
TEST_F(Form1PictureTest, ReopeningThePictureBeingEditedShowsWhatTheFileHoldsAfterTheQuestion)
{
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "drop" : "Ctrl+O");
        ASSERT_TRUE(m_picture.save(m_path, "png"));
        openForm(m_path);
        click(QPointF(60, 60));
        const QImage edited = m_form->document().image().copy();
        ASSERT_FALSE(sameImage(m_picture, edited));
        m_dialogs->unsavedAnswer = Answer::Save;
        if (dropped) {
            ASSERT_NO_FATAL_FAILURE(drop(m_path));
        } else {
            m_dialogs->openName = m_path;
            m_form->openWithDialog();
        }
        EXPECT_EQ(m_dialogs->unsavedAsked, 1);
        EXPECT_TRUE(sameImage(edited, QImage(m_path)));
        EXPECT_TRUE(sameImage(edited, m_form->document().image()));
        EXPECT_FALSE(m_form->document().isModified());
        EXPECT_TRUE(m_dialogs->problems.isEmpty()) << m_dialogs->problems.join('\n').toStdString();
        // What the canvas shows is the file's picture too, pixel for pixel at 100 %.
        m_form->setZoom(document::Zoom{}, QPointF(0, 0));
        m_form->setViewOffset(QPoint(0, 0));
        m_form->Picture1->repaint();
        const QSize view = m_form->Picture1->canvasArea().size();
        EXPECT_TRUE(sameImage(edited.copy(QRect(QPoint(0, 0), view)),
                              platform::shownCanvas(*m_form->Picture1)));
    }
}

// Another file changed on disk while the question about the picture shown was up: what opens
// is what that file holds once the question is answered.
TEST_F(Form1PictureTest, AFileChangedWhileTheQuestionIsUpOpensAsItIsAfterIt)
{
    const QString other = file("other.png");
    ASSERT_TRUE(test_support::noisePicture(QSize(300, 200), 3).save(other));
    const QImage later = test_support::noisePicture(QSize(320, 210), 4);
    openForm(m_path);
    click(QPointF(60, 60));
    m_dialogs->unsavedAnswer = Answer::Discard;
    m_dialogs->whileAsking = [&](QWidget*) { ASSERT_TRUE(later.save(other, "png")); };
    ASSERT_TRUE(m_form->openFile(other));
    EXPECT_TRUE(sameImage(later, m_form->document().image()));

    // Gone by the time the question is answered: one message, the picture shown stays.
    openForm(m_path);
    click(QPointF(60, 60));
    ASSERT_TRUE(later.save(other, "png"));
    m_dialogs->whileAsking = [&](QWidget*) { ASSERT_TRUE(QFile::remove(other)); };
    m_dialogs->unsavedAnswer = Answer::Discard;
    EXPECT_FALSE(m_form->openFile(other));
    ASSERT_EQ(m_dialogs->problems.size(), 1);
    EXPECT_TRUE(m_dialogs->problems[0].contains(other)) << m_dialogs->problems[0].toStdString();
    EXPECT_EQ(m_form->document().path(), m_path);
}

// Another program changed the file after it was opened (wrote new bytes into it, put another
// file in its place, or only touched it): Ctrl+S notices and asks, and each answer does what it
// says. Overwrite saves over it; Save As saves under the name given and leaves the file as the
// other program left it; Cancel writes nothing and keeps the changes unsaved.
TEST_F(Form1PictureTest, SavingOverAFileChangedOnDiskAsksOverwriteSaveAsOrCancel)
{
    const QImage theirs = test_support::noisePicture(QSize(300, 200), 5);
    const auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    enum class Change { Rewritten, Renamed, Touched };
    const struct {
        const char* name;
        Change change;
    } changes[] = {{"Rewritten", Change::Rewritten}, {"Renamed", Change::Renamed}, {"Touched", Change::Touched}};
    const OverAnswer answers[] = {OverAnswer::Save, OverAnswer::SaveAs, OverAnswer::Cancel};
    for (const auto& c : changes) {
        for (const OverAnswer answer : answers) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(answer == OverAnswer::Save ? "Overwrite" : answer == OverAnswer::SaveAs ? "SaveAs" : "Cancel");
            ASSERT_TRUE(m_picture.save(m_path, "png"));
            QFile::remove(file("copy.png"));
            openForm(m_path);
            click(QPointF(60, 60));
            const QImage edited = m_form->document().image().copy();
            switch (c.change) {
            case Change::Rewritten: {
                QFile f(m_path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ASSERT_TRUE(theirs.save(&f, "png"));
                break;
            }
            case Change::Renamed:
                ASSERT_TRUE(theirs.save(file("theirs.png"), "png"));
                ASSERT_EQ(::rename(QFile::encodeName(file("theirs.png")).constData(),
                                   QFile::encodeName(m_path).constData()),
                          0);
                break;
            case Change::Touched: {
                QFile f(m_path);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                ASSERT_TRUE(f.setFileTime(f.fileTime(QFileDevice::FileModificationTime).addSecs(-7),
                                          QFileDevice::FileModificationTime));
                break;
            }
            }
            const QByteArray onDisk = bytesOf(m_path);
            m_dialogs->changedAnswer = answer;
            m_dialogs->saveAsName = file("copy.png");
            const bool saved = m_form->save();
            EXPECT_EQ(m_dialogs->changedAsked, 1);
            EXPECT_EQ(m_dialogs->changedName, QStringLiteral("photo.png"));
            EXPECT_EQ(saved, answer != OverAnswer::Cancel);
            EXPECT_EQ(m_dialogs->savesAsked, answer == OverAnswer::SaveAs ? 1 : 0);
            EXPECT_TRUE(m_dialogs->problems.isEmpty()) << m_dialogs->problems.join('\n').toStdString();
            EXPECT_EQ(m_form->isWindowModified(), answer == OverAnswer::Cancel);
            switch (answer) {
            case OverAnswer::Save:
                EXPECT_TRUE(sameImage(edited, QImage(m_path)));
                break;
            case OverAnswer::SaveAs:
                EXPECT_EQ(bytesOf(m_path), onDisk);
                EXPECT_TRUE(sameImage(edited, QImage(file("copy.png"))));
                EXPECT_EQ(m_form->document().path(), file("copy.png"));
                break;
            case OverAnswer::Cancel:
                EXPECT_EQ(bytesOf(m_path), onDisk);
                EXPECT_FALSE(QFileInfo::exists(file("copy.png")));
                break;
            }
            // The file as saved is the one the next save compares with: nothing more is asked.
            if (saved) {
                click(QPointF(80, 80));
                EXPECT_TRUE(m_form->save());
                EXPECT_EQ(m_dialogs->changedAsked, 1);
            }
        }
    }
}

// Saving over a file with more than 8 bits per channel asks first; the alpha channel goes
// back into the file as it came.
TEST_F(Form1PictureTest, DeepFilesAskBeforeTheyAreSavedOverAndAlphaIsKept)
{
    QImage deep(64, 48, QImage::Format_RGBA64);
    for (int y = 0; y < deep.height(); ++y)
        for (int x = 0; x < deep.width(); ++x)
            // Not a plane: the brush leaves a plane as it is, and the click must change it.
            deep.setPixelColor(x, y, QColor::fromRgba64(quint16(x * 1000 + 7 + (x * y % 5) * 3000),
                                                       quint16(y * 1300 + 3),
                                                       1234, quint16(65535 - x * 500)));
    const QString path = file("deep.png");
    ASSERT_TRUE(deep.save(path, "png"));
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();

    openForm(path);
    ASSERT_TRUE(m_form->document().deepChannels());
    ASSERT_FALSE(m_form->document().alpha().isNull());
    const QImage alpha = m_form->document().alpha().copy();
    click(QPointF(20, 20));

    m_dialogs->deepAnswer = OverAnswer::Cancel;
    EXPECT_FALSE(m_form->save());
    EXPECT_EQ(m_dialogs->deepAsked, 1);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), bytes) << "the file changed though the user said no";
    original.close();
    EXPECT_TRUE(m_form->isWindowModified());

    // Save As: the deep file stays as it was, the picture goes to the name given.
    m_dialogs->deepAnswer = OverAnswer::SaveAs;
    m_dialogs->saveAsName = file("deep-copy.png");
    EXPECT_TRUE(m_form->save());
    EXPECT_EQ(m_dialogs->deepAsked, 2);
    EXPECT_EQ(m_dialogs->savesAsked, 1);
    // Was the deep file's own name, which accepted as offered wrote over it after all.
    EXPECT_EQ(m_dialogs->suggested, file("deep-edited.png"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), bytes) << "Save As wrote over the deep file";
    original.close();
    EXPECT_EQ(m_form->document().path(), file("deep-copy.png"));
    EXPECT_TRUE(sameImage(m_form->document().image(), QImage(file("deep-copy.png"))));
    EXPECT_FALSE(m_form->isWindowModified());

    ASSERT_TRUE(m_form->openFile(path));
    ASSERT_TRUE(m_form->document().deepChannels());
    click(QPointF(20, 20));
    m_dialogs->deepAnswer = OverAnswer::Save;
    EXPECT_TRUE(m_form->save());
    EXPECT_EQ(m_dialogs->deepAsked, 3);
    EXPECT_FALSE(m_form->document().deepChannels());
    const QImage saved = QImage(path).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < saved.height(); ++y)
        for (int x = 0; x < saved.width(); ++x)
            ASSERT_EQ(qAlpha(saved.pixel(x, y)), alpha.pixelColor(x, y).alpha()) << x << "," << y;
    EXPECT_TRUE(m_form->save());
    EXPECT_EQ(m_dialogs->deepAsked, 3) << "asked again about a file now of 8 bits";
}

// How many pixels of `a` and `b` outside `near` differ, and the largest difference of a channel
// inside it.
struct Difference {
    int outside = 0;
    int largestInside = 0;
    long totalInside = 0;  // of every channel's difference
};
Difference difference(const QImage& a, const QImage& b, const QRect& near)
{
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int most = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                       std::abs(qBlue(p) - qBlue(q))});
            if (!near.contains(x, y))
                d.outside += most != 0;
            else {
                d.largestInside = std::max(d.largestInside, most);
                d.totalInside += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                                 std::abs(qBlue(p) - qBlue(q));
            }
        }
    return d;
}

// Ctrl+S over a JPEG encodes again only the blocks near what changed: away from a stroke the
// file's pixels stay as they were (a whole encoding again at another quality moves them all),
// a save with nothing new writes the same bytes, and the area an undo puts back is saved too.
TEST_F(Form1PictureTest, JpegSavedOverChangesOnlyTheBlocksNearTheStrokeAndTheUndo)
{
    // Grey squares with sharp edges: the brush changes them, and with no colour in the
    // picture, encoding it again loses only the rounding of quality 100.
    QImage squares(900, 700, QImage::Format_RGB32);
    for (int y = 0; y < squares.height(); ++y)
        for (int x = 0; x < squares.width(); ++x) {
            const int level = 40 + ((x / 7) * 53 + (y / 5) * 31) % 180;
            squares.setPixel(x, y, qRgb(level, level, level));
        }
    const QString path = file("photo.jpg");
    ASSERT_TRUE(squares.save(path, "jpeg", 100));
    const QImage original = QImage(path).convertToFormat(QImage::Format_RGB32);
    openForm(path);
    click(QPointF(200, 150));
    // The brush's reach, widened to whole MCUs and the pixel that chroma upsampling blends.
    const QRect near(200 - 64, 150 - 64, 128, 128);

    ASSERT_TRUE(m_form->save());
    const QImage stroked = QImage(path).convertToFormat(QImage::Format_RGB32);
    const Difference afterStroke = difference(original, stroked, near);
    EXPECT_EQ(afterStroke.outside, 0) << "pixels away from the stroke changed";
    EXPECT_GT(afterStroke.largestInside, 0) << "the stroke was not saved";

    const QByteArray saved = bytesOf(path);
    ASSERT_TRUE(m_form->save());
    EXPECT_EQ(bytesOf(path), saved) << "a save with no change wrote other bytes";

    ASSERT_TRUE(m_form->undo());
    ASSERT_TRUE(m_form->save());
    const QImage undone = QImage(path).convertToFormat(QImage::Format_RGB32);
    const Difference afterUndo = difference(original, undone, near);

    EXPECT_EQ(afterUndo.outside, 0);
    EXPECT_GT(difference(stroked, undone, near).largestInside, 0) << "the undo was not saved";
    // Encoded again from the decoded original: within the rounding of it.
    EXPECT_LE(afterUndo.largestInside, 3) << "the undone stroke is still in the file";
}

// A CMYK JPEG or TIFF cannot be written back as it was: saving over it asks first, Save As
// there saves the picture elsewhere, leaving the file as it was, and Save writes it as RGB,
// with no alpha channel the file did not have.
TEST_F(Form1PictureTest, CmykPictureAsksBeforeItIsSavedOver)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    // The fault with the TIFF: saved over with no word, as RGB with an alpha channel added.
    for (const char* name : {"cmyk.jpg", "cmyk.tif"}) {
        SCOPED_TRACE(name);
        const QString path = file(name);
        const QString copy = file(QStringLiteral("copy-%1.png").arg(QLatin1String(name)));
        ASSERT_EQ(QProcess::execute(convert, {m_path, QStringLiteral("-colorspace"),
                                              QStringLiteral("CMYK"), QStringLiteral("-depth"),
                                              QStringLiteral("8"), path}),
                  0);
        const QByteArray bytes = bytesOf(path);
        openForm(path);
        ASSERT_TRUE(m_form->document().storedInOtherColourModel());
        EXPECT_TRUE(m_form->document().alpha().isNull());

        // Unchanged, it asks all the same: the save would still rewrite it in RGB.
        m_dialogs->colourModelAnswer = OverAnswer::Cancel;
        EXPECT_FALSE(m_form->save());
        EXPECT_EQ(m_dialogs->colourModelAsked, 1);
        EXPECT_EQ(bytesOf(path), bytes);

        click(QPointF(100, 100));
        m_dialogs->colourModelAnswer = OverAnswer::SaveAs;
        m_dialogs->saveAsName = copy;
        EXPECT_TRUE(m_form->save());
        EXPECT_EQ(m_dialogs->colourModelAsked, 2);
        EXPECT_EQ(m_dialogs->suggested,
                  file(QString::fromLatin1(name).replace(QLatin1String("."),
                                                         QLatin1String("-edited."))));
        EXPECT_EQ(bytesOf(path), bytes);
        EXPECT_TRUE(QFileInfo::exists(copy));
        EXPECT_EQ(m_form->document().path(), copy);
        EXPECT_FALSE(m_form->document().storedInOtherColourModel());

        openForm(path);  // with dialogs that have asked nothing yet
        m_dialogs->colourModelAnswer = OverAnswer::Save;
        EXPECT_TRUE(m_form->save());
        EXPECT_EQ(m_dialogs->colourModelAsked, 1);
        EXPECT_NE(bytesOf(path), bytes);
        EXPECT_FALSE(m_form->document().storedInOtherColourModel());
        const QImage saved(path);
        ASSERT_FALSE(saved.isNull());
        EXPECT_FALSE(saved.hasAlphaChannel());
    }
}

// With the sample nothing asks: not at close, not after strokes; Ctrl+S is Save As; the
// wheel and Space change nothing of the sample's fixed window, and a press with Space held
// still softens.
// The size slider reaches the largest brush with a picture of the user's own, opened, dropped
// or the sample once saved, and stays 10..50 on the sample; the value set stays as it was. A
// stroke at the largest size softens the disk of radius 250, as the core's step does.
TEST_F(Form1PictureTest, TheSizeSliderReaches500WithAPictureOfOnesOwnAnd50WithTheSample)
{
    const auto range = [this] {
        return std::pair(m_form->HScroll1->minimum(), m_form->HScroll1->maximum());
    };
    openSample();
    EXPECT_EQ(range(), std::pair(10, 50));
    m_form->HScroll1->setValue(500);
    EXPECT_EQ(m_form->HScroll1->value(), 50) << "the sample's slider went past 50";
    m_form->HScroll1->setValue(37);
    m_dialogs->saveAsName = file("sample.png");
    ASSERT_TRUE(m_form->saveAs());
    EXPECT_EQ(range(), std::pair(10, 500)) << "the sample saved is not a picture of one's own";
    EXPECT_EQ(m_form->HScroll1->value(), 37);

    openForm(m_path);
    EXPECT_EQ(range(), std::pair(10, 500));
    EXPECT_EQ(m_form->HScroll1->value(), brush::DefaultSize);
    m_form->HScroll1->setValue(500);
    EXPECT_EQ(m_form->HScroll1->value(), 500);
    const QImage start = m_form->document().image().copy();
    click(QPointF(300, 260));
    QImage expected = start.copy();
    const brush::StrokeParameters p = brush::strokeParameters(500, brush::DefaultStrength);
    ASSERT_EQ(p.radius, 250);
    Module1::SoftenStroke(platform::hdcOf(expected), 300, 260, p.radius, p.passes, p.weight);
    EXPECT_TRUE(sameImage(expected, m_form->document().image()));

    ASSERT_FALSE(m_form->openPicture(file("sample.png")).has_value());
    EXPECT_EQ(range(), std::pair(10, 500));
    EXPECT_EQ(m_form->HScroll1->value(), 500) << "opening another picture moved the size";
}

TEST_F(Form1PictureTest, TheSampleAsksNothingAndDoesNotPan)
{
    openSample();
    EXPECT_FALSE(m_form->document().hasFile());
    EXPECT_EQ(m_form->document().size(), editor::layout::CanvasArea.size());
    const QImage start = m_form->document().image().copy();
    wheel(QPoint(0, -120));
    wheel(QPoint(0, -120), Qt::ShiftModifier);
    EXPECT_EQ(m_form->document().viewOffset(), QPoint(0, 0));
    EXPECT_TRUE(sameImage(start, m_form->document().image()));

    key(QEvent::KeyPress, Qt::Key_Space);
    click(QPointF(100, 100));
    key(QEvent::KeyRelease, Qt::Key_Space);
    QImage expected = start.copy();
    coreStep(expected, 100, 100);
    EXPECT_TRUE(sameImage(expected, m_form->document().image()));
    EXPECT_EQ(m_form->windowTitle(), QStringLiteral("Lumbrisca von Halvoreng"));
    EXPECT_EQ(m_form->Picture1->geometry(), editor::layout::Picture1Rect);

    EXPECT_FALSE(m_form->save());  // the user cancels the name
    EXPECT_EQ(m_dialogs->savesAsked, 1);
    EXPECT_TRUE(m_form->close());
    EXPECT_EQ(m_dialogs->unsavedAsked, 0);
    EXPECT_TRUE(m_dialogs->problems.isEmpty());
}

}  // namespace

// A save that takes long: the window goes on while the file is written on another thread
// (the outline follows the pointer, the caption says so), and what would change, save or close
// the picture waits until the save has ended and is then applied, in order. The save here is
// slow by construction: its writer waits until the test lets it go on.

#include "brush/brush_settings.h"
#include "brush/soften_stroke.h"
#include "editor/form1.h"
#include "editor/form1_dialogs.h"
#include "editor/form1_observer.h"
#include "editor/picture_writer.h"
#include "platform/image_context.h"
#include "platform/mouse_delivery.h"
#include "tests/editor/core_step.h"
#include "tests/editor/scripted_dialogs.h"
#include "tests/support/gate.h"
#include "tests/support/widget_test_support.h"

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using test_support::sameImage;
using Answer = editor::Form1Dialogs::UnsavedChanges;
using editor_test::coreStep;
using editor_test::ScriptedDialogs;
using SaveOver = editor::Form1Dialogs::SaveOver;

constexpr Qt::MouseButton L = Qt::LeftButton;
// Long enough for a loaded machine; the waits end as soon as the condition holds.
constexpr int WaitMs = 30000;

// Writes as the program does, once the test opens the gate; or fails with `failure`.
class GatedWriter : public editor::PictureWriter {
public:
    test_support::Gate gate;
    std::optional<QString> failure;

    std::optional<QString> write(const QString& path, const QImage& rgb, const QImage& alpha,
                                 const QByteArray& format, const picture::Metadata& metadata,
                                 const picture::JpegOriginal& original, QByteArray& written) override
    {
        gate.pass();
        if (failure)
            return failure;
        return picture::writePicture(path, rgb, alpha, format, metadata, &original, &written);
    }
};

// What an observer (the recorder) hears, in order, to be played into another window.
class Log : public editor::Form1Observer {
public:
    struct Entry {
        int kind;  // a Form1Handler, or -1 undo, -2 redo
        std::int16_t button;
        float x, y;
    };
    std::vector<Entry> entries;

    void handlerEntered(editor::Form1Handler handler, std::int16_t Button, float X, float Y) override
    {
        entries.push_back({static_cast<int>(handler), Button, X, Y});
    }
    void undone() override { entries.push_back({-1, 0, 0, 0}); }
    void redone() override { entries.push_back({-2, 0, 0, 0}); }

    void playInto(editor::Form1& form) const
    {
        using editor::Form1Handler;
        for (const Entry& e : entries) {
            if (e.kind == -1) {
                form.undo();
                continue;
            }
            if (e.kind == -2) {
                form.redo();
                continue;
            }
            switch (static_cast<Form1Handler>(e.kind)) {
            case Form1Handler::FormMouseMove: form.Form_MouseMove(e.button, 0, e.x, e.y); break;
            case Form1Handler::Picture1MouseMove: form.Picture1_MouseMove(e.button, 0, e.x, e.y); break;
            case Form1Handler::Picture1MouseDown: form.Picture1_MouseDown(e.button, 0, e.x, e.y); break;
            case Form1Handler::Picture1MouseUp: form.Picture1_MouseUp(e.button, 0, e.x, e.y); break;
            }
        }
    }
};

class LongSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("photo.png"));
        ASSERT_TRUE(test_support::noisePicture(QSize(900, 700), 11).save(m_path, "png"));
        const QString original = m_dir.filePath(QStringLiteral("original.png"));
        QFile::remove(original);
        ASSERT_TRUE(QFile::copy(m_path, original));
        picture::OpenedPicture opened;
        const std::optional<QString> error = picture::readPicture(m_path, opened);
        ASSERT_FALSE(error.has_value()) << error->toStdString();
        m_form = std::make_unique<editor::Form1>(std::move(opened), m_path);
        auto dialogs = std::make_unique<ScriptedDialogs>();
        m_dialogs = dialogs.get();
        m_form->setDialogs(std::move(dialogs));
        auto writer = std::make_unique<GatedWriter>();
        m_writer = writer.get();
        m_form->setWriter(std::move(writer));
        m_form->resize(700, 500);
        m_form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        // At 100 % from the top-left, so that canvas positions are picture positions.
        m_form->setZoom(document::Zoom{}, QPointF(0, 0));
        m_form->setViewOffset(QPoint(0, 0));
        m_form->setObserver(&m_log);
        // One stroke, so that there is something to save.
        mouse(QEvent::MouseButtonPress, L, L, QPointF(60, 60));
        mouse(QEvent::MouseButtonRelease, L, Qt::NoButton, QPointF(60, 60));
        m_beforeSave = m_form->document().image().copy();
    }

    void TearDown() override
    {
        if (m_writer)
            m_writer->gate.open();  // a failed test must not leave a save waiting
    }

    void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPointF canvas)
    {
        platform::sendMouse(m_form->Picture1, type,
                            canvas + QPointF(m_form->Picture1->canvasArea().topLeft()), button, held);
        QCoreApplication::processEvents();
    }

    // Runs `during` once the save has reached its writer, from inside the save, then opens
    // the gate; returns what `save` returned.
    bool saveWith(const std::function<bool()>& save, const std::function<void()>& during)
    {
        QTimer::singleShot(0, m_form.get(), [&] {
            if (QTest::qWaitFor([&] { return m_writer->gate.arrived > 0; }, WaitMs))
                during();
            else
                ADD_FAILURE() << "the save never reached its writer";
            m_writer->gate.open();
        });
        return save();
    }

    QString shownCaption() const { return m_form->windowHandle()->title(); }

    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<editor::Form1> m_form;
    ScriptedDialogs* m_dialogs = nullptr;
    GatedWriter* m_writer = nullptr;
    QImage m_beforeSave;
    Log m_log;
};

// The window answers during the save: the outline follows the pointer and the caption says
// the save is running. A stroke made meanwhile, and Ctrl+Z, wait: the file gets the picture as
// it was when the save began, whole, and the stroke is applied after it, then taken back.
TEST_F(LongSaveTest, TheOutlineFollowsDuringASaveAndAStrokeWaitsForItsEnd)
{
    bool stillUnchanged = false;
    bool undoRefused = false;
    const bool saved = saveWith([&] { return m_form->save(); }, [&] {
        EXPECT_TRUE(m_form->isSaving());
        mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPointF(100, 100));
        EXPECT_TRUE(m_form->shCircle.isVisible());
        EXPECT_NEAR(m_form->shCircle.bounds().center().x(), 100, 1e-3);
        EXPECT_NEAR(m_form->shCircle.bounds().center().y(), 100, 1e-3);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return shownCaption() == QStringLiteral("Saving photo.png\u2026 \u2013 Lumbrisca von Halvoreng"); },
            WaitMs))
            << shownCaption().toStdString();

        mouse(QEvent::MouseButtonPress, L, L, QPointF(200, 150));
        mouse(QEvent::MouseMove, Qt::NoButton, L, QPointF(210, 155));
        // The outline follows a drag too, though its steps wait.
        EXPECT_NEAR(m_form->shCircle.bounds().center().x(), 210, 1e-3);
        mouse(QEvent::MouseButtonRelease, L, Qt::NoButton, QPointF(210, 155));
        undoRefused = !m_form->undo();
        // A stroke after the undo: it must not be the one taken back.
        mouse(QEvent::MouseButtonPress, L, L, QPointF(400, 300));
        mouse(QEvent::MouseButtonRelease, L, Qt::NoButton, QPointF(400, 300));
        mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPointF(300, 250));
        stillUnchanged = sameImage(m_beforeSave, m_form->document().image());
    });
    EXPECT_TRUE(saved);
    EXPECT_TRUE(stillUnchanged) << "the picture changed under the save";
    EXPECT_TRUE(undoRefused);
    EXPECT_FALSE(m_form->isSaving());
    EXPECT_TRUE(m_dialogs->problems.isEmpty()) << m_dialogs->problems.join('\n').toStdString();
    EXPECT_TRUE(sameImage(m_beforeSave, QImage(m_path))) << "the file is not the picture as the save began";

    QImage expected = m_beforeSave.copy();
    coreStep(expected, 400, 300);
    EXPECT_TRUE(sameImage(expected, m_form->document().image()));
    EXPECT_TRUE(m_form->isWindowModified());
    EXPECT_EQ(shownCaption(), QStringLiteral("photo.png* (100 %) \u2013 Lumbrisca von Halvoreng"));
    // The outline is back where the pointer is.
    EXPECT_NEAR(m_form->shCircle.bounds().center().x(), 300, 1e-3);
    EXPECT_NEAR(m_form->shCircle.bounds().center().y(), 250, 1e-3);

    // What the observer heard, played into a window that saves nothing, gives the same
    // picture and outline: a recording of the session replays as it went.
    picture::OpenedPicture opened;
    ASSERT_FALSE(picture::readPicture(m_dir.filePath(QStringLiteral("original.png")), opened));
    editor::Form1 replayed(std::move(opened), m_path);
    replayed.resize(m_form->size());
    replayed.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&replayed));
    // At 100 % from the top-left, as the session was before the observer heard it.
    replayed.setZoom(document::Zoom{}, QPointF(0, 0));
    replayed.setViewOffset(QPoint(0, 0));
    m_log.playInto(replayed);
    EXPECT_TRUE(sameImage(m_form->document().image(), replayed.document().image()));
    EXPECT_EQ(replayed.shCircle.bounds(), m_form->shCircle.bounds());
    EXPECT_EQ(replayed.shCircle.isVisible(), m_form->shCircle.isVisible());
}

// A second Ctrl+S during a save waits, and saves what the strokes held before it changed.
TEST_F(LongSaveTest, ASecondSaveWaitsForTheFirstAndSavesTheStrokesHeldBeforeIt)
{
    bool secondRefusedForNow = false;
    EXPECT_TRUE(saveWith([&] { return m_form->save(); }, [&] {
        mouse(QEvent::MouseButtonPress, L, L, QPointF(200, 150));
        mouse(QEvent::MouseMove, Qt::NoButton, L, QPointF(205, 152));
        mouse(QEvent::MouseButtonRelease, L, Qt::NoButton, QPointF(205, 152));
        secondRefusedForNow = !m_form->save();
        mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPointF(300, 250));
    }));
    EXPECT_TRUE(secondRefusedForNow);
    // The second save, run among the held input, leaves the outline where the pointer is.
    EXPECT_NEAR(m_form->shCircle.bounds().center().x(), 300, 1e-3);
    EXPECT_NEAR(m_form->shCircle.bounds().center().y(), 250, 1e-3);
    EXPECT_EQ(m_writer->gate.arrived, 2);
    QImage expected = m_beforeSave.copy();
    coreStep(expected, 200, 150);
    coreStep(expected, 205, 152);
    EXPECT_TRUE(sameImage(expected, m_form->document().image()));
    EXPECT_TRUE(sameImage(expected, QImage(m_path)));
    EXPECT_FALSE(m_form->isWindowModified());
}

// Ctrl+Q (or the window manager's close) during a save waits for its end and never cuts the
// file; then the window closes as it would have, asking first if a stroke held meanwhile
// changed the picture again.
TEST_F(LongSaveTest, ClosingDuringASaveWaitsForItsEndThenClosesAsItWouldHave)
{
    for (const bool strokeMeanwhile : {false, true}) {
        SCOPED_TRACE(strokeMeanwhile ? "a stroke meanwhile" : "no stroke meanwhile");
        if (strokeMeanwhile)
            SetUp();
        bool closedDuring = true;
        m_dialogs->unsavedAnswer = Answer::Discard;
        EXPECT_TRUE(saveWith([&] { return m_form->save(); }, [&] {
            if (strokeMeanwhile) {
                mouse(QEvent::MouseButtonPress, L, L, QPointF(200, 150));
                mouse(QEvent::MouseButtonRelease, L, Qt::NoButton, QPointF(200, 150));
            }
            m_form->close();
            QCoreApplication::processEvents();
            closedDuring = !m_form->isVisible();
        }));
        EXPECT_FALSE(closedDuring);
        EXPECT_TRUE(sameImage(m_beforeSave, QImage(m_path)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_form->isVisible(); }, WaitMs));
        EXPECT_EQ(m_dialogs->unsavedAsked, strokeMeanwhile ? 1 : 0);
    }
}

// Closing, answering Save, and a stroke during that save: the stroke is not lost with the
// window; the question comes again.
TEST_F(LongSaveTest, AStrokeDuringTheSaveOfTheCloseQuestionIsAskedAboutAgain)
{
    m_dialogs->unsavedAnswer = Answer::Save;
    QTimer::singleShot(0, m_form.get(), [&] {
        if (QTest::qWaitFor([&] { return m_writer->gate.arrived > 0; }, WaitMs)) {
            mouse(QEvent::MouseButtonPress, L, L, QPointF(200, 150));
            mouse(QEvent::MouseButtonRelease, L, Qt::NoButton, QPointF(200, 150));
            m_dialogs->unsavedAnswer = Answer::Cancel;
        }
        m_writer->gate.open();
    });
    EXPECT_FALSE(m_form->close());
    EXPECT_EQ(m_dialogs->unsavedAsked, 2);
    EXPECT_TRUE(m_form->isVisible());
    EXPECT_TRUE(m_form->isWindowModified());
    EXPECT_TRUE(sameImage(m_beforeSave, QImage(m_path)));
    QImage expected = m_beforeSave.copy();
    coreStep(expected, 200, 150);
    EXPECT_TRUE(sameImage(expected, m_form->document().image()));
}

// A picture dropped, or Ctrl+O, during a save: it opens once the save has ended, not under it.
TEST_F(LongSaveTest, APictureOpenedDuringASaveOpensAfterIt)
{
    const QString other = m_dir.filePath(QStringLiteral("other.png"));
    const QImage otherPicture = test_support::noisePicture(QSize(300, 200), 3);
    ASSERT_TRUE(otherPicture.save(other));
    for (const bool dropped : {true, false}) {
        SCOPED_TRACE(dropped ? "dropped" : "Ctrl+O");
        if (!dropped)
            SetUp();
        m_dialogs->openName = other;
        QString shownDuring;
        EXPECT_TRUE(saveWith([&] { return m_form->save(); }, [&] {
            if (dropped) {
                QMimeData data;
                data.setUrls({QUrl::fromLocalFile(other)});
                QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::NoButton,
                                      Qt::NoModifier);
                QCoreApplication::sendEvent(m_form.get(), &enter);
                QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::NoButton,
                                Qt::NoModifier);
                QCoreApplication::sendEvent(m_form.get(), &drop);
            } else {
                m_form->openWithDialog();
            }
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            shownDuring = m_form->document().path();
        }));
        EXPECT_EQ(shownDuring, m_path);
        EXPECT_EQ(m_dialogs->opensAsked, dropped ? 0 : 1);
        EXPECT_TRUE(sameImage(m_beforeSave, QImage(m_path)));
        EXPECT_EQ(m_form->document().path(), other);
        EXPECT_TRUE(sameImage(otherPicture, m_form->document().image()));
        EXPECT_EQ(m_dialogs->unsavedAsked, 0);
    }
}

// Opening B asks about the unsaved changes and saves them; Ctrl+O for C during that save was
// applied when the save ended, inside B's opening, which then went on and put B over C. The
// picture asked for last is the one shown.
TEST_F(LongSaveTest, APictureAskedForDuringTheSaveOfAnOpeningIsOpenedLast)
{
    const QString b = m_dir.filePath(QStringLiteral("b.png"));
    const QString c = m_dir.filePath(QStringLiteral("c.png"));
    ASSERT_TRUE(test_support::noisePicture(QSize(300, 200), 5).save(b));
    const QImage cPicture = test_support::noisePicture(QSize(320, 240), 6);
    ASSERT_TRUE(cPicture.save(c));
    m_dialogs->unsavedAnswer = Answer::Save;
    m_dialogs->openName = c;
    // The opening reads B in a loop of its own before it asks and saves: the check runs in
    // whichever loop is running once the save has reached its writer.
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, m_form.get(), [&] {
        if (m_writer->gate.arrived == 0)
            return;
        during.stop();
        m_form->openWithDialog();
        QCoreApplication::processEvents();
        m_writer->gate.open();
    });
    during.start(1);
    m_form->openFile(b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_form->document().path() == c; }, WaitMs))
        << "shows " << m_form->document().path().toStdString();
    EXPECT_TRUE(sameImage(cPicture, m_form->document().image()));
    EXPECT_TRUE(sameImage(m_beforeSave, QImage(m_path)));
}

// A save that fails after a while: its one message, the picture still marked unsaved, the
// file as it was, and the stroke held meanwhile applied after.
TEST_F(LongSaveTest, ASaveThatFailsShowsOneMessageAndKeepsTheMark)
{
    QFile original(m_path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();
    m_writer->failure = QStringLiteral("cannot save \"%1\": the disk is full").arg(m_path);
    EXPECT_FALSE(saveWith([&] { return m_form->save(); }, [&] {
        mouse(QEvent::MouseButtonPress, L, L, QPointF(200, 150));
        mouse(QEvent::MouseButtonRelease, L, Qt::NoButton, QPointF(200, 150));
    }));
    ASSERT_EQ(m_dialogs->problems.size(), 1);
    EXPECT_EQ(m_dialogs->problems[0], *m_writer->failure);
    EXPECT_TRUE(m_form->isWindowModified());
    EXPECT_EQ(shownCaption(), QStringLiteral("photo.png* (100 %) \u2013 Lumbrisca von Halvoreng"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), bytes);
    QImage expected = m_beforeSave.copy();
    coreStep(expected, 200, 150);
    EXPECT_TRUE(sameImage(expected, m_form->document().image()));
}

}  // namespace

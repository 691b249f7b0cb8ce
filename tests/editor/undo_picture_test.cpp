// Undo and redo on a picture opened from a file, larger than the canvas: strokes made at a view
// offset, with pans between them, and at the view's edge, are taken back and put back in every
// byte of the whole picture, and the canvas shows it wherever the view is; opening another
// picture leaves nothing to take back; an undo is an unsaved change like a stroke.

#include "editor/form1.h"
#include "editor/form1_dialogs.h"
#include "picture/picture_file.h"
#include "platform/canvas_capture.h"
#include "platform/mouse_delivery.h"
#include "tests/editor/scripted_dialogs.h"
#include "tests/support/widget_test_support.h"

#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using editor_test::ScriptedDialogs;
using test_support::sameImage;

constexpr Qt::MouseButton L = Qt::LeftButton;

std::vector<QPointF> line(QPointF from, QPointF to, int steps)
{
    std::vector<QPointF> points;
    for (int i = 0; i <= steps; ++i)
        points.push_back(from + (to - from) * (static_cast<double>(i) / steps));
    return points;
}

class UndoPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_picture = test_support::noisePicture(QSize(900, 700), 23);
        m_path = m_dir.filePath(QStringLiteral("photo.png"));
        ASSERT_TRUE(m_picture.save(m_path, "png"));

        picture::OpenedPicture opened;
        const std::optional<QString> error = picture::readPicture(m_path, opened);
        ASSERT_FALSE(error.has_value()) << error->toStdString();
        m_form = std::make_unique<editor::Form1>(std::move(opened), m_path);
        // Discard is the answer to the question before unsaved changes go.
        auto dialogs = std::make_unique<ScriptedDialogs>();
        dialogs->unsavedAnswer = editor::Form1Dialogs::UnsavedChanges::Discard;
        m_dialogs = dialogs.get();
        m_form->setDialogs(std::move(dialogs));
        m_form->resize(QSize(700, 500));
        m_form->show();
        m_form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
        // At 100 %: the strokes' places below are picture pixels.
        m_form->setZoom(document::Zoom{}, QPointF(0, 0));
        QCoreApplication::processEvents();
        m_view = m_form->Picture1->canvasArea().size();
        ASSERT_LT(m_view.width(), m_picture.width());
        ASSERT_LT(m_view.height(), m_picture.height());
    }

    QImage whole() const { return m_form->document().image().copy(); }

    void mouse(QEvent::Type type, QPointF canvas, Qt::MouseButton button, Qt::MouseButtons held)
    {
        platform::sendMouse(m_form->Picture1, type,
                            canvas + QPointF(m_form->Picture1->canvasArea().topLeft()), button,
                            held);
        QCoreApplication::processEvents();
    }

    // A left press at the path's first point, moves along it, the release at its last.
    void stroke(const std::vector<QPointF>& path)
    {
        mouse(QEvent::MouseButtonPress, path.front(), L, L);
        for (std::size_t i = 1; i < path.size(); ++i)
            mouse(QEvent::MouseMove, path[i], Qt::NoButton, L);
        mouse(QEvent::MouseButtonRelease, path.back(), L, Qt::NoButton);
    }

    // A drag with Space held, as the user pans: the picture follows the pointer.
    void pan(QPointF from, QPointF to)
    {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(m_form.get(), &down);
        mouse(QEvent::MouseButtonPress, from, L, L);
        for (const QPointF& p : line(from, to, 5))
            mouse(QEvent::MouseMove, p, Qt::NoButton, L);
        mouse(QEvent::MouseButtonRelease, to, L, Qt::NoButton);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(m_form.get(), &up);
    }

    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QTest::keyClick(m_form.get(), k, modifiers);
        QCoreApplication::processEvents();
    }
    void undo() { key(Qt::Key_Z); }
    void redo() { key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }

    // The whole picture is `expected`, and the canvas shows its part at the current offset.
    // The outline is hidden first (a move over the window's own surface), so that the screen
    // is the picture alone.
    ::testing::AssertionResult shows(const QImage& expected)
    {
        platform::sendMouse(m_form.get(), QEvent::MouseMove, {3, 28}, Qt::NoButton,
                            Qt::NoButton);
        m_form->Picture1->Refresh();
        if (auto r = sameImage(expected, m_form->document().image()); !r)
            return r << " (the whole picture)";
        const QPoint offset = m_form->document().viewOffset();
        if (auto r = sameImage(expected.copy(QRect(offset, m_view)),
                               platform::shownCanvas(*m_form->Picture1));
            !r)
            return r << " (the canvas at " << offset.x() << ", " << offset.y() << ")";
        return ::testing::AssertionSuccess();
    }

    QString shownCaption() const { return m_form->windowHandle()->title(); }

    QTemporaryDir m_dir;
    QImage m_picture;
    QString m_path;
    QSize m_view;
    std::unique_ptr<editor::Form1> m_form;
    ScriptedDialogs* m_dialogs = nullptr;
};

// Each stroke changes pixels the others do not reach, and some the view does not show: an
// undo that wrote a tile at the canvas position instead of the picture's, or only what the
// view shows, leaves a difference in the whole picture.
TEST_F(UndoPictureTest, StrokesAtOffsetsAndAcrossPansComeBackInTheWholePicture)
{
    const double right = m_view.width() - 1, bottom = m_view.height() - 1;
    std::vector<QImage> states{whole()};
    std::vector<QPoint> offsets;
    const auto record = [&] {
        states.push_back(whole());
        offsets.push_back(m_form->document().viewOffset());
        ASSERT_FALSE(sameImage(states[states.size() - 2], states.back()))
            << "the stroke changed nothing, so its undo would prove nothing";
    };

    m_form->setViewOffset(QPoint(130, 95));
    stroke(line({40, 40}, {300, 200}, 60));
    ASSERT_NO_FATAL_FAILURE(record());
    pan({300, 250}, {240, 200});  // the picture moves 60 left and 50 up under the pointer
    ASSERT_EQ(m_form->document().viewOffset(), QPoint(190, 145));
    stroke(line({40, 40}, {300, 200}, 60));  // the same canvas path, other picture pixels
    ASSERT_NO_FATAL_FAILURE(record());
    // Along the view's right and bottom edges, past them and back: the brush reaches pixels
    // beyond the view, which the canvas does not show.
    stroke({{right - 3, 30}, {right, 120}, {right + 20, bottom}, {100, bottom + 0.5},
            {100, bottom}});
    ASSERT_NO_FATAL_FAILURE(record());
    {
        // Something beyond the view changed, or the edge stroke proves nothing.
        QImage before = states[2], after = states[3];
        const QRect shown(m_form->document().viewOffset(), m_view);
        for (QImage* image : {&before, &after})
            for (int y = shown.top(); y <= shown.bottom(); ++y)
                for (int x = shown.left(); x <= shown.right(); ++x)
                    image->setPixel(x, y, 0);
        ASSERT_FALSE(sameImage(before, after)) << "the edge stroke reached nothing beyond the view";
    }

    // Undone at the offset of the last stroke, then with the view moved between undos.
    undo();
    ASSERT_TRUE(shows(states[2])) << "the edge stroke undone";
    m_form->setViewOffset(QPoint(0, 0));
    ASSERT_TRUE(shows(states[2]));
    undo();
    ASSERT_TRUE(shows(states[1])) << "the stroke after the pan undone, from another offset";
    pan({100, 100}, {60, 80});
    undo();
    ASSERT_TRUE(shows(states[0])) << "the first stroke undone";
    undo();  // nothing left
    ASSERT_TRUE(shows(states[0]));
    EXPECT_TRUE(sameImage(m_picture, m_form->document().image()));

    for (std::size_t n = 1; n < states.size(); ++n) {
        m_form->setViewOffset(offsets[n - 1]);
        redo();
        ASSERT_TRUE(shows(states[n])) << "after redoing stroke " << n;
    }
    m_form->setViewOffset(QPoint(10000, 10000));  // the far corner
    redo();
    EXPECT_TRUE(shows(states.back()));
}

// Opening another picture, even one of the same size, leaves nothing to take back or put back:
// the strokes belonged to the picture that went.
TEST_F(UndoPictureTest, OpeningAnotherPictureDropsTheHistory)
{
    const QImage other = test_support::noisePicture(m_picture.size(), 24);
    const QString otherPath = m_dir.filePath(QStringLiteral("other.png"));
    ASSERT_TRUE(other.save(otherPath, "png"));

    struct Case {
        const char* name;
        bool undoneFirst;  // one stroke undone before the other picture opens: a redo waits
        bool asTheUserDoes;  // openFile, with the question; else openPicture
    };
    for (const Case c : {Case{"StrokesThenOpen", false, true}, Case{"UndoneThenOpen", true, true},
                         Case{"OpenedForTheReplayer", false, false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(m_form->openPicture(m_path).has_value());
        m_form->setZoom(document::Zoom{}, QPointF(0, 0));
        m_form->setViewOffset(QPoint(200, 150));
        stroke(line({50, 50}, {250, 150}, 30));
        stroke(line({60, 200}, {260, 100}, 30));
        if (c.undoneFirst)
            undo();
        if (c.asTheUserDoes)
            ASSERT_TRUE(m_form->openFile(otherPath));
        else
            ASSERT_FALSE(m_form->openPicture(otherPath).has_value());
        ASSERT_EQ(m_form->document().path(), otherPath);
        m_form->setZoom(document::Zoom{}, QPointF(0, 0));
        ASSERT_TRUE(shows(other));

        undo();
        EXPECT_TRUE(shows(other));
        redo();
        EXPECT_TRUE(shows(other));
        EXPECT_FALSE(m_form->undo());
        EXPECT_FALSE(m_form->redo());
        EXPECT_FALSE(m_form->document().isModified());
        EXPECT_FALSE(m_form->isWindowModified());

        // Its own strokes are taken back as ever.
        stroke(line({100, 100}, {200, 120}, 20));
        undo();
        EXPECT_TRUE(shows(other));
    }
    EXPECT_TRUE(m_dialogs->problems.isEmpty()) << m_dialogs->problems.join('\n').toStdString();
}

// An undo or redo that changes the picture is an unsaved change, shown in the caption; one
// with nothing to take back marks nothing.
TEST_F(UndoPictureTest, AnUndoMarksThePictureModified)
{
    const QString clean = QStringLiteral("photo.png (100 %) \u2013 Lumbrisca von Halvoreng");
    const QString marked = QStringLiteral("photo.png* (100 %) \u2013 Lumbrisca von Halvoreng");
    undo();
    redo();
    EXPECT_FALSE(m_form->document().isModified());
    EXPECT_EQ(shownCaption(), clean);

    stroke(line({50, 50}, {250, 150}, 30));
    ASSERT_TRUE(m_form->save());
    ASSERT_FALSE(m_form->document().isModified());
    ASSERT_EQ(shownCaption(), clean);
    undo();
    EXPECT_TRUE(m_form->document().isModified());
    EXPECT_TRUE(m_form->isWindowModified());
    EXPECT_EQ(shownCaption(), marked);

    ASSERT_TRUE(m_form->save());
    ASSERT_EQ(shownCaption(), clean);
    redo();
    EXPECT_TRUE(m_form->document().isModified());
    EXPECT_EQ(shownCaption(), marked);
    // And what was saved is the picture as it was: the undo reached the file's pixels.
    EXPECT_TRUE(sameImage(m_picture, QImage(m_path).convertToFormat(m_picture.format())));
}

// The unsaved mark and the question on closing agree with the file: undoing back to the state
// opened or saved clears them, redoing away sets them, and a state the history let go of (a
// new stroke after an undo) is never taken for the file's again.
TEST_F(UndoPictureTest, UndoingBackToTheFileClearsTheUnsavedMark)
{
    const auto marked = [&] {
        const bool modified = m_form->isWindowModified();
        EXPECT_EQ(modified, m_form->document().isModified());
        EXPECT_EQ(modified, !m_form->isAtFileState());
        const int asked = m_dialogs->unsavedAsked;
        EXPECT_TRUE(m_form->settleUnsavedChanges());
        EXPECT_EQ(m_dialogs->unsavedAsked - asked, modified ? 1 : 0)
            << "the question comes exactly when the mark is shown";
        return modified;
    };
    ASSERT_FALSE(marked());
    stroke(line({50, 50}, {250, 150}, 30));
    EXPECT_TRUE(marked());
    undo();
    EXPECT_FALSE(marked()) << "back at the picture as it was opened";
    redo();
    EXPECT_TRUE(marked());

    ASSERT_TRUE(m_form->save());
    EXPECT_FALSE(marked());
    undo();
    EXPECT_TRUE(marked()) << "the opened state is not the saved one";
    redo();
    EXPECT_FALSE(marked()) << "back at the picture as it was saved";

    undo();
    stroke(line({60, 200}, {260, 100}, 30));  // drops the saved state's redo
    EXPECT_TRUE(marked());
    undo();
    EXPECT_TRUE(marked()) << "the picture as it was opened, which is not the file any more";
    redo();
    EXPECT_TRUE(marked());
}

}  // namespace

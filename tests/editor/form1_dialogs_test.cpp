// Qt's questions before saving over a file: each button gives the answer it names, and Escape
// gives Cancel. The question is answered from a timer, as a user would, while it is up.

#include "editor/form1_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>


namespace {

using SaveOver = editor::Form1Dialogs::SaveOver;

// Clicks the button labelled `label` (Escape when empty) of the question once it is up, and
// hands back the texts it showed.
void answerWhenUp(const QString& label, QString& shown)
{
    // The lambda first runs when an event loop turns, which is the loop the question itself runs,
    // so this must be called before the question is asked. `label` is held by value because this
    // function has returned by then; `shown` is a reference and must outlive the answer.
    QTimer::singleShot(0, [label, &shown] {
        QMessageBox* box = nullptr;
        // Polls while events go on being handled. The cast gives null for a modal widget that is
        // no message box, so the wait then goes on.
        if (!QTest::qWaitFor([&] {
                box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                return box != nullptr;
            }, 30000)) {
            ADD_FAILURE() << "no question came up";
            return;
        }
        // Both texts are read before the answer is given, while the box is certain to exist.
        shown = box->text() + QLatin1Char('\n') + box->informativeText();
        if (label.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (QAbstractButton* button : box->buttons()) {
            // The mnemonic mark is taken out of a copy of the text, so "&Save" matches "Save" and
            // the button keeps its shortcut.
            if (button->text().remove(QLatin1Char('&')) == label) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << label.toStdString();
        // Without this the question would stay up and the call that asked it would never return;
        // the test would hang instead of failing.
        box->reject();
    });
}

TEST(Form1Dialogs, TheQuestionsBeforeSavingOverAFileGiveTheAnswerOfTheButtonClicked)
{
    const auto dialogs = editor::qtDialogs();
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct Case {
        const char* question;
        const char* button;  // empty: Escape
        SaveOver answer;
    };
    const Case cases[] = {
        {"changed", "Overwrite", SaveOver::Save},
        {"changed", "Save As\u2026", SaveOver::SaveAs},
        {"changed", "Cancel", SaveOver::Cancel},
        {"changed", "", SaveOver::Cancel},
        {"deep", "Save", SaveOver::Save},
        {"deep", "Save As\u2026", SaveOver::SaveAs},
        {"deep", "Cancel", SaveOver::Cancel},
        {"deep", "", SaveOver::Cancel},
        {"losses", "Save", SaveOver::Save},
        {"losses", "Save As\u2026", SaveOver::SaveAs},
        {"losses", "Cancel", SaveOver::Cancel},
        {"losses", "", SaveOver::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.question) + " " + c.button);
        QString shown;
        // Queued before the ask below, which returns only once the question is answered.
        answerWhenUp(QString::fromUtf8(c.button), shown);
        const std::string question = c.question;
        // A question that is neither "changed" nor "deep" goes to askAboutLosses, with two losses
        // so that the joining "and" can be checked.
        const SaveOver answer =
            question == "changed" ? dialogs->askSavingOverChangedFile(&window, "photo.png")
            : question == "deep"  ? dialogs->askSavingOverDeepFile(&window, "photo.png")
                                  : dialogs->askAboutLosses(
                                        &window, "photo.png",
                                        {QStringLiteral("its transparency"),
                                         QStringLiteral("the other 2 pages")});
        EXPECT_EQ(answer, c.answer);
        if (question == "losses") {
            EXPECT_TRUE(shown.contains(QStringLiteral("its transparency and the other 2 pages")))
                << shown.toStdString();
        }
        EXPECT_TRUE(shown.contains(QStringLiteral("\u201cphoto.png\u201d"))) << shown.toStdString();
    }
}

}  // namespace

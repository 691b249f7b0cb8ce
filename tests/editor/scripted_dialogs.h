#pragma once
// Form1's questions and file dialogs answered as a test sets them beforehand, counting what
// was asked and keeping what each question named. Every answer is Cancel or an empty name
// unless the test sets another; problems are kept, not shown.

#include "editor/form1_dialogs.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace editor_test {

class ScriptedDialogs : public editor::Form1Dialogs {
public:
    // What the user answers.
    QString openName;
    QString saveAsName;
    UnsavedChanges unsavedAnswer = UnsavedChanges::Cancel;
    SaveOver deepAnswer = SaveOver::Cancel;
    SaveOver changedAnswer = SaveOver::Cancel;
    SaveOver colourModelAnswer = SaveOver::Cancel;
    SaveOver lossesAnswer = SaveOver::Cancel;
    QString nameAfterLosses;  // what the user names once asked about losses, if anything
    // What was asked.
    int opensAsked = 0;
    int savesAsked = 0;
    QString suggested;
    int unsavedAsked = 0;
    int deepAsked = 0;
    int changedAsked = 0;
    QString changedName;
    int colourModelAsked = 0;
    int lossesAsked = 0;
    QStringList losses;  // named by the last question about them
    QStringList problems;
    // Runs while the question about unsaved changes is up, as a modal window would be then.
    std::function<void(QWidget* window)> whileAsking;

    QString pictureToOpen(QWidget*, const QString&) override
    {
        ++opensAsked;
        return openName;
    }
    QString saveName(QWidget*, const QString& offered) override
    {
        ++savesAsked;
        suggested = offered;
        return saveAsName;
    }
    UnsavedChanges askAboutUnsavedChanges(QWidget* window, const QString&) override
    {
        ++unsavedAsked;
        if (whileAsking)
            whileAsking(window);
        return unsavedAnswer;
    }
    SaveOver askSavingOverDeepFile(QWidget*, const QString&) override
    {
        ++deepAsked;
        return deepAnswer;
    }
    SaveOver askSavingOverChangedFile(QWidget*, const QString& fileName) override
    {
        ++changedAsked;
        changedName = fileName;
        return changedAnswer;
    }
    SaveOver askSavingOverOtherColourModel(QWidget*, const QString&) override
    {
        ++colourModelAsked;
        return colourModelAnswer;
    }
    SaveOver askAboutLosses(QWidget*, const QString&, const QStringList& lost) override
    {
        ++lossesAsked;
        losses = lost;
        if (!nameAfterLosses.isEmpty())
            saveAsName = nameAfterLosses;
        return lossesAnswer;
    }
    void showProblem(QWidget*, const QString& message) override { problems << message; }
    int questions() const
    {
        return opensAsked + savesAsked + unsavedAsked + deepAsked + changedAsked +
               colourModelAsked + lossesAsked;
    }
};

}  // namespace editor_test

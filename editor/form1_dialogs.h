#pragma once
// The questions and file dialogs Form1 puts to the user, behind one small interface, so that
// the tests can answer them without a modal window. Form1 owns one; by default Qt's
// (QFileDialog, which uses the desktop's portal where there is one, and QMessageBox).
// `window` is the dialog's parent; file names are as the user sees them (no folder).

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace editor {

class Form1Dialogs {
public:
    enum class UnsavedChanges { Save, Discard, Cancel };
    // The answer to a question before a file is saved over: Save (over it, as asked), Save As
    // (under another name, the file left as it is), Cancel (nothing written).
    enum class SaveOver { Save, SaveAs, Cancel };

    virtual ~Form1Dialogs() = default;

    // The picture file to open, starting in `folder`; empty when the user cancels.
    virtual QString pictureToOpen(QWidget* window, const QString& folder) = 0;
    // Where to save the picture, `suggested` offered first; empty when the user cancels. The
    // dialog itself asks before a file is replaced.
    virtual QString saveName(QWidget* window, const QString& suggested) = 0;
    // The picture from `fileName` has changes not yet saved, and is about to go.
    virtual UnsavedChanges askAboutUnsavedChanges(QWidget* window, const QString& fileName) = 0;
    // Whether to save over `fileName`, which holds more than 8 bits per channel.
    virtual SaveOver askSavingOverDeepFile(QWidget* window, const QString& fileName) = 0;
    // Whether to save over `fileName`, which another program changed, replaced or removed
    // since it was opened or last saved here (Save: overwrite it).
    virtual SaveOver askSavingOverChangedFile(QWidget* window, const QString& fileName) = 0;
    // `fileName` is a JPEG of another colour model (CMYK), which cannot be written back as it
    // was: save over it all the same (as RGB), save as another file, or not at all.
    virtual SaveOver askSavingOverOtherColourModel(QWidget* window, const QString& fileName) = 0;
    // Whether to save as `fileName` though it cannot hold `losses` (in the user's words: "the
    // other 2 pages", "its transparency"): Save (losing them), Save As (another name or type),
    // Cancel.
    virtual SaveOver askAboutLosses(QWidget* window, const QString& fileName,
                                    const QStringList& losses) = 0;
    // Something could not be done; `message` says what and why, in one line.
    virtual void showProblem(QWidget* window, const QString& message) = 0;
};

std::unique_ptr<Form1Dialogs> qtDialogs();

}  // namespace editor

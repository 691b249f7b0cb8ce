#include "editor/form1_dialogs.h"

#include "picture/picture_formats.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QImageReader>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace editor {

namespace {

QString patterns(const QList<QByteArray>& formats)
{
    QStringList globs;
    for (const QByteArray& format : formats)
        globs << QStringLiteral("*.") + QString::fromLatin1(format).toLower();
    globs.removeDuplicates();
    return globs.join(QLatin1Char(' '));
}

// "a", "a and b", "a, b and c".
QString joined(QStringList items)
{
    const QString last = items.takeLast();
    return items.isEmpty()
               ? last
               : QCoreApplication::translate("Form1Dialogs", "%1 and %2")
                     .arg(items.join(QCoreApplication::translate("Form1Dialogs", ", ")), last);
}

class QtDialogs : public Form1Dialogs {
    Q_DECLARE_TR_FUNCTIONS(Form1Dialogs)

public:
    QString pictureToOpen(QWidget* window, const QString& folder) override
    {
        return QFileDialog::getOpenFileName(
            window, tr("Open Picture"), folder,
            tr("Pictures (%1);;All files (*)")
                .arg(patterns(QImageReader::supportedImageFormats())));
    }

    QString saveName(QWidget* window, const QString& suggested) override
    {
        return QFileDialog::getSaveFileName(
            window, tr("Save Picture As"), suggested,
            tr("Pictures (%1);;All files (*)").arg(picture::writablePatterns()));
    }

    UnsavedChanges askAboutUnsavedChanges(QWidget* window, const QString& fileName) override
    {
        QMessageBox box(QMessageBox::Warning, tr("Unsaved Changes"),
                        tr("Save the changes to “%1”?").arg(fileName),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, window);
        box.setInformativeText(tr("Without saving, the changes are lost."));
        box.setDefaultButton(QMessageBox::Save);
        box.setEscapeButton(QMessageBox::Cancel);
        switch (box.exec()) {
        case QMessageBox::Save: return UnsavedChanges::Save;
        case QMessageBox::Discard: return UnsavedChanges::Discard;
        default: return UnsavedChanges::Cancel;
        }
    }

    SaveOver askSavingOverDeepFile(QWidget* window, const QString& fileName) override
    {
        return askSavingOver(window, tr("Save Over the Original?"),
                             tr("“%1” has more than 8 bits per channel.")
                                 .arg(fileName),
                             tr("Saved over, it keeps 8 bits per channel and the finer "
                                            "steps are lost. Save As keeps the original as it is."),
                             QMessageBox::Save);
    }

    SaveOver askSavingOverChangedFile(QWidget* window, const QString& fileName) override
    {
        return askSavingOver(
            window, tr("File Changed on Disk"),
            tr("“%1” was changed, replaced or removed by another program "
                           "since it was opened or last saved here.")
                .arg(fileName),
            tr("Overwriting it loses that program's changes. Save As keeps them."),
            QMessageBox::Yes);
    }

    SaveOver askSavingOverOtherColourModel(QWidget* window, const QString& fileName) override
    {
        return askSavingOver(
            window, tr("Save Over the Original?"),
            tr("“%1” stores its colours as CMYK or in another model than RGB, which cannot be "
               "written back as it was.")
                .arg(fileName),
            tr("Saved over, it becomes an RGB picture encoded again, without its colour "
               "profile. Save As keeps the original as it is."),
            QMessageBox::Save);
    }

    SaveOver askAboutLosses(QWidget* window, const QString& fileName,
                            const QStringList& losses) override
    {
        return askSavingOver(
            window, tr("Save Without All of It?"),
            tr("Saving “%1” loses %2.").arg(fileName, joined(losses)),
            tr("Save As keeps the file as it is and saves the picture under another name."),
            QMessageBox::Save);
    }

    void showProblem(QWidget* window, const QString& message) override
    {
        QMessageBox::warning(window, QStringLiteral("Lumbrisca"), message);
    }

private:
    // Save (or Overwrite, shown on the Yes button), Save As and Cancel, Cancel the default.
    static SaveOver askSavingOver(QWidget* window, const QString& title, const QString& text,
                                  const QString& informative, QMessageBox::StandardButton save)
    {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Cancel, window);
        box.setInformativeText(informative);
        QPushButton* over = box.addButton(save);
        if (save == QMessageBox::Yes)
            over->setText(tr("Overwrite"));
        QPushButton* saveAs = box.addButton(tr("Save As…"), QMessageBox::AcceptRole);
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        box.exec();
        if (box.clickedButton() == over)
            return SaveOver::Save;
        if (box.clickedButton() == saveAs)
            return SaveOver::SaveAs;
        return SaveOver::Cancel;
    }
};

}  // namespace

std::unique_ptr<Form1Dialogs> qtDialogs() { return std::make_unique<QtDialogs>(); }

}  // namespace editor

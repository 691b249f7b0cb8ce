#include "editor/form1_dialogs.h"

#include <QFileDialog>
#include <QImageReader>
#include <QImageWriter>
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

class QtDialogs : public Form1Dialogs {
public:
    QString pictureToOpen(QWidget* window, const QString& folder) override
    {
        return QFileDialog::getOpenFileName(
            window, QStringLiteral("Open Picture"), folder,
            QStringLiteral("Pictures (%1);;All files (*)")
                .arg(patterns(QImageReader::supportedImageFormats())));
    }

    QString saveName(QWidget* window, const QString& suggested) override
    {
        return QFileDialog::getSaveFileName(
            window, QStringLiteral("Save Picture As"), suggested,
            QStringLiteral("Pictures (%1);;All files (*)")
                .arg(patterns(QImageWriter::supportedImageFormats())));
    }

    UnsavedChanges askAboutUnsavedChanges(QWidget* window, const QString& fileName) override
    {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Unsaved Changes"),
                        QStringLiteral("Save the changes to \u201c%1\u201d?").arg(fileName),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, window);
        box.setInformativeText(QStringLiteral("Without saving, the changes are lost."));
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
        return askSavingOver(window, QStringLiteral("Save Over the Original?"),
                             QStringLiteral("\u201c%1\u201d has more than 8 bits per channel.")
                                 .arg(fileName),
                             QStringLiteral("Saved over, it keeps 8 bits per channel and the finer "
                                            "steps are lost. Save As keeps the original as it is."),
                             QMessageBox::Save);
    }

    SaveOver askSavingOverChangedFile(QWidget* window, const QString& fileName) override
    {
        return askSavingOver(
            window, QStringLiteral("File Changed on Disk"),
            QStringLiteral("\u201c%1\u201d was changed, replaced or removed by another program "
                           "since it was opened or last saved here.")
                .arg(fileName),
            QStringLiteral("Overwriting it loses that program's changes. Save As keeps them."),
            QMessageBox::Yes);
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
            over->setText(QStringLiteral("Overwrite"));
        QPushButton* saveAs = box.addButton(QStringLiteral("Save As\u2026"), QMessageBox::AcceptRole);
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

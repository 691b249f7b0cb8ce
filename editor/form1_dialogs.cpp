#include "editor/form1_dialogs.h"

#include "picture/picture_formats.h"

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
    return items.isEmpty() ? last
                           : items.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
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
                .arg(picture::writablePatterns()));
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

    bool confirmSavingOverDeepFile(QWidget* window, const QString& fileName) override
    {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Save Over the Original?"),
                        QStringLiteral("\u201c%1\u201d has more than 8 bits per channel.")
                            .arg(fileName),
                        QMessageBox::Save | QMessageBox::Cancel, window);
        box.setInformativeText(QStringLiteral(
            "Saved over, it keeps 8 bits per channel and the finer steps are lost."));
        box.setDefaultButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Save;
    }

    Losses askAboutLosses(QWidget* window, const QString& fileName,
                          const QStringList& losses) override
    {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Save Without All of It?"),
                        QStringLiteral("\u201c%1\u201d cannot hold %2 of the picture.")
                            .arg(fileName, joined(losses)),
                        QMessageBox::Save | QMessageBox::Cancel, window);
        QPushButton* saveAs = box.addButton(QStringLiteral("Save As\u2026"),
                                            QMessageBox::AcceptRole);
        box.setInformativeText(QStringLiteral(
            "Saved there, they are lost. Save As\u2026 can choose a type that keeps them."));
        box.setDefaultButton(saveAs);
        box.setEscapeButton(QMessageBox::Cancel);
        const int answer = box.exec();
        if (box.clickedButton() == saveAs)
            return Losses::SaveAs;
        return answer == QMessageBox::Save ? Losses::Save : Losses::Cancel;
    }

    void showProblem(QWidget* window, const QString& message) override
    {
        QMessageBox::warning(window, QStringLiteral("Lumbrisca"), message);
    }
};

}  // namespace

std::unique_ptr<Form1Dialogs> qtDialogs() { return std::make_unique<QtDialogs>(); }

}  // namespace editor

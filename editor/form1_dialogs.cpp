#include "editor/form1_dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QImageReader>
#include <QImageWriter>
#include <QMessageBox>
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
            tr("Pictures (%1);;All files (*)")
                .arg(patterns(QImageWriter::supportedImageFormats())));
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

    bool confirmSavingOverDeepFile(QWidget* window, const QString& fileName) override
    {
        QMessageBox box(QMessageBox::Warning, tr("Save Over the Original?"),
                        tr("“%1” has more than 8 bits per channel.")
                            .arg(fileName),
                        QMessageBox::Save | QMessageBox::Cancel, window);
        box.setInformativeText(tr(
            "Saved over, it keeps 8 bits per channel and the finer steps are lost."));
        box.setDefaultButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Save;
    }

    void showProblem(QWidget* window, const QString& message) override
    {
        QMessageBox::warning(window, QStringLiteral("Lumbrisca"), message);
    }
};

}  // namespace

std::unique_ptr<Form1Dialogs> qtDialogs() { return std::make_unique<QtDialogs>(); }

}  // namespace editor

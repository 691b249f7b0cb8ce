// The window in the user's language: Qt's own buttons from Qt's translations, the program's
// own texts from its German and French translations; a language without one stays English.

#include "editor/form1.h"
#include "editor/key_table.h"
#include "editor/keys_dialog.h"
#include "editor/translations.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct LanguageCase {
    const char* name;
    const char* locale;
    const char* save;       // Qt's own: the question's Save button
    const char* keys;       // the program's own: the keys dialog's title
    const char* firstKeys;  // the first row of the keys, as the dialog shows it
    const char* sizeName;   // what a screen reader calls the size slider
};

std::ostream& operator<<(std::ostream& out, const LanguageCase& c) { return out << c.name; }

class Translations : public ::testing::TestWithParam<LanguageCase> {
protected:
    // The tests run in C: whatever a case installs goes again.
    void TearDown() override { editor::installTranslations(QLocale::c()); }
};

TEST_P(Translations, TheWindowSpeaksTheUsersLanguage)
{
    const LanguageCase& c = GetParam();
    editor::installTranslations(QLocale(QString::fromLatin1(c.locale)));

    QMessageBox question(QMessageBox::Warning, QString(), QString(),
                         QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    EXPECT_EQ(question.button(QMessageBox::Save)->text().remove(u'&').toStdString(), c.save);

    editor::Form1 form;
    EXPECT_EQ(form.HScroll1->accessibleName().toStdString(), c.sizeName);
    EXPECT_EQ(form.windowTitle().toStdString(), "Lumbrisca von Halvoreng")
        << "the caption stays as it is";
    editor::KeysDialog dialog;
    EXPECT_EQ(dialog.windowTitle().toStdString(), c.keys);
    const auto* table = dialog.findChild<QTableWidget*>();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->item(0, 0)->text().toStdString(), c.firstKeys);
}

INSTANTIATE_TEST_SUITE_P(
    Editor, Translations,
    ::testing::Values(
        LanguageCase{"German", "de_DE", "Speichern", "Tasten", "Tab, Umschalt+Tab", "Pinselgröße"},
        LanguageCase{"French", "fr_FR", "Enregistrer", "Touches", "Tab, Maj+Tab",
                     "Taille du pinceau"},
        LanguageCase{"NoTranslation", "en_GB", "Save", "Keys", "Tab, Shift+Tab", "Brush size"},
        LanguageCase{"C", "C", "Save", "Keys", "Tab, Shift+Tab", "Brush size"}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

// Every text of the keys has a German and a French translation, so that no row of the dialog
// falls back to English unnoticed.
TEST(Translations, EveryKeyIsTranslated)
{
    for (const char* locale : {"de_DE", "fr_FR"}) {
        editor::installTranslations(QLocale(QString::fromLatin1(locale)));
        for (const editor::KeyRow& row : editor::keyTable()) {
            for (const char* text : {row.keys, row.action}) {
                const QString shown = QCoreApplication::translate("KeyTable", text);
                // The few texts that read the same in every language.
                if (QByteArray(text) == "F1" || QByteArray(text) == "[, ]" ||
                    (QByteArray(locale) == "fr_FR" && QByteArray(text).startsWith("Ctrl+") &&
                     !QByteArray(text).contains("Shift")))
                    continue;
                EXPECT_NE(shown, QString::fromUtf8(text)) << locale << ": " << text;
            }
        }
    }
    editor::installTranslations(QLocale::c());
}

}  // namespace

// F1 and the keys it shows: one list, the dialog's and the README's; the dialog is a window of
// its own that a screen reader finds and Escape closes, and the main window gains nothing.

#include "editor/form1.h"
#include "editor/key_table.h"
#include "editor/keys_dialog.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

QString readme()
{
    QFile file(QStringLiteral(LUMBRISCA_SOURCE_DIR "/README.md"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The body rows of the README's table whose header row is `header`, each cell trimmed and
// without the backticks that mark code.
std::vector<std::vector<std::string>> readmeTable(const QString& header)
{
    const QStringList lines = readme().split(u'\n');
    std::vector<std::vector<std::string>> rows;
    const qsizetype start = lines.indexOf(header);
    if (start < 0)
        return rows;
    for (qsizetype i = start + 2; i < lines.size() && lines[i].startsWith(u'|'); ++i) {
        QStringList cells = lines[i].split(u'|');
        cells = cells.mid(1, cells.size() - 2);
        std::vector<std::string> row;
        for (QString cell : cells)
            row.push_back(cell.remove(u'`').trimmed().toStdString());
        rows.push_back(row);
    }
    return rows;
}

// Guards against the dialog and the README telling of different keys.
TEST(KeyTable, IsTheReadmesTableOfKeys)
{
    const auto rows = readmeTable(QStringLiteral("| key | what it does |"));
    ASSERT_FALSE(rows.empty()) << "no table of keys in README.md";
    std::vector<std::vector<std::string>> table;
    for (const editor::KeyRow& r : editor::keyTable())
        table.push_back({r.keys, r.action});
    EXPECT_EQ(rows, table);
}

TEST(Readme, LayoutNamesEachFolderOnceAndOnlyFoldersThatExist)
{
    const auto rows = readmeTable(QStringLiteral("| folder | what is in it |"));
    ASSERT_FALSE(rows.empty()) << "no layout table in README.md";
    std::set<std::string> seen;
    for (const auto& row : rows) {
        ASSERT_FALSE(row.empty());
        EXPECT_TRUE(seen.insert(row[0]).second) << row[0] << " is listed twice";
        EXPECT_TRUE(QFile::exists(QStringLiteral(LUMBRISCA_SOURCE_DIR "/") +
                                  QString::fromStdString(row[0])))
            << row[0];
    }
}

class KeysDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_form = std::make_unique<editor::Form1>();
        m_form->show();
        m_form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
    }

    editor::KeysDialog* shownDialog() const
    {
        auto* dialog = m_form->findChild<editor::KeysDialog*>();
        return dialog != nullptr && dialog->isVisible() ? dialog : nullptr;
    }

    // The widgets shown inside the main window itself (not in windows of their own).
    std::set<QWidget*> insideTheWindow() const
    {
        std::set<QWidget*> inside;
        for (QWidget* w : m_form->findChildren<QWidget*>())
            if (w->window() == m_form.get() && w->isVisible())
                inside.insert(w);
        return inside;
    }

    std::unique_ptr<editor::Form1> m_form;
};

TEST_F(KeysDialogTest, F1ShowsTheKeysAndEscapeClosesThem)
{
    const std::set<QWidget*> before = insideTheWindow();
    const QImage canvas = m_form->Picture1->image().copy();
    QTest::keyClick(m_form.get(), Qt::Key_F1);
    editor::KeysDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr) << "F1 showed no keys";
    EXPECT_TRUE(dialog->isWindow());
    EXPECT_FALSE(dialog->isModal()) << "painting must go on while the keys are shown";
    EXPECT_EQ(insideTheWindow(), before) << "F1 added something to the window itself";

    auto* table = dialog->findChild<QTableWidget*>();
    ASSERT_NE(table, nullptr);
    const auto rows = editor::keyTable();
    ASSERT_EQ(table->rowCount(), static_cast<int>(rows.size()));
    for (int row = 0; row < table->rowCount(); ++row) {
        EXPECT_EQ(table->item(row, 0)->text(), QString::fromUtf8(rows[std::size_t(row)].keys));
        EXPECT_EQ(table->item(row, 1)->text(), QString::fromUtf8(rows[std::size_t(row)].action));
    }

    // What a screen reader is told: a dialog named "Keys" holding the table.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(dialog);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Dialog);
    EXPECT_EQ(window->text(QAccessible::Name), "Keys");
    QAccessibleInterface* accessibleTable = QAccessible::queryAccessibleInterface(table);
    ASSERT_NE(accessibleTable, nullptr);
    EXPECT_EQ(accessibleTable->role(), QAccessible::Table);
    EXPECT_EQ(accessibleTable->text(QAccessible::Name), "Keys");

    // A second F1 brings the same dialog back rather than another.
    QTest::keyClick(m_form.get(), Qt::Key_F1);
    EXPECT_EQ(m_form->findChildren<editor::KeysDialog*>().size(), 1);

    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(shownDialog(), nullptr) << "Escape did not close the keys";
    QTest::keyClick(m_form.get(), Qt::Key_F1);
    EXPECT_NE(shownDialog(), nullptr) << "F1 after Escape showed nothing";
    EXPECT_EQ(m_form->Picture1->image(), canvas) << "a key changed the picture";
}

}  // namespace

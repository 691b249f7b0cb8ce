/*
 * Builds a read-only, two-column table from keyTable(), one row per entry, above a Close button.
 * showFor() is the way in that keeps one dialog per window: closing only hides the dialog, so the
 * next call finds and shows the same one, its texts still those translated when it was built.
 */
#include "editor/keys_dialog.h"

#include "editor/key_table.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace editor {

KeysDialog::KeysDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Keys"));
    setAccessibleName(tr("Keys"));
    const std::span<const KeyRow> rows = keyTable();
    auto* table = new QTableWidget(static_cast<int>(rows.size()), 2, this);
    table->setHorizontalHeaderLabels({tr("Key"), tr("What it does")});
    table->setAccessibleName(tr("Keys"));
    table->setAccessibleDescription(tr("The keys of the window and what each does"));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const KeyRow& r = rows[static_cast<std::size_t>(row)];
        // Column 0 takes the keys, column 1 the action. The context must be the "KeyTable" the
        // literals were marked with; tr() would look under this class's name instead. The table
        // owns each item once it is set.
        for (const auto& [column, text] : {std::pair{0, r.keys}, std::pair{1, r.action}}) {
            auto* item = new QTableWidgetItem(QCoreApplication::translate("KeyTable", text));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            table->setItem(row, column, item);
        }
    }
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(true);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    table->resizeRowsToContents();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so it arrives as rejected().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(buttons);
    resize(640, 420);
    table->setFocus();
}

KeysDialog* KeysDialog::showFor(QWidget& window)
{
    // Searches direct children only, which is where the constructor's parent argument puts a new
    // dialog.
    auto* dialog = window.findChild<KeysDialog*>(QString(), Qt::FindDirectChildrenOnly);
    if (dialog == nullptr)
        dialog = new KeysDialog(&window);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

}  // namespace editor

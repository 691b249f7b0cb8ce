#pragma once
// The small window F1 opens: the window's keys (editor/key_table.h) in a table, in the user's
// language. It is a window of its own beside the main one, not modal, so that painting goes on
// while it is up; Escape or its Close button closes it. A screen reader finds it as "Keys".

#include <QDialog>

namespace editor {

class KeysDialog : public QDialog {
    Q_OBJECT

public:
    explicit KeysDialog(QWidget* parent = nullptr);

    // Shows the dialog of `window`, made the first time, brought to the front later, and
    // returns it.
    static KeysDialog* showFor(QWidget& window);
};

}  // namespace editor

#pragma once
// The keys of the window, as the user reads them: the one list the keys dialog (F1) shows and
// the README's table of keys repeats (a test holds the two equal).
//
// Each row is in English, marked for translation in the context KeyTable: show a row's texts
// through QCoreApplication::translate("KeyTable", ...) for the user's language.

#include <span>

namespace editor {

struct KeyRow {
    const char* keys;    // e.g. "Ctrl+Shift+Z, Ctrl+Y"
    const char* action;  // what they do, lower case, no full stop
};

std::span<const KeyRow> keyTable();

}  // namespace editor

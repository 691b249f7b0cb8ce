/*
 * Holds the text of the key list as a constant array and hands out a read-only view of it. Nothing
 * here handles a key or translates a word: the rows are plain English literals, and a caller looks
 * each one up in the KeyTable context when it shows it. A shortcut that changes elsewhere
 * therefore needs its row changed here by hand.
 */
#include "editor/key_table.h"

#include <QtGlobal>

namespace editor {

namespace {

// The order here is the order in which a caller walking the span shows the rows. QT_TRANSLATE_NOOP
// leaves the literal as it is and only marks it for the translation tools, so the English text is
// itself the lookup key: rewording a row makes its existing translations miss until they are
// updated. Literals split over lines join into one text, so the space at the end of a piece
// matters.
constexpr KeyRow Rows[] = {
    {QT_TRANSLATE_NOOP("KeyTable", "Tab, Shift+Tab"),
     QT_TRANSLATE_NOOP("KeyTable", "focus the size slider, then the strength slider (the first "
                                   "Tab goes to the size slider)")},
    {QT_TRANSLATE_NOOP("KeyTable", "Left, Right (or Down, Up)"),
     QT_TRANSLATE_NOOP("KeyTable", "move the focused slider by 1")},
    {QT_TRANSLATE_NOOP("KeyTable", "PageDown, PageUp"),
     QT_TRANSLATE_NOOP("KeyTable", "move the focused slider by 10, as a click on its trough does")},
    {QT_TRANSLATE_NOOP("KeyTable", "Home, End"),
     QT_TRANSLATE_NOOP("KeyTable", "move the focused slider to its lowest or highest value")},
    {QT_TRANSLATE_NOOP("KeyTable", "[, ]"),
     QT_TRANSLATE_NOOP("KeyTable", "make the brush smaller or larger by 1, wherever the focus is")},
    {QT_TRANSLATE_NOOP("KeyTable", "Shift+[, Shift+]"),
     QT_TRANSLATE_NOOP("KeyTable", "make the brush smaller or larger by 10, wherever the focus is "
                                   "({, } on a US layout)")},
    {QT_TRANSLATE_NOOP("KeyTable", "Ctrl+Z"),
     QT_TRANSLATE_NOOP("KeyTable", "take back the last stroke (a press with its drag, up to the "
                                   "release of the last button held); again for the one before it")},
    {QT_TRANSLATE_NOOP("KeyTable", "Ctrl+Shift+Z, Ctrl+Y"),
     QT_TRANSLATE_NOOP("KeyTable", "put back the last stroke taken back")},
    {QT_TRANSLATE_NOOP("KeyTable", "Ctrl+O"), QT_TRANSLATE_NOOP("KeyTable", "open a picture")},
    {QT_TRANSLATE_NOOP("KeyTable", "Ctrl+S, Ctrl+Shift+S"),
     QT_TRANSLATE_NOOP("KeyTable", "save the picture, save it under a new name")},
    {QT_TRANSLATE_NOOP("KeyTable", "Space (held)"),
     QT_TRANSLATE_NOOP("KeyTable", "a drag on the canvas pans the picture instead of softening it")},
    {QT_TRANSLATE_NOOP("KeyTable", "Ctrl++ (or Ctrl+=), Ctrl+-"),
     QT_TRANSLATE_NOOP("KeyTable", "zoom in, zoom out, one level (1/32 to 32×), about the "
                                   "middle of the canvas")},
    {QT_TRANSLATE_NOOP("KeyTable", "Ctrl+wheel, a touchpad pinch"),
     QT_TRANSLATE_NOOP("KeyTable", "zoom in or out about the pointer")},
    {QT_TRANSLATE_NOOP("KeyTable", "Ctrl+0"),
     QT_TRANSLATE_NOOP("KeyTable", "zoom to fit: the largest zoom of at most 100 % that shows all "
                                   "of the picture")},
    {QT_TRANSLATE_NOOP("KeyTable", "Ctrl+1"),
     QT_TRANSLATE_NOOP("KeyTable", "show the picture at 100 %")},
    {QT_TRANSLATE_NOOP("KeyTable", "F1"), QT_TRANSLATE_NOOP("KeyTable", "show these keys")},
    {QT_TRANSLATE_NOOP("KeyTable", "Ctrl+Q"),
     QT_TRANSLATE_NOOP("KeyTable", "quit (asking first about unsaved changes)")},
};

}  // namespace

// The span points into the static array, so it stays valid for the whole run and the caller frees
// nothing.
std::span<const KeyRow> keyTable() { return Rows; }

}  // namespace editor

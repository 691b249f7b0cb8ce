#pragma once
// The user's language for everything the window shows: Qt's own translations (the standard
// buttons of questions, the file dialogs), from Qt's translations folder where the
// qt6-translations-l10n package puts them, and the program's own, built into it. The window's
// caption and the replayer's script words are not translated.

class QLocale;

namespace editor {

// Installs on the application the translations for `locale` (QLocale(), the user's, by
// default), replacing those an earlier call installed. A language with no translation stays
// English, Qt's part and the program's part each on its own. Call once the QApplication
// exists and before any window is made.
void installTranslations(const QLocale& locale);

}  // namespace editor

#pragma once
// The start of a Lumbrisca program, before and while its QApplication is made: which Qt
// platform to use when none is chosen, and what reaches standard error while the platform
// starts. Used by app/ and tools/; includes nothing of the editor.

#include <QString>

namespace platform {

// What a program does when neither QT_QPA_PLATFORM nor a display is set.
enum class WithoutDisplay {
    Refuse,     // say that no window can be opened and stop
    Offscreen,  // run on the offscreen platform (and use it whenever QT_QPA_PLATFORM is unset)
    Chosen,     // the command line names the platform (-platform): Qt's choice, no check
};

// Call first in main, before the QApplication exists. `program` prefixes every line this
// prints (kept, not copied: pass a literal). Picks the platform as `withoutDisplay` says and
// installs a message handler that holds back Qt's warnings and debug output, prints critical
// messages as one "program: text" line each, and turns a fatal one (a platform that cannot
// start) into cannotOpenWindowMessage() and exit status 1 instead of an abort. Returns false
// when the program must stop at once (Refuse and no display); the line is already printed.
bool beginStartup(const char* program, WithoutDisplay withoutDisplay);

// Gives Qt's own message handler back; call once start-up output no longer has to stay one line.
void endStartup();

// "program: cannot open a window: ..." naming the platform and display that were tried (as
// "QT_QPA_PLATFORM=xcb", "DISPLAY=:59"), without a line end.
QString cannotOpenWindowMessage();

}  // namespace platform

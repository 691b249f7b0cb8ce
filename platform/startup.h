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
// installs a message handler that holds back Qt's warnings and debug output, keeps critical
// messages for endStartup() to print, and turns a fatal one (a platform that cannot
// start, or a Wayland connection lost while it starts) into cannotOpenWindowMessage() and exit
// status 1 instead of an abort. Returns false when the program must stop at once (Refuse, and
// neither DISPLAY nor anything that makes Qt try Wayland: WAYLAND_DISPLAY, XDG_SESSION_TYPE=
// wayland); the line is already printed.
bool beginStartup(const char* program, WithoutDisplay withoutDisplay);

// Prints the critical messages of the start as one "program: text" line each and gives Qt's
// own message handler back, at once for everything but a Wayland connection lost before the
// first window is shown (that still gets cannotOpenWindowMessage() and status 1), and wholly
// once a window is shown. Call once the QApplication exists.
void endStartup();

// The one line, without a line end, that says why no window opened. Where a Wayland compositor
// answers on the socket Qt tried but Qt's plugin for it is missing or failed: "program: cannot
// open a window on Wayland: Qt's wayland platform plugin is missing (install qt6-wayland), and
// no X display is set" (or "... failed to start", and what became of X). Where DISPLAY is set
// and Qt's xcb plugin is missing or cannot be loaded: "program: cannot open a window on X:
// Qt's xcb platform plugin is missing (install libqt6gui6)", or "... cannot be loaded, as
// libxcb-cursor.so.0 is missing (install libxcb-cursor0)". Otherwise "program:
// cannot open a window: no graphical display could be reached (...)" naming the platform and
// display that were tried (as "QT_QPA_PLATFORM=xcb", "DISPLAY=:59"). Looks for the plugin in
// QCoreApplication::libraryPaths(), which honour a qt.conf only once the application exists.
QString cannotOpenWindowMessage();

}  // namespace platform

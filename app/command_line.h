#pragma once
// lumbrisca's command line, read before any Qt application object exists, so that --help and
// --version work without a display. Besides those two the program has one option of its own,
// --record FILE, and one argument, the picture FILE to open; Qt's own options (-style,
// -platform, -display, ...) are let through for QApplication to take.

#include <QString>

namespace app {

// The exit status of a command line the program cannot take, or a recording it cannot start.
inline constexpr int BadCommandLine = 2;

struct CommandLine {
    // Set when the program must end at once with this status: 0 after --help or --version
    // (printed on standard output), 2 after a bad command line (one line on standard error).
    int exitStatus = -1;
    bool mustExit() const { return exitStatus >= 0; }
    // -platform was given: it chooses Qt's platform as QT_QPA_PLATFORM would.
    bool platformGiven = false;
    // --record FILE: where to record the session as a lumbrisca-replay script ("-" for
    // standard output); empty without the option.
    QString recordPath;
    // FILE: the picture to open instead of the sample; empty without one. Read once Qt's
    // image plugins are there (main), before any window opens.
    QString picturePath;
};

// Reads argv (argv[0] is the program) and prints what --help, --version or an error asks for.
// Also sets the application's name and version, which the Qt application object takes over.
CommandLine readCommandLine(int argc, char** argv);

}  // namespace app

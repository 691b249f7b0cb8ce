#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C in the program's terminal) end the program as
// Ctrl+Q does, by closing its window, rather than at once: unsaved changes are asked about,
// and whatever runs after the event loop ends (a recording's end) runs after them too. The handler only writes a byte into a pipe;
// the event loop reads it and closes the window there.

#include <memory>

class QSocketNotifier;
class QWidget;

namespace app {

class EndingSignals {
public:
    // Catches the three signals for as long as this object lives, closing `window` on each.
    explicit EndingSignals(QWidget& window);
    // Gives the signals back the actions they had.
    ~EndingSignals();
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

    // The signal that closed the window, 0 if none did (none came, or each close it asked
    // for was refused, as Cancel to the question about unsaved changes does); for the caller
    // to end by it once everything is done, so that whoever sent it sees the program ended by
    // it.
    static int received();

    // Gives the signals back the actions they had, so that a second one ends the program at
    // once, also while it waits on its way out. Also for an exit handler, the program ending
    // by exit() with this object still there; any call after the first does nothing.
    static void giveBack();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace app

#include "app/ending_signals.h"

#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace app {

namespace {

constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_previous[std::size(Signals)];
int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_received = 0;  // the last signal that came
int g_ended = 0;  // the signal whose close of the window went through
bool g_caught = false;  // the signals have onEndingSignal as their action

void onEndingSignal(int signal)
{
    const int saved = errno;
    g_received = signal;
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

EndingSignals::EndingSignals(QWidget& window)
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &window, [&window] {
        char bytes[16];
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
        }
        // Read after the pipe is empty: a signal that comes later writes another byte.
        const int signal = g_received;
        // A close the user refused (Cancel to the question about unsaved changes) leaves the
        // program running as if no signal had come: ended later by the user, it ends as the
        // user ended it.
        if (window.close() && g_ended == 0)
            g_ended = signal;
    });
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(Signals); ++i)
        sigaction(Signals[i], &action, &g_previous[i]);
    g_caught = true;
}

EndingSignals::~EndingSignals()
{
    if (!m_notifier)
        return;
    giveBack();
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void EndingSignals::giveBack()
{
    if (!g_caught)
        return;
    g_caught = false;
    for (std::size_t i = 0; i < std::size(Signals); ++i)
        sigaction(Signals[i], &g_previous[i], nullptr);
}

int EndingSignals::received() { return g_ended; }

}  // namespace app

/*
 * Hands lines to a detached thread that swaps the waiting text out under the mutex and writes it
 * unlocked, so append() never waits for a write. The mutex guards all changing state but the
 * atomic line count. A recording ends either with drain() and then closeDescriptor(), or with
 * abandon(); the thread's shared pointer keeps the queue alive until run() returns.
 */
#include "record/line_queue.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace record {

LineQueue::LineQueue(int fd, bool ownsFd, WriteFunction write, std::size_t limit, long written)
    : m_fd(fd), m_ownsFd(ownsFd), m_write(write), m_limit(limit), m_delivered(written)
{
}

void LineQueue::startWriter(const std::shared_ptr<LineQueue>& queue)
{
    // A new thread inherits its creator's signal mask, so everything is blocked before the start
    // and put back after.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread([queue] { queue->run(); }).detach();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

int LineQueue::append(std::string_view line)
{
    std::lock_guard lock(m_mutex);
    if (m_error != 0)
        return m_error;
    // With a limit of 100, 60 bytes in flight and 30 waiting, a line of 10 fits and one of 11 is
    // refused whole.
    if (m_inFlight + m_pending.size() + line.size() > m_limit)
        return ENOBUFS;
    // With text already waiting, the writer has been notified or is busy, and checks again before
    // it sleeps.
    const bool wasEmpty = m_pending.empty();
    m_pending.append(line);
    if (wasEmpty)
        m_wake.notify_one();
    return 0;
}

int LineQueue::drain()
{
    std::unique_lock lock(m_mutex);
    m_closed = true;
    m_wake.notify_one();
    m_done.wait(lock, [this] { return m_finished; });
    return m_error;
}

void LineQueue::abandon()
{
    std::lock_guard lock(m_mutex);
    m_abandoned = true;
    m_pending.clear();
    m_wake.notify_one();
}

int LineQueue::closeDescriptor()
{
    std::lock_guard lock(m_mutex);
    if (!m_ownsFd)
        return 0;
    // Cleared first, so a second call closes nothing.
    m_ownsFd = false;
    return ::close(m_fd) == 0 ? 0 : errno;
}

void LineQueue::run()
{
    std::string chunk;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_pending.empty() || m_closed || m_abandoned; });
        // Nothing pending here means closed: drain() lets the queued text out first.
        if (m_abandoned || m_pending.empty())
            break;
        chunk.clear();
        chunk.swap(m_pending);
        m_inFlight = chunk.size();
        lock.unlock();
        const int error = writeAll(chunk);
        lock.lock();
        m_inFlight = 0;
        if (error != 0) {
            m_error = error;
            break;
        }
    }
    m_finished = true;
    if (m_abandoned && m_ownsFd) {
        ::close(m_fd);
        m_ownsFd = false;
    }
    m_done.notify_all();
}

int LineQueue::writeAll(std::string_view bytes)
{
    std::size_t taken = 0;
    while (taken < bytes.size()) {
        const ssize_t n = m_write(m_fd, bytes.data() + taken, bytes.size() - taken);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor another program made non-blocking (a shared terminal): this
            // thread may wait.
            pollfd writable{m_fd, POLLOUT, 0};
            ::poll(&writable, 1, -1);
            continue;
        }
        if (n <= 0)
            return n == 0 ? EIO : errno;
        // Counts newlines, not writes: a line split over two short writes counts once, when its
        // end goes out.
        m_delivered.fetch_add(
            std::count(bytes.begin() + static_cast<std::ptrdiff_t>(taken),
                       bytes.begin() + static_cast<std::ptrdiff_t>(taken) + n, '\n'),
            std::memory_order_relaxed);
        taken += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace record

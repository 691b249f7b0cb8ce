#pragma once
// The lines of a recording that a thread of its own writes, so that the window never waits for
// the reader of a pipe. Shared by the recorder and its writer, which may outlive it: a writer
// stuck on a reader that never reads is left behind when the recording stops, and closes the
// descriptor itself once its write returns, so that the number is never reused under it.
//
// Writes go through a WriteFunction (::write's contract: short writes, EINTR, errno on failure);
// a descriptor another program made non-blocking is waited on with poll(2).

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace record {

// How the lines reach the file: ::write, or a stand-in with the same contract (short writes,
// EINTR, errno on failure), such as a test's full disk.
using WriteFunction = ssize_t (*)(int fd, const void* data, std::size_t size);

class LineQueue {
public:
    // Queues lines of at most `limit` bytes, waiting and in flight, for `fd`, which it closes
    // when `ownsFd`. `written`: the lines already in the file, which linesDelivered() counts too.
    LineQueue(int fd, bool ownsFd, WriteFunction write, std::size_t limit, long written);

    // Starts the writer. Every signal stays with the other threads: a SIGPIPE for a reader
    // that went then shows as EPIPE, and the program's own signal handlers run where it
    // expects them.
    static void startWriter(const std::shared_ptr<LineQueue>& queue);

    // Queues `line`. 0, or why it cannot be: the writer's error, or ENOBUFS when the reader is
    // the whole limit behind.
    int append(std::string_view line);

    // Waits until the writer has written everything queued, or failed. 0, or its error.
    int drain();

    // Lets the writer go without waiting for it, dropping what is queued; it ends the lines it
    // is writing, so that a reader gets whole lines only, then closes an owned descriptor.
    void abandon();

    // Closes an owned descriptor once the writer has finished (after drain()). 0, or the
    // error of close.
    int closeDescriptor();

    // Lines the reader has taken, those written before the queue included.
    long linesDelivered() const { return m_delivered.load(std::memory_order_relaxed); }

private:
    void run();
    int writeAll(std::string_view bytes);

    const int m_fd;
    bool m_ownsFd;
    const WriteFunction m_write;
    const std::size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::string m_pending;
    std::size_t m_inFlight = 0;  // bytes the writer has taken and not yet written
    int m_error = 0;
    bool m_closed = false;
    bool m_abandoned = false;
    bool m_finished = false;
    std::atomic<long> m_delivered;
};

}  // namespace record

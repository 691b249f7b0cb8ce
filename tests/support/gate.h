#pragma once
// A gate a test holds a worker thread at: the worker calls pass(), which returns once the test
// has called open(). For slow saves and reads made by construction, so that a test acts while
// they run and lets them go on when it is done, without a sleep.

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace test_support {

class Gate {
public:
    // `oncePerOpening`: the gate closes again behind each worker let through, so that each
    // open() lets one pass; otherwise it stays open once opened.
    explicit Gate(bool oncePerOpening = false) : m_oncePerOpening(oncePerOpening) {}

    // How many workers have come to the gate (let through or waiting).
    std::atomic<int> arrived{0};

    void pass()
    {
        ++arrived;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
        if (m_oncePerOpening)
            m_open = false;
    }

    void open()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }

private:
    const bool m_oncePerOpening;
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

}  // namespace test_support

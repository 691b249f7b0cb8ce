#include "platform/row_bands.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// Below this many pixels a band's hand-over to another thread costs more than it saves.
constexpr std::int64_t SmallestSplit = 1 << 17;
constexpr int SmallestBand = 16;  // rows

// A pool of its own, so that bands never queue behind other work in Qt's global pool (which
// its own painting uses) and the thread that waits for them never waits on itself.
QThreadPool& pool()
{
    // Never deleted: its threads wait idle until they expire, and a pool destroyed among the
    // statics at exit could outlive Qt's own.
    static QThreadPool* const threads = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, rowBandHelpers()));
        return p;
    }();
    return *threads;
}

// What the calling thread and the helpers share: a helper that starts after the work is done
// finds no band left and touches nothing but this.
struct Bands {
    std::function<void(int, int)> work;
    int rows = 0;
    int count = 0;
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::mutex mutex;
    std::condition_variable allDone;

    void take()
    {
        for (int b = next.fetch_add(1); b < count; b = next.fetch_add(1)) {
            work(int(std::int64_t{rows} * b / count), int(std::int64_t{rows} * (b + 1) / count));
            if (done.fetch_add(1) + 1 == count) {
                const std::lock_guard lock(mutex);
                allDone.notify_all();
            }
        }
    }
};

}  // namespace

int rowBandHelpers()
{
    // Asked of the system once: each ask is a system call, and a stroke step's small repaint
    // would pay it on every motion.
    static const int helpers = std::clamp(QThread::idealThreadCount() - 1, 0, 7);
    return helpers;
}

void forRowBands(int rows, std::int64_t pixelsPerRow, const std::function<void(int, int)>& work)
{
    if (rows <= 0)
        return;
    if (std::int64_t{rows} * pixelsPerRow < SmallestSplit || rows < 2 * SmallestBand) {
        work(0, rows);
        return;
    }
    const int helpers = rowBandHelpers();
    if (helpers == 0) {
        work(0, rows);
        return;
    }
    auto bands = std::make_shared<Bands>();
    // More bands than threads, so that a thread that starts late or runs slow under load
    // leaves its share to the others.
    bands->count = std::min(2 * (helpers + 1), rows / SmallestBand);
    bands->rows = rows;
    bands->work = work;
    for (int i = 0; i < std::min(helpers, bands->count - 1); ++i)
        pool().start([bands] { bands->take(); });
    bands->take();
    std::unique_lock lock(bands->mutex);
    bands->allDone.wait(lock, [&] { return bands->done.load() == bands->count; });
}

}  // namespace platform

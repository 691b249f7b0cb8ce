/*
 * Builds a JpegScanIndex on a detached thread that shares the Work with the job, so either may
 * outlive the other; m_done tells readers that `index` and `why` are written.
 */
#include "picture/jpeg_scan_index_job.h"

#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace picture {

JpegScanIndexJob::JpegScanIndexJob(QByteArray bytes) : m_work(std::make_shared<Work>())
{
    m_work->bytes = std::move(bytes);
    std::promise<void> done;
    m_done = done.get_future().share();
    std::thread([work = m_work, done = std::move(done)]() mutable {
        // Linux gives each thread its own niceness: only this one yields.
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
        work->index = JpegScanIndex::build(work->bytes, work->why);
        // Set after both results are stored, since index() and why() read them without a lock.
        done.set_value();
    }).detach();
}

const JpegScanIndex* JpegScanIndexJob::index() const
{
    m_done.wait();
    return m_work->index ? &*m_work->index : nullptr;
}

QString JpegScanIndexJob::why() const
{
    m_done.wait();
    return m_work->why;
}

}  // namespace picture

#include "picture/jpeg_scan_index_job.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace picture {

JpegScanIndexJob::JpegScanIndexJob(QByteArray bytes) : m_bytes(std::move(bytes))
{
    m_done = std::async(std::launch::async, [this] {
                 // Linux gives each thread its own niceness: only this one yields.
                 setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
                 m_index = JpegScanIndex::build(m_bytes, m_why);
             }).share();
}

JpegScanIndexJob::~JpegScanIndexJob() { m_done.wait(); }

const JpegScanIndex* JpegScanIndexJob::index() const
{
    m_done.wait();
    return m_index ? &*m_index : nullptr;
}

QString JpegScanIndexJob::why() const
{
    m_done.wait();
    return m_why;
}

}  // namespace picture

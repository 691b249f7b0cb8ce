#include "record/mapped_file.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace record {

namespace {

// A copy into a mapped file whose pages someone else cut off ends in SIGBUS. While such a copy
// runs, the handler jumps back out of it; any other SIGBUS goes to whoever handled it before.
std::atomic<sigjmp_buf*> g_copyFault{nullptr};
std::atomic<const char*> g_copyBegin{nullptr};
std::atomic<const char*> g_copyEnd{nullptr};
struct sigaction g_previousBusAction {};

void onBusFault(int signal, siginfo_t* info, void* context)
{
    const char* const at = static_cast<const char*>(info->si_addr);
    sigjmp_buf* const copy = g_copyFault.load(std::memory_order_relaxed);
    if (copy != nullptr && at >= g_copyBegin.load(std::memory_order_relaxed) &&
        at < g_copyEnd.load(std::memory_order_relaxed))
        siglongjmp(*copy, 1);
    // Not ours: the fault repeats once this returns, under the action it had before.
    (void)signal;
    (void)context;
    sigaction(SIGBUS, &g_previousBusAction, nullptr);
}

void catchFaultsOnCopies()
{
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = onBusFault;
        // SA_NODEFER: the jump out leaves the handler without restoring the signal mask.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGBUS, &action, &g_previousBusAction) == 0;
    }();
    (void)installed;
}

constexpr const char* ShortenedReason = "another program cut the file short";

}  // namespace

int reserveRoom(int fd, off_t offset, off_t length)
{
    int result;
    do
        result = ::fallocate(fd, 0, offset, length);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

bool MappedFile::begin(int fd, ReserveFunction reserve)
{
    catchFaultsOnCopies();
    m_fd = fd;
    m_reserve = reserve;
    m_active = true;
    m_length = 0;
    m_shortened = false;
    if (grow(0))
        return true;
    close(false);
    ::lseek(m_fd, 0, SEEK_SET);
    return false;
}

bool MappedFile::shortenedByOthers() const
{
    struct stat now {};
    return ::fstat(m_fd, &now) == 0 && now.st_size < static_cast<off_t>(m_mapped);
}

bool MappedFile::grow(std::size_t size)
{
    if (m_map != nullptr && shortenedByOthers()) {
        // A reserve now would grow the file back under lines that are gone.
        m_shortened = true;
        m_reason = ShortenedReason;
        return false;
    }
    const auto roundUp = [](std::size_t n, std::size_t to) { return (n + to - 1) / to * to; };
    const std::size_t needed = std::max<std::size_t>(m_length + size, 1);
    std::size_t want = roundUp(needed, ReserveChunk);
    int error = m_reserve(m_fd, static_cast<off_t>(m_mapped), static_cast<off_t>(want - m_mapped));
    if (error != 0) {
        // Near a full disk, the pages this line needs may still be there when a chunk is not.
        want = roundUp(needed, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
        if (want > m_mapped)
            error = m_reserve(m_fd, static_cast<off_t>(m_mapped),
                              static_cast<off_t>(want - m_mapped));
    }
    if (error != 0) {
        errno = error;
        return false;
    }
    void* const map = m_map == nullptr
                          ? ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0)
                          : ::mremap(m_map, m_mapped, want, MREMAP_MAYMOVE);
    if (map == MAP_FAILED)
        return false;
    m_map = static_cast<char*>(map);
    m_mapped = want;
    return true;
}

int MappedFile::close(bool sync)
{
    if (!m_active)
        return 0;
    int error = 0;
    if (m_map != nullptr) {
        if (sync && ::msync(m_map, m_mapped, MS_SYNC) != 0)
            error = errno;
        ::munmap(m_map, m_mapped);
    }
    if (!m_shortened && m_mapped > 0 && shortenedByOthers()) {
        m_shortened = true;
        if (error == 0) {
            m_reason = ShortenedReason;
            error = EIO;
        }
    }
    // Without the zeros reserved past the last line, unless someone else cut the file: then
    // it is left as they left it, not grown back. If the cut fails the zeros stay, and a
    // replay still ends where the lines do.
    if (!m_shortened) {
        if (::ftruncate(m_fd, static_cast<off_t>(m_length)) == 0)
            ::lseek(m_fd, static_cast<off_t>(m_length), SEEK_SET);
        else if (error == 0)
            error = errno;
    }
    m_map = nullptr;
    m_mapped = 0;
    m_active = false;
    return error;
}

bool MappedFile::copy(std::string_view line)
{
    sigjmp_buf fault;
    if (sigsetjmp(fault, 0) != 0) {
        g_copyFault.store(nullptr, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        return false;
    }
    char* const at = m_map + m_length;
    g_copyBegin.store(m_map, std::memory_order_relaxed);
    g_copyEnd.store(m_map + m_mapped, std::memory_order_relaxed);
    g_copyFault.store(&fault, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(at, line.data(), line.size());
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_copyFault.store(nullptr, std::memory_order_relaxed);
    return true;
}

bool MappedFile::append(std::string_view line)
{
    if (m_mapped - m_length < line.size() && !grow(line.size()))
        return false;
    if (!copy(line)) {
        m_shortened = true;
        m_reason = ShortenedReason;
        return false;
    }
    m_length += line.size();
    return true;
}

std::string MappedFile::takeReason()
{
    std::string reason;
    reason.swap(m_reason);
    return reason;
}

}  // namespace record

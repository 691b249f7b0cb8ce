#include "record/session_recorder.h"

#include "assets/assets.h"
#include "editor/form1.h"

#include <QFile>
#include <QImageReader>
#include <QScrollBar>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace record {

namespace {

using script::EventKind;

char* put(char* at, char* end, std::string_view text)
{
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(end - at));
    std::memcpy(at, text.data(), n);
    return at + n;
}

// The plain std::to_chars overloads: shortest round-trip form, never locale-dependent.
template <class Number>
char* putNumber(char* at, char* end, Number value)
{
    if (at < end)
        *at++ = ' ';
    const std::to_chars_result r = std::to_chars(at, end, value);
    return r.ec == std::errc() ? r.ptr : at;
}

// A position as putNumber writes it. The whole positions a mouse gives at a scale of 1 are
// written as integers, which is the same text (below 10000 the fixed form is the shorter) for
// a fraction of the cost of the float's shortest form, most of a recorded line's.
char* putPosition(char* at, char* end, float value)
{
    constexpr float WrittenWhole = 10000;
    if (value > -WrittenWhole && value < WrittenWhole &&
        value == static_cast<float>(static_cast<int>(value)) &&
        !(value == 0 && std::signbit(value)))
        return putNumber(at, end, static_cast<int>(value));
    return putNumber(at, end, value);
}

script::EventKind kindOf(editor::Form1Handler handler)
{
    switch (handler) {
    case editor::Form1Handler::FormMouseMove: return script::EventKind::FormMove;
    case editor::Form1Handler::Picture1MouseMove: return script::EventKind::Move;
    case editor::Form1Handler::Picture1MouseDown: return script::EventKind::Down;
    case editor::Form1Handler::Picture1MouseUp: return script::EventKind::Up;
    }
    return script::EventKind::Move;
}

}  // namespace

std::string_view formatLine(const script::ScriptEvent& event, LineBuffer& buffer)
{
    char* const begin = buffer.data();
    char* const end = begin + buffer.size() - 1;
    char* at = put(begin, end, script::eventWord(event.kind));
    switch (event.kind) {
    case script::EventKind::Size:
    case script::EventKind::Strength:
        at = putNumber(at, end, event.value);
        break;
    case script::EventKind::Down:
    case script::EventKind::Move:
    case script::EventKind::Up:
        at = putNumber(at, end, event.value);
        [[fallthrough]];
    case script::EventKind::FormMove:
        at = putPosition(at, end, event.x);
        at = putPosition(at, end, event.y);
        break;
    case script::EventKind::Pan:
        at = putNumber(at, end, static_cast<std::int32_t>(event.x));
        at = putNumber(at, end, static_cast<std::int32_t>(event.y));
        break;
    case script::EventKind::Open:
        if (at < end)
            *at++ = ' ';
        at = put(at, end, event.path);
        break;
    case script::EventKind::Zoom:
        if (at < end)
            *at++ = ' ';
        at = put(at, end, document::zoomText({event.value, event.den}));
        break;
    case script::EventKind::Resize:
    case script::EventKind::Undo:
    case script::EventKind::Redo:
        break;
    }
    return {begin, static_cast<std::size_t>(at - begin)};
}

// The lines of a recording that a thread of its own writes, so that the window never waits for
// the reader of a pipe. Shared by the recorder and its writer, which may outlive it: a writer
// stuck on a reader that never reads is left behind when the recording stops, and closes the
// descriptor itself once its write returns, so that the number is never reused under it.
class LineQueue {
public:
    // `written`: the lines already in the file, which linesDelivered() counts too.
    LineQueue(int fd, bool ownsFd, WriteFunction write, std::size_t limit, long written)
        : m_fd(fd), m_ownsFd(ownsFd), m_write(write), m_limit(limit), m_delivered(written)
    {
    }

    // Starts the writer. Every signal stays with the other threads: a SIGPIPE for a reader
    // that went then shows as EPIPE, and the program's own signal handlers run where it
    // expects them.
    static void startWriter(const std::shared_ptr<LineQueue>& queue)
    {
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        std::thread([queue] { queue->run(); }).detach();
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    // Queues `line`. 0, or why it cannot be: the writer's error, or ENOBUFS when the reader is
    // the whole limit behind.
    int append(std::string_view line)
    {
        std::lock_guard lock(m_mutex);
        if (m_error != 0)
            return m_error;
        if (m_inFlight + m_pending.size() + line.size() > m_limit)
            return ENOBUFS;
        const bool wasEmpty = m_pending.empty();
        m_pending.append(line);
        if (wasEmpty)
            m_wake.notify_one();
        return 0;
    }

    // Waits until the writer has written everything queued, or failed. 0, or its error.
    int drain()
    {
        std::unique_lock lock(m_mutex);
        m_closed = true;
        m_wake.notify_one();
        m_done.wait(lock, [this] { return m_finished; });
        return m_error;
    }

    // Lets the writer go without waiting for it, dropping what is queued; it ends the lines it
    // is writing, so that a reader gets whole lines only, then closes an owned descriptor.
    void abandon()
    {
        std::lock_guard lock(m_mutex);
        m_abandoned = true;
        m_pending.clear();
        m_wake.notify_one();
    }

    // Closes an owned descriptor once the writer has finished (after drain()). 0, or the
    // error of close.
    int closeDescriptor()
    {
        std::lock_guard lock(m_mutex);
        if (!m_ownsFd)
            return 0;
        m_ownsFd = false;
        return ::close(m_fd) == 0 ? 0 : errno;
    }

    long linesDelivered() const { return m_delivered.load(std::memory_order_relaxed); }

private:
    void run()
    {
        std::string chunk;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_pending.empty() || m_closed || m_abandoned; });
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

    int writeAll(std::string_view bytes)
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
            m_delivered.fetch_add(
                std::count(bytes.begin() + static_cast<std::ptrdiff_t>(taken),
                           bytes.begin() + static_cast<std::ptrdiff_t>(taken) + n, '\n'),
                std::memory_order_relaxed);
            taken += static_cast<std::size_t>(n);
        }
        return 0;
    }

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

std::string bytesText(std::size_t n)
{
    if (n >= (std::size_t{1} << 20) && n % (std::size_t{1} << 20) == 0)
        return std::to_string(n >> 20) + " MiB";
    if (n >= 1024 && n % 1024 == 0)
        return std::to_string(n >> 10) + " KiB";
    return std::to_string(n) + " bytes";
}

}  // namespace

int reserveRoom(int fd, off_t offset, off_t length)
{
    int result;
    do
        result = ::fallocate(fd, 0, offset, length);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

std::optional<std::string> openLine(std::string_view path)
{
    if (path.empty() || path.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
        return std::nullopt;
    std::string line(script::eventWord(script::EventKind::Open));
    line += ' ';
    line += path;
    line += '\n';
    return line;
}

std::unique_ptr<SessionRecorder> SessionRecorder::open(const std::string& path,
                                                       std::string& error, std::FILE* warnings,
                                                       const OpenOptions& options)
{
    // Standard output stays on write(2) even when it is a regular file: others (the program's
    // own messages, a 2>&1) may write to it at the offset a mapping would not move.
    if (path == "-") {
        auto recorder = std::make_unique<SessionRecorder>(STDOUT_FILENO, "standard output", warnings);
        recorder->m_options = options;
        struct stat out {};
        recorder->m_wantsQueue = ::fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode);
        return recorder;
    }
    // No O_TRUNC: a file is cut only once its recording starts, never by a recording that is
    // refused. No O_APPEND: the recorder is the file's only writer, and the offset of its own
    // last write is where the next line goes. Write-only first, so that opening a named pipe
    // waits for its reader as a recording of it must.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    const bool regular = S_ISREG(opened.st_mode);
    bool readable = false;
    if (regular) {
        // A mapping needs the file open for reading too; the same file, not whatever the name
        // has come to mean since.
        const int rw = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct stat reopened {};
        if (rw >= 0 && ::fstat(rw, &reopened) == 0 && reopened.st_dev == opened.st_dev &&
            reopened.st_ino == opened.st_ino) {
            ::close(fd);
            fd = rw;
            readable = true;
        } else if (rw >= 0) {
            ::close(rw);
        }
        // Another recording of the same file would write over this one's lines, and its
        // start would cut them off. A file system without locks records all the same.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            error = "another recording is writing to it";
            ::close(fd);
            return nullptr;
        }
    }
    auto recorder = std::make_unique<SessionRecorder>(fd, path, warnings);
    recorder->m_ownsFd = true;
    recorder->m_options = options;
    recorder->m_regularFile = regular;
    recorder->m_mappable = readable;
    recorder->m_wantsQueue = !regular;
    return recorder;
}

void SessionRecorder::mapFile()
{
    catchFaultsOnCopies();
    m_mapping = true;
    if (!grow(0)) {
        // A file system without mappings or reserves, or one with less room than a chunk:
        // write(2) reports it, or gets on with what room there is.
        closeMapping(false);
        ::lseek(m_fd, 0, SEEK_SET);
    }
}

bool SessionRecorder::shortenedByOthers() const
{
    struct stat now {};
    return ::fstat(m_fd, &now) == 0 && now.st_size < static_cast<off_t>(m_mapped);
}

bool SessionRecorder::grow(std::size_t size)
{
    if (m_map != nullptr && shortenedByOthers()) {
        // A reserve now would grow the file back under lines that are gone.
        m_shortened = true;
        m_reason = "another program cut the file short";
        return false;
    }
    const auto roundUp = [](std::size_t n, std::size_t to) { return (n + to - 1) / to * to; };
    const std::size_t needed = std::max<std::size_t>(m_length + size, 1);
    std::size_t want = roundUp(needed, ReserveChunk);
    int error = m_options.reserve(m_fd, static_cast<off_t>(m_mapped),
                                  static_cast<off_t>(want - m_mapped));
    if (error != 0) {
        // Near a full disk, the pages this line needs may still be there when a chunk is not.
        want = roundUp(needed, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
        if (want > m_mapped)
            error = m_options.reserve(m_fd, static_cast<off_t>(m_mapped),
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

int SessionRecorder::closeMapping(bool sync)
{
    if (!m_mapping)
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
            m_reason = "another program cut the file short";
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
    m_mapping = false;
    return error;
}

SessionRecorder::SessionRecorder(int fd, std::string name, std::FILE* warnings,
                                 WriteFunction write)
    : m_fd(fd), m_write(write), m_name(std::move(name)), m_warnings(warnings)
{
}

SessionRecorder::~SessionRecorder() { finish(); }

std::string SessionRecorder::start(editor::Form1& form, const RecordingHeader& header)
{
    detach();
    m_program = header.program;
    if (m_ownsFd && m_regularFile && m_lines == 0 && !m_mapping) {
        // The recording starts here, and only here is what the file held before let go.
        if (::ftruncate(m_fd, 0) != 0) {
            m_stopped = true;
            return std::strerror(errno);
        }
        if (m_mappable)
            mapFile();
    }
    const QSize canvas = form.Picture1->canvasArea().size();
    const document::PictureDocument& document = form.document();
    // The sample's document is its canvas; the header gives the sample's own size, which a
    // replay that is given a picture instead compares with that picture's.
    const QSize picture =
        document.hasFile() ? document.size() : QImageReader(assets::SamplePicturePath).size();
    std::vector<std::string> lines = script::headerLines(
        {header.program, header.version, {canvas.width(), canvas.height()},
         document.hasFile() ? QFile::encodeName(document.path()).toStdString() : std::string(),
         {picture.width(), picture.height()},
         document.hasFile() ? document::zoomText(document.zoom()) : std::string(),
         document.viewOffset().x(), document.viewOffset().y()});
    // The sliders as the session found them, so that the script does not depend on the
    // defaults of whichever version replays it.
    lines.push_back("size " + std::to_string(form.HScroll1->value()));
    lines.push_back("strength " + std::to_string(form.HScroll2->value()));
    // And the view: a replay starts at 100 % from the top-left.
    if (document.hasFile()) {
        lines.push_back("zoom " + document::zoomText(document.zoom()));
        lines.push_back("pan " + std::to_string(document.viewOffset().x()) + ' ' +
                        std::to_string(document.viewOffset().y()));
    }
    for (const std::string& line : lines) {
        if (!writeLine(line + '\n')) {
            m_stopped = true;
            return failure(errno);
        }
    }
    if (m_wantsQueue && !m_queue) {
        // The header went straight, before the window opened; what happens in the window goes
        // through the writer.
        m_queue = std::make_shared<LineQueue>(m_fd, m_ownsFd, m_write, m_options.queueLimit,
                                              m_lines);
        m_ownsFd = false;
        LineQueue::startWriter(m_queue);
    }

    m_stopped = false;
    m_form = &form;
    form.setObserver(this);
    // valueChanged comes straight from the slider's own input handling, so it lands between
    // the handler calls in the order the events happened.
    m_sizeChanged = QObject::connect(form.HScroll1, &QScrollBar::valueChanged, [this](int v) {
        record({script::EventKind::Size, 0, v});
    });
    m_strengthChanged = QObject::connect(form.HScroll2, &QScrollBar::valueChanged,
                                         [this](int v) { record({script::EventKind::Strength, 0, v}); });
    return {};
}

bool SessionRecorder::finish()
{
    if (m_finished)
        return m_complete;
    m_finished = true;
    detach();
    int error = 0;
    if (m_queue) {
        if (m_stopped) {
            m_queue->abandon();
        } else {
            error = m_queue->drain();
            const int closed = m_queue->closeDescriptor();
            if (error == 0)
                error = closed;
        }
    } else {
        if (!m_stopped) {
            error = closeMapping(true);
            struct stat st {};
            if (error == 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode) &&
                m_options.sync(m_fd) != 0)
                error = errno;
        }
        if (m_ownsFd && ::close(m_fd) != 0 && error == 0 && !m_stopped)
            error = errno;
        m_ownsFd = false;
    }
    if (!m_stopped && error != 0) {
        std::fprintf(m_warnings, "%s: recording to \"%s\" failed at its end after %ld lines: %s\n",
                     m_program.c_str(), m_name.c_str(),
                     m_queue ? m_queue->linesDelivered() : m_lines, failure(error).c_str());
        std::fflush(m_warnings);
    }
    m_complete = !m_stopped && error == 0;
    m_stopped = true;
    return m_complete;
}

std::string SessionRecorder::failure(int error)
{
    std::string reason = m_reason.empty() ? std::strerror(error) : m_reason;
    m_reason.clear();
    return reason;
}

void SessionRecorder::handlerEntered(editor::Form1Handler handler, std::int16_t Button, float X,
                                     float Y)
{
    script::ScriptEvent e;
    e.kind = kindOf(handler);
    // The form's own handler ignores the buttons, and the replayer moves over the form with
    // none held; a formmove line has no buttons.
    e.value = e.kind == script::EventKind::FormMove ? 0 : Button;
    e.x = X;
    e.y = Y;
    record(e);
}

void SessionRecorder::outlineResized() { record({script::EventKind::Resize}); }
void SessionRecorder::undone() { record({script::EventKind::Undo}); }
void SessionRecorder::redone() { record({script::EventKind::Redo}); }

void SessionRecorder::viewPanned(std::int32_t x, std::int32_t y)
{
    record({script::EventKind::Pan, 0, 0, static_cast<float>(x), static_cast<float>(y)});
}

void SessionRecorder::viewZoomed(std::int32_t num, std::int32_t den)
{
    script::ScriptEvent e{script::EventKind::Zoom, 0, num};
    e.den = den;
    record(e);
}

void SessionRecorder::pictureOpened(const std::string& path)
{
    if (m_stopped)
        return;
    const std::optional<std::string> line = openLine(path);
    // A replay without this open would go on from the wrong picture.
    if (!line)
        stop("the name of the picture opened holds a line end or a NUL, which a script line cannot hold");
    else if (!writeLine(*line))
        stop(failure(errno));
}

void SessionRecorder::record(const script::ScriptEvent& event)
{
    if (m_stopped)
        return;
    LineBuffer buffer;
    const std::size_t length = formatLine(event, buffer).size();
    buffer[length] = '\n';
    if (!writeLine({buffer.data(), length + 1}))
        stop(failure(errno));
}

bool SessionRecorder::copyIntoMapping(std::string_view line)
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

bool SessionRecorder::writeLine(std::string_view line)
{
    if (m_mapping) {
        if (m_mapped - m_length < line.size() && !grow(line.size()))
            return false;
        if (!copyIntoMapping(line)) {
            m_shortened = true;
            m_reason = "another program cut the file short";
            return false;
        }
        m_length += line.size();
        ++m_lines;
        return true;
    }
    if (m_queue) {
        const int error = m_queue->append(line);
        if (error == ENOBUFS)
            m_reason = "its reader fell " + bytesText(m_options.queueLimit) + " behind";
        if (error != 0) {
            errno = error;
            return false;
        }
        ++m_lines;
        return true;
    }
    std::size_t taken = 0;
    while (taken < line.size()) {
        const ssize_t n = m_write(m_fd, line.data() + taken, line.size() - taken);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing without an error would otherwise be retried forever.
            if (n == 0)
                errno = EIO;
            if (taken > 0)
                dropPartialLine(taken);
            return false;
        }
        taken += static_cast<std::size_t>(n);
    }
    ++m_lines;
    return true;
}

void SessionRecorder::dropPartialLine(std::size_t taken)
{
    // The beginning of a line can read as a whole line of other numbers ("move 1 12.5 3" of
    // "move 1 12.5 30.25"), which a replay would play without a word; a file is cut back to
    // its last whole line. A pipe cannot be, but its reader has gone away or it would not
    // have failed.
    const int error = errno;
    const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
    if (end >= static_cast<off_t>(taken) && ::ftruncate(m_fd, end - static_cast<off_t>(taken)) == 0)
        ::lseek(m_fd, end - static_cast<off_t>(taken), SEEK_SET);
    errno = error;
}

void SessionRecorder::stop(const std::string& reason)
{
    m_stopped = true;
    detach();
    closeMapping(false);
    long lines = m_lines;
    if (m_queue) {
        m_queue->abandon();
        lines = m_queue->linesDelivered();
    }
    std::fprintf(m_warnings,
                 "%s: recording to \"%s\" stopped after %ld lines: %s; the window goes on "
                 "without it\n",
                 m_program.c_str(), m_name.c_str(), lines, reason.c_str());
    std::fflush(m_warnings);
}

void SessionRecorder::detach()
{
    QObject::disconnect(m_sizeChanged);
    QObject::disconnect(m_strengthChanged);
    if (m_form && m_form->observer() == this)
        m_form->setObserver(nullptr);
    m_form = nullptr;
}

}  // namespace record

#include "record/session_recorder.h"

#include "assets/assets.h"
#include "editor/form1.h"

#include <QFile>
#include <QImageReader>
#include <QScrollBar>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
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
    case script::EventKind::Resize:
        break;
    }
    return {begin, static_cast<std::size_t>(at - begin)};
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
                                                       ReserveFunction reserve)
{
    // Standard output stays on write(2) even when it is a regular file: others (the program's
    // own messages, a 2>&1) may write to it at the offset a mapping would not move.
    if (path == "-")
        return std::make_unique<SessionRecorder>(STDOUT_FILENO, "standard output", warnings);
    // No O_APPEND: the recorder is the file's only writer, and the offset of its own last
    // write is where the next line goes. Write-only first, so that opening a named pipe
    // waits for its reader as a write(2) recording of it must.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    auto recorder = std::make_unique<SessionRecorder>(fd, path, warnings);
    recorder->m_ownsFd = true;
    recorder->mapFile(path, reserve);
    return recorder;
}

void SessionRecorder::mapFile(const std::string& path, ReserveFunction reserve)
{
    struct stat opened {};
    if (::fstat(m_fd, &opened) != 0 || !S_ISREG(opened.st_mode))
        return;
    // A mapping needs the file open for reading too; the same file, not whatever the name
    // has come to mean since.
    const int rw = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat reopened {};
    if (rw < 0)
        return;
    if (::fstat(rw, &reopened) != 0 || reopened.st_dev != opened.st_dev ||
        reopened.st_ino != opened.st_ino) {
        ::close(rw);
        return;
    }
    ::close(m_fd);
    m_fd = rw;
    m_reserve = reserve;
    m_mapping = true;
    if (!grow(0)) {
        // A file system without mappings or reserves, or one with less room than a chunk:
        // write(2) reports it, or gets on with what room there is.
        closeMapping();
        ::lseek(m_fd, 0, SEEK_SET);
    }
}

bool SessionRecorder::grow(std::size_t size)
{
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

void SessionRecorder::closeMapping()
{
    if (!m_mapping)
        return;
    if (m_map != nullptr)
        ::munmap(m_map, m_mapped);
    // Without the zeros reserved past the last line; if this fails they stay, and a replay
    // still ends where the lines do.
    if (::ftruncate(m_fd, static_cast<off_t>(m_length)) == 0)
        ::lseek(m_fd, static_cast<off_t>(m_length), SEEK_SET);
    m_map = nullptr;
    m_mapped = 0;
    m_mapping = false;
}

SessionRecorder::SessionRecorder(int fd, std::string name, std::FILE* warnings,
                                 WriteFunction write)
    : m_fd(fd), m_write(write), m_name(std::move(name)), m_warnings(warnings)
{
}

SessionRecorder::~SessionRecorder()
{
    detach();
    closeMapping();
    if (m_ownsFd)
        ::close(m_fd);
}

std::string SessionRecorder::start(editor::Form1& form, const RecordingHeader& header)
{
    detach();
    m_program = header.program;
    const QSize canvas = form.Picture1->canvasArea().size();
    const document::PictureDocument& document = form.document();
    // The sample's document is its canvas; the header gives the sample's own size, which a
    // replay that is given a picture instead compares with that picture's.
    const QSize picture =
        document.hasFile() ? document.size() : QImageReader(assets::SamplePicturePath).size();
    std::vector<std::string> lines = script::headerLines(
        {header.program, header.version, {canvas.width(), canvas.height()},
         document.hasFile() ? QFile::encodeName(document.path()).toStdString() : std::string(),
         {picture.width(), picture.height()}});
    // The sliders as the session found them, so that the script does not depend on the
    // defaults of whichever version replays it.
    lines.push_back("size " + std::to_string(form.HScroll1->value()));
    lines.push_back("strength " + std::to_string(form.HScroll2->value()));
    for (const std::string& line : lines) {
        if (!writeLine(line + '\n')) {
            m_stopped = true;
            return std::strerror(errno);
        }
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

void SessionRecorder::viewPanned(std::int32_t x, std::int32_t y)
{
    record({script::EventKind::Pan, 0, 0, static_cast<float>(x), static_cast<float>(y)});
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
        stop(errno);
}

void SessionRecorder::record(const script::ScriptEvent& event)
{
    if (m_stopped)
        return;
    LineBuffer buffer;
    const std::size_t length = formatLine(event, buffer).size();
    buffer[length] = '\n';
    if (!writeLine({buffer.data(), length + 1}))
        stop(errno);
}

bool SessionRecorder::writeLine(std::string_view line)
{
    if (m_mapping) {
        if (m_mapped - m_length < line.size() && !grow(line.size()))
            return false;
        std::memcpy(m_map + m_length, line.data(), line.size());
        m_length += line.size();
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

void SessionRecorder::stop(int error) { stop(std::string(std::strerror(error))); }

void SessionRecorder::stop(const std::string& reason)
{
    m_stopped = true;
    detach();
    closeMapping();
    std::fprintf(m_warnings,
                 "%s: recording to \"%s\" stopped after %ld lines: %s; the window goes on "
                 "without it\n",
                 m_program.c_str(), m_name.c_str(), m_lines, reason.c_str());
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

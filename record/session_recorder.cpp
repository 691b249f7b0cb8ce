#include "record/session_recorder.h"

#include "editor/form1.h"

#include <QScrollBar>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace record {

namespace {

using replay::EventKind;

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

EventKind kindOf(editor::Form1Handler handler)
{
    switch (handler) {
    case editor::Form1Handler::FormMouseMove: return EventKind::FormMove;
    case editor::Form1Handler::Picture1MouseMove: return EventKind::Move;
    case editor::Form1Handler::Picture1MouseDown: return EventKind::Down;
    case editor::Form1Handler::Picture1MouseUp: return EventKind::Up;
    }
    return EventKind::Move;
}

}  // namespace

std::string_view formatLine(const replay::ScriptEvent& event, LineBuffer& buffer)
{
    char* const begin = buffer.data();
    char* const end = begin + buffer.size() - 1;
    char* at = put(begin, end, replay::eventWord(event.kind));
    switch (event.kind) {
    case EventKind::Size:
    case EventKind::Strength:
        at = putNumber(at, end, event.value);
        break;
    case EventKind::Down:
    case EventKind::Move:
    case EventKind::Up:
        at = putNumber(at, end, event.value);
        [[fallthrough]];
    case EventKind::FormMove:
        at = putNumber(at, end, event.x);
        at = putNumber(at, end, event.y);
        break;
    }
    return {begin, static_cast<std::size_t>(at - begin)};
}

std::unique_ptr<SessionRecorder> SessionRecorder::open(const std::string& path,
                                                       std::string& error)
{
    if (path == "-")
        return std::make_unique<SessionRecorder>(STDOUT_FILENO, "standard output");
    // No O_APPEND: the recorder is the file's only writer, and the offset of its own last
    // write is where the next line goes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    auto recorder = std::make_unique<SessionRecorder>(fd, path);
    recorder->m_ownsFd = true;
    return recorder;
}

SessionRecorder::SessionRecorder(int fd, std::string name, std::FILE* warnings,
                                 WriteFunction write)
    : m_fd(fd), m_write(write), m_name(std::move(name)), m_warnings(warnings)
{
}

SessionRecorder::~SessionRecorder()
{
    detach();
    if (m_ownsFd)
        ::close(m_fd);
}

std::string SessionRecorder::start(editor::Form1& form, const RecordingHeader& header)
{
    detach();
    m_program = header.program;
    const QSize canvas = form.Picture1->canvasArea().size();
    const std::string lines[] = {
        "# " + header.program + " " + header.version + ": a recorded session",
        "# canvas: " + std::to_string(canvas.width()) + " x " + std::to_string(canvas.height()) +
            " pixels",
        "# picture: " + header.picture,
        "# replay: lumbrisca-replay --canvas canvas.png --screen shown.png THIS_FILE",
        // The sliders as the session found them, so that the script does not depend on the
        // defaults of whichever version replays it.
        "size " + std::to_string(form.HScroll1->value()),
        "strength " + std::to_string(form.HScroll2->value()),
    };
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
        record({EventKind::Size, 0, v});
    });
    m_strengthChanged = QObject::connect(form.HScroll2, &QScrollBar::valueChanged,
                                         [this](int v) { record({EventKind::Strength, 0, v}); });
    return {};
}

void SessionRecorder::handlerEntered(editor::Form1Handler handler, std::int16_t Button, float X,
                                     float Y)
{
    replay::ScriptEvent e;
    e.kind = kindOf(handler);
    // The form's own handler ignores the buttons, and the replayer moves over the form with
    // none held; a formmove line has no buttons.
    e.value = e.kind == EventKind::FormMove ? 0 : Button;
    e.x = X;
    e.y = Y;
    record(e);
}

void SessionRecorder::record(const replay::ScriptEvent& event)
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

void SessionRecorder::stop(int error)
{
    m_stopped = true;
    detach();
    std::fprintf(m_warnings,
                 "%s: recording to \"%s\" stopped after %ld lines: %s; the window goes on "
                 "without it\n",
                 m_program.c_str(), m_name.c_str(), m_lines, std::strerror(error));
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

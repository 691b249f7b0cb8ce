#include "record/session_recorder.h"

#include "editor/form1.h"

#include <QScrollBar>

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
    char* const end = begin + buffer.size();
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

void SessionRecorder::Closer::operator()(std::FILE* f) const
{
    if (owned)
        std::fclose(f);
}

std::unique_ptr<SessionRecorder> SessionRecorder::open(const std::string& path,
                                                       std::string& error)
{
    if (path == "-")
        return std::make_unique<SessionRecorder>(stdout, "standard output");
    std::FILE* f = std::fopen(path.c_str(), "we");
    if (f == nullptr) {
        error = std::strerror(errno);
        return nullptr;
    }
    auto recorder = std::make_unique<SessionRecorder>(f, path);
    recorder->m_out.get_deleter().owned = true;
    return recorder;
}

SessionRecorder::SessionRecorder(std::FILE* out, std::string name, std::FILE* warnings)
    : m_out(out, Closer{}), m_name(std::move(name)), m_warnings(warnings)
{
}

SessionRecorder::~SessionRecorder() { detach(); }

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
        if (!writeLine(line)) {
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
    if (!writeLine(formatLine(event, buffer)))
        stop(errno);
}

bool SessionRecorder::writeLine(std::string_view text)
{
    errno = 0;
    std::FILE* f = m_out.get();
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() &&
                    std::fputc('\n', f) != EOF && std::fflush(f) == 0;
    if (ok)
        ++m_lines;
    else if (errno == 0)
        errno = EIO;
    return ok;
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

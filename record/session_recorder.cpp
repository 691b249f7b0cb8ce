#include "record/session_recorder.h"

#include "assets/assets.h"
#include "document/zoom.h"
#include "editor/form1.h"

#include <QFile>
#include <QImageReader>
#include <QScrollBar>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace record {

namespace {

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

std::string bytesText(std::size_t n)
{
    if (n >= (std::size_t{1} << 20) && n % (std::size_t{1} << 20) == 0)
        return std::to_string(n >> 20) + " MiB";
    if (n >= 1024 && n % 1024 == 0)
        return std::to_string(n >> 10) + " KiB";
    return std::to_string(n) + " bytes";
}

}  // namespace

std::unique_ptr<SessionRecorder> SessionRecorder::open(const std::string& path,
                                                       std::string& error, std::FILE* warnings,
                                                       const OpenOptions& options)
{
    // Standard output stays on write(2) even when it is a regular file: others (the program's
    // own messages, a 2>&1) may write to it at the offset a mapping would not move.
    if (path == "-") {
        auto recorder = std::make_unique<SessionRecorder>(STDOUT_FILENO, "standard output", warnings);
        recorder->m_options = options;
        recorder->m_folder = recordingFolder(path);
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
        if (!lockForRecording(fd)) {
            error = "another recording is writing to it";
            ::close(fd);
            return nullptr;
        }
    }
    auto recorder = std::make_unique<SessionRecorder>(fd, path, warnings);
    recorder->m_ownsFd = true;
    recorder->m_options = options;
    recorder->m_folder = recordingFolder(path);
    recorder->m_regularFile = regular;
    recorder->m_mappable = readable;
    recorder->m_wantsQueue = !regular;
    return recorder;
}

SessionRecorder::SessionRecorder(int fd, std::string name, std::FILE* warnings,
                                 WriteFunction write)
    : m_fd(fd), m_write(write), m_name(std::move(name)), m_warnings(warnings),
      m_folder(recordingFolder("-"))
{
}

SessionRecorder::~SessionRecorder() { finish(); }

std::string SessionRecorder::start(editor::Form1& form, const RecordingHeader& header)
{
    detach();
    m_program = header.program;
    if (m_ownsFd && m_regularFile && m_lines == 0 && !m_mapping.active()) {
        // The recording starts here, and only here is what the file held before let go.
        if (::ftruncate(m_fd, 0) != 0) {
            m_stopped = true;
            return std::strerror(errno);
        }
        // Where it cannot be mapped, write(2) reports a full disk, or gets on with what room
        // there is.
        if (m_mappable)
            m_mapping.begin(m_fd, m_options.reserve);
    }
    m_version = header.version;
    const document::PictureDocument& document = form.document();
    // The sample's document is its canvas; the header gives the sample's own size, which a
    // replay that is given a picture instead compares with that picture's.
    const QSize picture =
        document.hasFile() ? document.size() : QImageReader(assets::SamplePicturePath).size();
    m_startPictureSize = {picture.width(), picture.height()};
    // The picture the window starts with is the one named on the command line, as typed.
    m_startPicture = document.hasFile()
                         ? recordedPath(QFile::encodeName(document.path()).toStdString(),
                                        m_folder, true)
                         : std::string();
    // The first line alone before the window shows, so that a destination that cannot be
    // written to is refused before anything happens; the rest names the canvas as laid out.
    const std::vector<std::string> lines = headerLines({});
    m_headerPending = true;
    if (!writeLine(lines.front() + '\n')) {
        m_stopped = true;
        return failure(errno);
    }
    m_form = &form;
    if (form.isVisible() && !completeHeader()) {
        m_form = nullptr;
        m_stopped = true;
        return failure(errno);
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

std::vector<std::string> SessionRecorder::headerLines(QSize canvas,
                                                      const document::PictureDocument* view) const
{
    const bool hasView = view != nullptr && view->hasFile();
    return script::headerLines({m_program, m_version, {canvas.width(), canvas.height()},
                                m_startPicture, m_startPictureSize,
                                hasView ? document::zoomText(view->zoom()) : std::string(),
                                hasView ? view->viewOffset().x() : 0,
                                hasView ? view->viewOffset().y() : 0});
}

bool SessionRecorder::completeHeader()
{
    if (!m_headerPending)
        return true;
    m_headerPending = false;
    if (!m_form)
        return true;
    // The view as the user saw it once the window was laid out (an opened picture at fit).
    const document::PictureDocument& document = m_form->document();
    std::vector<std::string> lines =
        headerLines(m_form->Picture1->canvasArea().size(), &document);
    lines.erase(lines.begin());
    // The sliders as the session found them, so that the script does not depend on the
    // defaults of whichever version replays it.
    lines.push_back("size " + std::to_string(m_form->HScroll1->value()));
    lines.push_back("strength " + std::to_string(m_form->HScroll2->value()));
    // And the view: a replay starts at 100 % from the top-left.
    if (document.hasFile()) {
        lines.push_back("zoom " + document::zoomText(document.zoom()));
        lines.push_back("pan " + std::to_string(document.viewOffset().x()) + ' ' +
                        std::to_string(document.viewOffset().y()));
    }
    for (const std::string& line : lines)
        if (!writeLine(line + '\n'))
            return false;
    return true;
}

void SessionRecorder::windowShown()
{
    if (!m_stopped && !completeHeader())
        stop(failure(errno));
}

bool SessionRecorder::finish()
{
    if (m_finished)
        return m_complete;
    m_finished = true;
    if (!m_stopped && !completeHeader())
        stop(failure(errno));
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
            error = m_mapping.close(true);
            if (error != 0)
                m_reason = m_mapping.takeReason();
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
    if (!completeHeader()) {
        stop(failure(errno));
        return;
    }
    // A picture opened in the window comes from the file dialog or a drop, whose absolute
    // path the user did not write.
    const std::optional<std::string> line = openLine(recordedPath(path, m_folder, false));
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
    if (!completeHeader()) {
        stop(failure(errno));
        return;
    }
    LineBuffer buffer;
    const std::size_t length = formatLine(event, buffer).size();
    buffer[length] = '\n';
    if (!writeLine({buffer.data(), length + 1}))
        stop(failure(errno));
}

bool SessionRecorder::writeLine(std::string_view line)
{
    if (m_mapping.active()) {
        if (!m_mapping.append(line)) {
            m_reason = m_mapping.takeReason();
            return false;
        }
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
    m_mapping.close(false);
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

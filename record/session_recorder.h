#pragma once
// Records a session in the window as a lumbrisca-replay script (script/session_script.h), line by
// line as it happens: every call of Form1's four mouse handlers, with the Button, X and Y the
// handler got, every change of a slider's value, each time the size keys resized a shown
// outline, every undo and redo, every move of the view (pan) and every picture opened (open),
// in the order they happened. Replaying the script gives the canvas of the recorded session
// and the outline where and as large as it was at the end.
//
// Each line reaches the kernel as soon as its event happens (or, for a pipe, as soon as the
// pipe takes it), so a program that crashes or is killed leaves a script of everything up to
// its last event; the file is synced to the disk once, when the recording ends, which is also
// where a write-back that failed shows.
//
// A regular file the recorder opens itself is locked (record/recording_lock.h) for as long as it
// records, so that a second recorder of the same file is refused before it changes anything;
// what it held before is cut off only when the recording starts. It is written through a
// shared mapping reserved ahead (record/mapped_file.h); a file system that cannot reserve is
// written with write(2). When the recording ends normally the file is cut to its lines, and
// after a crash it ends in the zeros of the reserve. Another program that shortens the file
// under the mapping stops the recording.
// A pipe, a terminal or a device (named, or as standard output) gets its lines through a writer
// thread of its own and a bounded queue (record/line_queue.h), so that a reader that is slow or stopped never holds
// up the window; a reader that falls a whole queue behind stops the recording. The header
// alone is written before the window opens, straight, so that a destination that cannot be
// written to is refused at once. Standard output that is a regular file, and a caller's
// descriptor given to the constructor, are written straight, line by line, with one write(2)
// from a buffer on the stack; a write that takes only part of the line is continued and one
// interrupted by a signal is retried.
// A failure (a reserve, a write, a queue that fills up) stops the recording with one warning and
// the window goes on as before. The file keeps whole lines only: a mapped line is copied only
// once its room is reserved, and a file written to that fails part-way through a line is cut
// back to its last whole line, so that a replay never plays the beginning of a line as a whole
// one.
// The lines themselves are record/script_lines.h's.

#include "record/line_queue.h"
#include "record/mapped_file.h"
#include "record/recorded_path.h"
#include "record/recording_lock.h"
#include "record/script_lines.h"
#include "script/recording_header.h"
#include "script/session_script.h"

#include "document/picture_document.h"
#include "editor/form1_observer.h"

#include <QMetaObject>
#include <QPointer>
#include <QSize>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor {
class Form1;
}

namespace record {

// Who recorded the session, for its header (script/recording_header.h), which also gives
// the canvas's size and the picture's file and size, as the form has them when the recording
// starts.
struct RecordingHeader {
    std::string program;  // the recording program's name, also the prefix of its warning
    std::string version;
};

// How a file is synced to its disk when its recording ends: ::fsync, or a stand-in with the
// same contract (0, or -1 with errno), such as a test's disk that fails its write-back.
using SyncFunction = int (*)(int fd);

// How far, in bytes of lines, the reader of a pipe may fall behind before the recording stops:
// about three million lines, far more than a reader that keeps up at all leaves waiting.
inline constexpr std::size_t QueueLimit = std::size_t{64} << 20;

// How SessionRecorder::open reaches the file; tests put stand-ins in.
struct OpenOptions {
    ReserveFunction reserve = reserveRoom;
    SyncFunction sync = ::fsync;
    std::size_t queueLimit = QueueLimit;
};

class SessionRecorder : public editor::Form1Observer {
public:
    // Opens (or creates) the file `path` for recording, "-" meaning standard output, and
    // locks it; nothing in an existing file changes until start(). Null on failure, with the
    // reason in `error` (the system's, or that another recording holds the file's lock). A
    // regular file is written through a mapping whose room `options.reserve` reserves; where it
    // cannot be mapped, write(2) it is. Anything else is written by a thread through a queue of
    // `options.queueLimit` bytes.
    static std::unique_ptr<SessionRecorder> open(const std::string& path, std::string& error,
                                                 std::FILE* warnings = stderr,
                                                 const OpenOptions& options = {});

    // Records into the file descriptor `fd` with `write`, which stays open and the caller's;
    // `name` names it in the warning, which goes to `warnings`.
    SessionRecorder(int fd, std::string name, std::FILE* warnings = stderr,
                    WriteFunction write = ::write);
    ~SessionRecorder() override;
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    // Cuts a regular file that open() opened to nothing (the recording starts here), writes the
    // header's first line, then watches `form` until it goes, a write fails or the recording
    // ends. The rest of the header (the canvas, the picture the session starts from, the
    // sliders' values) follows at once for a form that is shown, else once windowShown() says
    // it is, or before the first line of anything that happens in it. Returns the system's
    // reason if what it writes now could not be written (then nothing is watched), else an
    // empty string.
    std::string start(editor::Form1& form, const RecordingHeader& header);

    // The window has been shown and laid out: the header names its canvas as the user sees
    // it. A failure stops the recording with its warning.
    void windowShown();

    // Ends the recording: stops watching, waits for a pipe's reader to take the lines still
    // queued, cuts a mapped file to its lines, syncs a regular file to its disk and closes
    // what open() opened, checking each. True if every line recorded is in the file; false if
    // the recording stopped earlier or fails now (then with its one warning). Only the first
    // call does anything; the destructor calls it.
    bool finish();

    // Lines written so far (the header included), or for a pipe handed to its writer; they
    // stay complete in the file after a failure.
    long linesWritten() const { return m_lines; }
    // Whether the lines go through a mapping of the file rather than write(2); known once
    // start() has run.
    bool mapped() const { return m_mapping.active(); }
    // Whether a thread writes the lines (a pipe, a terminal, a device).
    bool queued() const { return m_queue != nullptr; }
    bool recording() const { return m_form != nullptr && !m_stopped; }

    void handlerEntered(editor::Form1Handler handler, std::int16_t Button, float X,
                        float Y) override;
    void outlineResized() override;
    void undone() override;
    void redone() override;
    void viewPanned(std::int32_t x, std::int32_t y) override;
    void viewZoomed(std::int32_t num, std::int32_t den) override;
    void pictureOpened(const std::string& path) override;

private:
    void record(const script::ScriptEvent& event);
    // All the header's lines, for a canvas of `canvas`; `view` is the document whose zoom and
    // offset the header names, or none where only the first line is wanted.
    std::vector<std::string> headerLines(QSize canvas,
                                         const document::PictureDocument* view = nullptr) const;
    // Writes the header's lines after its first, and the sliders' values, if they are still to
    // come. False, with errno set (or m_reason), if they could not be.
    bool completeHeader();
    // Writes `line`, which ends with its line end, all of it. False, with errno set (or
    // m_reason), if it did not all reach the file or the queue.
    bool writeLine(std::string_view line);
    // After a write that failed with `taken` bytes of its line in the file.
    void dropPartialLine(std::size_t taken);
    // Stops the recording with the warning that it stopped for `reason`.
    void stop(const std::string& reason);
    void detach();
    // The reason a failure gives, from m_reason or else errno.
    std::string failure(int error);

    int m_fd = -1;
    bool m_ownsFd = false;
    bool m_regularFile = false;  // m_fd is a regular file open() opened
    bool m_mappable = false;     // ... for reading as well as writing
    WriteFunction m_write = ::write;
    std::string m_name;
    std::FILE* m_warnings;
    std::string m_program;
    std::string m_version;
    // Where a relative picture name is read from (record/recorded_path.h).
    std::filesystem::path m_folder;
    std::string m_startPicture;  // as the header names it; empty for the sample
    script::PixelSize m_startPictureSize;
    bool m_headerPending = false;  // the lines after the header's first are still to come
    QPointer<editor::Form1> m_form;
    QMetaObject::Connection m_sizeChanged;
    QMetaObject::Connection m_strengthChanged;
    OpenOptions m_options;
    MappedFile m_mapping;
    // Set for a destination that is not a regular file, once its header is written.
    bool m_wantsQueue = false;
    std::shared_ptr<LineQueue> m_queue;
    long m_lines = 0;
    bool m_stopped = false;
    bool m_finished = false;
    bool m_complete = false;
    std::string m_reason;  // why the last write failed, where errno cannot say
};

}  // namespace record

#pragma once
// Records a session in the window as a lumbrisca-replay script (script/session_script.h), line by
// line as it happens: every call of Form1's four mouse handlers, with the Button, X and Y the
// handler got, every change of a slider's value, each time the size keys resized a shown
// outline, every move of the view (pan) and every picture opened (open), in the order they
// happened. Replaying the script gives the canvas of the recorded
// session and the outline where and as large as it was at the end.
//
// Each line reaches the kernel as soon as its event happens, so a program that crashes or is
// killed leaves a script of everything up to its last event; nothing is synced to the disk,
// which only a machine that goes down would need and which would cost far more than the
// stroke step. A file the recorder opens itself, if it is a regular file, is written through
// a shared mapping: each line is copied into the file's pages in the kernel's cache, which the
// kernel writes back whether or not the program lives on, with no system call per line. The
// space is reserved ahead in chunks (posix_fallocate), so that a full disk shows as a reserve
// that fails, never as a fault on a page; when the recording ends normally the file is cut to
// its lines, and after a crash it ends in the zeros of the reserve, which the replayer reads as
// the end of a recording cut short. Nothing else may shorten the file while it is recorded to
// (the mapping's pages past its end would fault).
// Anything else (standard output, a pipe, a terminal, a device) gets each line in one write(2)
// straight from a buffer on the stack (no stdio, no allocation); a write that takes only part
// of the line is continued and one interrupted by a signal is retried.
// A failure (a reserve or a write) stops the recording with one warning and the window goes
// on as before. The file keeps whole lines only: a mapped line is copied only once its room is
// reserved, and a file written to that fails part-way through a line is cut back to its last
// whole line, so that a replay never plays the beginning of a line as a whole one.
//
// Positions are written in the shortest form that reads back as the same float
// (std::to_chars), so the replayer feeds the handlers the very numbers they got.

#include "script/recording_header.h"
#include "script/session_script.h"

#include "editor/form1_observer.h"

#include <QMetaObject>
#include <QPointer>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace editor {
class Form1;
}

namespace record {

// Room for the longest line and its line end: "formmove" and two floats in their longest
// shortest form take 40 bytes.
using LineBuffer = std::array<char, 64>;

// The script line of `event` (no line end), in `buffer`, whose last byte it leaves free for one.
// An open line's path may be longer than any buffer: it is written whole by the recorder
// (openLine), and here only as much of it as fits.
std::string_view formatLine(const script::ScriptEvent& event, LineBuffer& buffer);

// The script line of an open of `path` (the file name's bytes), with its line end; nothing
// when the path cannot be written on one line (it holds a line end or a NUL).
std::optional<std::string> openLine(std::string_view path);

// Who recorded the session, for its header (script/recording_header.h), which also gives
// the canvas's size and the picture's file and size, as the form has them when the recording
// starts.
struct RecordingHeader {
    std::string program;  // the recording program's name, also the prefix of its warning
    std::string version;
};

// How the lines reach the file: ::write, or a stand-in with the same contract (short writes,
// EINTR, errno on failure), such as a test's full disk.
using WriteFunction = ssize_t (*)(int fd, const void* data, std::size_t size);

// How a mapped file's room is reserved ahead: ::posix_fallocate, or a stand-in with the same
// contract (0, or the error number; errno untouched), such as a test's full disk.
using ReserveFunction = int (*)(int fd, off_t offset, off_t length);

// How far ahead a mapped file is reserved at a time, in bytes: about 40000 lines, one
// reserve a minute of quick motions.
inline constexpr std::size_t ReserveChunk = std::size_t{1} << 20;

class SessionRecorder : public editor::Form1Observer {
public:
    // Creates (or empties) the file `path` for writing, "-" meaning standard output. Null on
    // failure, with the system's reason in `error`. A regular file is written through a
    // mapping whose room `reserve` reserves; where it cannot be mapped, write(2) it is.
    static std::unique_ptr<SessionRecorder> open(const std::string& path, std::string& error,
                                                 std::FILE* warnings = stderr,
                                                 ReserveFunction reserve = ::posix_fallocate);

    // Records into the file descriptor `fd` with `write`, which stays open and the caller's;
    // `name` names it in the warning, which goes to `warnings`.
    SessionRecorder(int fd, std::string name, std::FILE* warnings = stderr,
                    WriteFunction write = ::write);
    ~SessionRecorder() override;
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    // Writes the header and the sliders' values as they are now, then watches `form` until it
    // goes, a write fails or this recorder goes. Returns the system's reason if the header
    // could not be written (then nothing is watched), else an empty string.
    std::string start(editor::Form1& form, const RecordingHeader& header);

    // Lines written so far (the header included); they stay complete in the file after a
    // failure.
    long linesWritten() const { return m_lines; }
    // Whether the lines go through a mapping of the file rather than write(2).
    bool mapped() const { return m_mapping; }
    bool recording() const { return m_form != nullptr && !m_stopped; }

    void handlerEntered(editor::Form1Handler handler, std::int16_t Button, float X,
                        float Y) override;
    void outlineResized() override;
    void viewPanned(std::int32_t x, std::int32_t y) override;
    void pictureOpened(const std::string& path) override;

private:
    void record(const script::ScriptEvent& event);
    // Writes `line`, which ends with its line end, all of it. False, with errno set, if it did
    // not all reach the file.
    bool writeLine(std::string_view line);
    // After a write that failed with `taken` bytes of its line in the file.
    void dropPartialLine(std::size_t taken);
    void stop(int error);
    void stop(const std::string& reason);
    void detach();
    // Switches to writing `path`, the regular file open as m_fd, through a mapping; stays with
    // write(2) if it cannot be mapped.
    void mapFile(const std::string& path, ReserveFunction reserve);
    // Reserves and maps room for `size` more bytes. False, with errno set, if it could not.
    bool grow(std::size_t size);
    // Unmaps the file and cuts it to the lines copied into it.
    void closeMapping();

    int m_fd = -1;
    bool m_ownsFd = false;
    WriteFunction m_write = ::write;
    std::string m_name;
    std::FILE* m_warnings;
    std::string m_program;
    QPointer<editor::Form1> m_form;
    QMetaObject::Connection m_sizeChanged;
    QMetaObject::Connection m_strengthChanged;
    ReserveFunction m_reserve = ::posix_fallocate;
    bool m_mapping = false;
    char* m_map = nullptr;
    std::size_t m_mapped = 0;  // bytes reserved and mapped from the start of the file
    std::size_t m_length = 0;  // bytes of whole lines in them
    long m_lines = 0;
    bool m_stopped = false;
};

}  // namespace record

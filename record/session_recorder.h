#pragma once
// Records a session in the window as a lumbrisca-replay script (tools/replay_script.h), line by
// line as it happens: every call of Form1's four mouse handlers, with the Button, X and Y the
// handler got, and every change of a slider's value, in the order they happened. Replaying the
// script gives the canvas of the recorded session and the outline where it was at the end.
//
// Each line is flushed as soon as it is written, so a program that crashes or is killed leaves
// a script of everything up to its last event. A write that fails stops the recording with one
// warning; the window goes on as before.
//
// Positions are written in the shortest form that reads back as the same float
// (std::to_chars), so the replayer feeds the handlers the very numbers they got.

#include "tools/replay_script.h"

#include "editor/form1_observer.h"

#include <QMetaObject>
#include <QPointer>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace editor {
class Form1;
}

namespace record {

// Room for the longest line: "formmove" and two floats in their longest shortest form.
using LineBuffer = std::array<char, 64>;

// The script line of `event` (no line end), in `buffer`.
std::string_view formatLine(const replay::ScriptEvent& event, LineBuffer& buffer);

// What the script's header comment says.
struct RecordingHeader {
    std::string program;  // the recording program's name, also the prefix of its warning
    std::string version;
    std::string picture;  // what the canvas started from, for whoever replays it
};

class SessionRecorder : public editor::Form1Observer {
public:
    // Creates (or empties) the file `path` for writing, "-" meaning standard output. Null on
    // failure, with the system's reason in `error`.
    static std::unique_ptr<SessionRecorder> open(const std::string& path, std::string& error);

    // Records into `out`, which stays open and the caller's; `name` names it in the warning,
    // which goes to `warnings`.
    SessionRecorder(std::FILE* out, std::string name, std::FILE* warnings = stderr);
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
    bool recording() const { return m_form != nullptr && !m_stopped; }
    const std::string& name() const { return m_name; }

    void handlerEntered(editor::Form1Handler handler, std::int16_t Button, float X,
                        float Y) override;

private:
    struct Closer {
        bool owned = false;
        void operator()(std::FILE* f) const;
    };

    void record(const replay::ScriptEvent& event);
    // False, with errno set, if the text did not reach the file.
    bool writeLine(std::string_view text);
    void stop(int error);
    void detach();

    std::unique_ptr<std::FILE, Closer> m_out;
    std::string m_name;
    std::FILE* m_warnings;
    std::string m_program;
    QPointer<editor::Form1> m_form;
    QMetaObject::Connection m_sizeChanged;
    QMetaObject::Connection m_strengthChanged;
    long m_lines = 0;
    bool m_stopped = false;
};

}  // namespace record

#pragma once
// Plays script events into a Form1 through Qt's event system, one at a time, each finished
// before the next. Needs a QApplication on this thread; the form should be shown (see
// showAndSettle) so that repaints really happen.
//
// Mouse events are sent with platform::sendMouse (exact float positions, no rounding):
//   down/move/up go to Picture1 at widget position = canvas position + the canvas area's
//     top-left, wherever that lies (a widget holding a pressed button keeps receiving the
//     pointer outside itself, and the script can say the same);
//   formmove goes to Form1 at the window position, with no button held;
//   pan sets Form1's view offset, open opens the picture at the path in Form1 without asking
//     and shows it at 100 % from its top-left (a recording's zoom and pan lines follow); a
//     relative path is read from the script's folder (setScriptFolder), where a recording
//     writes its pictures' names from (record/recorded_path.h),
//     zoom sets Form1's zoom about the canvas's centre (refused on the sample).
// Buttons are the handlers' bits (platform::LeftButton and its siblings); a down or up of
// button 0 presses or releases Qt's Back button, which has no bit, so that the handler gets
// Button 0 as the recorded one did. A press adds its
// button to the held set and a release removes it (the event's buttons() are the set after
// the change, as Qt reports them); a move sets the held set to its own B.
// size, strength, resize, undo and redo call the form as its own controls and keys do.

#include "script/session_script.h"

#include <QString>
#include <qnamespace.h>

#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace editor {
class Form1;
}

namespace replay {

class EventPlayer {
public:
    explicit EventPlayer(editor::Form1& form);
    ~EventPlayer();
    EventPlayer(const EventPlayer&) = delete;
    EventPlayer& operator=(const EventPlayer&) = delete;

    // Delivers one event and returns once its handler and every event pending after it
    // (nested steps, repaints, posted events) has been handled. Returns why it could not be
    // played (an open of a picture that cannot be read, one line naming the file; a size
    // outside the size slider's range at that moment), and then the window is as it was.
    std::optional<QString> play(const script::ScriptEvent& event);
    // Plays the events in order up to the first that cannot be played; its reason, with its
    // script line ("line 12: cannot open ..."), is returned.
    std::optional<QString> play(const std::vector<script::ScriptEvent>& events);

    // The folder relative paths in open lines are read from; the current folder until set
    // (a script read from standard input).
    void setScriptFolder(const QString& folder) { m_folder = folder; }

    // Handles pending events until a whole round of event processing delivers none.
    void processUntilIdle();

    Qt::MouseButtons heldButtons() const { return m_held; }

private:
    editor::Form1& m_form;
    Qt::MouseButtons m_held = Qt::NoButton;
    QString m_folder;  // empty: the current folder
    class EventCounter;
    std::unique_ptr<EventCounter> m_counter;
};

// Shows `window` and handles events until it is exposed and painted.
void showAndSettle(QWidget& window);

}  // namespace replay

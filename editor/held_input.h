#pragma once
// The window's input that must wait while a save runs or a picture is being read: anything
// that would change the picture (a press, a drag, a release, undo, redo) or replace or save it
// (open, save). Form1 holds such input here, in the order it came, while a save or a read
// runs, and applies it once that has ended.
// Input that arrives while the held input is being applied is held too, behind it, so that
// everything is applied in the order it came.

#include <deque>
#include <functional>

namespace editor {

class HeldInput {
public:
    // Input is held from now on (a save or a read started) / no longer (it ended; release()
    // applies it). Nested: a save that starts while a picture is read (the question before it
    // replaces one asks to save) holds until both have said false, each true being matched by
    // one false.
    void setHolding(bool holding) { m_holding += holding ? 1 : -1; }
    // Whether input is being held or applied.
    bool busy() const { return m_holding > 0 || m_releasing; }

    // Keeps `action` to run later and returns true while busy(); otherwise returns false, and
    // the caller runs it now.
    bool hold(std::function<void()> action);

    // Runs every held action, in order, including those held while it runs, and returns
    // whether there was any. Nothing while input is held; called again from inside an action
    // it does nothing, the outer call going on. An action that starts a save holds what
    // comes during that save, and the outer call applies it after.
    bool release();

private:
    std::deque<std::function<void()>> m_actions;
    int m_holding = 0;
    bool m_releasing = false;
};

}  // namespace editor

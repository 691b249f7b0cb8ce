#pragma once
// Event processing from inside a handler, for the editor's stroke step. Needs a running
// QApplication.

namespace platform {

// Runs the events pending now (repaints, posted events, timers) and returns. Input events are
// left queued until the running handler returns, so a long drag cannot nest handlers inside
// one another: each motion is handled after the previous one has finished. Input posted with
// QCoreApplication::postEvent is not held back; a backlog of it nests handlers one level at
// most. The event loop is woken for the held-back input the next time it is about to wait.
void DoEvents();

// Asks the window system to deliver every pointer motion it reports instead of merging bursts
// into one event. Call after the QApplication exists (the xcb plugin sets the merging on).
// Every motion the user makes is meant to leave its own softened disk, and a step costs well
// under a millisecond, so even a fast mouse does not queue up; merged motions would drop
// disks from a quick drag and make the result depend on how busy the machine was.
void deliverEveryMouseMove();

}  // namespace platform

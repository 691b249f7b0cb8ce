#pragma once
// How repainted pixels travel to the X server. For the program's main() and the display
// benchmark; call before the QApplication exists. Includes no editor header.

namespace platform {

// On xcb, sends each repaint's pixels inside the drawing request rather than through a shared
// memory segment. With shared memory Qt waits for a round trip to the server before any paint
// that overlaps pixels the server may still be reading, and a brush that moves a few pixels
// per motion overlaps the previous paint every time: one wait per motion. Copying a
// brush-sized rectangle through the connection costs less than that wait, and the window is
// small enough that a full repaint through it stays cheap. No effect on other platforms; a
// value already set in QT_XCB_NO_MITSHM is left as it is.
void sendRepaintsThroughTheConnection();

}  // namespace platform

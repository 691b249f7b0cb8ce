// Prints the pointer's current cursor as the X server has it (XFixes): "WIDTH HEIGHT HOTX
// HOTY", in screen pixels, for the real-window tests to read. Status 1 when it cannot ask.

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cursor_probe: cannot open the display\n");
        return 1;
    }
    int event = 0;
    int error = 0;
    if (!XFixesQueryExtension(display, &event, &error)) {
        std::fprintf(stderr, "cursor_probe: the X server has no XFixes\n");
        return 1;
    }
    XFixesCursorImage* cursor = XFixesGetCursorImage(display);
    if (!cursor) {
        std::fprintf(stderr, "cursor_probe: no cursor image\n");
        return 1;
    }
    std::printf("%d %d %d %d\n", cursor->width, cursor->height, cursor->xhot, cursor->yhot);
    XFree(cursor);
    XCloseDisplay(display);
    return 0;
}

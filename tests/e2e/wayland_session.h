#pragma once
// Driving the real lumbrisca program on a real Wayland compositor, from outside: a private
// headless sway (pixman renderer, no Xwayland), the program on Qt's wayland platform, a
// virtual pointer spoken to over the Wayland socket (zwlr_virtual_pointer_v1), keys through
// wtype, window queries through swaymsg and screenshots through grim.
//
// As in x_session.h, every process belongs to an RAII object, set-up failures throw
// std::runtime_error with what was seen, and each Compositor has sockets of its own, so tests
// run in parallel. sway refuses to run as the superuser: under root it runs as the user
// nobody, in a runtime folder of that user's; everything else connects to it by absolute path.
//
// Positions: logical pixels of sway's layout (the output's pixels divided by its scale) unless
// a name says otherwise. Screenshots have `scale` device pixels per logical pixel.

#include "tests/e2e/x_session.h"

#include <QImage>
#include <QJsonObject>
#include <QPoint>
#include <QPointF>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace e2e {

// A pointer device of our own on the compositor's seat: a Wayland client that speaks the wire
// protocol itself (a handful of requests of wl_display, wl_registry and
// zwlr_virtual_pointer_v1). Each call ends with a frame and waits for the compositor's answer
// to a sync, so the compositor has handled the event when it returns; the client under the
// pointer gets it after that.
class VirtualPointer {
public:
    // Connects to the compositor at `socket` (an absolute path); `layout` is the size of its
    // output layout, onto which absolute positions are mapped.
    VirtualPointer(const QString& socket, QSize layout);
    ~VirtualPointer();
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;

    void moveTo(QPoint logical);
    // The left button (BTN_LEFT) pressed or released where the pointer is.
    void setLeftButton(bool pressed);

private:
    // An event other than the round trip's own: its object, opcode and whole message.
    using EventHandler =
        std::function<void(std::uint32_t object, std::uint16_t opcode, const QByteArray& message)>;

    void send(std::uint32_t object, std::uint16_t opcode, const QByteArray& arguments);
    // Sends wl_display.sync and reads events until its callback is done; a protocol error
    // throws.
    void roundTrip(const EventHandler& onEvent = {});
    std::uint32_t timeMs();

    int m_fd = -1;
    QSize m_layout;
    std::uint32_t m_nextId = 2;
    std::uint32_t m_pointer = 0;
    std::chrono::steady_clock::time_point m_start;
};

// A headless sway with one output (HEADLESS-1, 1200 x 800 device pixels at `scale`), a
// keyboard kept on its seat by an idle wtype (one that appears only with each key is bound too
// late for its first key), and the virtual pointer, parked in the layout's bottom-right
// corner. lumbrisca's window is floated at a fixed place, without border.
class Compositor {
public:
    explicit Compositor(int scale = 1);
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    int scale() const { return m_scale; }
    QSize layoutSize() const { return m_layout; }
    QString scratchDir() const { return m_dir.path(); }

    // The test's own environment for a client of this compositor: WAYLAND_DISPLAY and SWAYSOCK
    // as absolute paths, a private XDG_RUNTIME_DIR, no X display and no QT_* variable but
    // QT_QPA_PLATFORM=wayland.
    QProcessEnvironment environment() const;
    RunResult tool(const QString& program, const QStringList& arguments,
                   std::chrono::milliseconds timeout = 10s) const;

    // swaymsg -t get_tree, parsed.
    QJsonObject tree() const;
    // The logical rectangle `area`, as grim takes it: (area.size() * scale) pixels, RGB32.
    QImage screenshot(QRect area) const;
    // Runs one wtype command line to its end (e.g. {"]"} or {"-M", "ctrl", "q", "-m", "ctrl"}).
    void type(const QStringList& arguments) const;
    VirtualPointer& pointer() { return *m_pointer; }

private:
    int m_scale;
    QTemporaryDir m_dir;
    std::unique_ptr<Child> m_sway;
    QString m_waylandSocket;
    QString m_swaySocket;
    QSize m_layout;
    std::unique_ptr<Child> m_idleKeyboard;
    std::unique_ptr<VirtualPointer> m_pointer;
};

// lumbrisca started on a Compositor with `arguments`, its window found in sway's tree by the
// program's app id. Standard output and standard error are kept apart.
class WaylandWindow {
public:
    WaylandWindow(Compositor& compositor, const QStringList& arguments,
                  std::chrono::milliseconds timeout = 45s);

    // Layout position of the client area's top-left pixel.
    QPoint clientOrigin() const { return m_origin; }
    // Screen position of canvas pixel `canvas`: for the sample's window where the layout puts
    // the canvas; for a picture's (a window captioned otherwise) where it is found on a
    // screenshot taken now (findCanvas), wherever the zoom has placed it.
    QPoint screenPoint(QPoint canvas) const { return canvasOrigin() + canvas; }
    QPoint canvasOrigin() const;
    QPoint screenPointOfClient(QPoint client) const { return m_origin + client; }

    // Whether sway shows the window (floating, visible) now.
    bool shown() const;
    // The canvas as on the screen: CanvasSize * scale pixels.
    QImage canvas() const;

    Child& process() { return *m_process; }

private:
    Compositor& m_compositor;
    std::unique_ptr<Child> m_process;
    QPoint m_origin;
};

// `image` with each pixel made a `scale` x `scale` block, as a compositor shows a buffer of
// scale 1 on an output of that scale.
QImage scaledUp(const QImage& image, int scale);

}  // namespace e2e

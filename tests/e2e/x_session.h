#pragma once
// Driving the real lumbrisca program through a real X server, from outside, the way a user's
// desktop does: a private Xvfb, a window manager (openbox), the X command-line tools for
// input (xdotool), window queries (xwininfo, xprop, wmctrl) and screenshots (ImageMagick's
// import).
//
// Every process started here belongs to an RAII object and is ended (SIGTERM, then SIGKILL)
// when that object goes, also when a test fails or throws half-way; the children also get
// SIGTERM if the test process itself dies. Each XServer picks its own free display number,
// so tests in parallel never share a display.
//
// Failures of the set-up (a tool missing, a window that never shows) throw std::runtime_error
// with what was seen; GoogleTest reports the message as the test's failure.
//
// Positions: screen pixels of the Xvfb screen unless a name says otherwise. Canvas pixels
// have their origin at the top-left pixel of the canvas image (inside Picture1's frame).

#include "editor/form1_layout.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

// Where the sample's canvas image lies in the window's client area, and its size (Picture1
// less its frame): the pixels a screenshot of the sample's window is cut to. A picture's
// canvas has the size of the picture at its zoom as far as the window has room, centred in
// that room where it is smaller: it is found on the screen (findCanvas).
inline constexpr QPoint CanvasOffset = editor::layout::CanvasArea.topLeft();
inline constexpr QSize CanvasSize = editor::layout::CanvasArea.size();
// A point on the window's own surface, left of HScroll1 and above Picture1: a move there
// reaches Form1's own MouseMove handler.
inline constexpr QPoint FormSurfacePoint{3, 28};
// HScroll1 and HScroll2 in window-client pixels: each has an arrow button at either end, as
// wide as the bar is high, and its trough with the handle between them.
inline constexpr QRect SliderRects[2]{editor::layout::HScroll1Rect, editor::layout::HScroll2Rect};

// Where the canvas image lies in `client`, a picture of a window's client area at scale 1,
// as the window shows it: inside Picture1's sunken frame, the first thing other than the
// window's own surface (its colour at FormSurfacePoint) left of the middle of the canvas's
// room and above it. The frame's outer top and left lines are one colour up to the corners
// where its lighter right and bottom lines start, which gives its size. None where no such
// frame is seen.
std::optional<QRect> findCanvas(const QImage& client);

// What a finished child left behind.
struct RunResult {
    bool finished = false;  // false: it was still running at the timeout and was killed
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// The test's own environment with no display at all: no DISPLAY, no WAYLAND_DISPLAY (nor
// WAYLAND_SOCKET or XDG_SESSION_TYPE) and no QT_* variable, as on a machine without a desktop.
QProcessEnvironment environmentWithoutDisplay();

// environmentWithoutDisplay() on Qt's offscreen platform: the program runs without a window
// on any screen.
QProcessEnvironment offscreenEnvironment();

// The whole file at `path`; empty when it cannot be read.
QByteArray readAll(const QString& path);

// The last line of a recording, whether it is still being written (then its file ends in the
// zeros reserved past its lines) or not.
QByteArray lastLine(QByteArray text);

// The brush core applied to `before` at each canvas position in turn, with the sliders' start
// values: what the window's canvas must hold after a press and motions there.
QImage softened(const QImage& before, const std::vector<QPoint>& positions);

// Runs `program` to the end (killing it after `timeout`), with its output captured.
RunResult run(const QString& program, const QStringList& arguments,
              const QProcessEnvironment& environment,
              std::chrono::milliseconds timeout = 10s);

// A long-running child, ended when this object goes. Output goes to `logFile` (which the
// caller may read for a failure message) so that a full pipe can never block the child; with
// an `errorFile`, standard error goes there instead, apart from standard output.
class Child {
public:
    Child(const QString& program, const QStringList& arguments,
          const QProcessEnvironment& environment, const QString& logFile,
          const QString& errorFile = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits for the child to end by itself; false if it is still running after `timeout`.
    bool waitForExit(std::chrono::milliseconds timeout);
    bool running();
    qint64 processId() const { return m_process.processId(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    int exitCode() const { return m_process.exitCode(); }
    QByteArray log() const;
    // What went to `errorFile` (empty without one).
    QByteArray errorLog() const;

private:
    QProcess m_process;
    QString m_logFile;
    QString m_errorFile;
};

// An Xvfb with one 1024 x 768 screen at depth 24 on a display number it chose itself
// (-displayfd), no TCP, no reset when the last client leaves. Private XDG directories for
// every client started on it live in a temporary directory that goes with it.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    QString display() const { return m_display; }  // ":N"
    // The Xvfb process, for reading its CPU time from /proc.
    qint64 processId() const { return m_xvfb->processId(); }
    QString scratchDir() const { return m_dir.path(); }

    // The test's own environment for a client of this server: DISPLAY set to it, no Wayland
    // display, and no QT_* variable (a scale factor or style override from the caller's
    // desktop would change the pixels on screen); the Qt platform is xcb.
    QProcessEnvironment environment() const;

    // Runs an X client tool against this server.
    RunResult tool(const QString& program, const QStringList& arguments,
                   std::chrono::milliseconds timeout = 10s) const;

    // The whole screen, RGB32.
    QImage screenshot() const;

    // Runs one xdotool command line (several commands may be chained in `arguments`).
    void xdotool(const QStringList& arguments, std::chrono::milliseconds timeout = 20s) const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_xvfb;
    QString m_display;
};

// An XServer with openbox managing it, ready (the window manager has announced itself).
// The pointer starts in the screen's bottom-right corner, away from where windows appear.
class Desktop {
public:
    Desktop();

    XServer& server() { return m_server; }
    const XServer& server() const { return m_server; }

private:
    XServer m_server;
    std::unique_ptr<Child> m_windowManager;
};

// Where the window's client area is and how large, from the X server's point of view.
struct ClientGeometry {
    QPoint origin;  // absolute screen position of the client's top-left pixel
    QSize size;
    friend bool operator==(const ClientGeometry&, const ClientGeometry&) = default;
};

// lumbrisca started on a Desktop with `arguments`, with its window found by its exact caption.
// A start normally shows the window within two or three seconds; the generous default
// deadline is for a machine busy with builds beside the tests, where one start was seen to
// take over 20 s.
class LumbriscaWindow {
public:
    explicit LumbriscaWindow(Desktop& desktop, std::chrono::milliseconds timeout = 45s);
    LumbriscaWindow(Desktop& desktop, const QStringList& arguments,
                    std::chrono::milliseconds timeout = 45s);
    // The same with command-line arguments and an environment of the caller's (which should
    // start from desktop.server().environment(), e.g. with a QT_SCALE_FACTOR added).
    LumbriscaWindow(Desktop& desktop, const QStringList& arguments,
                    const QProcessEnvironment& environment,
                    std::chrono::milliseconds timeout = 45s);
    // The same for a window whose caption is not the sample's, found by `caption`, an xdotool
    // --name pattern (an extended regular expression), e.g. "^photo\\.png.*Halvoreng$".
    LumbriscaWindow(Desktop& desktop, const QStringList& arguments,
                    const QProcessEnvironment& environment, const QString& caption,
                    std::chrono::milliseconds timeout = 45s);

    QString windowId() const { return m_windowId; }
    ClientGeometry geometry() const;
    // The window's caption as the X server has it now.
    QString caption() const;

    // Screen position of canvas pixel `canvas`. For the sample's window the canvas is where
    // the layout puts it; a picture's is found on a screenshot taken now (findCanvas), so
    // that it is right wherever the zoom and the window's size have placed it.
    QPoint screenPoint(QPoint canvas) const { return canvasOrigin() + canvas; }
    // Screen position of canvas pixel (0, 0), found as screenPoint says.
    QPoint canvasOrigin() const;
    // Screen position of window-client pixel `client`.
    QPoint screenPointOfClient(QPoint client) const;
    // Where the canvas is in the client area on `screenshot` (of the whole screen): the
    // sample's at CanvasOffset, CanvasSize; a picture's as findCanvas finds it (none where
    // it finds none).
    std::optional<QRect> canvasRectOn(const QImage& screenshot) const;

    // The canvas region of a screenshot (canvasRectOn); a null image where none is found.
    QImage canvasOf(const QImage& screenshot) const;
    QImage canvas() const { return canvasOf(m_desktop.server().screenshot()); }

    // Takes canvas screenshots until one equals `expected` (then returns it) or `timeout`
    // passes (then returns the last one taken).
    QImage waitForCanvas(const QImage& expected, std::chrono::milliseconds timeout = 10s) const;

    // Takes canvas screenshots until one differs from `unlike` and the next is the same as
    // it, i.e. the change has been painted in full; returns it (or the last one at timeout).
    QImage waitForSettledChange(const QImage& unlike,
                                std::chrono::milliseconds timeout = 10s) const;

    // Asks the window manager to close the window (the title bar's close button does the
    // same) and waits for the program to end; false if it has not ended after `timeout`.
    bool closeAndWait(std::chrono::milliseconds timeout = 10s);
    Child& process() { return *m_process; }
    QByteArray log() const { return m_process->log(); }

private:
    Desktop& m_desktop;
    std::unique_ptr<Child> m_process;
    QString m_windowId;
    ClientGeometry m_geometry;
    bool m_showsPicture = false;  // found by another caption than the sample's
};

// xdotool commands (to chain into one xdotool call) that move the pointer to `screen` and
// wait until it is there.
QStringList moveTo(QPoint screen);

// xdotool commands for a slow left-button drag: to `press` without a button, a pause, press,
// then through each of `moves` in order, a pause after every event, and release where the
// last move ended. The pause lets each motion reach the program as an event of its own.
QStringList leftDrag(QPoint press, const std::vector<QPoint>& moves,
                     std::chrono::milliseconds pause = 30ms);

// xdotool commands for a slow left-button drag on `window`'s canvas (as leftDrag): pressed at
// canvas point `from`, then `count` motions of `step` canvas pixels each.
QStringList dragOnCanvas(const LumbriscaWindow& window, QPoint from, QPoint step, int count);

// The caption of the window that has the focus (a dialog the program opens takes it), by
// xdotool; empty where it cannot tell.
QString activeCaption(const XServer& server);
// Waits until the window that has the focus is captioned `caption`; false after `timeout`.
bool focusedOn(const XServer& server, const QString& caption,
               std::chrono::milliseconds timeout = 20s);

// The program under test and the sample picture it shows, as the build gives them.
QString lumbriscaPath();
// The sample picture decoded and clipped to the canvas (RGB32, CanvasSize).
QImage sampleCanvas();

// The first pixel where two images of the same size differ in RGB (alpha ignored).
struct PixelDifference {
    QPoint position;
    QRgb actual = 0;
    QRgb expected = 0;
};
std::optional<PixelDifference> firstDifference(const QImage& actual, const QImage& expected);

// Runs lumbrisca-replay with `arguments` to its end (a minute at the most) on Qt's offscreen
// platform: empty where it ended with status 0, else its status and what it wrote on standard
// error.
std::string replayFailure(const QStringList& arguments);

// A failure text for two canvases: equal, different sizes, or the first differing pixel
// with both colours and how many pixels differ. On a difference it also saves both images
// as <name>-actual.png and <name>-expected.png in the working directory and says so.
// Empty when the images are equal. For a check that two pictures differ, compare them
// instead: this keeps the pictures of every difference.
std::string describeMismatch(const QImage& actual, const QImage& expected,
                             const QString& name);

// Takes pictures with `grab` until one differs from `unlike` and the next is the same as it,
// i.e. the change has been painted in full; returns it (or the last one at timeout).
QImage waitForSettledChange(const std::function<QImage()>& grab, const QImage& unlike,
                            std::chrono::milliseconds timeout);

// Polls `done` every `interval` until it returns true or `timeout` passes; returns the last
// result.
template <class Predicate>
bool pollUntil(Predicate done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = 20ms);

}  // namespace e2e

template <class Predicate>
bool e2e::pollUntil(Predicate done, std::chrono::milliseconds timeout,
                    std::chrono::milliseconds interval)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
}

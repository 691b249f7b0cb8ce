/*
 * Runs the programs a test needs, drives them with command-line X tools and compares what they
 * draw. A Desktop starts openbox on the private Xvfb of its XServer, and a LumbriscaWindow starts
 * the program there, waits for its window and stores the window's id and geometry. Mouse input is
 * built as xdotool argument lists; results come back as screenshots from which the canvas is cut.
 * Most waiting is polling against a deadline. Set-up that fails throws with the end of a log,
 * while the comparison helpers return their findings to the test.
 */
#include "tests/e2e/x_session.h"

#include "brush/brush_settings.h"
#include "brush/soften_stroke.h"
#include "platform/image_context.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <csignal>
#include <stdexcept>
#include <sys/prctl.h>

namespace e2e {

namespace {

// QProcess takes its timeouts as int milliseconds, so 20s becomes 20000.
int ms(std::chrono::milliseconds d) { return static_cast<int>(d.count()); }

// Throwing also works in constructors, where no status could be returned. The destructor of the
// half-built object does not run then; only its finished members are destroyed.
[[noreturn]] void fail(const QString& what)
{
    throw std::runtime_error(what.toStdString());
}

// The children must not outlive a test process that is killed (a ctest timeout): an Xvfb
// left behind would hold its display number and lock file.
void dieWithParent(QProcess& process)
{
    // The modifier runs in the child between fork and exec, and the setting survives the exec. It
    // has to be installed before start(). Linux sends the signal when the thread that started the
    // child ends.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Asks with SIGTERM first so that the program can clean up, and kills it after three seconds. With
// the second wait this can block for about six seconds.
void endProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// A final newline counts as one more, empty line: "a\nb\n" splits into three entries, so a log
// ending in a newline shows 14 lines of text for the default 15.
QString tail(const QByteArray& text, int lines = 15)
{
    QStringList all = QString::fromLocal8Bit(text).split('\n');
    if (all.size() > lines)
        all = all.mid(all.size() - lines);
    return all.join('\n');
}

}  // namespace

// Base of the environments built here. Callers must add their own QT_ and display variables
// afterwards, since those inherited from the user's session are dropped.
QProcessEnvironment environmentWithoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // keys() returns a separate list, so removing entries inside the loop does not disturb it.
    for (const QString& key : env.keys()) {
        if (key.startsWith("QT_"))
            env.remove(key);
    }
    // A Wayland session type alone makes Qt look for a compositor in XDG_RUNTIME_DIR.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_SESSION_TYPE"})
        env.remove(name);
    // The program speaks the user's language; the tests read its English texts.
    for (const char* name : {"LANGUAGE", "LC_MESSAGES"})
        env.remove(name);
    // LC_ALL outranks LANG and the other LC_ variables, so those may stay as inherited.
    env.insert("LC_ALL", "C.UTF-8");
    return env;
}

QProcessEnvironment offscreenEnvironment()
{
    QProcessEnvironment env = environmentWithoutDisplay();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// A file that is missing or cannot be opened reads as empty, just like an empty one. This lets a
// test poll a file that the program has not created yet.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray lastLine(QByteArray text)
{
    // trimmed() strips white space but stops at a NUL, so the NULs must go first: "a\nb\n\0" gives
    // "b".
    while (text.endsWith('\0'))
        text.chop(1);
    const QList<QByteArray> lines = text.trimmed().split('\n');
    return lines.isEmpty() ? QByteArray() : lines.back();
}

// Computes the picture expected after softening at `positions` with the default size and strength.
// The calls share one image in the given order, so a later position works on what the earlier ones
// left, and a repeated position is applied again.
QImage softened(const QImage& before, const std::vector<QPoint>& positions)
{
    QImage image = before.convertToFormat(QImage::Format_RGB32);
    const platform::HDC hdc = platform::hdcOf(image);
    const brush::StrokeParameters p =
        brush::strokeParameters(brush::DefaultSize, brush::DefaultStrength);
    for (const QPoint& at : positions)
        Module1::SoftenStroke(hdc, static_cast<float>(at.x()), static_cast<float>(at.y()),
                              p.radius, p.passes, p.weight);
    return image;
}

// Throws only if the program cannot be started. A timeout is reported through `finished`, and the
// limit applies to the start and to the run separately.
RunResult run(const QString& program, const QStringList& arguments,
              const QProcessEnvironment& environment, std::chrono::milliseconds timeout)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    dieWithParent(process);
    process.start(program, arguments);
    if (!process.waitForStarted(ms(timeout)))
        fail(QString("cannot start %1: %2").arg(program, process.errorString()));
    RunResult result;
    result.finished = process.waitForFinished(ms(timeout));
    // The status and output below are read after the program has been stopped, so a timed-out run
    // still yields what it had written. Its exit code then says nothing about success, so callers
    // test `finished` first.
    if (!result.finished)
        endProcess(process);
    result.exitStatus = process.exitStatus();
    result.exitCode = process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

// Output goes to files instead of pipes: nobody has to drain it while the program runs, and a test
// can read it at any moment. The channels must be set up before start().
Child::Child(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment, const QString& logFile,
             const QString& errorFile)
    : m_logFile(logFile), m_errorFile(errorFile)
{
    m_process.setProcessEnvironment(environment);
    // Without an error file, standard error joins standard output in `logFile`, in the order
    // written.
    if (errorFile.isEmpty())
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    else
        m_process.setStandardErrorFile(errorFile);
    m_process.setStandardOutputFile(logFile);
    m_process.setStandardInputFile(QProcess::nullDevice());
    dieWithParent(m_process);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(10000))
        fail(QString("cannot start %1: %2").arg(program, m_process.errorString()));
}

Child::~Child() { endProcess(m_process); }

bool Child::waitForExit(std::chrono::milliseconds timeout)
{
    // waitForFinished() returns false for a process that has already ended, which would look like
    // a timeout.
    if (m_process.state() == QProcess::NotRunning)
        return true;
    return m_process.waitForFinished(ms(timeout));
}

bool Child::running()
{
    // QProcess learns of the child's end only inside a wait or the event loop.
    if (m_process.state() == QProcess::Running)
        m_process.waitForFinished(0);
    return m_process.state() != QProcess::NotRunning;
}

QByteArray Child::log() const
{
    QFile file(m_logFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Empty also when no error file was given; the messages are then in log().
QByteArray Child::errorLog() const
{
    if (m_errorFile.isEmpty())
        return {};
    QFile file(m_errorFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns only when the server has named its display, so that environment() is usable at once. The
// -noreset option matters because the tools connect one after another: without it the server would
// reset whenever its last client left.
XServer::XServer()
{
    if (!m_dir.isValid())
        fail("cannot make a temporary directory: " + m_dir.errorString());
    QDir(m_dir.path()).mkdir("runtime");
    // XDG_RUNTIME_DIR must be accessible to its owner alone (mode 0700), and Qt complains about
    // wider permissions.
    QFile::setPermissions(m_dir.filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    m_xvfb = std::make_unique<QProcess>();
    m_xvfb->setStandardErrorFile(m_dir.filePath("xvfb.log"));
    m_xvfb->setStandardInputFile(QProcess::nullDevice());
    dieWithParent(*m_xvfb);
    // With -displayfd the server takes the first display number nobody holds (it owns the
    // lock file before it answers) and writes that number to the descriptor: no race with
    // another test choosing at the same moment.
    m_xvfb->start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                           "-noreset"});
    if (!m_xvfb->waitForStarted(10000))
        fail("cannot start Xvfb (Debian package xvfb): " + m_xvfb->errorString());

    // The number can arrive in pieces, and the newline marks its end: "1" followed by "2\n" is
    // display 12. The loop also stops at the deadline or when the server ends.
    QByteArray number;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!number.contains('\n') && std::chrono::steady_clock::now() < deadline &&
           m_xvfb->state() == QProcess::Running) {
        // Short waits let the loop look at the deadline and at the server's state again.
        m_xvfb->waitForReadyRead(200);
        number += m_xvfb->readAllStandardOutput();
    }
    bool ok = false;
    const int n = number.trimmed().toInt(&ok);
    // A number without its newline may be cut short: "1" out of "12" converts well but names
    // another display.
    if (!number.contains('\n') || !ok) {
        QFile log(m_dir.filePath("xvfb.log"));
        log.open(QIODevice::ReadOnly);
        // The destructor will not run after the throw below, so the server is ended here.
        endProcess(*m_xvfb);
        fail("Xvfb did not report a display number; its log:\n" + tail(log.readAll()));
    }
    m_display = QString(":%1").arg(n);
}

XServer::~XServer()
{
    if (m_xvfb)
        endProcess(*m_xvfb);
}

QProcessEnvironment XServer::environment() const
{
    QProcessEnvironment env = environmentWithoutDisplay();
    env.insert("DISPLAY", m_display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    // Keep the window manager's and Qt's per-user files out of the user's home.
    env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
    env.insert("XDG_CACHE_HOME", m_dir.filePath("cache"));
    env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
    // This is the directory that the constructor created with owner-only access.
    env.insert("XDG_RUNTIME_DIR", m_dir.filePath("runtime"));
    return env;
}

// Leaves the result unchecked; callers decide whether a failing tool is an error or a reason to
// ask again.
RunResult XServer::tool(const QString& program, const QStringList& arguments,
                        std::chrono::milliseconds timeout) const
{
    return run(program, arguments, environment(), timeout);
}

// import writes the PNG to its standard output. A timeout, a crash, a bad status and unreadable
// data all leave the image null and end in the same exception.
QImage XServer::screenshot() const
{
    const RunResult r = tool("import", {"-window", "root", "-silent", "png:-"});
    QImage image;
    if (r.finished && r.exitStatus == QProcess::NormalExit && r.exitCode == 0)
        image = QImage::fromData(r.standardOutput, "PNG");
    if (image.isNull())
        fail("screenshot failed (import, Debian package imagemagick): " +
             tail(r.standardError));
    return image.convertToFormat(QImage::Format_RGB32);
}

// Throws unless the whole command chain succeeds. The sleeps inside a drag count against
// `timeout`, so a long drag needs a longer one.
void XServer::xdotool(const QStringList& arguments, std::chrono::milliseconds timeout) const
{
    const RunResult r = tool("xdotool", arguments, timeout);
    if (!r.finished || r.exitStatus != QProcess::NormalExit || r.exitCode != 0)
        fail(QString("xdotool %1 failed (%2): %3")
                 .arg(arguments.join(' '), r.finished ? "status " + QString::number(r.exitCode)
                                                      : QString("timed out"),
                      tail(r.standardError)));
}

Desktop::Desktop()
{
    m_windowManager = std::make_unique<Child>(
        "openbox", QStringList{"--sm-disable"}, m_server.environment(),
        QDir(m_server.scratchDir()).filePath("openbox.log"));
    // wmctrl -m succeeds once the window manager has set its check window on the root, i.e.
    // it has taken the screen and will frame the next window mapped.
    const bool ready = pollUntil(
        [&] {
            // Returning true ends the polling early if openbox has died; the check after the loop
            // tells this case from success.
            if (!m_windowManager->running())
                return true;
            const RunResult r = m_server.tool("wmctrl", {"-m"});
            return r.finished && r.exitCode == 0;
        },
        15s, 25ms);
    if (!ready || !m_windowManager->running())
        fail("openbox did not take the screen; its log:\n" + tail(m_windowManager->log()));
    // Parks the pointer on the last pixel of the 1024x768 screen, so each Desktop begins with it
    // in the same place.
    m_server.xdotool({"mousemove", "--sync", "1023", "767"});
}

LumbriscaWindow::LumbriscaWindow(Desktop& desktop, std::chrono::milliseconds timeout)
    : LumbriscaWindow(desktop, {}, desktop.server().environment(), timeout)
{
}

LumbriscaWindow::LumbriscaWindow(Desktop& desktop, const QStringList& arguments,
                                 std::chrono::milliseconds timeout)
    : LumbriscaWindow(desktop, arguments, desktop.server().environment(), timeout)
{
}

// xdotool takes the caption as a regular expression. The anchors keep a longer title, such as one
// with a file name, from matching.
LumbriscaWindow::LumbriscaWindow(Desktop& desktop, const QStringList& arguments,
                                 const QProcessEnvironment& environment,
                                 std::chrono::milliseconds timeout)
    : LumbriscaWindow(desktop, arguments, environment,
                      QString("^%1$").arg(editor::layout::Caption), timeout)
{
}

// `caption` also decides how the canvas is found later: with the plain caption its fixed place is
// used, with another one it is searched for in a screenshot. The program's output is kept in
// lumbrisca.log in the server's scratch directory.
LumbriscaWindow::LumbriscaWindow(Desktop& desktop, const QStringList& arguments,
                                 const QProcessEnvironment& environment, const QString& caption,
                                 std::chrono::milliseconds timeout)
    : m_desktop(desktop), m_showsPicture(caption != QString("^%1$").arg(editor::layout::Caption))
{
    const XServer& server = desktop.server();
    m_process = std::make_unique<Child>(lumbriscaPath(), arguments, environment,
                                        QDir(server.scratchDir()).filePath("lumbrisca.log"));

    // The search blocks until the window is mapped; meanwhile watch that the program is
    // still alive, so that a crash at start is reported at once with its output.
    QProcess search;
    search.setProcessEnvironment(server.environment());
    dieWithParent(search);
    search.start("xdotool", {"search", "--sync", "--onlyvisible", "--name", caption});
    // The deadline is set after both processes have started, so starting them does not use up the
    // timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!search.waitForFinished(50)) {
        if (!m_process->running()) {
            endProcess(search);
            fail(QString("lumbrisca ended before showing its window (status %1); its output:\n%2")
                     .arg(m_process->exitCode())
                     .arg(tail(m_process->log())));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            endProcess(search);
            fail(QString("no visible window captioned \"%1\" after %2 ms; lumbrisca's output:\n%3")
                     .arg(caption)
                     .arg(timeout.count())
                     .arg(tail(m_process->log())));
        }
    }
    // xdotool prints one id per line. No window and several windows are both errors, because later
    // calls address exactly one id.
    const QStringList ids = QString::fromLatin1(search.readAllStandardOutput())
                                .split('\n', Qt::SkipEmptyParts);
    if (ids.size() != 1)
        fail(QString("expected one window captioned \"%1\", found %2").arg(caption).arg(ids.size()));
    m_windowId = ids.front().trimmed();

    // The window manager frames and places the window around the time it becomes visible;
    // take the geometry once two readings agree.
    ClientGeometry last = geometry();
    // If no two readings agree within five seconds, the latest is used without an error.
    pollUntil(
        [&] {
            const ClientGeometry now = geometry();
            const bool same = now == last;
            last = now;
            return same;
        },
        5s, 30ms);
    // Later conversions between window and screen rely on this one reading; they do not follow a
    // window that is moved or resized afterwards.
    m_geometry = last;
}

QString LumbriscaWindow::caption() const
{
    const RunResult r = m_desktop.server().tool("xdotool", {"getwindowname", m_windowId});
    return QString::fromUtf8(r.standardOutput).trimmed();
}

ClientGeometry LumbriscaWindow::geometry() const
{
    const RunResult r = m_desktop.server().tool("xwininfo", {"-id", m_windowId});
    const QString text = QString::fromLatin1(r.standardOutput);
    // The anchors and the case-sensitive match keep "Width" from matching the "Border width" line.
    // Positions may be negative, and a missing field throws with the tool's output.
    auto field = [&](const char* name) {
        const QRegularExpression re(QString("^\\s*%1:\\s*(-?\\d+)\\s*$").arg(name),
                                    QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = re.match(text);
        if (!m.hasMatch())
            fail(QString("xwininfo -id %1 gave no \"%2\":\n%3")
                     .arg(m_windowId, name, tail(r.standardError + r.standardOutput)));
        return m.captured(1).toInt();
    };
    return ClientGeometry{{field("Absolute upper-left X"), field("Absolute upper-left Y")},
                          {field("Width"), field("Height")}};
}

QPoint LumbriscaWindow::screenPointOfClient(QPoint client) const
{
    return m_geometry.origin + client;
}

// Finds the canvas by colour: it takes the form's surface colour at a known point, walks from the
// left and from the top to the first other pixel, follows the frame's line from that corner, and
// steps inside the frame. The result is in the coordinates of `client`; nothing is returned when a
// step does not fit.
std::optional<QRect> findCanvas(const QImage& client)
{
    const QImage image = client.convertToFormat(QImage::Format_RGB32);
    if (!image.rect().contains(FormSurfacePoint))
        return std::nullopt;
    const QRgb surface = image.pixel(FormSurfacePoint);
    // The canvas is in the middle of its room along a side where it is smaller, and fills the
    // room from its start where it is not: the room's middle row and column cross it.
    const QPoint roomStart = editor::layout::Picture1Rect.topLeft();
    // The room runs from its start to the image's width less the right margin, and its middle is
    // the mean of both ends: start 10, width 610 and margin 20 give (10 + 610 - 20) / 2 = 300.
    const int middleX = (roomStart.x() + image.width() - editor::layout::Picture1RightMargin) / 2;
    const int middleY = (roomStart.y() + image.height() - editor::layout::Picture1BottomMargin) / 2;
    if (middleX >= image.width() || middleY >= image.height())
        return std::nullopt;
    int left = 0;
    while (left < image.width() && image.pixel(left, middleY) == surface)
        ++left;
    // Below the sliders, which sit above the canvas's room.
    int top = editor::layout::HScroll1Rect.bottom() + 1;
    while (top < image.height() && image.pixel(middleX, top) == surface)
        ++top;
    // A canvas crossing the middle must begin before it, so reaching the middle means only surface
    // was seen.
    if (left >= middleX || top >= middleY)
        return std::nullopt;
    // The corner pixel gives the shade shared by the frame's top and left lines. Following it
    // right and down measures the frame without looking at the picture inside.
    const QRgb shade = image.pixel(left, top);
    int right = left;
    while (right + 1 < image.width() && image.pixel(right + 1, top) == shade)
        ++right;
    int bottom = top;
    while (bottom + 1 < image.height() && image.pixel(left, bottom + 1) == shade)
        ++bottom;
    // The corner pixels past the runs are the lighter lines'.
    if (right + 1 >= image.width() || bottom + 1 >= image.height() ||
        image.pixel(right + 1, top) == surface || image.pixel(left, bottom + 1) == surface)
        return std::nullopt;
    const int frame = editor::layout::Picture1FrameWidth;
    // QRect includes both corner points. With left 100, right 299 and a frame of 2, the frame
    // covers 100 to 300 and the canvas 102 to 298, which is 197 pixels.
    const QRect canvas(QPoint(left + frame, top + frame), QPoint(right + 1 - frame, bottom + 1 - frame));
    if (canvas.isEmpty())
        return std::nullopt;
    return canvas;
}

// Expects a screenshot of the whole screen but returns a rectangle relative to the window's client
// area; callers add m_geometry.origin.
std::optional<QRect> LumbriscaWindow::canvasRectOn(const QImage& screenshot) const
{
    if (!m_showsPicture)
        return QRect(CanvasOffset, CanvasSize);
    return findCanvas(screenshot.copy(QRect(m_geometry.origin, m_geometry.size)));
}

// In screen coordinates. With a picture open each call takes a new screenshot, and it throws if no
// canvas is found.
QPoint LumbriscaWindow::canvasOrigin() const
{
    if (!m_showsPicture)
        return m_geometry.origin + CanvasOffset;
    const std::optional<QRect> found = canvasRectOn(m_desktop.server().screenshot());
    if (!found)
        fail(QString("no canvas found on the screen in window %1").arg(m_windowId));
    return m_geometry.origin + found->topLeft();
}

// A canvas that is not found gives a null image instead of an exception.
QImage LumbriscaWindow::canvasOf(const QImage& screenshot) const
{
    const std::optional<QRect> found = canvasRectOn(screenshot);
    if (!found)
        return QImage();
    return screenshot.copy(found->translated(m_geometry.origin));
}

// Returns the last canvas seen even on a timeout, so the caller can compare it and describe the
// difference.
QImage LumbriscaWindow::waitForCanvas(const QImage& expected,
                                      std::chrono::milliseconds timeout) const
{
    QImage seen;
    pollUntil(
        [&] {
            seen = canvas();
            return !firstDifference(seen, expected);
        },
        timeout, 30ms);
    return seen;
}

QImage LumbriscaWindow::waitForSettledChange(const QImage& unlike,
                                             std::chrono::milliseconds timeout) const
{
    // The qualification is needed: the bare name would find this member and not the free function.
    return e2e::waitForSettledChange([this] { return canvas(); }, unlike, timeout);
}

// Waits until two grabs in a row are equal to each other and differ from `unlike`. If `unlike` is
// A, the grabs A, B, C, C end the wait at the fourth. After a timeout the last grab is returned,
// so the caller still has to check it.
QImage waitForSettledChange(const std::function<QImage()>& grab, const QImage& unlike,
                            std::chrono::milliseconds timeout)
{
    QImage previous;
    QImage seen;
    pollUntil(
        [&] {
            previous = seen;
            seen = grab();
            return firstDifference(seen, unlike) && !previous.isNull() &&
                   !firstDifference(seen, previous);
        },
        timeout, 30ms);
    return seen;
}

bool LumbriscaWindow::closeAndWait(std::chrono::milliseconds timeout)
{
    // xdotool prints the id in decimal, and wmctrl gets it in hexadecimal: 4194307 becomes
    // 0x400003.
    const QString hexId = QString("0x%1").arg(m_windowId.toULongLong(), 0, 16);
    const RunResult r = m_desktop.server().tool("wmctrl", {"-i", "-c", hexId});
    if (!r.finished || r.exitCode != 0)
        fail("wmctrl -i -c " + hexId + " failed: " + tail(r.standardError));
    // wmctrl only asks the window to close; false means the program was still running after the
    // timeout.
    return m_process->waitForExit(timeout);
}

// Gives arguments and moves nothing itself, so that several commands can be joined into one
// xdotool call. --sync makes xdotool wait until the pointer has moved.
QStringList moveTo(QPoint screen)
{
    return {"mousemove", "--sync", QString::number(screen.x()), QString::number(screen.y())};
}

// One pause follows the approach, the press, each move and the release, so n moves sleep n + 3
// times: 8 moves at 20 ms take at least 220 ms.
QStringList leftDrag(QPoint press, const std::vector<QPoint>& moves,
                     std::chrono::milliseconds pause)
{
    // xdotool's sleep takes seconds, so 20 ms becomes "0.020".
    const QString sleep = QString::number(pause.count() / 1000.0, 'f', 3);
    QStringList commands = moveTo(press);
    commands << "sleep" << sleep << "mousedown" << "1" << "sleep" << sleep;
    for (const QPoint& p : moves)
        commands << moveTo(p) << "sleep" << sleep;
    commands << "mouseup" << "1" << "sleep" << sleep;
    return commands;
}

// `from` and `step` are in screen pixels relative to the canvas's corner. From (10, 10) with step
// (5, 0) and count 3, the press is at x = 10 and the moves go to 15, 20 and 25.
QStringList dragOnCanvas(const LumbriscaWindow& window, QPoint from, QPoint step, int count)
{
    // The canvas is found once: a drag does not move it.
    const QPoint origin = window.canvasOrigin();
    std::vector<QPoint> moves;
    for (int i = 1; i <= count; ++i)
        moves.push_back(origin + from + step * i);
    return leftDrag(origin + from, moves);
}

QString activeCaption(const XServer& server)
{
    // getactivewindow hands its window to getwindowname within the same call. A failure gives an
    // empty string, so that a poll can go on while no window is active.
    const RunResult r = server.tool("xdotool", {"getactivewindow", "getwindowname"});
    return r.finished && r.exitCode == 0 ? QString::fromUtf8(r.standardOutput).trimmed()
                                         : QString();
}

// Compares the caption literally, not as a pattern. It must not be empty, since that is also the
// answer when no window is active.
bool focusedOn(const XServer& server, const QString& caption, std::chrono::milliseconds timeout)
{
    return pollUntil([&] { return activeCaption(server) == caption; }, timeout);
}

QString lumbriscaPath() { return QStringLiteral(LUMBRISCA_EXECUTABLE); }

// An empty string means success. Otherwise the text carries the status and the error output, so
// comparing it with "" in a test prints the reason.
std::string replayFailure(const QStringList& arguments)
{
    const RunResult r = run(QStringLiteral(LUMBRISCA_REPLAY_EXECUTABLE), arguments,
                            offscreenEnvironment(), 60s);
    if (r.finished && r.exitCode == 0)
        return {};
    return "lumbrisca-replay: " +
           (r.finished ? "status " + std::to_string(r.exitCode) : std::string("did not end")) +
           "\n" + r.standardError.toStdString();
}

QImage sampleCanvas()
{
    const QImage picture(QStringLiteral(LUMBRISCA_SAMPLE_PICTURE));
    if (picture.isNull())
        fail(QString("cannot read the sample picture %1").arg(LUMBRISCA_SAMPLE_PICTURE));
    if (picture.width() < CanvasSize.width() || picture.height() < CanvasSize.height())
        fail("the sample picture is smaller than the canvas; this test expects it to fill it");
    // Cuts the top left part, the size of the canvas, at the picture's own scale.
    return picture.convertToFormat(QImage::Format_RGB32).copy(QRect(QPoint(0, 0), CanvasSize));
}

// An empty result means equal. Different sizes are reported at (-1, -1), which also makes a null
// image differ from a real one. The top byte is masked off because it carries no colour.
std::optional<PixelDifference> firstDifference(const QImage& actual, const QImage& expected)
{
    if (actual.size() != expected.size())
        return PixelDifference{{-1, -1}, 0, 0};
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y) & 0xFFFFFFu;
            const QRgb e = expected.pixel(x, y) & 0xFFFFFFu;
            if (a != e)
                return PixelDifference{{x, y}, a, e};
        }
    }
    return std::nullopt;
}

// Returns an empty string for equal images. When only pixels differ it also saves both images in
// the current directory, so `name` should be unique among the tests running there.
std::string describeMismatch(const QImage& actual, const QImage& expected,
                             const QString& name)
{
    if (actual.size() != expected.size())
        return QString("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height())
            .toStdString();
    const std::optional<PixelDifference> d = firstDifference(actual, expected);
    if (!d)
        return {};
    int count = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            count += (actual.pixel(x, y) & 0xFFFFFFu) != (expected.pixel(x, y) & 0xFFFFFFu);
    const QString actualFile = QDir::current().absoluteFilePath(name + "-actual.png");
    const QString expectedFile = QDir::current().absoluteFilePath(name + "-expected.png");
    actual.save(actualFile);
    expected.save(expectedFile);
    // Colours are padded to six hexadecimal digits, so 0xFF0A prints as 00ff0a. The two paths go
    // into one arg() call, which keeps a percent sign in the first from being taken as a place for
    // the second.
    return QString("first differing canvas pixel (%1, %2): #%3 on screen, #%4 expected; %5 "
                   "pixels differ; saved %6 and %7")
        .arg(d->position.x())
        .arg(d->position.y())
        .arg(d->actual, 6, 16, QChar('0'))
        .arg(d->expected, 6, 16, QChar('0'))
        .arg(count)
        .arg(actualFile, expectedFile)
        .toStdString();
}

}  // namespace e2e

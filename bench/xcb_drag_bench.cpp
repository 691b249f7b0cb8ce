// The editor window on a real X display against Qt's own floor there. The program starts its
// own Xvfb, runs Form1 in this process on the xcb platform and feeds it real X input through
// the XTEST extension: a left drag of many motions across the canvas, and a hover along the
// same path, at brush sizes 20 and 50. Next to it, on the same server, runs the floor: a
// minimal widget of the canvas's size that on every move repaints, synchronously, the
// brush-sized rectangle around the pointer from an image. Both are measured the same way, in
// interleaved rounds, so that a noisy machine spreads both alike.
//
// Between the two run two steps up from the floor, so that the editor's cost over it can be
// told apart: the floor with a stroke step's two event-loop passes around its repaint
// (DoEvents, repaint, DoEvents), and that plus the brush's core on its image at the editor's
// settings. The second is the least a step of this shape can cost on this display: it has
// no outline, no handler dispatch and no bookkeeping.
//
// One motion at a time: a motion is sent (XTEST, flushed), then this thread runs the event
// loop until the paint that shows it has ended, and only then sends the next. Its latency is
// from the send to the end of the event dispatch that held that paint (the backing store's
// flush to the server is part of it). Per motion the program reports its own CPU time (all
// threads, Qt's event-reading thread included), the X server's CPU time and the latency as
// p50, p99 and maximum, then each one's cost over the floor's.
//
// All run with the window-system settings the program's main() makes (the repaints' pixels go
// through the connection, not shared memory); --qt-defaults leaves Qt's own, so that two runs
// show what the setting buys and the floor as Qt gives it.
//
// Usage: bench_xcb_drag [--motions=N] [--rounds=R] [--only=editor|+core|+passes|floor]
//                       [--size=20|50] [--moves=drag|hover] [--qt-defaults]
// (--only runs one of them, for a profiler or strace; no ratio is printed then. --size and
// --moves keep one case, so that a profile holds nothing else.)

#include "bench/drag_path.h"
#include "brush/brush_settings.h"
#include "brush/soften_stroke.h"
#include "editor/form1.h"
#include "platform/do_events.h"
#include "platform/image_context.h"
#include "platform/image_transfer.h"
#include "tests/e2e/x_session.h"
#include "tools/event_player.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Sizes[] = {20, 50};

// Tells when the event that a sent input became, and the paint after it, have been handled:
// every event dispatch in the GUI thread passes through notify().
class WatchingApplication : public QApplication {
public:
    using QApplication::QApplication;

    // Starts watching for `type` arriving at `target` at screen position `global`; with
    // `needsPaint`, also for a paint of `target` after it.
    void expect(QWidget* target, QEvent::Type type, QPoint global, bool needsPaint)
    {
        m_target = target;
        m_type = type;
        m_global = global;
        m_needsPaint = needsPaint;
        m_delivered = m_painted = m_done = false;
    }
    bool done() const { return m_done; }
    Clock::time_point doneAt() const { return m_doneAt; }
    // Running counts: paints of the watched widget, and outermost event dispatches (each is a
    // pass of the event loop that found something to do).
    long paints() const { return m_paints; }
    long dispatches() const { return m_dispatches; }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth++ == 0)
            ++m_dispatches;
        if (receiver == m_target && event->type() == QEvent::Paint)
            ++m_paints;
        if (receiver == m_target && !m_done) {
            if (event->type() == m_type &&
                static_cast<QMouseEvent*>(event)->globalPosition().toPoint() == m_global)
                m_delivered = true;
            else if (event->type() == QEvent::Paint && m_delivered)
                m_painted = true;
        }
        const bool result = QApplication::notify(receiver, event);
        // The end of the outermost dispatch: the paint's flush to the server is behind us.
        if (--m_depth == 0 && !m_done && m_delivered && (m_painted || !m_needsPaint)) {
            m_done = true;
            m_doneAt = Clock::now();
        }
        return result;
    }

private:
    int m_depth = 0;
    long m_paints = 0;
    long m_dispatches = 0;
    QWidget* m_target = nullptr;
    QEvent::Type m_type{};
    QPoint m_global;
    bool m_needsPaint = false;
    bool m_delivered = false;
    bool m_painted = false;
    bool m_done = false;
    Clock::time_point m_doneAt;
};

// What a floor widget does on every move besides its repaint.
enum class FloorWork {
    Bare,        // Qt's floor on xcb: the least a widget can do to show a brush following the pointer
    Passes,       // and an event-loop pass before and after the repaint
    PassesCore,   // and, on a drag, the brush's core on its image before them
};

class FloorWidget : public QWidget {
public:
    FloorWidget(const QImage& image, FloorWork work) : m_image(image), m_work(work)
    {
        setFixedSize(image.size());
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void setBrushSize(int size) { m_size = size; }
    void setStrength(int strength) { m_strength = strength; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPoint p = event->position().toPoint();
        if (m_work == FloorWork::PassesCore && (event->buttons() & Qt::LeftButton)) {
            const brush::StrokeParameters b = brush::strokeParameters(
                static_cast<std::int16_t>(m_size), static_cast<std::int16_t>(m_strength));
            Module1::SoftenStroke(platform::hdcOf(m_image), static_cast<float>(p.x()),
                                  static_cast<float>(p.y()), b.radius, b.passes, b.weight);
        }
        if (m_work != FloorWork::Bare)
            platform::DoEvents();
        // The same reach as the editor's outline: a pixel or two past the brush's box, which
        // holds every pixel the core changes.
        repaint(QRect(p.x() - m_size / 2 - 2, p.y() - m_size / 2 - 2, m_size + 5, m_size + 5));
        if (m_work != FloorWork::Bare)
            platform::DoEvents();
    }
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.drawImage(event->rect(), m_image, event->rect());
    }

private:
    QImage m_image;
    FloorWork m_work;
    int m_size = 20;
    int m_strength = 0;
};

// What runs on the display and how to reach its canvas.
struct Subject {
    const char* name;
    QWidget* canvas;       // receives the moves and the paints
    QPoint canvasOrigin;   // canvas pixel (0, 0), in the canvas widget's coordinates
    QSize canvasSize;
    std::function<void(int)> setBrushSize;
};

struct Round {
    double processUs = 0;  // per motion
    double serverUs = 0;
    double paints = 0;  // per motion
    double dispatches = 0;
    std::vector<double> latencyUs;
};

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU time of every thread of process `pid`, from the scheduler's nanosecond counters
// (/proc/<pid>/task/*/schedstat); /proc/<pid>/stat counts in ticks of 10 ms, too coarse for a
// round of a second.
double serverCpuSeconds(qint64 pid)
{
    double total = 0;
    const QDir tasks(QString("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        FILE* f = std::fopen(tasks.filePath(task + "/schedstat").toLocal8Bit().constData(), "r");
        if (f == nullptr)
            continue;
        unsigned long long ns = 0;
        if (std::fscanf(f, "%llu", &ns) == 1)
            total += static_cast<double>(ns) * 1e-9;
        std::fclose(f);
    }
    return total;
}

class Bench {
public:
    Bench(WatchingApplication& app, Display* x, qint64 serverPid)
        : m_app(app), m_x(x), m_serverPid(serverPid)
    {
        // A slow timer keeps a wait from blocking for good if an input is never handled;
        // one for the whole run, so that no motion pays for setting one up.
        m_watchdog.start(500);
    }

    Round run(const Subject& s, int size, bool drag, int motions)
    {
        s.setBrushSize(size);
        settle();
        const auto screen = [&](int n) {
            return s.canvas->mapToGlobal(s.canvasOrigin + bench::dragPoint(n, s.canvasSize));
        };
        // Some motion first, so that the start is a move of its own.
        send(s, screen(1), QEvent::MouseMove, true, [&] { motion(screen(1)); });
        send(s, screen(0), QEvent::MouseMove, true, [&] { motion(screen(0)); });
        if (drag)
            send(s, screen(0), QEvent::MouseButtonPress, false, [&] { button(true); });
        settle();

        Round r;
        r.latencyUs.reserve(static_cast<std::size_t>(motions));
        const double cpu0 = processCpuSeconds();
        const double server0 = serverCpuSeconds(m_serverPid);
        const long paints0 = m_app.paints(), dispatches0 = m_app.dispatches();
        for (int n = 1; n <= motions; ++n) {
            const QPoint at = screen(n);
            const Clock::time_point sent = Clock::now();
            send(s, at, QEvent::MouseMove, true, [&] { motion(at); });
            r.latencyUs.push_back(
                std::chrono::duration<double, std::micro>(m_app.doneAt() - sent).count());
        }
        r.processUs = (processCpuSeconds() - cpu0) * 1e6 / motions;
        r.serverUs = (serverCpuSeconds(m_serverPid) - server0) * 1e6 / motions;
        r.paints = static_cast<double>(m_app.paints() - paints0) / motions;
        r.dispatches = static_cast<double>(m_app.dispatches() - dispatches0) / motions;

        if (drag)
            send(s, screen(motions), QEvent::MouseButtonRelease, false, [&] { button(false); });
        settle();
        return r;
    }

private:
    void motion(QPoint at)
    {
        XTestFakeMotionEvent(m_x, DefaultScreen(m_x), at.x(), at.y(), CurrentTime);
        XFlush(m_x);
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(m_x, 1, down ? True : False, CurrentTime);
        XFlush(m_x);
    }

    // Sends one input and runs the event loop until it has been handled (and painted).
    template <class Send>
    void send(const Subject& s, QPoint at, QEvent::Type type, bool needsPaint, Send doSend)
    {
        m_app.expect(s.canvas, type, at, needsPaint);
        doSend();
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
        while (!m_app.done()) {
            if (Clock::now() > deadline)
                throw std::runtime_error(std::string(s.name) + ": input at (" +
                                         std::to_string(at.x()) + ", " +
                                         std::to_string(at.y()) + ") was never handled");
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    // Lets everything pending (slider changes, outline repaints) run before a measurement.
    void settle()
    {
        XSync(m_x, False);
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    WatchingApplication& m_app;
    Display* m_x;
    qint64 m_serverPid;
    QTimer m_watchdog;
};

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    const auto at = v.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), at, v.end());
    return *at;
}

double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

// Rounds are all the same length, so the mean over rounds is the total over the total.
double mean(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

struct Summary {
    std::vector<double> processUs, serverUs, latencyUs;
    double paints = 0, dispatches = 0;  // per motion, of the last round
};

void printRow(const char* name, const Summary& s)
{
    std::printf("  %-7s %9.1f %9.1f %9.1f   %8.0f %8.0f %8.0f   %6.2f %6.2f", name,
                mean(s.processUs), median(s.processUs), mean(s.serverUs), percentile(s.latencyUs, 0.5), percentile(s.latencyUs, 0.99),
                *std::max_element(s.latencyUs.begin(), s.latencyUs.end()), s.paints,
                s.dispatches);
}

std::string textArgument(int argc, char** argv, const std::string& name)
{
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind(prefix, 0) == 0)
            return a.substr(prefix.size());
    }
    return {};
}

int argument(int argc, char** argv, const std::string& name, int fallback)
{
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind(prefix, 0) == 0) {
            const int value = std::atoi(a.c_str() + prefix.size());
            if (value <= 0)
                throw std::invalid_argument("--" + name + " wants a positive whole number");
            return value;
        }
    }
    return fallback;
}

int runAll(int argc, char** argv)
{
    // Short drags, many of them, alternating between the two: on a busy machine a pair of
    // neighbouring rounds sees the same conditions, and many pairs average the rest out.
    const int motions = argument(argc, argv, "motions", 500);
    const int rounds = argument(argc, argv, "rounds", 16);
    const std::string only = textArgument(argc, argv, "only");
    if (!only.empty() && only != "editor" && only != "floor" && only != "+passes" &&
        only != "+core")
        throw std::invalid_argument("--only wants editor, +core, +passes or floor");
    const std::string onlySize = textArgument(argc, argv, "size");
    if (!onlySize.empty() && onlySize != "20" && onlySize != "50")
        throw std::invalid_argument("--size wants 20 or 50");
    const std::string onlyMoves = textArgument(argc, argv, "moves");
    if (!onlyMoves.empty() && onlyMoves != "drag" && onlyMoves != "hover")
        throw std::invalid_argument("--moves wants drag or hover");
    const auto kept = [&](int size, bool drag) {
        return (onlySize.empty() || onlySize == std::to_string(size)) &&
               (onlyMoves.empty() || onlyMoves == (drag ? "drag" : "hover"));
    };

    e2e::XServer server;
    const QProcessEnvironment env = server.environment();
    for (const QString& key : env.keys())
        qputenv(key.toLocal8Bit().constData(), env.value(key).toLocal8Bit());
    qunsetenv("QT_SCALE_FACTOR");

    bool qtDefaults = false;
    for (int i = 1; i < argc; ++i)
        qtDefaults = qtDefaults || std::string(argv[i]) == "--qt-defaults";
    if (!qtDefaults)
        platform::sendRepaintsThroughTheConnection();
    WatchingApplication app(argc, argv);
    platform::deliverEveryMouseMove();

    Display* x = XOpenDisplay(server.display().toLocal8Bit().constData());
    if (x == nullptr)
        throw std::runtime_error("cannot open " + server.display().toStdString());
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(x, &event, &error, &major, &minor))
        throw std::runtime_error("the X server has no XTEST extension");

    editor::Form1 form;
    form.move(0, 0);
    const QImage picture = form.Picture1->image();
    FloorWidget floor(picture, FloorWork::Bare);
    FloorWidget floorPasses(picture, FloorWork::Passes);
    FloorWidget floorCore(picture, FloorWork::PassesCore);
    // Side by side on the screen, none covering another.
    const int right = form.frameGeometry().right() + 20;
    const int below = form.frameGeometry().bottom() + 20;
    floor.move(right, 0);
    floorPasses.move(0, below);
    floorCore.move(right, below);
    replay::showAndSettle(form);
    for (FloorWidget* w : {&floor, &floorPasses, &floorCore}) {
        w->setCursor(form.Picture1->cursor());
        w->setStrength(form.HScroll2->value());
        replay::showAndSettle(*w);
    }

    const auto floorSubject = [](const char* name, FloorWidget& w) {
        return Subject{name, &w, QPoint(0, 0), w.size(), [&w](int size) { w.setBrushSize(size); }};
    };
    // The editor first and the bare floor last: the ratios are of each to the last.
    const std::vector<Subject> subjects = {
        {"editor", form.Picture1, form.Picture1->canvasArea().topLeft(),
         form.Picture1->image().size(), [&](int size) { form.HScroll1->setValue(size); }},
        floorSubject("+core", floorCore),
        floorSubject("+passes", floorPasses),
        floorSubject("floor", floor),
    };
    const std::size_t floorIndex = subjects.size() - 1;

    Bench bench(app, x, server.processId());
    // results[size][drag][subject index]
    std::map<int, std::map<bool, std::map<std::size_t, Summary>>> results;
    for (int round = 0; round < rounds; ++round) {
        for (int size : Sizes) {
            for (bool drag : {true, false}) {
                if (!kept(size, drag))
                    continue;
                // Alternate the order, so that none always follows another.
                std::vector<std::size_t> order(subjects.size());
                for (std::size_t i = 0; i < order.size(); ++i)
                    order[i] = round % 2 == 0 ? i : order.size() - 1 - i;
                for (std::size_t i : order) {
                    const Subject& s = subjects[i];
                    if (!only.empty() && only != s.name)
                        continue;
                    const Round r = bench.run(s, size, drag, motions);
                    Summary& sum = results[size][drag][i];
                    sum.processUs.push_back(r.processUs);
                    sum.serverUs.push_back(r.serverUs);
                    sum.paints = r.paints;
                    sum.dispatches = r.dispatches;
                    sum.latencyUs.insert(sum.latencyUs.end(), r.latencyUs.begin(),
                                         r.latencyUs.end());
                }
            }
        }
        std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
    }

    std::printf("\nPer motion on Xvfb (xcb), %d rounds of %d motions, one motion at a time, %s.\n"
                "CPU: this process (all threads), over all rounds and the median round; the X server.\n"
                "Latency: from sending the motion to the end of the paint that shows it.\n"
                "Paints of the canvas and event-loop passes (outermost dispatches) per motion.\n"
                "floor: repaints the brush's box on every move; +passes: with an event-loop pass\n"
                "before and after the repaint; +core: and the brush's core on a drag.\n"
                "Ratios: to the floor, CPU over all rounds, the median of paired rounds, and with\n"
                "the X server's CPU added.\n",
                rounds, motions,
                qtDefaults ? "Qt's default settings" : "the program's window-system settings");
    for (int size : Sizes) {
        for (bool drag : {true, false}) {
            if (!kept(size, drag))
                continue;
            std::printf("\nsize %d, %s\n  %-7s %9s %9s %9s   %8s %8s %8s   %6s %6s   %s\n", size,
                        drag ? "left drag" : "hover", "", "cpu us", "median", "X us", "p50 us",
                        "p99 us", "max us", "paints", "passes", "/ floor: all, paired, +X");
            const Summary& base = results[size][drag][floorIndex];
            for (std::size_t i = 0; i < subjects.size(); ++i) {
                const Summary& a = results[size][drag][i];
                if (a.processUs.empty())
                    continue;
                printRow(subjects[i].name, a);
                if (i == floorIndex || base.processUs.empty()) {
                    std::printf("\n");
                    continue;
                }
                std::vector<double> ratios;
                for (std::size_t k = 0; k < a.processUs.size(); ++k)
                    ratios.push_back(a.processUs[k] / base.processUs[k]);
                const double withServer = (mean(a.processUs) + mean(a.serverUs)) /
                                          (mean(base.processUs) + mean(base.serverUs));
                std::printf("   %5.2fx %5.2fx %5.2fx\n", mean(a.processUs) / mean(base.processUs),
                            median(ratios), withServer);
            }
        }
    }
    XCloseDisplay(x);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return runAll(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_xcb_drag: %s\n", e.what());
        return 1;
    }
}

#include "tests/e2e/wayland_session.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <functional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace e2e {

namespace {

[[noreturn]] void fail(const QString& what) { throw std::runtime_error(what.toStdString()); }

QString tail(const QByteArray& text, int lines = 15)
{
    QStringList all = QString::fromLocal8Bit(text).split('\n');
    if (all.size() > lines)
        all = all.mid(all.size() - lines);
    return all.join('\n');
}

// The user sway runs as when the tests run as the superuser.
constexpr int NobodyId = 65534;

// Wayland's wire format: 32-bit words in the host's byte order; a string is its length with
// the terminating NUL, then its bytes padded to a whole word.
void putWord(QByteArray& out, std::uint32_t word)
{
    out.append(reinterpret_cast<const char*>(&word), sizeof word);
}

void putString(QByteArray& out, const QByteArray& text)
{
    putWord(out, static_cast<std::uint32_t>(text.size() + 1));
    out.append(text);
    out.append(1 + (3 - text.size() % 4) % 4, '\0');
}

std::uint32_t wordAt(const QByteArray& in, qsizetype offset)
{
    std::uint32_t word = 0;
    if (offset + 4 <= in.size())
        std::memcpy(&word, in.constData() + offset, sizeof word);
    return word;
}

QByteArray stringAt(const QByteArray& in, qsizetype offset)
{
    const std::uint32_t length = wordAt(in, offset);
    return length == 0 ? QByteArray() : in.mid(offset + 4, length - 1);
}

// Requests and events used, by interface: (object, opcode).
constexpr std::uint32_t DisplayId = 1;
constexpr std::uint16_t DisplaySync = 0, DisplayGetRegistry = 1;
constexpr std::uint16_t DisplayErrorEvent = 0;
constexpr std::uint16_t RegistryBind = 0;
constexpr std::uint16_t RegistryGlobalEvent = 0;
constexpr std::uint16_t CallbackDoneEvent = 0;
constexpr std::uint16_t ManagerCreateVirtualPointer = 0, ManagerDestroy = 1;
constexpr std::uint16_t PointerMotionAbsolute = 1, PointerButton = 2, PointerFrame = 4,
                        PointerDestroy = 8;
constexpr std::uint32_t ButtonLeft = 0x110;  // BTN_LEFT of linux/input-event-codes.h

}  // namespace

VirtualPointer::VirtualPointer(const QString& socket, QSize layout)
    : m_layout(layout), m_start(std::chrono::steady_clock::now())
{
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socket);
    if (m_fd < 0 || path.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        fail("cannot make a socket for " + socket);
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const QString why = std::strerror(errno);
        ::close(m_fd);
        fail(QString("cannot connect to the compositor at %1: %2").arg(socket, why));
    }

    const std::uint32_t registry = m_nextId++;
    QByteArray arguments;
    putWord(arguments, registry);
    send(DisplayId, DisplayGetRegistry, arguments);
    // The globals arrive before the answer to the first sync.
    std::uint32_t managerName = 0;
    roundTrip([&](std::uint32_t object, std::uint16_t opcode, const QByteArray& message) {
        if (object == registry && opcode == RegistryGlobalEvent &&
            stringAt(message, 12) == "zwlr_virtual_pointer_manager_v1")
            managerName = wordAt(message, 8);
    });
    if (managerName == 0)
        fail("the compositor offers no zwlr_virtual_pointer_manager_v1");

    const std::uint32_t manager = m_nextId++;
    arguments.clear();
    putWord(arguments, managerName);
    putString(arguments, "zwlr_virtual_pointer_manager_v1");
    putWord(arguments, 1);
    putWord(arguments, manager);
    send(registry, RegistryBind, arguments);
    m_pointer = m_nextId++;
    arguments.clear();
    putWord(arguments, 0);  // no seat named: the compositor's default seat
    putWord(arguments, m_pointer);
    send(manager, ManagerCreateVirtualPointer, arguments);
    send(manager, ManagerDestroy, {});  // the pointer made stays
    roundTrip();
}

VirtualPointer::~VirtualPointer()
{
    if (m_fd < 0)
        return;
    if (m_pointer != 0) {
        try {
            send(m_pointer, PointerDestroy, {});
        } catch (const std::exception&) {
            // The compositor has gone already.
        }
    }
    ::close(m_fd);
}

void VirtualPointer::send(std::uint32_t object, std::uint16_t opcode, const QByteArray& arguments)
{
    QByteArray message;
    putWord(message, object);
    putWord(message, static_cast<std::uint32_t>((arguments.size() + 8) << 16 | opcode));
    message.append(arguments);
    for (qsizetype sent = 0; sent < message.size();) {
        const ssize_t n = ::send(m_fd, message.constData() + sent,
                                 static_cast<size_t>(message.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            fail(QString("cannot write to the compositor: %1").arg(std::strerror(errno)));
        sent += n;
    }
}

void VirtualPointer::roundTrip(const EventHandler& onEvent)
{
    const std::uint32_t callback = m_nextId++;
    QByteArray arguments;
    putWord(arguments, callback);
    send(DisplayId, DisplaySync, arguments);
    QByteArray in;
    for (;;) {
        pollfd waiting{m_fd, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1)
            fail("the compositor did not answer the virtual pointer within 10 s");
        char buffer[4096];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            fail("the compositor hung up on the virtual pointer");
        in.append(buffer, got);
        // Each message: the object, then its size in bytes (header included) and opcode.
        while (in.size() >= 8) {
            const std::uint32_t object = wordAt(in, 0);
            const qsizetype size = wordAt(in, 4) >> 16;
            const auto opcode = static_cast<std::uint16_t>(wordAt(in, 4) & 0xFFFF);
            if (size < 8)
                fail("the compositor sent the virtual pointer a malformed message");
            if (in.size() < size)
                break;
            const QByteArray message = in.left(size);
            in.remove(0, size);
            if (object == DisplayId && opcode == DisplayErrorEvent)
                fail("the compositor refused a virtual pointer request: " +
                     QString::fromUtf8(stringAt(message, 16)));
            if (object == callback && opcode == CallbackDoneEvent)
                return;
            if (onEvent)
                onEvent(object, opcode, message);
        }
    }
}

std::uint32_t VirtualPointer::timeMs()
{
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - m_start)
                                          .count());
}

void VirtualPointer::moveTo(QPoint logical)
{
    // Positions are fractions x / x_extent of the layout; with the layout's own size as the
    // extent they are its logical pixels.
    QByteArray arguments;
    putWord(arguments, timeMs());
    putWord(arguments, static_cast<std::uint32_t>(logical.x()));
    putWord(arguments, static_cast<std::uint32_t>(logical.y()));
    putWord(arguments, static_cast<std::uint32_t>(m_layout.width()));
    putWord(arguments, static_cast<std::uint32_t>(m_layout.height()));
    send(m_pointer, PointerMotionAbsolute, arguments);
    send(m_pointer, PointerFrame, {});
    roundTrip();
}

void VirtualPointer::setLeftButton(bool pressed)
{
    QByteArray arguments;
    putWord(arguments, timeMs());
    putWord(arguments, ButtonLeft);
    putWord(arguments, pressed ? 1 : 0);
    send(m_pointer, PointerButton, arguments);
    send(m_pointer, PointerFrame, {});
    roundTrip();
}

Compositor::Compositor(int scale) : m_scale(scale)
{
    if (!m_dir.isValid())
        fail("cannot make a temporary directory: " + m_dir.errorString());
    const bool root = ::geteuid() == 0;
    QDir dir(m_dir.path());
    // sway, as nobody, must reach its configuration and its runtime folder inside.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ExeGroup | QFile::ExeOther);
    for (const char* name : {"sway-runtime", "runtime"}) {
        dir.mkdir(name);
        QFile::setPermissions(dir.filePath(name),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString swayRuntime = dir.filePath("sway-runtime");
    if (root && ::chown(QFile::encodeName(swayRuntime).constData(), NobodyId, NobodyId) != 0)
        fail("cannot give " + swayRuntime + " to the user nobody");

    const QString config = dir.filePath("sway.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        fail("cannot write " + config);
    file.write(QString("xwayland disable\n"
                       "output HEADLESS-1 mode 1200x800 scale %1\n"
                       "default_border none\n"
                       "default_floating_border none\n"
                       "for_window [app_id=\"%2\"] floating enable, move position 20 20\n")
                   .arg(scale)
                   .arg(LUMBRISCA_APP_ID)
                   .toUtf8());
    file.close();
    QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

    QProcessEnvironment env = environmentWithoutDisplay();
    for (const char* name : {"SWAYSOCK", "I3SOCK", "XDG_CURRENT_DESKTOP"})
        env.remove(name);
    env.insert("XDG_RUNTIME_DIR", swayRuntime);
    env.insert("HOME", swayRuntime);
    env.insert("WLR_BACKENDS", "headless");
    env.insert("WLR_RENDERER", "pixman");
    env.insert("WLR_LIBINPUT_NO_DEVICES", "1");
    QStringList command{"sway", "-c", config};
    if (root)
        command = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                              // A change of user clears the signal that ends a child with
                              // its parent; setpriv sets it again.
                              "--pdeathsig", "TERM"} +
                  command;
    try {
        m_sway = std::make_unique<Child>(root ? QString("setpriv") : command.takeFirst(),
                                         command, env, dir.filePath("sway.log"));
    } catch (const std::exception& e) {
        fail(QString("sway cannot start (Debian packages sway, util-linux): ") + e.what());
    }

    const QDir runtime(swayRuntime);
    const bool ready = pollUntil(
        [&] {
            if (!m_sway->running())
                return true;
            for (const QString& name : runtime.entryList(QDir::System | QDir::Files)) {
                if (name.startsWith("wayland-") && !name.endsWith(".lock"))
                    m_waylandSocket = runtime.filePath(name);
                if (name.startsWith("sway-ipc.") && name.endsWith(".sock"))
                    m_swaySocket = runtime.filePath(name);
            }
            return !m_waylandSocket.isEmpty() && !m_swaySocket.isEmpty();
        },
        20s, 20ms);
    if (!ready || !m_sway->running())
        fail("sway did not start (Debian package sway): no Wayland and IPC sockets in its runtime "
             "folder; its log:\n" +
             tail(m_sway->log()));

    // The IPC socket is there before sway reads its configuration; get_outputs answers after.
    QJsonArray outputs;
    pollUntil(
        [&] {
            const RunResult r = tool("swaymsg", {"-r", "-t", "get_outputs"});
            outputs = QJsonDocument::fromJson(r.standardOutput).array();
            return r.exitCode == 0 && !outputs.isEmpty() &&
                   outputs.first().toObject().value("scale").toDouble() == scale;
        },
        20s, 20ms);
    if (outputs.isEmpty())
        fail("sway shows no output; its log:\n" + tail(m_sway->log()));
    const QJsonObject rect = outputs.first().toObject().value("rect").toObject();
    m_layout = QSize(rect.value("width").toInt(), rect.value("height").toInt());
    if (outputs.first().toObject().value("scale").toDouble() != scale)
        fail(QString("sway's output did not take scale %1").arg(scale));

    m_idleKeyboard = std::make_unique<Child>("wtype", QStringList{"-s", "100000000", "-k", "F35"},
                                             environment(), dir.filePath("wtype.log"));
    const bool keyboard = pollUntil(
        [&] {
            if (!m_idleKeyboard->running())
                return true;
            const RunResult r = tool("swaymsg", {"-r", "-t", "get_inputs"});
            for (const auto& input : QJsonDocument::fromJson(r.standardOutput).array())
                if (input.toObject().value("type").toString() == "keyboard")
                    return true;
            return false;
        },
        20s, 20ms);
    if (!keyboard || !m_idleKeyboard->running())
        fail("wtype's keyboard did not appear on sway's seat (Debian package wtype); its log:\n" +
             tail(m_idleKeyboard->log()));

    m_pointer = std::make_unique<VirtualPointer>(m_waylandSocket, m_layout);
    m_pointer->moveTo(QPoint(m_layout.width() - 1, m_layout.height() - 1));
}

Compositor::~Compositor()
{
    m_pointer.reset();
    m_idleKeyboard.reset();
    m_sway.reset();
}

QProcessEnvironment Compositor::environment() const
{
    QProcessEnvironment env = environmentWithoutDisplay();
    for (const char* name : {"XDG_CURRENT_DESKTOP", "I3SOCK"})
        env.remove(name);
    env.insert("WAYLAND_DISPLAY", m_waylandSocket);
    env.insert("SWAYSOCK", m_swaySocket);
    env.insert("QT_QPA_PLATFORM", "wayland");
    // sway draws the decorations (here: none), so Qt draws none either way; without this, Qt
    // starts Mesa's EGL only to ask whether it could draw them, which leaks at exit and fails
    // the sanitizer build's leak check.
    env.insert("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
    env.insert("XDG_CONFIG_HOME", QDir(m_dir.path()).filePath("config"));
    env.insert("XDG_CACHE_HOME", QDir(m_dir.path()).filePath("cache"));
    env.insert("XDG_DATA_HOME", QDir(m_dir.path()).filePath("data"));
    env.insert("XDG_RUNTIME_DIR", QDir(m_dir.path()).filePath("runtime"));
    return env;
}

RunResult Compositor::tool(const QString& program, const QStringList& arguments,
                           std::chrono::milliseconds timeout) const
{
    return run(program, arguments, environment(), timeout);
}

QJsonObject Compositor::tree() const
{
    const RunResult r = tool("swaymsg", {"-r", "-t", "get_tree"});
    if (!r.finished || r.exitCode != 0)
        fail("swaymsg -t get_tree failed: " + tail(r.standardError));
    return QJsonDocument::fromJson(r.standardOutput).object();
}

QImage Compositor::screenshot(QRect area) const
{
    const QString geometry = QString("%1,%2 %3x%4")
                                 .arg(area.x())
                                 .arg(area.y())
                                 .arg(area.width())
                                 .arg(area.height());
    const RunResult r = tool("grim", {"-t", "ppm", "-g", geometry, "-"});
    QImage image;
    if (r.finished && r.exitStatus == QProcess::NormalExit && r.exitCode == 0)
        image = QImage::fromData(r.standardOutput, "PPM");
    if (image.isNull())
        fail("screenshot failed (grim, Debian package grim): " + tail(r.standardError));
    return image.convertToFormat(QImage::Format_RGB32);
}

void Compositor::type(const QStringList& arguments) const
{
    const RunResult r = tool("wtype", arguments);
    if (!r.finished || r.exitCode != 0)
        fail(QString("wtype %1 failed (%2): %3")
                 .arg(arguments.join(' '),
                      r.finished ? "status " + QString::number(r.exitCode) : QString("timed out"),
                      tail(r.standardError)));
}

namespace {

// The first node in `node`'s subtree (tiled and floating) that `match` accepts.
QJsonObject findNode(const QJsonObject& node, const std::function<bool(const QJsonObject&)>& match)
{
    if (match(node))
        return node;
    for (const char* children : {"nodes", "floating_nodes"})
        for (const auto& child : node.value(children).toArray())
            if (const QJsonObject found = findNode(child.toObject(), match); !found.isEmpty())
                return found;
    return {};
}

bool isOurWindow(const QJsonObject& node)
{
    return node.value("app_id").toString() == LUMBRISCA_APP_ID && node.value("visible").toBool() &&
           node.value("type").toString() == "floating_con";
}

}  // namespace

WaylandWindow::WaylandWindow(Compositor& compositor, const QStringList& arguments,
                             std::chrono::milliseconds timeout)
    : m_compositor(compositor)
{
    const QDir dir(compositor.scratchDir());
    m_process = std::make_unique<Child>(lumbriscaPath(), arguments, compositor.environment(),
                                        dir.filePath("lumbrisca.out"),
                                        dir.filePath("lumbrisca.err"));
    // Shown, floated by the configuration's rule and given its size: then the place is final.
    // Two readings must agree, since the rule moves the window after it maps.
    const auto ours = isOurWindow;
    std::optional<QPoint> last;
    const bool shown = pollUntil(
        [&] {
            if (!m_process->running())
                return true;
            const QJsonObject node = findNode(compositor.tree(), ours);
            if (node.isEmpty())
                return false;
            const QJsonObject rect = node.value("rect").toObject();
            const QJsonObject inner = node.value("window_rect").toObject();
            if (QSize(inner.value("width").toInt(), inner.value("height").toInt()) !=
                editor::layout::ClientSize)
                return false;
            const QPoint origin(rect.value("x").toInt() + inner.value("x").toInt(),
                                rect.value("y").toInt() + inner.value("y").toInt());
            const bool settled = last == origin;
            last = origin;
            return settled;
        },
        timeout, 30ms);
    if (!m_process->running())
        fail(QString("lumbrisca ended before showing its window (status %1); its output:\n%2")
                 .arg(m_process->exitCode())
                 .arg(tail(m_process->log() + m_process->errorLog())));
    if (!shown)
        fail(QString("no floating window with app id %1 of %2 x %3 after %4 ms; lumbrisca's "
                     "output:\n%5")
                 .arg(LUMBRISCA_APP_ID)
                 .arg(editor::layout::ClientSize.width())
                 .arg(editor::layout::ClientSize.height())
                 .arg(timeout.count())
                 .arg(tail(m_process->log() + m_process->errorLog())));
    m_origin = *last;
}

QPoint WaylandWindow::canvasOrigin() const
{
    const QJsonObject node = findNode(m_compositor.tree(), isOurWindow);
    if (node.value("name").toString() == QString::fromUtf8(editor::layout::Caption))
        return m_origin + CanvasOffset;
    // A whole scale shows each pixel as a block, which taking every scale-th gives back.
    const int scale = m_compositor.scale();
    const QImage client = m_compositor.screenshot(QRect(m_origin, editor::layout::ClientSize));
    const std::optional<QRect> found = findCanvas(
        client.scaled(client.size() / scale, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    if (!found)
        throw std::runtime_error("no canvas found on the screen in lumbrisca's window");
    return m_origin + found->topLeft();
}

bool WaylandWindow::shown() const
{
    return !findNode(m_compositor.tree(), isOurWindow).isEmpty();
}

QImage WaylandWindow::canvas() const
{
    return m_compositor.screenshot(QRect(screenPoint({0, 0}), CanvasSize));
}

QImage scaledUp(const QImage& image, int scale)
{
    return image.scaled(image.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

}  // namespace e2e

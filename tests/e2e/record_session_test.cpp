// lumbrisca --record on a real X server: a session driven with real input (hover, drags,
// slider clicks on an arrow and on a trough, a right click, a back-button click, a move over
// the window's own surface, a drag that leaves the canvas and comes back) is written as a
// script that lumbrisca-replay, given the file as it is, turns into exactly what the window
// showed. And a recording that cannot be written is refused before the window opens.

#include "tests/e2e/read_only_folder.h"
#include "tests/e2e/x_session.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <ostream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {
namespace {

QString replayPath() { return QStringLiteral(LUMBRISCA_REPLAY_EXECUTABLE); }

// Replays `script` and returns what it says the window showed; fails the test on an error.
QImage replayedScreen(const QString& script, const QString& dir, const QString& name)
{
    const QString screen = QDir(dir).filePath(name + "-shown.png");
    const QString canvas = QDir(dir).filePath(name + "-canvas.png");
    const RunResult r = run(replayPath(), {"--canvas", canvas, "--screen", screen, script},
                            offscreenEnvironment(), 60s);
    EXPECT_TRUE(r.finished && r.exitCode == 0)
        << "lumbrisca-replay " << script.toStdString() << ": status " << r.exitCode << "\n"
        << r.standardError.toStdString();
    EXPECT_FALSE(QImage(canvas).isNull()) << "no canvas image from the replay";
    return QImage(screen).convertToFormat(QImage::Format_RGB32);
}

TEST(RecordSession, RealSessionReplaysToWhatTheWindowShowed)
{
    Desktop desktop;
    const QString dir = desktop.server().scratchDir();
    const QString recording = QDir(dir).filePath("session.txt");
    LumbriscaWindow window(desktop, {"--record", recording});
    ASSERT_EQ(describeMismatch(window.waitForCanvas(sampleCanvas()), sampleCanvas(),
                               "record-before"),
              "");

    const auto canvasAt = [&](int x, int y) { return window.screenPoint({x, y}); };
    const auto dragAlong = [&](QPoint press, QPoint step, int count) {
        std::vector<QPoint> moves;
        for (int i = 1; i <= count; ++i)
            moves.push_back(window.screenPoint(press + step * i));
        return leftDrag(window.screenPoint(press), moves);
    };
    const auto clickOnClient = [&](QPoint client, int button) {
        return moveTo(window.screenPointOfClient(client)) +
               QStringList{"sleep", "0.05", "click", QString::number(button), "sleep", "0.05"};
    };
    const QRect size = editor::layout::HScroll1Rect;
    const QRect strength = editor::layout::HScroll2Rect;
    const QPoint rest{300, 220};

    QStringList session = moveTo(canvasAt(150, 120)) + QStringList{"sleep", "0.05"};
    session += dragAlong({100, 100}, {3, 1}, 8);
    // The size slider's right arrow (one step up), then the strength slider's trough left of
    // its handle (a page down).
    session += clickOnClient({size.right() - 4, size.center().y()}, 1);
    session += clickOnClient({strength.left() + 30, strength.center().y()}, 1);
    session += dragAlong({200, 150}, {2, 3}, 8);
    session += clickOnClient(CanvasOffset + QPoint(260, 180), 3);
    // X's button 8, a mouse's back button: a press without a handler bit of its own.
    session += clickOnClient(CanvasOffset + QPoint(330, 90), 8);
    session += moveTo(window.screenPointOfClient(FormSurfacePoint)) + QStringList{"sleep", "0.05"};
    // Out past the canvas's left edge (over the window's surface) and its top (over a
    // slider), the button held throughout, and back in.
    session += leftDrag(canvasAt(20, 200),
                        {canvasAt(10, 200), canvasAt(0, 200), canvasAt(-5, 200),
                         canvasAt(-4, 150), canvasAt(20, -10), canvasAt(40, 10),
                         canvasAt(60, 30)});
    session += moveTo(canvasAt(rest.x(), rest.y()));
    desktop.server().xdotool(session, 60s);

    // The last motion is in the file once its handler has begun.
    const QByteArray restLine =
        QString("move 0 %1 %2").arg(rest.x()).arg(rest.y()).toLatin1();
    ASSERT_TRUE(pollUntil([&] { return lastLine(readAll(recording)) == restLine; }, 20s))
        << "the recording does not end with \"" << restLine.constData() << "\":\n"
        << readAll(recording).constData();

    // What the window shows once everything is painted: the replay of the file as it stands
    // now says what that is.
    const QString sofar = QDir(dir).filePath("so-far.txt");
    ASSERT_TRUE(QFile::copy(recording, sofar));
    const QImage expectedNow = replayedScreen(sofar, dir, "so-far");
    const QImage screenshot = window.waitForCanvas(expectedNow);
    ASSERT_TRUE(window.closeAndWait()) << "the window did not close";
    EXPECT_EQ(window.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.process().exitCode(), 0) << window.log().toStdString();

    // The recording as the program left it, replayed with nothing edited.
    const QByteArray text = readAll(recording);
    EXPECT_TRUE(text.startsWith("# lumbrisca ")) << text.left(200).constData();
    EXPECT_TRUE(text.endsWith('\n')) << "a window that closed leaves its lines and nothing else";
    EXPECT_TRUE(text.contains("\nsize 21\n")) << "no click on the size arrow:\n"
                                              << text.constData();
    EXPECT_TRUE(text.contains("\nstrength 1")) << "no click on the strength trough:\n"
                                               << text.constData();
    EXPECT_TRUE(text.contains("\ndown 2 260 180\n")) << text.constData();
    EXPECT_TRUE(text.contains("\ndown 0 330 90\nup 0 330 90\n")) << text.constData();
    EXPECT_TRUE(text.contains("\nformmove ")) << text.constData();
    EXPECT_TRUE(text.contains("\nmove 1 -5 200\n")) << text.constData();
    const QImage shown = replayedScreen(recording, dir, "replayed");
    EXPECT_EQ(describeMismatch(shown, screenshot, "record-replayed"), "")
        << "the replay of the recording must show what the window showed";
    const QImage canvas = QImage(QDir(dir).filePath("replayed-canvas.png"))
                              .convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(firstDifference(canvas, sampleCanvas()).has_value())
        << "the session changed nothing on the canvas";
}

struct RefusedCase {
    const char* name;
    QString (*path)(const QString& dir);
    bool readOnly;  // the folder it names must be sealed first
};

std::ostream& operator<<(std::ostream& out, const RefusedCase& c) { return out << c.name; }

class RecordRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(RecordRefused, OneLineStatusTwoBeforeTheWindowOpens)
{
    const RefusedCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    e2e::ReadOnlyFolder readOnly(dir.filePath("read-only"));
    if (c.readOnly) {
        ASSERT_TRUE(readOnly.seal()) << "cannot make a folder read-only here";
    }
    QFile plain(dir.filePath("plain-file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString path = c.path(dir.path());

    // On the offscreen platform a window that opened would keep the program running.
    const RunResult r = run(lumbriscaPath(), {"--record", path}, offscreenEnvironment(), 20s);
    ASSERT_TRUE(r.finished) << "still running: the window opened";
    EXPECT_EQ(r.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 2);
    const QString err = QString::fromLocal8Bit(r.standardError);
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith("lumbrisca: cannot record to \"" + path + "\": "))
        << err.toStdString();
    EXPECT_TRUE(r.standardOutput.isEmpty());
    // Nothing was made in its place.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
    EXPECT_TRUE(QDir(dir.filePath("read-only")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Path, RecordRefused,
    testing::Values(
        RefusedCase{"FolderThatDoesNotExist",
                    [](const QString& d) { return d + "/no-such-folder/session.txt"; }, false},
        RefusedCase{"ThroughAPlainFile",
                    [](const QString& d) { return d + "/plain-file/session.txt"; }, false},
        RefusedCase{"ReadOnlyFolder",
                    [](const QString& d) { return d + "/read-only/session.txt"; }, true},
        RefusedCase{"Folder", [](const QString& d) { return d; }, false},
        RefusedCase{"FullDevice", [](const QString&) { return QString("/dev/full"); }, false}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// Recording into the picture being opened (the same name, another name for it, a hard link)
// cut the picture to the recording's lines.
TEST(RecordRefused, ThePictureBeingOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath("photo.png");
    QImage pixels(40, 30, QImage::Format_RGB32);
    pixels.fill(qRgb(10, 120, 200));
    ASSERT_TRUE(pixels.save(picture));
    const QByteArray before = readAll(picture);
    ASSERT_EQ(link(QFile::encodeName(picture).constData(),
                   QFile::encodeName(dir.filePath("hard.png")).constData()),
              0);
    for (const QString& record : {picture, dir.filePath("./photo.png"), dir.filePath("hard.png")}) {
        SCOPED_TRACE(record.toStdString());
        const RunResult r =
            run(lumbriscaPath(), {picture, "--record", record}, offscreenEnvironment(), 20s);
        ASSERT_TRUE(r.finished) << "still running: the window opened";
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(QString::fromLocal8Bit(r.standardError),
                  "lumbrisca: cannot record to \"" + record + "\": it is the picture being opened\n");
        EXPECT_EQ(readAll(picture), before);
    }
}

TEST(RecordRefused, OptionWithoutAFileName)
{
    for (const QStringList& arguments :
         {QStringList{"--record"}, QStringList{"--record", ""},
          QStringList{"--record", "a", "--record", "b"}}) {
        const RunResult r = run(lumbriscaPath(), arguments, offscreenEnvironment(), 20s);
        ASSERT_TRUE(r.finished) << arguments.join(' ').toStdString();
        EXPECT_EQ(r.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_EQ(r.standardError.count('\n'), 1) << r.standardError.toStdString();
        EXPECT_TRUE(r.standardError.contains("record")) << r.standardError.toStdString();
    }
}

// lumbrisca started with posix_spawn, for what QProcess cannot set up: a standard output that
// is closed or a given descriptor, and an end by a signal that must be told apart from others.
// Standard error goes to `errPath`. Killed when this goes, if it is still running.
class Spawned {
public:
    // `out`: the descriptor to give it as standard output, or -1 to start it with none.
    Spawned(const QStringList& arguments, const QProcessEnvironment& environment, int out,
            const QString& errPath)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (out < 0)
            posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        else
            posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
        const QByteArray err = QFile::encodeName(errPath);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const QByteArray program = QFile::encodeName(lumbriscaPath());
        std::vector<QByteArray> strings{program};
        for (const QString& a : arguments)
            strings.push_back(QFile::encodeName(a));
        std::vector<char*> argv;
        for (QByteArray& a : strings)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<QByteArray> envStrings;
        for (const QString& e : environment.toStringList())
            envStrings.push_back(e.toLocal8Bit());
        std::vector<char*> envp;
        for (QByteArray& e : envStrings)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        m_spawnError =
            posix_spawn(&m_pid, program.constData(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (m_spawnError != 0)
            m_pid = -1;
    }
    ~Spawned()
    {
        if (m_pid > 0 && !m_ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &m_status, 0);
        }
    }
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    // Empty if it started, else why not.
    std::string spawnError() const { return m_spawnError == 0 ? "" : std::strerror(m_spawnError); }
    pid_t pid() const { return m_pid; }
    // Waits for the end; false if it is still running after `timeout`.
    bool waitForEnd(std::chrono::milliseconds timeout)
    {
        if (!m_ended)
            m_ended = m_pid > 0 &&
                      pollUntil([&] { return waitpid(m_pid, &m_status, WNOHANG) == m_pid; }, timeout);
        return m_ended;
    }
    int status() const { return m_status; }  // as waitpid gives it

private:
    pid_t m_pid = -1;
    int m_spawnError = 0;
    int m_status = 0;
    bool m_ended = false;
};

// Starts the program off screen with `arguments` into `program`, its standard output to `out`
// (closed here once given) and its errors to `errPath`, and waits until `recording` holds its
// whole header, which is written once the program catches the signals. A failure fails the
// test.
void startRecording(std::optional<Spawned>& program, const QStringList& arguments, int out,
                    const QString& recording, const QString& errPath)
{
    program.emplace(arguments, offscreenEnvironment(), out, errPath);
    close(out);
    ASSERT_EQ(program->spawnError(), "");
    ASSERT_TRUE(pollUntil([&] { return readAll(recording).contains("\nstrength "); }, 45s))
        << readAll(errPath).constData();
}

// Guards against a reader that has gone away ending the program by SIGPIPE instead of the
// write failing with its message.
TEST(RecordRefused, StandardOutputIntoAPipeNobodyReads)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    close(out[0]);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Spawned program({"--record", "-"}, offscreenEnvironment(), out[1], dir.filePath("stderr.txt"));
    close(out[1]);
    ASSERT_EQ(program.spawnError(), "");
    ASSERT_TRUE(program.waitForEnd(20s)) << "still running: the window opened";
    ASSERT_FALSE(WIFSIGNALED(program.status())) << "ended by signal " << WTERMSIG(program.status());
    EXPECT_EQ(WEXITSTATUS(program.status()), 2);
    const QByteArray err = readAll(dir.filePath("stderr.txt"));
    EXPECT_EQ(err.count('\n'), 1) << err.constData();
    EXPECT_TRUE(err.startsWith("lumbrisca: cannot record to \"-\": ")) << err.constData();
}

// Guards against the display's connection taking the free descriptor 1, and the header then
// going into it: the program hung there with no window and no word.
TEST(RecordRefused, ClosedStandardOutput)
{
    Desktop desktop;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Spawned program({"--record", "-"}, desktop.server().environment(), -1,
                    dir.filePath("stderr.txt"));
    ASSERT_EQ(program.spawnError(), "");
    ASSERT_TRUE(program.waitForEnd(45s)) << "still running";
    ASSERT_FALSE(WIFSIGNALED(program.status())) << "ended by signal " << WTERMSIG(program.status());
    EXPECT_EQ(WEXITSTATUS(program.status()), 2);
    const QByteArray err = readAll(dir.filePath("stderr.txt"));
    EXPECT_EQ(err.count('\n'), 1) << err.constData();
    EXPECT_EQ(err, QByteArray("lumbrisca: cannot record to \"-\": ") + std::strerror(EBADF) + "\n");
}

// Another lumbrisca recording to the file holds its lock: the second is refused before its
// window opens, and the file stays exactly as it was.
TEST(RecordRefused, AFileAnotherRecordingHolds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("session.txt");
    const QByteArray before = "# lumbrisca: a recorded session\nsize 20\nstrength 3\nmove 0 1 2\n";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(before), before.size());
    }
    const int held = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

    const RunResult r = run(lumbriscaPath(), {"--record", path}, offscreenEnvironment(), 20s);
    close(held);
    ASSERT_TRUE(r.finished) << "still running: the window opened";
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(QString::fromLocal8Bit(r.standardError),
              "lumbrisca: cannot record to \"" + path + "\": another recording is writing to it\n");
    EXPECT_EQ(readAll(path), before);
}

// The recording as an ordinary end leaves it: its lines, and no zeros of the reserve after them.
void expectEndsWithItsLines(const QByteArray& text)
{
    EXPECT_TRUE(text.startsWith("# lumbrisca ")) << text.left(200).constData();
    EXPECT_TRUE(text.contains("\nstrength ")) << text.constData();
    EXPECT_TRUE(text.endsWith('\n')) << text.size() << " bytes, ending in \""
                                     << text.right(20).toHex().constData() << "\"";
    EXPECT_EQ(text.indexOf('\0'), -1) << text.size() << " bytes";
}

// The header, on the offscreen platform, names the canvas of the window as laid out and shown
// (not the sample's, which is all the window has before it is shown), and the picture by its
// name from the recording's folder, or as typed where the user typed an absolute path to a
// picture outside it.
TEST(RecordHeader, NamesTheCanvasAsShownAndThePictureFromTheRecordingsFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("shoot"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("pictures"));
    struct Case {
        const char* name;
        QString picture;  // as typed
        QSize size;
        QString recorded;  // as the header names it
    };
    const QString inShoot = dir.filePath("shoot/photo.png");
    const QString beside = dir.filePath("pictures/photo.png");
    const Case cases[] = {
        {"typed absolute, in the folder", inShoot, {300, 200}, "photo.png"},
        {"typed relative, in the folder", QDir::current().relativeFilePath(inShoot), {600, 400},
         "photo.png"},
        {"typed relative, beside it", QDir::current().relativeFilePath(beside), {320, 240},
         "../pictures/photo.png"},
        {"typed absolute, beside it", beside, {320, 240}, beside},
    };
    const QString recording = dir.filePath("shoot/session.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(recording);
        QImage picture(c.size, QImage::Format_RGB32);
        picture.fill(qRgb(40, 90, 160));
        ASSERT_TRUE(picture.save(QDir::current().absoluteFilePath(c.picture)));
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(null, 0);
        std::optional<Spawned> program;
        ASSERT_NO_FATAL_FAILURE(startRecording(program, {c.picture, "--record", recording}, null,
                                               recording, dir.filePath("stderr.txt")));
        ASSERT_EQ(kill(program->pid(), SIGTERM), 0);
        ASSERT_TRUE(program->waitForEnd(20s));
        const QByteArray text = readAll(recording);
        EXPECT_TRUE(text.contains(QString("\n# canvas: %1 x %2 pixels\n")
                                      .arg(c.size.width())
                                      .arg(c.size.height())
                                      .toUtf8()))
            << text.constData();
        EXPECT_TRUE(text.contains(QString("\n# picture: %1 x %2 pixels, \"%3\"\n")
                                      .arg(c.size.width())
                                      .arg(c.size.height())
                                      .arg(c.recorded)
                                      .toUtf8()))
            << text.constData();
    }
}

// "--record - > session.txt" is replayed from session.txt, so its pictures are named from that
// file's folder; named from the current folder, the replay of the file could not find them.
TEST(RecordHeader, ARecordingRedirectedIntoAFileNamesPicturesFromThatFilesFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("shoot"));
    const QString picture = dir.filePath("shoot/photo.png");
    QImage photo(300, 200, QImage::Format_RGB32);
    photo.fill(qRgb(40, 90, 160));
    ASSERT_TRUE(photo.save(picture));
    const QString recording = dir.filePath("shoot/session.txt");
    const int out = open(QFile::encodeName(recording).constData(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    std::optional<Spawned> program;
    ASSERT_NO_FATAL_FAILURE(startRecording(program, {picture, "--record", "-"}, out, recording,
                                           dir.filePath("stderr.txt")));
    ASSERT_EQ(kill(program->pid(), SIGTERM), 0);
    ASSERT_TRUE(program->waitForEnd(20s));
    const QByteArray text = readAll(recording);
    EXPECT_TRUE(text.contains("\n# picture: 300 x 200 pixels, \"photo.png\"\n")) << text.constData();
}

class RecordEndedBy : public testing::TestWithParam<int> {};

// A logout (SIGHUP), Ctrl+C in the terminal (SIGINT) or a kill (SIGTERM) end the program as
// Ctrl+Q does, which cuts the file to its lines; then it ends by the signal, as it was asked.
TEST_P(RecordEndedBy, SignalCutsTheFileToItsLines)
{
    const int signal = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString recording = dir.filePath("session.txt");
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    std::optional<Spawned> program;
    ASSERT_NO_FATAL_FAILURE(startRecording(program, {"--record", recording}, null, recording,
                                           dir.filePath("stderr.txt")));
    ASSERT_EQ(kill(program->pid(), signal), 0);
    ASSERT_TRUE(program->waitForEnd(20s)) << "still running after " << strsignal(signal);
    EXPECT_TRUE(WIFSIGNALED(program->status()) && WTERMSIG(program->status()) == signal)
        << "status " << program->status();
    expectEndsWithItsLines(readAll(recording));
    EXPECT_EQ(readAll(dir.filePath("stderr.txt")), "");
}

// A signal that comes while the window is still being shown, before the event loop runs,
// closed the window there; the quit asked for then was lost, and the program went on without a
// window, deaf to every signal after it.
TEST_P(RecordEndedBy, SignalBeforeTheWindowIsShownEndsTheProgram)
{
    const int signal = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString recording = dir.filePath("session.txt");
    const QString picture = dir.filePath("photo.png");
    QImage photo(800, 600, QImage::Format_RGB32);
    photo.fill(qRgb(200, 120, 40));
    ASSERT_TRUE(photo.save(picture));
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    // On a real display the window takes a while to be shown, which is when the signal came.
    const XServer server;
    Spawned program({"--record", recording, picture}, server.environment(), null,
                    dir.filePath("stderr.txt"));
    close(null);
    ASSERT_EQ(program.spawnError(), "");
    // The header's first line is there as soon as the recording has started, before the window
    // is shown.
    ASSERT_TRUE(pollUntil([&] { return !readAll(recording).isEmpty(); }, 45s))
        << readAll(dir.filePath("stderr.txt")).constData();
    ASSERT_EQ(kill(program.pid(), signal), 0);
    const bool ended = program.waitForEnd(20s);
    if (!ended)
        kill(program.pid(), SIGKILL);
    ASSERT_TRUE(ended) << "still running after " << strsignal(signal);
    EXPECT_TRUE(WIFSIGNALED(program.status()) && WTERMSIG(program.status()) == signal)
        << "status " << program.status();
}

// Opening a named pipe waits for its reader. The signal that comes meanwhile was caught and
// held for the event loop, the open was taken up again, and nothing but SIGKILL ended it.
TEST_P(RecordEndedBy, SignalWhileANamedPipeWaitsForItsReaderEndsTheProgram)
{
    const int signal = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("session.fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    Spawned program({"--record", fifo}, offscreenEnvironment(), null, dir.filePath("stderr.txt"));
    close(null);
    ASSERT_EQ(program.spawnError(), "");
    const QString waitChannel = QStringLiteral("/proc/%1/wchan").arg(program.pid());
    ASSERT_TRUE(pollUntil([&] { return readAll(waitChannel) == "wait_for_partner"; }, 45s))
        << "not waiting in the open of the named pipe: " << readAll(waitChannel).constData();
    ASSERT_EQ(kill(program.pid(), signal), 0);
    const bool ended = program.waitForEnd(20s);
    if (!ended)
        kill(program.pid(), SIGKILL);
    ASSERT_TRUE(ended) << "still running after " << strsignal(signal);
    EXPECT_TRUE(WIFSIGNALED(program.status()) && WTERMSIG(program.status()) == signal)
        << "status " << program.status();
}

INSTANTIATE_TEST_SUITE_P(Signal, RecordEndedBy, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

TEST(RecordEnded, LosingTheDisplayCutsTheFileToItsLines)
{
    Desktop desktop;
    const QString recording = QDir(desktop.server().scratchDir()).filePath("session.txt");
    LumbriscaWindow window(desktop, {"--record", recording});
    ASSERT_EQ(describeMismatch(window.waitForCanvas(sampleCanvas()), sampleCanvas(),
                               "record-display-lost"),
              "");
    ASSERT_EQ(kill(static_cast<pid_t>(desktop.server().processId()), SIGKILL), 0);
    ASSERT_TRUE(window.process().waitForExit(20s)) << "still running without its display";
    expectEndsWithItsLines(readAll(recording));
}

// A recording that stops part-way (here its reader goes away) says so in its warning, and the
// program that closes afterwards ends with status 1, not as a success.
TEST(RecordEnded, ARecordingThatStoppedEndsTheProgramWithStatusOne)
{
    Desktop desktop;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString errPath = dir.filePath("stderr.txt");
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    Spawned program({"--record", "-"}, desktop.server().environment(), out[1], errPath);
    close(out[1]);
    ASSERT_EQ(program.spawnError(), "");
    QByteArray header;
    char buffer[4096];
    ssize_t n;
    while (!header.contains("\nstrength ") && (n = read(out[0], buffer, sizeof buffer)) > 0)
        header.append(buffer, static_cast<qsizetype>(n));
    close(out[0]);
    ASSERT_TRUE(header.startsWith("# lumbrisca ")) << header.constData();

    const RunResult found = desktop.server().tool(
        "xdotool",
        {"search", "--sync", "--onlyvisible", "--name", QString("^%1$").arg(editor::layout::Caption)},
        45s);
    const QString id = QString::fromLatin1(found.standardOutput).trimmed();
    ASSERT_TRUE(found.finished && !id.isEmpty() && !id.contains('\n')) << id.toStdString();
    // The writer finds the reader gone at the first line, the window at the next.
    int i = 0;
    ASSERT_TRUE(pollUntil(
        [&] {
            desktop.server().xdotool({"mousemove", "--window", id, QString::number(150 + i % 2 * 7),
                                      "200"});
            ++i;
            return readAll(errPath).contains('\n');
        },
        20s))
        << "no warning after " << i << " motions";
    const RunResult closed = desktop.server().tool(
        "wmctrl", {"-i", "-c", QString("0x%1").arg(id.toULongLong(), 0, 16)});
    ASSERT_TRUE(closed.finished && closed.exitCode == 0) << closed.standardError.toStdString();
    ASSERT_TRUE(program.waitForEnd(20s)) << "still running after its window closed";
    ASSERT_FALSE(WIFSIGNALED(program.status())) << "ended by signal " << WTERMSIG(program.status());
    EXPECT_EQ(WEXITSTATUS(program.status()), 1);
    const QByteArray err = readAll(errPath);
    EXPECT_EQ(err.count('\n'), 1) << err.constData();
    EXPECT_TRUE(err.startsWith("lumbrisca: recording to \"standard output\" stopped after "))
        << err.constData();
    EXPECT_TRUE(err.contains(std::strerror(EPIPE))) << err.constData();
}


}  // namespace
}  // namespace e2e

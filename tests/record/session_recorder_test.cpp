// The session recorder: every line it writes reads back through the replayer's parser as the
// same event, bit for bit; a session of posted events with fractional positions replays to the
// same canvas and the same screen; a write that fails stops the recording with one warning and
// leaves the window working.

#include "record/session_recorder.h"

#include "editor/form1.h"
#include "platform/canvas_capture.h"
#include "platform/mouse_delivery.h"
#include "platform/mouse_event_args.h"
#include "tests/support/widget_test_support.h"
#include "tools/event_player.h"
#include "script/session_script.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <ostream>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using script::EventKind;
using script::ScriptEvent;

// Mouse events on a window's canvas at canvas points, each followed by the events it leads to.
struct CanvasMouse {
    platform::PictureBox* box;
    QPointF origin;  // where the canvas starts in `box`

    void operator()(QEvent::Type type, QPointF canvas, Qt::MouseButton button,
                    Qt::MouseButtons held) const
    {
        platform::sendMouse(box, type, canvas + origin, button, held);
        QCoreApplication::processEvents();
    }
    // A short left-button stroke: pressed at `from`, five motions, released.
    void stroke(QPointF from) const
    {
        (*this)(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= 5; ++i)
            (*this)(QEvent::MouseMove, from + QPointF(i * 3.5, i * 1.25), Qt::NoButton,
                    Qt::LeftButton);
        (*this)(QEvent::MouseButtonRelease, from + QPointF(17.5, 6.25), Qt::LeftButton,
                Qt::NoButton);
    }
};

record::RecordingHeader header() { return {"lumbrisca", "0.0-test"}; }

// A recording's text read back by the replayer's parser.
script::ParsedScript parsedRecording(const QByteArray& text)
{
    return script::parseScript(std::string_view(text.constData(), text.size()));
}

// Where and why `script` did not parse, for a failed check; empty where it did.
std::string parseFailure(const script::ParsedScript& script)
{
    return script.error ? "line " + std::to_string(script.error->line) + ": " +
                              script.error->message
                        : std::string();
}

// The line the recorder writes for `event`, read back by the replayer's parser.
script::ParsedScript readBack(const script::ScriptEvent& event)
{
    record::LineBuffer buffer;
    return script::parseScript(record::formatLine(event, buffer));
}

TEST(RecordedLine, EveryPositionReadsBackAsTheSameFloat)
{
    std::vector<float> values{0.0f, -0.0f, 0.5f, 1.5f, 2.5f, -0.5f, 12.5f, 452.5f, 0.1f,
                              1.0f / 3.0f, -6.75f, 1e-7f, 123456.79f, 16777217.0f, 3e9f,
                              std::numeric_limits<float>::max(),
                              -std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::min(),
                              std::nextafter(100.0f, 101.0f), std::nextafter(100.0f, 99.0f)};
    // Random finite floats of every magnitude from the smallest normal up.
    std::mt19937 random(7);
    while (values.size() < 20000) {
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (std::isnormal(f) || f == 0)
            values.push_back(f);
    }

    const script::EventKind kinds[] = {script::EventKind::Down, script::EventKind::Move, script::EventKind::Up,
                               script::EventKind::FormMove};
    for (std::size_t i = 0; i < values.size(); ++i) {
        script::ScriptEvent e;
        e.kind = kinds[i % 4];
        e.line = 1;
        e.value = e.kind == script::EventKind::FormMove ? 0 : e.kind == script::EventKind::Move ? 3 : 4;
        e.x = values[i];
        e.y = values[values.size() - 1 - i];
        const script::ParsedScript back = readBack(e);
        record::LineBuffer buffer;
        const std::string line(record::formatLine(e, buffer));
        ASSERT_TRUE(back.ok()) << "\"" << line << "\": " << back.error->message;
        ASSERT_EQ(back.events.size(), 1u) << line;
        const script::ScriptEvent& got = back.events.front();
        EXPECT_EQ(got.kind, e.kind) << line;
        EXPECT_EQ(got.value, e.value) << line;
        // Bits, not ==: -0 must stay -0, since the handler gets it as it came.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got.x), std::bit_cast<std::uint32_t>(e.x))
            << "\"" << line << "\" read X back as " << got.x;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got.y), std::bit_cast<std::uint32_t>(e.y))
            << "\"" << line << "\" read Y back as " << got.y;
    }
}

TEST(RecordedLine, WholeValuesAndShortestForms)
{
    struct Case {
        script::ScriptEvent event;
        const char* line;
    };
    const Case cases[] = {
        {{script::EventKind::Size, 0, 50}, "size 50"},
        {{script::EventKind::Strength, 0, 1}, "strength 1"},
        {{script::EventKind::Down, 0, 2, 10.5f, 0.25f}, "down 2 10.5 0.25"},
        {{script::EventKind::Move, 0, 0, -6.75f, 300}, "move 0 -6.75 300"},
        {{script::EventKind::Up, 0, 1, 0.1f, 1e-7f}, "up 1 0.1 1e-07"},
        {{script::EventKind::FormMove, 0, 0, 3, 28}, "formmove 3 28"},
        {{script::EventKind::Pan, 0, 0, 16384, 0}, "pan 16384 0"},
        {{script::EventKind::Open, 0, 0, 0, 0, "a b.png"}, "open a b.png"},
    };
    for (const Case& c : cases) {
        record::LineBuffer buffer;
        EXPECT_EQ(record::formatLine(c.event, buffer), c.line);
    }
}

// An open line reads back as the very path, however long; a path no line can hold has none.
TEST(RecordedLine, OpenKeepsThePathWholeOrIsNotWritten)
{
    const std::string longPath = "/tmp/" + std::string(300, 'x') + " with  blanks\t.png";
    const std::optional<std::string> line = record::openLine(longPath);
    ASSERT_TRUE(line.has_value());
    const script::ParsedScript parsed = script::parseScript(*line);
    ASSERT_TRUE(parsed.ok()) << parsed.error->message;
    ASSERT_EQ(parsed.events.size(), 1u);
    EXPECT_EQ(parsed.events[0].path, longPath);
    for (const std::string& bad : {std::string("a\nb.png"), std::string("a\rb.png"),
                                  std::string("a\0b.png", 7), std::string()})
        EXPECT_FALSE(record::openLine(bad).has_value()) << bad;
}

// Whole positions take a quicker way to their text, which must be the float's own shortest
// form, whichever of the fixed and the exponent form that is.
TEST(RecordedLine, WholePositionsAreWrittenAsTheFloatsShortestForm)
{
    std::vector<float> values{-0.0f, 9999.5f, 10000, -10000, 100000, 1e7f, 16777216, -2e9f};
    for (int i = -10001; i <= 10001; ++i)
        values.push_back(static_cast<float>(i));
    for (const float v : values) {
        std::array<char, 32> expected{};
        const auto r = std::to_chars(expected.data(), expected.data() + expected.size(), v);
        const std::string number(expected.data(), r.ptr);
        record::LineBuffer buffer;
        EXPECT_EQ(record::formatLine({script::EventKind::FormMove, 0, 0, v, 1}, buffer),
                  "formmove " + number + " 1");
        EXPECT_EQ(record::formatLine({script::EventKind::Move, 0, 1, 2, v}, buffer),
                  "move 1 2 " + number);
    }
}

// Form1 on the sample picture, shown and settled on the offscreen platform.
struct ShownForm {
    editor::Form1 form;
    replay::EventPlayer player{form};
    ShownForm() { replay::showAndSettle(form); }
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A recorder writing to `path` and started on `form`; null, with the reason in `error`, when
// it cannot open or start.
std::unique_ptr<record::SessionRecorder> startedRecorder(const QString& path, editor::Form1& form,
                                                         std::string& error)
{
    std::unique_ptr<record::SessionRecorder> recorder =
        record::SessionRecorder::open(QFile::encodeName(path).toStdString(), error);
    if (recorder)
        error = recorder->start(form, header());
    if (!error.empty())
        recorder.reset();
    return recorder;
}

TEST(SessionRecording, PostedFractionalSessionReplaysToTheSameCanvasAndScreen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("session.txt");

    ShownForm recorded;
    editor::Form1& form = recorded.form;
    std::string error;
    std::unique_ptr<record::SessionRecorder> recorder = startedRecorder(path, form, error);
    ASSERT_TRUE(recorder) << error;

    // The whole session is posted ahead, so that it runs through the event loop with handlers
    // nested inside stroke steps, as a busy window's input does: the recording must still come
    // out in the order the handlers ran.
    platform::PictureBox* box = form.Picture1;
    const QPointF origin = box->canvasArea().topLeft();
    Qt::MouseButtons held;
    const auto mouse = [&](QEvent::Type type, QPointF canvas, Qt::MouseButton button) {
        if (type == QEvent::MouseButtonPress)
            held |= button;
        if (type == QEvent::MouseButtonRelease)
            held &= ~button;
        platform::postMouse(box, type, canvas + origin, button, held);
    };
    const auto key = [](QWidget* to, Qt::Key k) {
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, k, Qt::NoModifier));
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, k, Qt::NoModifier));
    };

    mouse(QEvent::MouseMove, {60.25, 70.75}, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, {100.5, 80.5}, Qt::LeftButton);
    for (int i = 1; i <= 20; ++i) {
        // Halves, quarters and thirds (not exact in binary) of a pixel, some exact halves.
        mouse(QEvent::MouseMove, {100.5 + i * 2.5, 80.5 + i / 3.0}, Qt::NoButton);
        if (i == 7)
            key(form.HScroll1, Qt::Key_Right);  // a step on the size
        if (i == 12)
            key(form.HScroll2, Qt::Key_PageDown);  // a page on the strength
    }
    // Off the canvas past its left edge and back, the button still held.
    mouse(QEvent::MouseMove, {-4.5, 90.125}, Qt::NoButton);
    mouse(QEvent::MouseMove, {12.5, 95.5}, Qt::NoButton);
    mouse(QEvent::MouseButtonRelease, {12.5, 95.5}, Qt::LeftButton);
    mouse(QEvent::MouseButtonPress, {200.75, 150.5}, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, {200.75, 150.5}, Qt::RightButton);
    // A side button has no bit: its press reaches the handler as Button 0, is recorded so and
    // must replay so (it softens like any press).
    mouse(QEvent::MouseButtonPress, {300.25, 120.5}, Qt::ForwardButton);
    mouse(QEvent::MouseMove, {305.5, 121.75}, Qt::NoButton);
    mouse(QEvent::MouseButtonRelease, {305.5, 121.75}, Qt::ForwardButton);
    platform::postMouse(&form, QEvent::MouseMove, {3.5, 28.5}, Qt::NoButton, Qt::NoButton);
    mouse(QEvent::MouseMove, {250.5, 200.25}, Qt::NoButton);
    recorded.player.processUntilIdle();

    const QImage canvas = box->image();
    const QImage shown = platform::shownCanvas(*box);
    ASSERT_FALSE(test_support::sameImage(ShownForm().form.Picture1->image(), canvas))
        << "the session changed nothing, so its replay would prove nothing";
    const long lines = recorder->linesWritten();
    recorder.reset();

    const QByteArray text = readAll(path);
    ASSERT_TRUE(text.startsWith("# lumbrisca 0.0-test")) << text.left(200).constData();
    EXPECT_TRUE(text.contains("# canvas: 453 x 315 pixels\n")) << text.left(300).constData();
    EXPECT_TRUE(text.contains("# picture: the built-in sample, 555 x 480 pixels\n"))
        << text.left(300).constData();
    EXPECT_EQ(text.count('\n'), lines) << "every line written ends with a line end";
    const script::ParsedScript script = parsedRecording(text);
    ASSERT_TRUE(script.ok()) << parseFailure(script);
    const auto count = [&](script::EventKind kind) {
        return std::count_if(script.events.begin(), script.events.end(),
                             [&](const script::ScriptEvent& e) { return e.kind == kind; });
    };
    // One of each slider at the start and one change each; three presses and releases, one
    // move over the form, 1 + 20 + 2 + 1 + 1 moves over the canvas.
    EXPECT_EQ(count(script::EventKind::Size), 2);
    EXPECT_EQ(count(script::EventKind::Strength), 2);
    EXPECT_EQ(count(script::EventKind::Down), 3);
    EXPECT_EQ(count(script::EventKind::Up), 3);
    EXPECT_EQ(count(script::EventKind::FormMove), 1);
    EXPECT_EQ(count(script::EventKind::Move), 25);
    EXPECT_TRUE(text.contains("\ndown 1 100.5 80.5\n")) << text.constData();
    EXPECT_TRUE(text.contains("\ndown 0 300.25 120.5\nmove 0 305.5 121.75\nup 0 305.5 121.75\n"))
        << text.constData();

    // The replay, itself recorded, gives the handlers what the session gave them: the same
    // script, line for line, buttons without a bit included.
    ShownForm replayed;
    const QString againPath = dir.filePath("replayed.txt");
    std::unique_ptr<record::SessionRecorder> again =
        startedRecorder(againPath, replayed.form, error);
    ASSERT_TRUE(again) << error;
    replayed.player.play(script.events);
    again.reset();
    EXPECT_EQ(readAll(againPath).toStdString(), text.toStdString());
    EXPECT_TRUE(test_support::sameImage(canvas, replayed.form.Picture1->image()));
    EXPECT_TRUE(test_support::sameImage(shown, platform::shownCanvas(*replayed.form.Picture1)));
}

// [ and ] resize a shown outline at once, which a slider change alone does not: the recording
// must say so, or the replay would show the outline at the size the last move gave it.
TEST(SessionRecording, SizeKeysOnAShownOutlineReplayToTheSameScreen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("session.txt");

    ShownForm recorded;
    editor::Form1& form = recorded.form;
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    std::string error;
    std::unique_ptr<record::SessionRecorder> recorder = startedRecorder(path, form, error);
    ASSERT_TRUE(recorder) << error;

    platform::PictureBox* box = form.Picture1;
    platform::sendMouse(box, QEvent::MouseMove,
                        box->canvasArea().topLeft() + QPointF(120.5, 90.25), Qt::NoButton,
                        Qt::NoButton);
    for (Qt::Key k : {Qt::Key_BracketRight, Qt::Key_BracketRight, Qt::Key_BracketRight,
                      Qt::Key_BracketLeft})
        QTest::keyClick(&form, k);
    recorded.player.processUntilIdle();
    ASSERT_EQ(form.HScroll1->value(), 22);
    ASSERT_EQ(form.shCircle.width(), 22.0f);
    const QImage shown = platform::shownCanvas(*box);
    recorder.reset();

    const QByteArray text = readAll(path);
    EXPECT_TRUE(text.contains("\nsize 21\nresize\nsize 22\nresize\n"
                              "size 23\nresize\nsize 22\nresize\n"))
        << text.constData();
    const script::ParsedScript script = parsedRecording(text);
    ASSERT_TRUE(script.ok()) << parseFailure(script);
    ShownForm replayed;
    replayed.player.play(script.events);
    EXPECT_EQ(replayed.form.shCircle.width(), form.shCircle.width());
    EXPECT_EQ(replayed.form.shCircle.left(), form.shCircle.left());
    EXPECT_TRUE(test_support::sameImage(shown, platform::shownCanvas(*replayed.form.Picture1)));
}

// Undo and redo keys change the canvas without a handler call: the recording must hold them,
// and only those the window carried out (not those pressed while a button was held), or the
// replay would end on other pixels.
TEST(SessionRecording, UndoAndRedoKeysReplayToTheSameCanvasAndScreen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("session.txt");

    ShownForm recorded;
    editor::Form1& form = recorded.form;
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    std::string error;
    std::unique_ptr<record::SessionRecorder> recorder = startedRecorder(path, form, error);
    ASSERT_TRUE(recorder) << error;

    platform::PictureBox* box = form.Picture1;
    const QPointF origin = box->canvasArea().topLeft();
    const auto mouse = [&](QEvent::Type type, QPointF canvas, Qt::MouseButtons held) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        platform::sendMouse(box, type, canvas + origin, button, held);
        recorded.player.processUntilIdle();
    };
    const auto stroke = [&](QPointF from, QPointF by, int moves) {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= moves; ++i)
            mouse(QEvent::MouseMove, from + by * i, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, from + by * moves, Qt::NoButton);
    };
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(&form, k, modifiers);
        recorded.player.processUntilIdle();
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;

    stroke({100.5, 80.25}, {3.5, 1.25}, 15);
    stroke({150, 100}, {-2, 4}, 12);
    key(Qt::Key_Z, ctrl);
    stroke({300.25, 200.5}, {1, -3}, 10);
    key(Qt::Key_Z, ctrl);
    key(Qt::Key_Z, ctrl);
    key(Qt::Key_Z, ctrl | Qt::ShiftModifier);
    // Pressed while the button is held: refused, and not recorded.
    mouse(QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton);
    key(Qt::Key_Z, ctrl);
    mouse(QEvent::MouseMove, {60, 55}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {60, 55}, Qt::NoButton);
    key(Qt::Key_Z, ctrl);
    key(Qt::Key_Y, ctrl);
    key(Qt::Key_Z, ctrl);
    const QImage canvas = box->image();
    const QImage shown = platform::shownCanvas(*box);
    recorder.reset();

    const QByteArray text = readAll(path);
    EXPECT_EQ(text.count("\nundo\n"), 5) << text.constData();
    EXPECT_EQ(text.count("\nredo\n"), 2) << text.constData();
    EXPECT_TRUE(text.contains("\ndown 1 50 50\nmove 1 60 55\n")) << text.constData();
    const script::ParsedScript script = parsedRecording(text);
    ASSERT_TRUE(script.ok()) << parseFailure(script);

    ShownForm replayed;
    const QString againPath = dir.filePath("replayed.txt");
    std::unique_ptr<record::SessionRecorder> again =
        startedRecorder(againPath, replayed.form, error);
    ASSERT_TRUE(again) << error;
    replayed.player.play(script.events);
    again.reset();
    EXPECT_EQ(readAll(againPath).toStdString(), text.toStdString());
    EXPECT_TRUE(test_support::sameImage(canvas, replayed.form.Picture1->image()));
    EXPECT_TRUE(test_support::sameImage(shown, platform::shownCanvas(*replayed.form.Picture1)));

    // The script without its undo and redo lines ends elsewhere: they are what made it so.
    std::vector<script::ScriptEvent> withoutThem;
    for (const script::ScriptEvent& e : script.events)
        if (e.kind != EventKind::Undo && e.kind != EventKind::Redo)
            withoutThem.push_back(e);
    ShownForm plain;
    plain.player.play(withoutThem);
    EXPECT_FALSE(test_support::sameImage(canvas, plain.form.Picture1->image()));
}

// Form1 on a picture of the user's own, read from `path`, shown at `size`.
std::unique_ptr<editor::Form1> formOnPicture(const QString& path, QSize size)
{
    picture::OpenedPicture opened;
    if (picture::readPicture(path, opened))
        return nullptr;
    auto form = std::make_unique<editor::Form1>(std::move(opened), path);
    form->resize(size);
    replay::showAndSettle(*form);
    // At 100 %, where a replay starts.
    form->setZoom(document::Zoom{});
    form->setViewOffset(QPoint(0, 0));
    return form;
}

// Pans (the wheel, a drag with Space held) and a picture opened during the session are
// recorded as pan and open lines; the replay, from the same picture, edits the same pixels.
TEST(SessionRecording, PansAndOpenedPicturesReplayToTheSamePicture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = dir.filePath("first.png"), second = dir.filePath("second picture.png");
    ASSERT_TRUE(test_support::noisePicture(QSize(800, 600), 4).save(first));
    ASSERT_TRUE(test_support::noisePicture(QSize(700, 650), 9).save(second));
    const QString path = dir.filePath("session.txt");

    std::unique_ptr<editor::Form1> form = formOnPicture(first, QSize(500, 400));
    ASSERT_TRUE(form);
    std::string error;
    std::unique_ptr<record::SessionRecorder> recorder = startedRecorder(path, *form, error);
    ASSERT_TRUE(recorder) << error;
    platform::PictureBox* box = form->Picture1;
    const QPointF origin = box->canvasArea().topLeft();
    const CanvasMouse mouse{box, origin};
    mouse.stroke({40.5, 50});
    test_support::sendWheel(box, origin + QPointF(30, 30), QPoint(0, -240), Qt::NoModifier);
    mouse.stroke({40.5, 50});
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(form.get(), &space);
    mouse(QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, {150, 180}, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {150, 180}, Qt::LeftButton, Qt::NoButton);
    QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(form.get(), &spaceUp);
    mouse.stroke({300.25, 100.75});
    ASSERT_FALSE(form->openPicture(second).has_value());
    form->setZoom(document::Zoom{});
    form->setViewOffset(QPoint(60, 70));
    mouse.stroke({10, 300.5});
    const QImage edited = form->document().image().copy();
    recorder.reset();

    const QByteArray text = readAll(path);
    EXPECT_TRUE(text.contains("\npan 0 96\n")) << text.constData();
    EXPECT_TRUE(text.contains("\npan 50 116\nmove 0 150 180\n")) << text.constData();
    // Named from the recording's folder, which the picture is in.
    EXPECT_TRUE(text.contains("\nopen second picture.png\n")) << text.constData();
    EXPECT_TRUE(text.contains("\npan 60 70\n")) << text.constData();
    const script::ParsedScript script = parsedRecording(text);
    ASSERT_TRUE(script.ok()) << parseFailure(script);

    std::unique_ptr<editor::Form1> replayed = formOnPicture(first, QSize(500, 400));
    ASSERT_TRUE(replayed);
    replay::EventPlayer player(*replayed);
    player.setScriptFolder(dir.path());
    const std::optional<QString> failed = player.play(script.events);
    ASSERT_FALSE(failed.has_value()) << failed->toStdString();
    EXPECT_EQ(replayed->document().path(), second);
    EXPECT_TRUE(test_support::sameImage(edited, replayed->document().image()));

    // An open that fails at replay names its line and the file, and leaves the picture.
    QFile::remove(second);
    std::unique_ptr<editor::Form1> missing = formOnPicture(first, QSize(500, 400));
    ASSERT_TRUE(missing);
    replay::EventPlayer missingPlayer(*missing);
    missingPlayer.setScriptFolder(dir.path());
    const std::optional<QString> reason = missingPlayer.play(script.events);
    ASSERT_TRUE(reason.has_value());
    EXPECT_TRUE(reason->startsWith(QStringLiteral("line "))) << reason->toStdString();
    EXPECT_TRUE(reason->contains(second)) << reason->toStdString();
    EXPECT_EQ(missing->document().path(), first);
}

// What the recorder warns, caught in memory.
struct Warnings {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&buffer, &size);

    // All of it; nothing more can be written to `file` after.
    std::string text()
    {
        std::fclose(file);
        file = nullptr;
        return {buffer, size};
    }
    ~Warnings()
    {
        if (file != nullptr)
            std::fclose(file);
        std::free(buffer);
    }
};

// A file that takes at most a few bytes a call, is interrupted by a signal every third call,
// and fails with "no space left" once it holds `budget` bytes, as a disk that fills up does:
// the recorder must finish each line across short and interrupted writes, and stop at the
// failure.
struct FillingFile {
    static constexpr std::size_t MostPerCall = 5;
    static inline std::size_t budget = 0;
    static inline std::string kept;
    static inline int calls = 0;

    static ssize_t write(int, const void* data, std::size_t size)
    {
        if (++calls % 3 == 0) {
            errno = EINTR;
            return -1;
        }
        if (kept.size() >= budget) {
            errno = ENOSPC;
            return -1;
        }
        const std::size_t n = std::min({size, MostPerCall, budget - kept.size()});
        kept.append(static_cast<const char*>(data), n);
        return static_cast<ssize_t>(n);
    }
};

TEST(SessionRecording, AFailedWriteStopsTheRecordingWithOneWarningAndTheWindowGoesOn)
{
    Warnings warnings;
    ASSERT_NE(warnings.file, nullptr);

    ShownForm watched;
    ShownForm control;
    FillingFile::kept.clear();
    FillingFile::calls = 0;
    FillingFile::budget = 500;  // the header and a few events
    record::SessionRecorder recorder(-1, "the test's file", warnings.file, &FillingFile::write);
    ASSERT_EQ(recorder.start(watched.form, header()), "");

    const auto drag = [](ShownForm& w, int i) {
        script::ScriptEvent e{i == 0 ? script::EventKind::Down : script::EventKind::Move, 0, platform::LeftButton,
                      50.5f + 7.25f * static_cast<float>(i), 60.5f + static_cast<float>(i)};
        w.player.play(e);
    };
    for (int i = 0; i < 60; ++i) {
        drag(watched, i);
        drag(control, i);
    }
    watched.player.play({script::EventKind::Size, 0, 37});
    control.player.play({script::EventKind::Size, 0, 37});
    drag(watched, 61);
    drag(control, 61);
    const std::string warning = warnings.text();

    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(watched.form.observer(), nullptr);
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
    EXPECT_NE(warning.find("lumbrisca: recording to \"the test's file\" stopped"),
              std::string::npos)
        << warning;
    EXPECT_NE(warning.find(std::strerror(ENOSPC)), std::string::npos) << warning;
    // Every line the recorder counts reached the file whole, pieced together from short and
    // interrupted writes, and they replay as the session's start; what follows is the start
    // of the line the disk had no room for.
    const std::string& kept = FillingFile::kept;
    ASSERT_EQ(kept.size(), FillingFile::budget);
    const std::string whole = kept.substr(0, kept.rfind('\n') + 1);
    EXPECT_EQ(static_cast<long>(std::count(whole.begin(), whole.end(), '\n')),
              recorder.linesWritten());
    const script::ParsedScript replayable = script::parseScript(whole);
    ASSERT_TRUE(replayable.ok()) << replayable.error->message;
    EXPECT_GT(replayable.events.size(), 2u);
    EXPECT_LT(replayable.events.size(), 30u) << "the file should have filled up part-way";
    const std::string tail = kept.substr(whole.size());
    const std::string_view motion = "move 1 ";
    EXPECT_TRUE(motion.starts_with(tail) || tail.starts_with(motion))
        << "after the last whole line: \"" << tail << "\"";
    // The window went on: every step after the failure landed as in a window never recorded.
    EXPECT_TRUE(
        test_support::sameImage(control.form.Picture1->image(), watched.form.Picture1->image()));
}

// Guards against a file that ends in the beginning of a line, which could replay as another
// event: a real file whose disk fills up part-way through a line keeps its whole lines only.
struct FullAfter {
    static inline std::size_t budget = 0;
    static inline std::size_t written = 0;

    static ssize_t write(int fd, const void* data, std::size_t size)
    {
        if (written >= budget) {
            errno = ENOSPC;
            return -1;
        }
        const ssize_t n = ::write(fd, data, std::min(size, budget - written));
        if (n > 0)
            written += static_cast<std::size_t>(n);
        return n;
    }
};

TEST(SessionRecording, AFileThatFillsUpPartWayThroughALineKeepsOnlyWholeLines)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("session.txt");
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::FILE* warnings = std::tmpfile();
    ASSERT_NE(warnings, nullptr);

    ShownForm watched;
    FullAfter::written = 0;
    FullAfter::budget = 400;  // the header and a few events, then part of a line
    {
        record::SessionRecorder recorder(fd, "the test's file", warnings, &FullAfter::write);
        ASSERT_EQ(recorder.start(watched.form, header()), "");
        for (int i = 0; i < 40 && recorder.recording(); ++i)
            watched.player.play({i == 0 ? script::EventKind::Down : script::EventKind::Move, 0,
                                 platform::LeftButton, 50.5f + 7.25f * static_cast<float>(i),
                                 60.5f + static_cast<float>(i)});
        EXPECT_FALSE(recorder.recording()) << "the file never filled up";
        EXPECT_EQ(FullAfter::written, FullAfter::budget);
        ::close(fd);
        std::fclose(warnings);

        const std::string text = readAll(path).toStdString();
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n') << "the file ends in part of a line: ..."
                                     << text.substr(text.size() > 40 ? text.size() - 40 : 0);
        EXPECT_LT(text.size(), FullAfter::budget);
        EXPECT_EQ(static_cast<long>(std::count(text.begin(), text.end(), '\n')),
                  recorder.linesWritten());
        const script::ParsedScript replayable = script::parseScript(text);
        EXPECT_TRUE(replayable.ok()) << replayable.error->message;
    }
}

// A mapped file's disk, as a stand-in for the recorder's reserve: room for `budget` bytes in all,
// every reserve past it refused with "no space left"; or, with `unsupported`, a file system
// that reserves nothing.
struct FullDisk {
    static inline off_t budget = 0;
    static inline bool unsupported = false;
    static inline int refused = 0;

    static int reserve(int fd, off_t offset, off_t length)
    {
        if (unsupported)
            return EOPNOTSUPP;
        if (offset + length > budget) {
            ++refused;
            return ENOSPC;
        }
        return record::reserveRoom(fd, offset, length);
    }
};

// The motions of one drag with the left button, from a press.
void drag(ShownForm& w, int motions)
{
    for (int i = 0; i < motions; ++i)
        w.player.play({i == 0 ? script::EventKind::Down : script::EventKind::Move, 0, platform::LeftButton,
                       30.5f + 0.75f * static_cast<float>(i % 400),
                       40.25f + 0.5f * static_cast<float>(i % 300)});
}

TEST(MappedRecording, AFullDiskStopsTheRecordingAtItsLastWholeLineWithOneWarning)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = QFile::encodeName(dir.filePath("session.txt")).toStdString();
    Warnings warnings;
    ASSERT_NE(warnings.file, nullptr);

    ShownForm watched;
    ShownForm control;
    // Less than a chunk: the recorder falls back to reserving page by page, and the disk fills
    // up part-way through its second page.
    const off_t pageSize = ::sysconf(_SC_PAGESIZE);
    FullDisk::unsupported = false;
    FullDisk::refused = 0;
    FullDisk::budget = 2 * pageSize;
    std::string error;
    std::unique_ptr<record::SessionRecorder> recorder =
        record::SessionRecorder::open(path, error, warnings.file, {.reserve = &FullDisk::reserve});
    ASSERT_TRUE(recorder) << error;
    ASSERT_EQ(recorder->start(watched.form, header()), "");
    ASSERT_TRUE(recorder->mapped());
    const int motions = static_cast<int>(FullDisk::budget / 12);  // more than it holds
    drag(watched, motions);
    drag(control, motions);
    EXPECT_FALSE(recorder->recording()) << "the disk never filled up";
    EXPECT_EQ(watched.form.observer(), nullptr);
    const std::string warning = warnings.text();
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
    EXPECT_NE(warning.find(std::strerror(ENOSPC)), std::string::npos) << warning;

    // The file is cut to its whole lines at the failure, not at the end of the recorder.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const std::string text = readAll(dir.filePath("session.txt")).toStdString();
    EXPECT_EQ(static_cast<off_t>(text.size()), st.st_size);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_LE(static_cast<off_t>(text.size()), FullDisk::budget);
    EXPECT_GT(static_cast<off_t>(text.size()), FullDisk::budget - 64)
        << "the recording stopped before the disk was full";
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(static_cast<long>(std::count(text.begin(), text.end(), '\n')),
              recorder->linesWritten());
    const script::ParsedScript replayable = script::parseScript(text);
    ASSERT_TRUE(replayable.ok()) << replayable.error->message;
    recorder.reset();
    EXPECT_EQ(readAll(dir.filePath("session.txt")).toStdString(), text);
    // The window went on as one never recorded.
    EXPECT_TRUE(
        test_support::sameImage(control.form.Picture1->image(), watched.form.Picture1->image()));
}

TEST(MappedRecording, AFileSystemThatCannotReserveIsWrittenLineByLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("session.txt");
    FullDisk::unsupported = true;
    std::string error;
    std::unique_ptr<record::SessionRecorder> recorder = record::SessionRecorder::open(
        QFile::encodeName(path).toStdString(), error, stderr, {.reserve = &FullDisk::reserve});
    ASSERT_TRUE(recorder) << error;
    ShownForm w;
    ASSERT_EQ(recorder->start(w.form, header()), "");
    FullDisk::unsupported = false;
    EXPECT_FALSE(recorder->mapped());
    drag(w, 50);
    ASSERT_TRUE(recorder->recording());
    // Each line is in the file as soon as its event is over.
    const script::ParsedScript script = script::parseScript(readAll(path).toStdString());
    ASSERT_TRUE(script.ok()) << script.error->message;
    EXPECT_EQ(script.events.size(), 2u + 50u);
}

// One of the sessions of recording_child.cpp, run with its files in `folder`: what it
// printed, once it has said how it recorded ("recorded ..."), and the process, still running.
struct ChildSession {
    QProcess process;

    // Empty if the child ended before it said anything, with its output in `said`.
    bool start(const QString& mode, const QString& folder, QByteArray& said)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(LUMBRISCA_RECORDING_CHILD), {mode, folder});
        if (!process.waitForStarted(-1))
            return false;
        while (!said.endsWith('\n')) {
            if (!process.waitForReadyRead(-1))
                return false;
            said += process.readAllStandardOutput();
        }
        return true;
    }
};

// The canvas the child saved and the one its recording replays to.
void expectReplaysToTheChildsCanvas(const QString& folder, const script::ParsedScript& script)
{
    ShownForm replayed;
    replayed.player.play(script.events);
    const QImage canvas = QImage(folder + "/canvas.png")
                              .convertToFormat(replayed.form.Picture1->image().format());
    ASSERT_FALSE(canvas.isNull());
    EXPECT_TRUE(test_support::sameImage(canvas, replayed.form.Picture1->image()));
}

TEST(MappedRecording, KilledMidSessionLeavesEveryLineUpToItsLastEvent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ChildSession child;
    QByteArray said;
    ASSERT_TRUE(child.start("killed", dir.path(), said)) << "the child ended: " << said.constData();
    child.process.kill();  // SIGKILL: no destructor, no exit handler runs
    ASSERT_TRUE(child.process.waitForFinished(-1));
    EXPECT_EQ(child.process.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(said.contains("recorded mapped")) << said.constData();

    const QByteArray text = readAll(dir.filePath("session.txt"));
    EXPECT_EQ(static_cast<std::size_t>(text.size()), record::ReserveChunk)
        << "the file should end in the zeros reserved past its last line";
    const script::ParsedScript script = parsedRecording(text);
    ASSERT_TRUE(script.ok()) << parseFailure(script);
    ASSERT_EQ(script.events.size(), 2u + 120u + 1u + 80u);
    expectReplaysToTheChildsCanvas(dir.path(), script);
}

// Guards against posix_fallocate, whose emulation on such a file system writes a byte a block
// and reports success while reserving nothing: a full disk would then fault on a mapped page.
TEST(MappedRecording, AFileSystemWithoutFallocateIsWrittenLineByLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ChildSession child;
    QByteArray said;
    ASSERT_TRUE(child.start("without-fallocate", dir.path(), said))
        << "the child ended: " << said.constData();
    ASSERT_TRUE(child.process.waitForFinished(-1));
    if (said.startsWith("no seccomp"))
        GTEST_SKIP() << said.constData();
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.process.exitCode(), 0);
    EXPECT_TRUE(said.contains("recorded written")) << said.constData();

    const QByteArray text = readAll(dir.filePath("session.txt"));
    EXPECT_EQ(text.indexOf('\0'), -1);
    const script::ParsedScript script = parsedRecording(text);
    ASSERT_TRUE(script.ok()) << parseFailure(script);
    ASSERT_EQ(script.events.size(), 2u + 120u + 1u + 80u);
    expectReplaysToTheChildsCanvas(dir.path(), script);
}

TEST(SessionRecording, ARecorderThatGoesFirstLeavesTheFormUnwatched)
{
    ShownForm w;
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    const int fd = fileno(sink);
    {
        record::SessionRecorder recorder(fd, "a temporary file");
        ASSERT_EQ(recorder.start(w.form, header()), "");
        EXPECT_EQ(w.form.observer(), &recorder);
    }
    EXPECT_EQ(w.form.observer(), nullptr);
    // Neither a handler nor a slider may reach the recorder that has gone.
    const off_t before = lseek(fd, 0, SEEK_END);
    ASSERT_GT(before, 0) << "the recorder wrote its header";
    w.player.play({script::EventKind::Down, 0, platform::LeftButton, 20, 20});
    w.player.play({script::EventKind::Size, 0, 30});
    EXPECT_EQ(lseek(fd, 0, SEEK_END), before);
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the caller's descriptor was closed";
    std::fclose(sink);
}

// What a file holds, byte for byte, zeros included.
std::string fileBytes(const std::string& path) { return readAll(QFile::decodeName(path.c_str())).toStdString(); }

TEST(RecordingLock, ASecondRecorderOfTheSameFileIsRefusedAndChangesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = QFile::encodeName(dir.filePath("session.txt")).toStdString();
    ShownForm w;
    std::string error;
    std::unique_ptr<record::SessionRecorder> first = record::SessionRecorder::open(path, error);
    ASSERT_TRUE(first) << error;
    ASSERT_EQ(first->start(w.form, header()), "");
    drag(w, 30);
    const std::string before = fileBytes(path);

    std::unique_ptr<record::SessionRecorder> second = record::SessionRecorder::open(path, error);
    EXPECT_FALSE(second);
    EXPECT_EQ(error, "another recording is writing to it");
    EXPECT_EQ(fileBytes(path), before);

    // The first goes on, and ends with every line of its own.
    drag(w, 30);
    EXPECT_TRUE(first->recording());
    ASSERT_TRUE(first->finish());
    const script::ParsedScript script = script::parseScript(fileBytes(path));
    ASSERT_TRUE(script.ok()) << script.error->message;
    EXPECT_EQ(script.events.size(), 2u + 60u);
    // Its lock went with it.
    first.reset();
    EXPECT_TRUE(record::SessionRecorder::open(path, error)) << error;
}

// What the file held before is there until the recording starts, and none of it after, even
// past the first reserve.
TEST(RecordingLock, AnExistingFileIsCutOnlyWhenItsRecordingStarts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = QFile::encodeName(dir.filePath("session.txt")).toStdString();
    std::string old;
    while (old.size() < 2 * record::ReserveChunk)
        old += "move 1 400 300\n";
    {
        QFile f(dir.filePath("session.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(old.data(), static_cast<qint64>(old.size())),
                  static_cast<qint64>(old.size()));
    }
    std::string error;
    std::unique_ptr<record::SessionRecorder> recorder = record::SessionRecorder::open(path, error);
    ASSERT_TRUE(recorder) << error;
    EXPECT_EQ(fileBytes(path), old);
    ShownForm w;
    ASSERT_EQ(recorder->start(w.form, header()), "");
    drag(w, 10);
    ASSERT_TRUE(recorder->finish());
    const std::string text = fileBytes(path);
    EXPECT_EQ(text.find("400 300"), std::string::npos);
    const script::ParsedScript script = script::parseScript(text);
    ASSERT_TRUE(script.ok()) << script.error->message;
    EXPECT_EQ(script.events.size(), 2u + 10u);
}

struct CutCase {
    const char* name;
    int motionsAfterTheCut;
    const char* warned;  // what the one warning says happened
};

std::ostream& operator<<(std::ostream& out, const CutCase& c) { return out << c.name; }

class FileCutShort : public testing::TestWithParam<CutCase> {};

// Another program empties the file (: > session.txt) while it is recorded to through its
// mapping: the next line would fault on a page that is gone.
TEST_P(FileCutShort, StopsTheRecordingWithOneWarningAndTheWindowGoesOn)
{
    const CutCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = QFile::encodeName(dir.filePath("session.txt")).toStdString();
    Warnings warnings;
    ASSERT_NE(warnings.file, nullptr);
    ShownForm watched;
    ShownForm control;
    std::string error;
    std::unique_ptr<record::SessionRecorder> recorder =
        record::SessionRecorder::open(path, error, warnings.file);
    ASSERT_TRUE(recorder) << error;
    ASSERT_EQ(recorder->start(watched.form, header()), "");
    ASSERT_TRUE(recorder->mapped());
    drag(watched, 20);
    drag(control, 20);

    const int other = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(other, 0);
    ::close(other);
    for (int i = 0; i < c.motionsAfterTheCut; ++i) {
        const script::ScriptEvent e{EventKind::Move, 0, platform::LeftButton, 60.5f + i, 80.25f};
        watched.player.play(e);
        control.player.play(e);
    }
    EXPECT_FALSE(recorder->finish());
    const std::string warning = warnings.text();
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
    EXPECT_NE(warning.find(c.warned), std::string::npos) << warning;
    EXPECT_NE(warning.find("another program cut the file short"), std::string::npos) << warning;
    EXPECT_EQ(watched.form.observer(), nullptr);
    // The file is left as the other program left it, not grown back with zeros.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_TRUE(
        test_support::sameImage(control.form.Picture1->image(), watched.form.Picture1->image()));
}

INSTANTIATE_TEST_SUITE_P(
    Recording, FileCutShort,
    testing::Values(CutCase{"LinesAfterTheCut", 100, "stopped after"},
                    CutCase{"NoLineAfterTheCut", 0, "failed at its end"}),
    [](const testing::TestParamInfo<CutCase>& info) { return info.param.name; });

// A disk whose write-back fails (a FUSE or network file system that loses its connection),
// as a stand-in for fsync.
struct FailingWriteBack {
    static inline int calls = 0;
    static int sync(int)
    {
        ++calls;
        errno = EIO;
        return -1;
    }
};

TEST(RecordingEnd, AWriteBackThatFailsGivesOneWarning)
{
    for (const bool reserves : {true, false}) {
        SCOPED_TRACE(reserves ? "mapped" : "written line by line");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        Warnings warnings;
        ASSERT_NE(warnings.file, nullptr);
        FullDisk::unsupported = !reserves;
        FullDisk::budget = std::numeric_limits<off_t>::max() / 2;
        FailingWriteBack::calls = 0;
        std::string error;
        std::unique_ptr<record::SessionRecorder> recorder = record::SessionRecorder::open(
            QFile::encodeName(dir.filePath("session.txt")).toStdString(), error, warnings.file,
            {.reserve = &FullDisk::reserve, .sync = &FailingWriteBack::sync});
        ASSERT_TRUE(recorder) << error;
        ShownForm w;
        ASSERT_EQ(recorder->start(w.form, header()), "");
        FullDisk::unsupported = false;
        EXPECT_EQ(recorder->mapped(), reserves);
        drag(w, 10);
        EXPECT_FALSE(recorder->finish());
        EXPECT_FALSE(recorder->finish()) << "a second end must not sync or warn again";
        EXPECT_EQ(FailingWriteBack::calls, 1);
        const std::string warning = warnings.text();
        EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
        EXPECT_NE(warning.find("lumbrisca: recording to \""), std::string::npos) << warning;
        EXPECT_NE(warning.find(std::strerror(EIO)), std::string::npos) << warning;
    }
}

TEST(RecordingEnd, AWriteBackThatSucceedsEndsSilently)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Warnings warnings;
    ASSERT_NE(warnings.file, nullptr);
    std::string error;
    std::unique_ptr<record::SessionRecorder> recorder = record::SessionRecorder::open(
        QFile::encodeName(dir.filePath("session.txt")).toStdString(), error, warnings.file);
    ASSERT_TRUE(recorder) << error;
    ShownForm w;
    ASSERT_EQ(recorder->start(w.form, header()), "");
    drag(w, 10);
    EXPECT_TRUE(recorder->finish());
    EXPECT_EQ(warnings.text(), "");
}

// A named pipe with a small buffer, read by the test (or not read at all) through `reader`.
struct Pipe {
    QTemporaryDir dir;
    std::string path = QFile::encodeName(dir.filePath("fifo")).toStdString();
    int reader = -1;

    Pipe()
    {
        if (!dir.isValid() || ::mkfifo(path.c_str(), 0600) != 0)
            return;
        // Non-blocking, so that opening it needs no writer and reading it never waits.
        reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // A page, the least a pipe holds, so that a few hundred lines fill it.
        if (reader >= 0 && ::fcntl(reader, F_SETPIPE_SZ, static_cast<int>(::sysconf(_SC_PAGESIZE))) < 0)
            closeReader();
    }
    ~Pipe() { closeReader(); }
    void closeReader()
    {
        if (reader >= 0)
            ::close(reader);
        reader = -1;
    }
    // What has reached the pipe since the last call; `ended` tells whether its writer closed
    // it after that.
    std::string take(bool* ended = nullptr)
    {
        std::string got;
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(reader, buffer, sizeof buffer)) > 0)
            got.append(buffer, static_cast<std::size_t>(n));
        if (ended != nullptr)
            *ended = n == 0;
        return got;
    }
};

// Motions over the canvas with no button held: a line each, and the outline drawn.
void hover(ShownForm& w, int motions, int from = 0)
{
    for (int i = from; i < from + motions; ++i)
        w.player.play({EventKind::Move, 0, 0, 20.5f + static_cast<float>(i % 400),
                       30.25f + static_cast<float>(i % 250)});
}

// Reads `pipe` until `done` says of all it has read that it is complete, or a minute passes
// (then the test fails on what it has).
template <class Done>
std::string readUntil(Pipe& pipe, std::string text, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done(text) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{pipe.reader, POLLIN, 0};
        ::poll(&p, 1, 100);
        text += pipe.take();
    }
    return text;
}

TEST(PipedRecording, AReaderThatDoesNotReadNeverHoldsUpTheWindow)
{
    Pipe pipe;
    ASSERT_GE(pipe.reader, 0) << std::strerror(errno);
    std::string error;
    std::unique_ptr<record::SessionRecorder> recorder =
        record::SessionRecorder::open(pipe.path, error);
    ASSERT_TRUE(recorder) << error;
    ShownForm w;
    ASSERT_EQ(recorder->start(w.form, header()), "");
    EXPECT_TRUE(recorder->queued());
    // Far more than the pipe holds: a write of them from the window's thread would wait for
    // the reader, here for ever.
    constexpr int Motions = 1500;
    hover(w, Motions);
    EXPECT_TRUE(recorder->recording());

    // Once the reader reads, every line arrives, the last one as soon as it is taken.
    const std::string last = "\nmove 0 " + std::to_string(20 + (Motions - 1) % 400) + ".5 " +
                             std::to_string(30 + (Motions - 1) % 250) + ".25\n";
    const std::string text =
        readUntil(pipe, "", [&](const std::string& t) { return t.ends_with(last); });
    ASSERT_TRUE(text.ends_with(last)) << "..." << text.substr(text.size() > 200 ? text.size() - 200 : 0);
    const script::ParsedScript script = script::parseScript(text);
    ASSERT_TRUE(script.ok()) << script.error->message;
    EXPECT_EQ(script.events.size(), 2u + Motions);
    hover(w, 1, Motions);
    EXPECT_NE(readUntil(pipe, "", [](const std::string& t) { return t.ends_with("\n"); }), "");
    EXPECT_TRUE(recorder->finish());
}

TEST(PipedRecording, AReaderAWholeQueueBehindStopsTheRecordingWithOneWarning)
{
    Pipe pipe;
    ASSERT_GE(pipe.reader, 0) << std::strerror(errno);
    Warnings warnings;
    ASSERT_NE(warnings.file, nullptr);
    std::string error;
    std::unique_ptr<record::SessionRecorder> recorder =
        record::SessionRecorder::open(pipe.path, error, warnings.file, {.queueLimit = 16 << 10});
    ASSERT_TRUE(recorder) << error;
    ShownForm watched;
    ShownForm control;
    ASSERT_EQ(recorder->start(watched.form, header()), "");
    // The pipe's page and the queue's 16 KiB hold about 1400 lines.
    hover(watched, 3000);
    hover(control, 3000);
    EXPECT_FALSE(recorder->recording());
    EXPECT_EQ(watched.form.observer(), nullptr);
    EXPECT_TRUE(
        test_support::sameImage(control.form.Picture1->image(), watched.form.Picture1->image()));

    // What reaches the pipe, up to the end the writer gives it once it has let go, is whole
    // lines.
    std::string text;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd p{pipe.reader, POLLIN, 0};
        ::poll(&p, 1, 100);
        text += pipe.take(&ended);
    }
    ASSERT_TRUE(ended) << "the writer never let go of the pipe";
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const script::ParsedScript script = script::parseScript(text);
    ASSERT_TRUE(script.ok()) << script.error->message;
    pipe.closeReader();
    EXPECT_FALSE(recorder->finish());
    const std::string warning = warnings.text();
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
    EXPECT_NE(warning.find("stopped after"), std::string::npos) << warning;
    EXPECT_NE(warning.find("its reader fell 16 KiB behind"), std::string::npos) << warning;
}

TEST(PipedRecording, AReaderThatGoesAwayStopsTheRecordingWithOneWarning)
{
    Pipe pipe;
    ASSERT_GE(pipe.reader, 0) << std::strerror(errno);
    Warnings warnings;
    ASSERT_NE(warnings.file, nullptr);
    std::string error;
    std::unique_ptr<record::SessionRecorder> recorder =
        record::SessionRecorder::open(pipe.path, error, warnings.file);
    ASSERT_TRUE(recorder) << error;
    ShownForm w;
    ASSERT_EQ(recorder->start(w.form, header()), "");
    pipe.closeReader();
    // The writer finds the reader gone at its next write; the window at its next line after.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int i = 0; recorder->recording() && std::chrono::steady_clock::now() < deadline; ++i)
        hover(w, 1, i);
    EXPECT_FALSE(recorder->recording());
    EXPECT_FALSE(recorder->finish());
    const std::string warning = warnings.text();
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
    EXPECT_NE(warning.find(std::strerror(EPIPE)), std::string::npos) << warning;
}

}  // namespace

// A session at several zooms (the keys' steps, Ctrl with the wheel, fit) is recorded with its
// zoom and pan lines, and its replay from the same picture gives the same picture.
TEST(SessionRecording, ASessionAtMixedZoomsReplaysToTheSamePicture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picturePath = dir.filePath("photo.png");
    ASSERT_TRUE(test_support::noisePicture(QSize(900, 700), 12).save(picturePath));
    const QString path = dir.filePath("session.txt");

    std::unique_ptr<editor::Form1> form = formOnPicture(picturePath, QSize(500, 400));
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->setZoom(document::Zoom{1, 4}, QPointF(0, 0)));
    std::string error;
    std::unique_ptr<record::SessionRecorder> recorder = startedRecorder(path, *form, error);
    ASSERT_TRUE(recorder) << error;
    platform::PictureBox* box = form->Picture1;
    const QPointF origin = box->canvasArea().topLeft();
    const CanvasMouse mouse{box, origin};
    mouse.stroke({40.5, 50.25});
    form->setZoom(document::Zoom{1, 1});
    mouse.stroke({100.25, 80});
    const QPointF pointer = origin + QPointF(130.5, 90.75);
    for (int i = 0; i < 4; ++i)
        test_support::sendWheel(box, pointer, QPoint(0, 120), Qt::ControlModifier);
    ASSERT_EQ(form->document().zoom(), (document::Zoom{4, 1}));
    mouse.stroke({120.75, 85.5});
    form->stepZoom(-7);
    mouse.stroke({10.5, 12});
    form->zoomToFit();
    mouse.stroke({60, 40.5});
    const QImage edited = form->document().image().copy();
    recorder.reset();

    const QByteArray text = readAll(path);
    EXPECT_TRUE(text.contains("\nzoom 1/4\npan 0 0\n")) << text.constData();
    EXPECT_TRUE(text.contains("\nzoom 4\npan ")) << text.constData();
    const script::ParsedScript script = parsedRecording(text);
    ASSERT_TRUE(script.ok()) << parseFailure(script);

    std::unique_ptr<editor::Form1> replayed = formOnPicture(picturePath, QSize(500, 400));
    ASSERT_TRUE(replayed);
    replay::EventPlayer player(*replayed);
    const std::optional<QString> failed = player.play(script.events);
    ASSERT_FALSE(failed.has_value()) << failed->toStdString();
    EXPECT_EQ(replayed->document().zoom(), form->document().zoom());
    EXPECT_TRUE(test_support::sameImage(edited, replayed->document().image()));
}

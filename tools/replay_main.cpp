// lumbrisca-replay: runs the real Form1 off screen, plays a script of events into it and
// writes what came of it. Usage: see usageText below; the script language is
// script/session_script.h.
//
// Exit status: 0 done; 2 bad input (arguments, script, picture or output), reported in one
// line on standard error before anything runs, and no output file written; 1 when Qt cannot
// start its platform.

#include "editor/form1.h"
#include "editor/form1_layout.h"
#include "platform/canvas_capture.h"
#include "platform/do_events.h"
#include "platform/startup.h"
#include "tools/event_player.h"
#include "tools/image_output.h"
#include "tools/picture_reader.h"
#include "script/recording_header.h"
#include "script/session_script.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int BadInput = 2;

QString usageText()
{
    return QStringLiteral(
               "Plays a script of mouse events into the Lumbrisca window (off screen unless\n"
               "QT_QPA_PLATFORM says otherwise) and writes the resulting images.\n"
               "\n"
               "Script (from SCRIPT, or standard input without it or with \"-\"): one event a "
               "line,\nblank lines and lines starting with # skipped:\n") +
           QString::fromStdString(script::grammarText()) +
           QStringLiteral("X and Y are pixels from the top-left corner of the canvas (of the\n"
                          "window for formmove), decimal numbers delivered unrounded. NUL bytes\n"
                          "after the last line end, up to the end, are where a recording was cut\n"
                          "short: they end the script. A NUL anywhere else is an error.\n"
                          "A recording's header names the canvas and the picture it was made\n"
                          "on; a script made on others is refused, as it would not give the\n"
                          "pixels recorded.\n"
                          "\n"
                          "Exit status 2 on bad input, with no output written.");
}

int badInput(const QString& message)
{
    std::fprintf(stderr, "lumbrisca-replay: %s\n", qUtf8Printable(message));
    return BadInput;
}

struct Arguments {
    QString picture;
    QString canvas;
    QString screen;
    QString script;  // empty: standard input
};

// Fills `args` or returns what is wrong with the command line.
std::optional<QString> parseArguments(const QStringList& argv, Arguments& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(usageText());
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption picture(
        QStringLiteral("picture"),
        QStringLiteral("Show the image FILE (PNG, PPM, GIF, ...) instead of the sample picture."),
        QStringLiteral("FILE"));
    const QCommandLineOption canvas(
        QStringLiteral("canvas"),
        QStringLiteral("Write the canvas image to OUT; the format follows the extension."),
        QStringLiteral("OUT"));
    const QCommandLineOption screen(
        QStringLiteral("screen"),
        QStringLiteral("Write the canvas as displayed, outline included, to OUT."),
        QStringLiteral("OUT"));
    parser.addOptions({picture, canvas, screen});
    parser.addPositionalArgument(QStringLiteral("SCRIPT"),
                                 QStringLiteral("Script file; standard input if omitted."),
                                 QStringLiteral("[SCRIPT]"));

    if (!parser.parse(argv))
        return parser.errorText();
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return QStringLiteral("more than one script given (\"%1\", \"%2\")")
            .arg(positional[0], positional[1]);
    for (const QCommandLineOption* o : {&picture, &canvas, &screen})
        if (parser.values(*o).size() > 1)
            return QStringLiteral("--%1 given more than once").arg(o->names().front());

    args.picture = parser.value(picture);
    args.canvas = parser.value(canvas);
    args.screen = parser.value(screen);
    args.script = positional.isEmpty() || positional[0] == QLatin1String("-") ? QString()
                                                                              : positional[0];
    if (parser.isSet(picture) && args.picture.isEmpty())
        return QStringLiteral("--picture needs a file name");
    for (const QCommandLineOption* o : {&canvas, &screen})
        if (parser.isSet(*o) && parser.value(*o).isEmpty())
            return QStringLiteral("--%1 needs a file name").arg(o->names().front());
    // A run that writes nothing would say nothing of what it played either.
    if (args.canvas.isEmpty() && args.screen.isEmpty())
        return QStringLiteral("nothing to write: name an output with --canvas or --screen");
    return std::nullopt;
}

QString scriptName(const Arguments& args)
{
    return args.script.isEmpty() ? QStringLiteral("standard input") : args.script;
}

// Reads the whole script into `text`, or returns what is wrong, in the system's words as the
// picture's messages have them. Reading stops past MaxScriptBytes, so an input that never
// ends is refused instead of filling memory.
std::optional<QString> readScript(const Arguments& args, QByteArray& text)
{
    const auto cannotRead = [&](int error) {
        return QStringLiteral("cannot read script \"%1\": %2")
            .arg(scriptName(args), QString::fromLocal8Bit(std::strerror(error)));
    };
    // The script's descriptor, closed on every way out unless it is standard input.
    struct Descriptor {
        int fd = STDIN_FILENO;
        ~Descriptor()
        {
            if (fd != STDIN_FILENO)
                ::close(fd);
        }
    } script;
    if (!args.script.isEmpty()) {
        script.fd = ::open(QFile::encodeName(args.script).constData(), O_RDONLY | O_CLOEXEC);
        if (script.fd < 0) {
            script.fd = STDIN_FILENO;
            return cannotRead(errno);
        }
    }
    // A directory opens, and fails only at its first read.
    struct stat st {};
    if (::fstat(script.fd, &st) == 0 && S_ISDIR(st.st_mode))
        return cannotRead(EISDIR);
    constexpr qsizetype Chunk = 1 << 20;
    while (static_cast<std::size_t>(text.size()) <= script::MaxScriptBytes) {
        const qsizetype at = text.size();
        text.resize(at + Chunk);
        const ssize_t got = ::read(script.fd, text.data() + at, Chunk);
        const int error = errno;
        text.resize(at + std::max<ssize_t>(got, 0));
        if (got < 0 && error == EINTR)
            continue;
        if (got < 0)
            return cannotRead(error);
        if (got == 0)
            return std::nullopt;
    }
    return QStringLiteral("script \"%1\" is longer than %2 MiB, the most a script may hold")
        .arg(scriptName(args))
        .arg(script::MaxScriptBytes >> 20);
}

// The file an output path names once symbolic links are resolved: its device and inode if it
// exists, else those of its folder and the name it would get there.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    QString name;  // empty when the file exists
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity fileIdentity(const QString& path)
{
    const QFileInfo info(path);
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        return {st.st_dev, st.st_ino, {}};
    if (::stat(QFile::encodeName(info.absolutePath()).constData(), &st) == 0)
        return {st.st_dev, st.st_ino, info.fileName()};
    return {0, 0, info.absoluteFilePath()};
}

struct Output {
    const char* what;
    QString path;
    replay::ImageOutput file;
    QImage image;

    QString cannotWrite(const QString& error) const
    {
        return QStringLiteral("cannot write %1 \"%2\": %3").arg(what, path, error);
    }
};

// Checks and opens the outputs before anything runs, or returns what is wrong.
std::optional<QString> openOutputs(std::array<Output, 2>& outputs)
{
    const Output& canvas = outputs[0];
    const Output& screen = outputs[1];
    if (!canvas.path.isEmpty() && !screen.path.isEmpty() &&
        fileIdentity(canvas.path) == fileIdentity(screen.path))
        return QStringLiteral("--canvas and --screen name the same file (\"%1\", \"%2\")")
            .arg(canvas.path, screen.path);
    for (Output& o : outputs) {
        if (o.path.isEmpty())
            continue;
        // Saving replaces the file, which would turn a device into a regular file.
        const QFileInfo info(o.path);
        if (info.exists() && !info.isFile() && !info.isDir())
            return o.cannotWrite(QStringLiteral("not a regular file"));
        if (const QString error = o.file.open(o.path); !error.isEmpty())
            return o.cannotWrite(error);
    }
    return std::nullopt;
}

// Writes the outputs; both files are complete before either appears, so a failure leaves
// neither. Returns what went wrong, if anything.
std::optional<QString> writeOutputs(std::array<Output, 2>& outputs)
{
    for (const bool commit : {false, true})
        for (Output& o : outputs) {
            if (o.path.isEmpty())
                continue;
            if (const QString error = commit ? o.file.commit() : o.file.write(o.image);
                !error.isEmpty())
                return o.cannotWrite(error);
        }
    return std::nullopt;
}

// The canvas a Form1 shows a picture on: the top-left part of a picture it can show.
QSize canvasSize()
{
    return editor::layout::CanvasArea.size();
}

// The images are the canvas's pixels one to one, whatever scale the user's desktop asks of
// Qt for its windows: a scale other than 1 would give a screen image of another size, with the
// outline drawn at that scale. Call before the QApplication exists.
void renderAtScaleOne()
{
    for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                             "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_SCALE_FACTOR_ROUNDING_POLICY"})
        qunsetenv(name);
    // The platform's own scale (a screen's DPI on X, its scale on Wayland) stays out as well.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

QString sizeText(QSize size)
{
    return QString::fromStdString(script::describe({size.width(), size.height()}));
}

// Whether the script can give the recorded pixels here: a recording whose header names
// another canvas than `canvas`, which this replay plays into, is refused. Returns what is
// wrong, or nothing.
std::optional<QString> checkHeader(const Arguments& args, const script::HeaderFacts& header,
                                   QSize canvas)
{
    if (header.canvas && (header.canvas->width != canvas.width() ||
                          header.canvas->height != canvas.height()))
        return QStringLiteral("script \"%1\" was recorded on a canvas of %2 pixels; this "
                              "replay plays into one of %3 pixels")
            .arg(scriptName(args), QString::fromStdString(script::describe(*header.canvas)),
                 sizeText(canvas));
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    platform::beginStartup("lumbrisca-replay", platform::WithoutDisplay::Offscreen);
    renderAtScaleOne();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumbrisca-replay"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMBRISCA_VERSION));
    platform::deliverEveryMouseMove();

    Arguments args;
    if (const std::optional<QString> error = parseArguments(QCoreApplication::arguments(), args))
        return badInput(*error + QStringLiteral(" (see --help)"));

    // Everything is read and checked before the window sees a single event.
    QByteArray scriptText;
    if (const std::optional<QString> error = readScript(args, scriptText))
        return badInput(*error);
    const std::string_view scriptView(scriptText.constData(), scriptText.size());
    script::HeaderFacts header;
    if (const std::optional<script::HeaderError> error = script::readHeader(scriptView, header))
        return badInput(QStringLiteral("%1, line %2: %3")
                            .arg(scriptName(args))
                            .arg(error->line)
                            .arg(QString::fromStdString(error->message)));

    QImage picture;
    if (!args.picture.isEmpty())
        if (const std::optional<QString> error =
                replay::readPicture(args.picture, canvasSize(), picture))
            return badInput(*error);

    editor::Form1 form(picture);

    script::ScriptLimits limits;
    limits.size = {form.HScroll1->minimum(), form.HScroll1->maximum()};
    limits.strength = {form.HScroll2->minimum(), form.HScroll2->maximum()};
    const script::ParsedScript script = script::parseScript(scriptView, limits);
    if (!script.ok())
        return badInput(QStringLiteral("%1, line %2: %3")
                            .arg(scriptName(args))
                            .arg(script.error->line)
                            .arg(QString::fromStdString(script.error->message)));
    // A style sheet sets the canvas's frame as the window polishes itself.
    form.ensurePolished();
    if (const std::optional<QString> error =
            checkHeader(args, header, form.Picture1->canvasArea().size()))
        return badInput(*error);

    std::array<Output, 2> outputs{{{"canvas image", args.canvas, {}, {}},
                                   {"screen image", args.screen, {}, {}}}};
    if (const std::optional<QString> error = openOutputs(outputs))
        return badInput(*error);

    replay::EventPlayer player(form);
    replay::showAndSettle(form);
    platform::endStartup();
    player.play(script.events);

    outputs[0].image = form.Picture1->image();
    outputs[1].image = platform::shownCanvas(*form.Picture1);
    if (const std::optional<QString> error = writeOutputs(outputs))
        return badInput(*error);
    return 0;
}

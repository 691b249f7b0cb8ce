// lumbrisca-replay: runs the real Form1 off screen, plays a script of events into it and
// writes what came of it. Usage: see usageText below; the script language is
// script/session_script.h, and the header of a recording script/recording_header.h.
//
// Exit status: 0 done; 2 bad input (arguments, script, picture or output, a recording made on
// another canvas or picture), reported in one line on standard error before anything runs,
// or a picture a script line opens that cannot be read, found as it plays; no output file is
// written then. 1 when Qt cannot start its platform.

#include "app/standard_descriptors.h"
#include "brush/brush_settings.h"
#include "editor/form1.h"
#include "editor/form1_layout.h"
#include "picture/picture_file.h"
#include "platform/canvas_capture.h"
#include "platform/do_events.h"
#include "platform/startup.h"
#include "tools/event_player.h"
#include "tools/image_output.h"
#include "tools/picture_output.h"
#include "script/recording_header.h"
#include "script/session_script.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int BadInput = 2;

QString usageText()
{
    return QStringLiteral(
               "Plays a script of mouse events into the Lumbrisca window (off screen unless\n"
               "QT_QPA_PLATFORM says otherwise), at a scale of 1, and writes what came of it:\n"
               "the canvas, the screen or the whole edited picture (at least one of them).\n"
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
    QString output;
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
        QStringLiteral("Start from the whole picture FILE (PNG, JPEG, GIF, BMP, ...) instead of "
                       "the sample picture."),
        QStringLiteral("FILE"));
    const QCommandLineOption canvas(
        QStringLiteral("canvas"),
        QStringLiteral("Write the canvas image to OUT; the format follows the extension, as for --output."),
        QStringLiteral("OUT"));
    const QCommandLineOption screen(
        QStringLiteral("screen"),
        QStringLiteral("Write the canvas as displayed, outline included, to OUT."),
        QStringLiteral("OUT"));
    const QCommandLineOption output(
        QStringLiteral("output"),
        QStringLiteral("Write the whole edited picture to OUT at its own size, as Save writes "
                       "it (its metadata and alpha channel kept; for the sample, the canvas); "
                       "the format follows the extension, PNG when it names none."),
        QStringLiteral("OUT"));
    parser.addOptions({picture, canvas, screen, output});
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
    for (const QCommandLineOption* o : {&picture, &canvas, &screen, &output})
        if (parser.values(*o).size() > 1)
            return QStringLiteral("--%1 given more than once").arg(o->names().front());

    args.picture = parser.value(picture);
    args.canvas = parser.value(canvas);
    args.screen = parser.value(screen);
    args.output = parser.value(output);
    args.script = positional.isEmpty() || positional[0] == QLatin1String("-") ? QString()
                                                                              : positional[0];
    if (parser.isSet(picture) && args.picture.isEmpty())
        return QStringLiteral("--picture needs a file name");
    for (const QCommandLineOption* o : {&canvas, &screen, &output})
        if (parser.isSet(*o) && parser.value(*o).isEmpty())
            return QStringLiteral("--%1 needs a file name").arg(o->names().front());
    // A run that writes nothing would say nothing of what it played either.
    if (args.canvas.isEmpty() && args.screen.isEmpty() && args.output.isEmpty())
        return QStringLiteral(
            "nothing to write: name an output with --canvas, --screen or --output");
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

// One file the run writes: an image of the canvas (ImageOutput) or the edited picture
// (PictureOutput).
struct Output {
    const char* option;  // without its dashes
    const char* what;
    bool wholePicture;   // the edited picture rather than an image of the canvas
    QString path;
    replay::ImageOutput imageFile;
    replay::PictureOutput pictureFile;
    QImage image;  // for an image of the canvas

    QString cannotWrite(const QString& error) const
    {
        return QStringLiteral("cannot write %1 \"%2\": %3").arg(what, path, error);
    }
};

using Outputs = std::array<Output, 3>;

// Checks and opens the outputs before anything runs, or returns what is wrong.
std::optional<QString> openOutputs(Outputs& outputs)
{
    for (std::size_t i = 0; i < outputs.size(); ++i)
        for (std::size_t j = i + 1; j < outputs.size(); ++j)
            if (!outputs[i].path.isEmpty() && !outputs[j].path.isEmpty() &&
                fileIdentity(outputs[i].path) == fileIdentity(outputs[j].path))
                return QStringLiteral("--%1 and --%2 name the same file (\"%3\", \"%4\")")
                    .arg(QLatin1String(outputs[i].option), QLatin1String(outputs[j].option),
                         outputs[i].path, outputs[j].path);
    for (Output& o : outputs) {
        if (o.path.isEmpty())
            continue;
        // Saving replaces the file, which would turn a device into a regular file.
        const QFileInfo info(o.path);
        if (info.exists() && !info.isFile() && !info.isDir())
            return o.cannotWrite(QStringLiteral("not a regular file"));
        if (const QString error =
                o.wholePicture ? o.pictureFile.open(o.path) : o.imageFile.open(o.path);
            !error.isEmpty())
            return o.cannotWrite(error);
    }
    return std::nullopt;
}

// Writes the outputs; every file is complete before any appears, so a failure leaves none.
// Returns what went wrong, if anything.
std::optional<QString> writeOutputs(Outputs& outputs, const document::PictureDocument& picture)
{
    for (const bool commit : {false, true})
        for (Output& o : outputs) {
            if (o.path.isEmpty())
                continue;
            QString error;
            if (o.wholePicture)
                error = commit ? o.pictureFile.commit() : o.pictureFile.write(picture);
            else
                error = commit ? o.imageFile.commit() : o.imageFile.write(o.image);
            if (!error.isEmpty())
                return o.cannotWrite(error);
        }
    return std::nullopt;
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

script::PixelSize sizeOf(QSize size) { return {size.width(), size.height()}; }

QString sizeText(script::PixelSize size) { return QString::fromStdString(script::describe(size)); }

// The picture a recording's header names, for a message.
QString recordedPicture(const script::HeaderFacts& header)
{
    const QString size = header.pictureSize ? sizeText(*header.pictureSize) + " pixels" : "";
    if (header.picture.empty())
        return size.isEmpty() ? QStringLiteral("the built-in sample")
                              : QStringLiteral("the built-in sample, %1").arg(size);
    return QStringLiteral("\"%1\", %2").arg(QFile::decodeName(header.picture.c_str()), size);
}

// Whether the script can give the recorded pixels from the picture this replay starts from
// (`picture` is null for the sample): a recording made on a picture of another size, or on a
// file when none is given, is refused. Returns what is wrong, or nothing.
std::optional<QString> checkPicture(const Arguments& args, const script::HeaderFacts& header,
                                    const QImage& picture)
{
    if (!header.pictureGiven)
        return std::nullopt;
    if (picture.isNull()) {
        if (header.picture.empty())
            return std::nullopt;
        return QStringLiteral("script \"%1\" was recorded on %2: give that picture with "
                              "--picture")
            .arg(scriptName(args), recordedPicture(header));
    }
    if (header.pictureSize && *header.pictureSize != script::PixelSize{picture.width(),
                                                                       picture.height()})
        return QStringLiteral("script \"%1\" was recorded on %2; --picture \"%3\" is %4 pixels")
            .arg(scriptName(args), recordedPicture(header), args.picture,
                 sizeText(sizeOf(picture.size())));
    return std::nullopt;
}

// Gives the window the size whose canvas is `canvas` wherever the picture shown is at least as
// large, whatever the picture now shown (a canvas is never larger than its picture): the room
// beside the canvas from the layout, its frame as the window's style drew it. A picture that a
// later open shows has the same window, and so the same canvas as far as it allows.
void sizeCanvas(editor::Form1& form, QSize canvas)
{
    const QSize frame = form.Picture1->size() - form.Picture1->canvasArea().size();
    const QSize beside(editor::layout::Picture1Rect.left() + editor::layout::Picture1RightMargin,
                       editor::layout::Picture1Rect.top() + editor::layout::Picture1BottomMargin);
    form.resize(canvas + frame + beside);
}

// Whether the script can give the recorded pixels on the canvas this replay plays into: a
// recording whose header names another canvas is refused. Returns what is wrong, or nothing.
std::optional<QString> checkCanvas(const Arguments& args, const script::HeaderFacts& header,
                                   QSize canvas)
{
    if (header.canvas && *header.canvas != sizeOf(canvas))
        return QStringLiteral("script \"%1\" was recorded on a canvas of %2 pixels; this "
                              "replay plays into one of %3 pixels")
            .arg(scriptName(args), sizeText(*header.canvas), sizeText(sizeOf(canvas)));
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    app::fillClosedStandardDescriptors();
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

    picture::OpenedPicture opened;
    if (!args.picture.isEmpty())
        if (const std::optional<QString> error = picture::readPicture(args.picture, opened))
            return badInput(*error);
    if (const std::optional<QString> error = checkPicture(args, header, opened.rgb))
        return badInput(*error);

    const std::unique_ptr<editor::Form1> form =
        args.picture.isEmpty() ? std::make_unique<editor::Form1>()
                               : std::make_unique<editor::Form1>(std::move(opened), args.picture);
    script::ScriptLimits limits;
    // A script that opens a picture may set sizes the sample's slider does not reach; the
    // player refuses a size the slider does not take when it comes to it.
    limits.size = {form->HScroll1->minimum(), std::max<int>(form->HScroll1->maximum(),
                                                            brush::MaxPictureSize)};
    limits.strength = {form->HScroll2->minimum(), form->HScroll2->maximum()};
    const script::ParsedScript script = script::parseScript(scriptView, limits);
    if (!script.ok())
        return badInput(QStringLiteral("%1, line %2: %3")
                            .arg(scriptName(args))
                            .arg(script.error->line)
                            .arg(QString::fromStdString(script.error->message)));

    // The canvas has its size once the window is shown and laid out: a style sheet sets the
    // canvas's frame as the window polishes itself, and a picture's canvas follows the
    // window's size. The sample's layout is fixed; a picture's canvas is the recorded one, or
    // the sample's where no recording says, rather than whatever the screen this runs on has
    // room for.
    // A replay starts at 100 % from the top-left; a recording's first lines say where its
    // session started. Its canvas is the one the window gave the picture at the zoom its
    // header names, which may be smaller than a window can be at 100 %: the window is sized
    // at that zoom.
    form->setZoom(header.zoom && !args.picture.isEmpty() ? *header.zoom : document::Zoom{},
                  QPointF(0, 0));
    form->setViewOffset(QPoint(0, 0));
    replay::showAndSettle(*form);
    if (!args.picture.isEmpty()) {
        if (header.canvas) {
            const QSize canvas(header.canvas->width, header.canvas->height);
            sizeCanvas(*form, canvas);
            replay::showAndSettle(*form);
            // Scroll bars that came with a picture larger than the canvas took room of it, as
            // they did of the recorded window's: that room is given back.
            const QSize missing = (canvas.boundedTo(form->document().zoomedSize()) -
                                   form->Picture1->canvasArea().size())
                                      .expandedTo(QSize(0, 0));
            if (!missing.isNull()) {
                form->resize(form->size() + missing);
                replay::showAndSettle(*form);
            }
        } else {
            // The window in which a picture larger than the sample's canvas both ways has that
            // canvas, its scroll bars beside it: the same whatever picture it shows, and so
            // across an open.
            const int bar = form->scrollBarExtent();
            sizeCanvas(*form, editor::layout::CanvasArea.size() + QSize(bar, bar));
            replay::showAndSettle(*form);
        }
    }
    if (const std::optional<QString> error =
            checkCanvas(args, header, form->Picture1->canvasArea().size()))
        return badInput(*error);

    Outputs outputs{{{"canvas", "canvas image", false, args.canvas, {}, {}, {}},
                     {"screen", "screen image", false, args.screen, {}, {}, {}},
                     {"output", "picture", true, args.output, {}, {}, {}}}};
    if (const std::optional<QString> error = openOutputs(outputs))
        return badInput(*error);

    replay::EventPlayer player(*form);
    if (!args.script.isEmpty())
        player.setScriptFolder(QFileInfo(args.script).absolutePath());
    platform::endStartup();
    if (const std::optional<QString> error = player.play(script.events))
        return badInput(QStringLiteral("%1, %2").arg(scriptName(args), *error));

    outputs[0].image = form->Picture1->viewImage();
    outputs[1].image = platform::shownCanvas(*form->Picture1);
    if (const std::optional<QString> error = writeOutputs(outputs, form->document()))
        return badInput(*error);
    if (!args.output.isEmpty())
        if (const QString changes = outputs[2].pictureFile.changes(args.output, form->document());
            !changes.isEmpty())
            std::fprintf(stderr, "lumbrisca-replay: %s\n", qUtf8Printable(changes));
    return 0;
}

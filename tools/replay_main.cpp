// lumbrisca-replay: runs the real Form1 off screen, plays a script of events into it and
// writes what came of it. Usage and script language: see usageText below and
// tools/replay_script.h.
//
// Exit status: 0 done; 2 bad input (arguments, script, picture or output), reported in one
// line on standard error before anything runs, and no output file written; 1 when Qt cannot
// start its platform.

#include "editor/main_window.h"
#include "platform/do_events.h"
#include "tools/canvas_capture.h"
#include "tools/event_player.h"
#include "tools/image_output.h"
#include "tools/replay_script.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QScrollBar>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <optional>

namespace {

constexpr int BadInput = 2;

constexpr const char* UsageText =
    "Plays a script of mouse events into the Lumbrisca window (off screen unless\n"
    "QT_QPA_PLATFORM says otherwise) and writes the resulting images.\n"
    "\n"
    "Script (from SCRIPT, or standard input without it or with \"-\"): one event a line,\n"
    "blank lines and lines starting with # skipped:\n"
    "  size V          set the size slider\n"
    "  strength S      set the strength slider\n"
    "  down B X Y      press button B (1 left, 2 right, 4 middle) at canvas position X, Y\n"
    "  move B X Y      move to canvas position X, Y with the buttons B (0..7) held\n"
    "  up B X Y        release button B at canvas position X, Y\n"
    "  formmove X Y    move over the window's own surface at window position X, Y\n"
    "X and Y are decimal numbers, delivered unrounded.\n"
    "\n"
    "Exit status 2 on bad input, with no output written.";

int badInput(const QString& message)
{
    std::fprintf(stderr, "lumbrisca-replay: %s\n", qUtf8Printable(message));
    return BadInput;
}

// Qt's start-up chatter (such as "XDG_RUNTIME_DIR not set") would stand beside the one line
// that bad input gets; it is dropped until the input has been checked. Critical messages
// still get through, and a fatal one (a platform plugin that cannot start, say, for
// QT_QPA_PLATFORM=xcb without a display) ends the program with its text instead of a core
// dump.
void startupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "lumbrisca-replay: %s\n", qUtf8Printable(message));
    if (type == QtFatalMsg) {
        std::fflush(stderr);
        _exit(EXIT_FAILURE);
    }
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
    parser.setApplicationDescription(QString::fromLatin1(UsageText));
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
    if (!args.canvas.isEmpty() && !args.screen.isEmpty() &&
        QFileInfo(args.canvas).absoluteFilePath() == QFileInfo(args.screen).absoluteFilePath())
        return QStringLiteral("--canvas and --screen name the same file \"%1\"").arg(args.canvas);
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QtMessageHandler defaultMessageHandler = qInstallMessageHandler(startupMessageHandler);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumbrisca-replay"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMBRISCA_VERSION));
    platform::deliverEveryMouseMove();

    Arguments args;
    if (const std::optional<QString> error = parseArguments(QCoreApplication::arguments(), args))
        return badInput(*error + QStringLiteral(" (see --help)"));

    // Everything is read and checked before the window sees a single event.
    const QString scriptName =
        args.script.isEmpty() ? QStringLiteral("standard input") : args.script;
    QFile scriptFile;
    const bool scriptOpened = args.script.isEmpty()
                                  ? scriptFile.open(stdin, QIODevice::ReadOnly)
                                  : (scriptFile.setFileName(args.script),
                                     scriptFile.open(QIODevice::ReadOnly));
    if (!scriptOpened)
        return badInput(QStringLiteral("cannot read script \"%1\": %2")
                            .arg(scriptName, scriptFile.errorString()));
    const QByteArray scriptText = scriptFile.readAll();
    if (scriptFile.error() != QFileDevice::NoError)
        return badInput(QStringLiteral("cannot read script \"%1\": %2")
                            .arg(scriptName, scriptFile.errorString()));

    QImage picture;
    if (!args.picture.isEmpty()) {
        QImageReader reader(args.picture);
        picture = reader.read();
        if (picture.isNull())
            return badInput(QStringLiteral("cannot read picture \"%1\": %2")
                                .arg(args.picture, reader.errorString()));
    }

    editor::Form1 form(picture);

    replay::ScriptLimits limits;
    limits.size = {form.HScroll1->minimum(), form.HScroll1->maximum()};
    limits.strength = {form.HScroll2->minimum(), form.HScroll2->maximum()};
    const replay::ParsedScript script =
        replay::parseScript(std::string_view(scriptText.constData(), scriptText.size()), limits);
    if (!script.ok())
        return badInput(QStringLiteral("%1, line %2: %3")
                            .arg(scriptName)
                            .arg(script.error->line)
                            .arg(QString::fromStdString(script.error->message)));

    struct Output {
        const char* what;
        QString path;
        replay::ImageOutput file;
        QImage image;
    };
    std::array<Output, 2> outputs{{{"canvas image", args.canvas, {}, {}},
                                   {"screen image", args.screen, {}, {}}}};
    const auto cannotWrite = [](const Output& o, const QString& error) {
        return badInput(QStringLiteral("cannot write %1 \"%2\": %3").arg(o.what, o.path, error));
    };
    for (Output& o : outputs)
        if (!o.path.isEmpty())
            if (const QString error = o.file.open(o.path); !error.isEmpty())
                return cannotWrite(o, error);

    replay::EventPlayer player(form);
    replay::showAndSettle(form);
    qInstallMessageHandler(defaultMessageHandler);
    player.play(script.events);

    outputs[0].image = form.Picture1->image();
    outputs[1].image = replay::shownCanvas(*form.Picture1);
    // Both files are complete before either appears, so a failure leaves neither.
    for (Output& o : outputs)
        if (!o.path.isEmpty())
            if (const QString error = o.file.write(o.image); !error.isEmpty())
                return cannotWrite(o, error);
    for (Output& o : outputs)
        if (!o.path.isEmpty())
            if (const QString error = o.file.commit(); !error.isEmpty())
                return cannotWrite(o, error);
    return 0;
}

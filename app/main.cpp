// Lumbrisca: shows the editor window and runs the event loop until it is closed.

#include "assets/assets.h"
#include "editor/form1.h"
#include "platform/do_events.h"
#include "record/session_recorder.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QIcon>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

constexpr const char* NoDisplayMessage =
    "lumbrisca: cannot open a window: this program needs a graphical display "
    "(set DISPLAY or WAYLAND_DISPLAY, or QT_QPA_PLATFORM)";

bool hasEnv(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

// While the platform plugin starts, Qt reports a missing or unreachable display with a row of
// warnings and then a fatal message that aborts (and dumps core). Hold the warnings back and
// turn the fatal one into the single line a user needs and a plain exit status.
void startupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString&)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", NoDisplayMessage);
        std::fflush(stderr);
        _exit(EXIT_FAILURE);
    }
}

constexpr int BadCommandLine = 2;

int refuse(const QString& message)
{
    std::fprintf(stderr, "lumbrisca: %s\n", qUtf8Printable(message));
    return BadCommandLine;
}

// Reads --record FILE from argv into `path` (left empty without the option) and lets
// everything else through for QApplication, as before the option existed. Returns what is
// wrong with --record, if anything.
std::optional<QString> readRecordOption(int argc, char** argv, QString& path)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption record(
        QStringLiteral("record"),
        QStringLiteral("Record the session as a lumbrisca-replay script in FILE (- for "
                       "standard output)."),
        QStringLiteral("FILE"));
    parser.addOption(record);
    // Unknown options are Qt's (-style, -platform, ...); only a fault of --record is ours.
    if (!parser.parse(arguments) && parser.unknownOptionNames().isEmpty())
        return parser.errorText();
    if (parser.values(record).size() > 1)
        return QStringLiteral("--record given more than once");
    path = parser.value(record);
    if (parser.isSet(record) && path.isEmpty())
        return QStringLiteral("--record needs a file name");
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    QString recordPath;
    if (const std::optional<QString> error = readRecordOption(argc, argv, recordPath))
        return refuse(*error);
    if (!hasEnv("DISPLAY") && !hasEnv("WAYLAND_DISPLAY") && !hasEnv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "%s\n", NoDisplayMessage);
        return EXIT_FAILURE;
    }

    const QtMessageHandler previous = qInstallMessageHandler(startupMessageHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
    platform::deliverEveryMouseMove();

    assets::initResources();
    QApplication::setWindowIcon(QIcon(assets::IconPath));
    editor::Form1 window;
    // Started once the display is known to work, so that a program that cannot show its
    // window leaves no empty recording behind; and before the window shows, so that a bad file
    // is reported before anything happens in it.
    std::unique_ptr<record::SessionRecorder> recorder;
    if (!recordPath.isEmpty()) {
        // A recording piped into a reader that goes away (--record - | head) must fail as a
        // write, with its warning, rather than end the program by signal.
        std::signal(SIGPIPE, SIG_IGN);
        std::string error;
        recorder =
            record::SessionRecorder::open(QFile::encodeName(recordPath).toStdString(), error);
        if (recorder)
            error = recorder->start(window, {"lumbrisca", LUMBRISCA_VERSION,
                                             "the built-in sample (replay without --picture)"});
        if (!error.empty())
            return refuse(QStringLiteral("cannot record to \"%1\": %2")
                              .arg(recordPath, QString::fromStdString(error)));
    }
    window.show();
    return app.exec();
}

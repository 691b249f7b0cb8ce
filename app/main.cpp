// Lumbrisca: shows the editor window, with the picture named on the command line or the
// built-in sample, and runs the event loop until it is closed.

#include "app/command_line.h"
#include "app/ending_signals.h"
#include "app/standard_descriptors.h"
#include "assets/assets.h"
#include "editor/form1.h"
#include "editor/translations.h"
#include "platform/do_events.h"
#include "platform/image_transfer.h"
#include "picture/picture_file.h"
#include "platform/startup.h"
#include "record/session_recorder.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QIcon>
#include <QLocale>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include <sys/stat.h>

namespace {

// The recording in progress, ended from an exit handler when the program ends by exit()
// rather than from main: Qt's platforms do so when the display's connection is lost.
record::SessionRecorder* g_recording = nullptr;

void finishRecordingAtExit()
{
    if (g_recording == nullptr)
        return;
    app::EndingSignals::giveBack();
    g_recording->finish();
}

// Whether the two names are of one file that exists (the same name, another path to it, a
// hard link).
bool sameExistingFile(const QString& a, const QString& b)
{
    struct stat sa {}, sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Handles what showing `window` brings (its mapping, the size the window manager gives it, its
// layout and first paint) until it is exposed, leaving the user's input queued for the event
// loop, so that nothing the user does happens before the recording names the canvas they see.
void settleShown(QWidget& window)
{
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired() &&
           (window.windowHandle() == nullptr || !window.windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                            QEventLoop::WaitForMoreEvents,
                                        10);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

int refuse(const QString& message)
{
    std::fprintf(stderr, "lumbrisca: %s\n", qUtf8Printable(message));
    return app::BadCommandLine;
}

}  // namespace

int main(int argc, char** argv)
{
    app::fillClosedStandardDescriptors();
    const app::CommandLine commandLine = app::readCommandLine(argc, argv);
    if (commandLine.mustExit())
        return commandLine.exitStatus;
    if (!platform::beginStartup("lumbrisca", commandLine.platformGiven
                                                 ? platform::WithoutDisplay::Chosen
                                                 : platform::WithoutDisplay::Refuse))
        return EXIT_FAILURE;

    platform::sendRepaintsThroughTheConnection();
    QApplication app(argc, argv);
    platform::endStartup();
    platform::deliverEveryMouseMove();
    QGuiApplication::setDesktopFileName(QStringLiteral(LUMBRISCA_APP_ID));
    editor::installTranslations(QLocale());

    assets::initResources();
    QApplication::setWindowIcon(QIcon(assets::IconPath));
    std::unique_ptr<editor::Form1> form;
    std::optional<app::EndingSignals> endingSignals;
    if (const QString& path = commandLine.picturePath; path.isEmpty()) {
        form = std::make_unique<editor::Form1>();
    } else if (commandLine.recordPath.isEmpty()) {
        // The window shows a large JPEG's quick view while the rest is read; a file with
        // nothing to show of it is read whole before any window appears.
        form = std::make_unique<editor::Form1>();
        // Caught already while the picture is read: a stroke made on the quick view is held
        // until the picture is there, and a signal meanwhile must ask about it, not end the
        // program and lose it.
        endingSignals.emplace(*form);
        if (const std::optional<QString> error = form->openFirstPicture(path))
            return refuse(*error);
    } else {
        // A recording's header names the picture and the canvas it starts on, and every
        // input is recorded: it starts once the picture is read, before the window shows.
        picture::OpenedPicture opened;
        if (const std::optional<QString> error = picture::readPicture(path, opened))
            return refuse(*error);
        form = std::make_unique<editor::Form1>(std::move(opened), path);
    }
    editor::Form1& window = *form;
    // Started once the display is known to work, so that a program that cannot show its
    // window leaves no empty recording behind; and before the window shows, so that a bad file
    // is reported before anything happens in it.
    std::unique_ptr<record::SessionRecorder> recorder;
    // With a recording, in place before the recording starts: a signal that comes before the
    // window shows closes it once the event loop runs. Not yet while the file opens: opening a
    // named pipe waits for its reader, and a signal then must end the program at once,
    // nothing being recorded.
    if (const QString& recordPath = commandLine.recordPath; !recordPath.isEmpty()) {
        // A recording piped into a reader that goes away (--record - | head) must fail as a
        // write, with its warning, rather than end the program by signal.
        std::signal(SIGPIPE, SIG_IGN);
        // Its start would cut the picture to the recording's lines.
        if (!commandLine.picturePath.isEmpty() &&
            sameExistingFile(recordPath, commandLine.picturePath))
            return refuse(QStringLiteral("cannot record to \"%1\": it is the picture being "
                                         "opened")
                              .arg(recordPath));
        std::string error;
        recorder =
            record::SessionRecorder::open(QFile::encodeName(recordPath).toStdString(), error);
        if (recorder) {
            endingSignals.emplace(window);
            error = recorder->start(window, {"lumbrisca", LUMBRISCA_VERSION});
        }
        if (!error.empty())
            return refuse(QStringLiteral("cannot record to \"%1\": %2")
                              .arg(recordPath, QString::fromStdString(error)));
    }
    if (recorder) {
        g_recording = recorder.get();
        std::atexit(finishRecordingAtExit);
    } else if (!endingSignals) {
        // Unsaved changes are asked about before a signal ends the program.
        endingSignals.emplace(window);
    }
    window.show();
    if (recorder) {
        settleShown(window);
        recorder->windowShown();
    }
    // A signal handled while the window was settling may have closed it already: the quit that
    // the last window's close asks for is lost before the event loop runs, which would then
    // wait for ever without a window.
    const int status = window.isVisible() ? app.exec() : EXIT_SUCCESS;
    endingSignals.reset();
    // A recording that stopped early or could not be completed has said why in its warning.
    const bool complete = recorder ? recorder->finish() : true;
    g_recording = nullptr;
    if (const int signal = app::EndingSignals::received(); signal != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    return status != 0 ? status : complete ? EXIT_SUCCESS : EXIT_FAILURE;
}

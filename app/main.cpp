// Lumbrisca: shows the editor window and runs the event loop until it is closed.

#include "assets/assets.h"
#include "editor/form1.h"
#include "platform/do_events.h"
#include "platform/image_transfer.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv)
{
    if (!hasEnv("DISPLAY") && !hasEnv("WAYLAND_DISPLAY") && !hasEnv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "%s\n", NoDisplayMessage);
        return EXIT_FAILURE;
    }

    platform::sendRepaintsThroughTheConnection();
    const QtMessageHandler previous = qInstallMessageHandler(startupMessageHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
    platform::deliverEveryMouseMove();

    assets::initResources();
    QApplication::setWindowIcon(QIcon(assets::IconPath));
    editor::Form1 window;
    window.show();
    return app.exec();
}

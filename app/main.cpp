// Lumbrisca: shows the editor window and runs the event loop until it is closed.

#include "app/command_line.h"
#include "assets/assets.h"
#include "editor/form1.h"
#include "platform/do_events.h"
#include "platform/startup.h"

#include <QApplication>
#include <QIcon>

#include <cstdlib>

int main(int argc, char** argv)
{
    const app::CommandLine commandLine = app::readCommandLine(argc, argv);
    if (commandLine.mustExit())
        return commandLine.exitStatus;
    if (!platform::beginStartup("lumbrisca", commandLine.platformGiven
                                                 ? platform::WithoutDisplay::Chosen
                                                 : platform::WithoutDisplay::Refuse))
        return EXIT_FAILURE;
    QApplication app(argc, argv);
    platform::endStartup();
    platform::deliverEveryMouseMove();
    QGuiApplication::setDesktopFileName(QStringLiteral(LUMBRISCA_APP_ID));

    assets::initResources();
    QApplication::setWindowIcon(QIcon(assets::IconPath));
    editor::Form1 window;
    window.show();
    return app.exec();
}

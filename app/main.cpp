// Lumbrisca: shows the editor window and runs the event loop until it is closed.

#include "assets/assets.h"
#include "editor/form1.h"
#include "platform/do_events.h"
#include "platform/startup.h"

#include <QApplication>
#include <QIcon>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (!platform::beginStartup("lumbrisca", platform::WithoutDisplay::Refuse))
        return EXIT_FAILURE;
    QApplication app(argc, argv);
    platform::endStartup();
    platform::deliverEveryMouseMove();

    assets::initResources();
    QApplication::setWindowIcon(QIcon(assets::IconPath));
    editor::Form1 window;
    window.show();
    return app.exec();
}

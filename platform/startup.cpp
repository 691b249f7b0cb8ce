#include "platform/startup.h"

#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace platform {

namespace {

const char* g_program = "lumbrisca";
QtMessageHandler g_qtHandler = nullptr;

// While the platform plugin starts, Qt reports a missing or unreachable display with a row of
// warnings and then a fatal message that aborts (and dumps core); the user needs one line.
void startupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg)
        std::fprintf(stderr, "%s: %s\n", g_program, qUtf8Printable(message));
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(cannotOpenWindowMessage()));
        std::fflush(stderr);
        _exit(EXIT_FAILURE);
    }
}

}  // namespace

QString cannotOpenWindowMessage()
{
    QStringList tried;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(name))
            tried << QStringLiteral("%1=%2").arg(QLatin1String(name), qEnvironmentVariable(name));
    const QString where = tried.isEmpty()
                              ? QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set")
                              : QStringLiteral("tried ") + tried.join(QLatin1String(", "));
    return QStringLiteral("%1: cannot open a window: no graphical display could be reached (%2)")
        .arg(QLatin1String(g_program), where);
}

bool beginStartup(const char* program, WithoutDisplay withoutDisplay)
{
    g_program = program;
    if (withoutDisplay != WithoutDisplay::Chosen && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (withoutDisplay == WithoutDisplay::Offscreen) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        } else if (qEnvironmentVariableIsEmpty("DISPLAY") &&
                   qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(cannotOpenWindowMessage()));
            return false;
        }
    }
    g_qtHandler = qInstallMessageHandler(startupMessageHandler);
    return true;
}

void endStartup() { qInstallMessageHandler(g_qtHandler); }

}  // namespace platform

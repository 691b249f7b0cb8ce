#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace app {

namespace {

struct QtOption {
    const char* name;
    bool takesValue;
};

// The options QApplication, QGuiApplication and the xcb platform read from the command line
// and remove before the program sees it. They are known here only so that they are not refused.
constexpr QtOption QtOptions[] = {
    {"platform", true},   {"platformpluginpath", true}, {"platformtheme", true},
    {"plugin", true},     {"qwindowgeometry", true},    {"geometry", true},
    {"qwindowtitle", true}, {"title", true},            {"qwindowicon", true},
    {"icon", true},       {"style", true},              {"stylesheet", true},
    {"session", true},    {"display", true},            {"name", true},
    {"visual", true},     {"qmljsdebugger", true},      {"reverse", false},
    {"widgetcount", false}, {"testability", false},     {"nograb", false},
    {"dograb", false},    {"sync", false},
};

}  // namespace

CommandLine readCommandLine(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("lumbrisca"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMBRISCA_VERSION));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    // Qt's options are single-dash words (-style fusion), so every option is read that way;
    // --help and --version work as well as -help and -version.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "A small retouching tool: soften a picture with a brush.\n"
        "The window's left slider sets the brush size, the right one its strength;\n"
        "press and drag on the picture to soften it. Without FILE the window shows a\n"
        "built-in sample. Ctrl+O opens a picture, Ctrl+S saves it, Ctrl+Q quits.\n"
        "Qt's own options (-style, -platform, ...) are accepted too."));
    // Not addHelpOption(): its --help-all lists Qt's options through an application object,
    // which does not exist yet.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption record(
        QStringLiteral("record"),
        QStringLiteral("Record the session as a lumbrisca-replay script in FILE (- for "
                       "standard output)."),
        QStringLiteral("FILE"));
    parser.addOption(record);
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("The picture to open (PNG, JPEG, TIFF, WebP, BMP, GIF, ...)."),
        QStringLiteral("[FILE]"));
    for (const QtOption& q : QtOptions) {
        QCommandLineOption option(QString::fromLatin1(q.name));
        if (q.takesValue)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    CommandLine result;
    const auto refuse = [&](const QString& message) {
        std::fprintf(stderr, "lumbrisca: %s (see --help)\n", qUtf8Printable(message));
        result.exitStatus = BadCommandLine;
        return result;
    };
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    if (parser.positionalArguments().size() > 1)
        return refuse(QStringLiteral("unexpected argument '%1' (one picture at a time)")
                          .arg(parser.positionalArguments().at(1)));
    if (parser.isSet(help) || parser.isSet(version)) {
        QString text = QStringLiteral("lumbrisca %1\n").arg(LUMBRISCA_VERSION);
        if (parser.isSet(help)) {
            // Without an application object the parser cannot know the program's name.
            text = parser.helpText();
            text.replace(QStringLiteral("<executable_name>"), QStringLiteral("lumbrisca"));
        }
        std::fputs(qUtf8Printable(text), stdout);
        std::fflush(stdout);
        result.exitStatus = 0;
        return result;
    }
    if (parser.values(record).size() > 1)
        return refuse(QStringLiteral("--record given more than once"));
    if (parser.isSet(record) && parser.value(record).isEmpty())
        return refuse(QStringLiteral("--record needs a file name"));
    result.recordPath = parser.value(record);
    if (!parser.positionalArguments().isEmpty()) {
        result.picturePath = parser.positionalArguments().front();
        if (result.picturePath.isEmpty())
            return refuse(QStringLiteral("the picture's file name is empty"));
    }
    result.platformGiven = parser.isSet(QStringLiteral("platform"));
    return result;
}

}  // namespace app

/*
 * Turns the window program's command line into a WindowOptions value, and answers two questions
 * that main() asks before any application object exists. parseWindowOptions declares the options
 * through describeOptions and then checks them in a fixed order: parse errors, help, version,
 * --mission, --archive, positional files and then --follow. It returns at the first usage error or
 * text to show. asksForHelpOrVersion and lacksDisplay scan the raw argv instead, so main() can
 * answer --help without a display and can refuse to start a window when none can be reached.
 */
#include "windowoptions.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <string_view>

#include "quorvat_version.h"

namespace quorvat {

namespace {

// The window system's own options, taken before the program's.
constexpr char QtOptions[] =
    "\nQt options (the most used; the Qt documentation has all):\n"
    "  -platform NAME[:OPTIONS]  window system plugin: xcb, wayland, offscreen...\n"
    "  -style NAME               widget style, such as Fusion\n"
    "  -display DISPLAY          X11 display to use (xcb)\n"
    "  -geometry WxH+X+Y         size and place of the window (xcb)\n"
    "  -reverse                  lay out from right to left\n";

// Both the parsing and the --help text come from these declarations, so an option added here
// appears in the help with its description and value name.
void describeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Decodes the beacon telemetry of the Quorvat satellite from receiver logs and shows it\n"
        "in a window: the values of one sample and the history of one channel."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        {QStringLiteral("f"), QStringLiteral("follow")},
        QStringLiteral("Open the receiver log FILE and keep decoding the lines appended to it, as "
                       "\"Follow Log File\" does; a FILE that does not exist yet is waited "
                       "for."),
        QStringLiteral("FILE")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("mission"),
        QStringLiteral("Open the mission view (\"Mission History\") at start.")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("archive"),
        QStringLiteral("The mission archive to keep frames in and to show, instead of the "
                       "default one."),
        QStringLiteral("FILE")));
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Receiver log to open at start, as \"Open Text "
                                                "File\" does."),
                                 QStringLiteral("[FILE]"));
}

// The usage line names the program as it is installed, not the path it ran from.
QString helpText(const QCommandLineParser& parser) {
    QString help = parser.helpText();
    const QString usage = QStringLiteral("Usage: ");
    // The parser's text starts with "Usage: " and the path the program ran from; the span between
    // that prefix and " [options]" is replaced. For example, "Usage: /opt/bin/quorvat [options]"
    // becomes "Usage: quorvat [options]". If either piece is missing, the text is returned
    // unchanged.
    const qsizetype nameEnd = help.indexOf(QStringLiteral(" [options]"));
    if (help.startsWith(usage) && nameEnd > usage.size())
        help.replace(usage.size(), nameEnd - usage.size(), QStringLiteral("quorvat"));
    return help;
}

}  // namespace

WindowOptions parseWindowOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    describeOptions(parser);
    WindowOptions options;
    // A parse failure, such as an unknown option or an option missing its value, is reported
    // before help is looked at. So "--bogus --help" gives a usage error, not the help text.
    if (!parser.parse(arguments)) {
        options.action = WindowOptions::Action::UsageError;
        options.text = parser.errorText();
        return options;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        options.action = WindowOptions::Action::ShowText;
        options.text = helpText(parser);
        // --help-all gives the same help followed by the list of Qt's own options.
        if (parser.isSet(QStringLiteral("help-all"))) options.text += QLatin1String(QtOptions);
        return options;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        options.action = WindowOptions::Action::ShowText;
        options.text = QStringLiteral("quorvat %1\n").arg(QLatin1String(Version));
        return options;
    }
    options.mission = parser.isSet(QStringLiteral("mission"));
    if (parser.isSet(QStringLiteral("archive"))) {
        const QStringList archives = parser.values(QStringLiteral("archive"));
        // values() holds one entry for each time --archive appears. A repeated option is refused
        // rather than letting one of them win, and so is an empty value such as --archive=.
        if (archives.size() > 1 || archives.first().isEmpty()) {
            options.action = WindowOptions::Action::UsageError;
            options.text = QStringLiteral("--archive needs one file");
            return options;
        }
        // Made absolute against the current folder at the time the command line is read.
        options.archive = QFileInfo(archives.first()).absoluteFilePath();
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        options.action = WindowOptions::Action::UsageError;
        options.text = QStringLiteral("only one file can be given");
        return options;
    }
    if (parser.isSet(QStringLiteral("follow"))) {
        const QStringList followed = parser.values(QStringLiteral("follow"));
        // --follow carries its file as its own value, so a positional file beside it counts as a
        // second file. For example, "quorvat -f a.log b.log" gets the same message as two
        // positional files.
        if (!files.isEmpty() || followed.size() > 1) {
            options.action = WindowOptions::Action::UsageError;
            options.text = QStringLiteral("only one file can be given");
            return options;
        }
        // An empty value such as --follow= is caught here; a --follow with no value at all has
        // already failed the parse.
        if (followed.first().isEmpty()) {
            options.action = WindowOptions::Action::UsageError;
            options.text = QStringLiteral("--follow needs a file");
            return options;
        }
        options.file = QFileInfo(followed.first()).absoluteFilePath();
        options.follow = true;
        return options;
    }
    // An empty positional argument ("") is left as no file at all.
    if (!files.isEmpty() && !files.first().isEmpty())
        options.file = QFileInfo(files.first()).absoluteFilePath();
    return options;
}

// Runs on the raw argv before any Qt object exists. It returns true when help or version appears
// anywhere before "--", even among other arguments; parseWindowOptions then decides what to print.
// Anything after "--" is a file name, so "quorvat -- --help" is not taken as a request for help.
bool asksForHelpOrVersion(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") return false;
        if (arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-v" ||
            arg == "--version")
            return true;
    }
    return false;
}

bool lacksDisplay(int argc, const char* const* argv) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    // A variable that is set but empty does not count. When any one of these is not empty, a
    // display is taken to be reachable, without checking that it answers.
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(variable)) return false;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        // Both the separate form (-platform xcb) and the joined form (-platform=xcb) count as
        // naming a window system.
        if (arg == "-platform" || arg == "--platform" || arg.starts_with("-platform="))
            return false;
    }
    return true;
#else
    // On other systems Qt finds its window system itself, so a display is never reported missing
    // there.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return false;
#endif
}

}  // namespace quorvat

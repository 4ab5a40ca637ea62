// The command lines of both programs: the window program's options as parsed,
// and --help, --version and usage errors answered by the programs themselves.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <ostream>

#include "quorvat_version.h"
#include "windowoptions.h"

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using quorvat::parseWindowOptions;
using quorvat::WindowOptions;
using Action = WindowOptions::Action;

// status stays -1 when the program did not finish within the wait or did not exit normally; out
// and err are then empty or partial.
struct ProgramRun {
    int status = -1;
    QString out;
    QString err;
};

// Runs without any display unless `offscreen` is set.
ProgramRun run(const QString& program, const QStringList& arguments, bool offscreen = false) {
    // The child gets this process's environment without the three variables that lacksDisplay
    // looks at, so the window program finds no window system unless offscreen puts one back.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The offscreen platform lets the window system start with no display, so that parsing reaches
    // the program's own options.
    if (offscreen) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    // Waits at most 30 seconds; a run that takes longer gives the default ProgramRun, whose status
    // -1 fails any check of an exit code.
    if (!process.waitForFinished(30000)) return {};
    // A crash reports no exit code worth reading, so it is turned into -1 rather than the code
    // QProcess holds.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

}  // namespace

// Relative names are made absolute against the current directory while parsing, so the test parses
// inside a temporary directory and restores the old one before any expectation.
TEST(WindowOptions, ParsesTheFileToOpen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const WindowOptions relative = parseWindowOptions({"quorvat", "logs/beacon.log"});
    const WindowOptions none = parseWindowOptions({"quorvat"});
    // After "--" every argument is a file, so a name that starts with a dash is taken as one.
    const WindowOptions dashed = parseWindowOptions({"quorvat", "--", "-odd name.log"});
    QDir::setCurrent(previous);

    EXPECT_EQ(relative.action, Action::Run);
    EXPECT_EQ(relative.file, QDir(dir.path()).filePath("logs/beacon.log"));
    EXPECT_EQ(none.action, Action::Run);
    EXPECT_TRUE(none.file.isEmpty());
    EXPECT_EQ(dashed.action, Action::Run);
    EXPECT_EQ(dashed.file, QDir(dir.path()).filePath("-odd name.log"));
    EXPECT_FALSE(relative.follow);
}

TEST(WindowOptions, ParsesTheFileToFollow) {
    // The long option with a separate value, the short one and the "=value" form must all give the
    // same file.
    for (const QStringList& arguments : {QStringList{"quorvat", "--follow", "/logs/pass.log"},
                                         {"quorvat", "-f", "/logs/pass.log"},
                                         {"quorvat", "--follow=/logs/pass.log"}}) {
        const WindowOptions options = parseWindowOptions(arguments);
        EXPECT_EQ(options.action, Action::Run) << options.text.toStdString();
        EXPECT_TRUE(options.follow);
        EXPECT_EQ(options.file, "/logs/pass.log");
    }
    // A missing or empty value, a second file and a repeated -f are each a usage error.
    for (const QStringList& arguments : {QStringList{"quorvat", "--follow"},
                                         {"quorvat", "--follow", "a.log", "b.log"},
                                         {"quorvat", "-f", "a.log", "-f", "b.log"},
                                         {"quorvat", "--follow="}}) {
        EXPECT_EQ(parseWindowOptions(arguments).action, Action::UsageError)
            << arguments.join(' ').toStdString();
    }
    EXPECT_TRUE(parseWindowOptions({"quorvat", "--help"}).text.contains("--follow <FILE>"));
}

TEST(WindowOptions, ParsesTheMissionViewAndTheArchive) {
    const WindowOptions both =
        parseWindowOptions({"quorvat", "--mission", "--archive", "/data/m.sqlite", "a.log"});
    EXPECT_EQ(both.action, Action::Run) << both.text.toStdString();
    EXPECT_TRUE(both.mission);
    EXPECT_EQ(both.archive, "/data/m.sqlite");
    EXPECT_TRUE(both.file.endsWith("/a.log"));
    const WindowOptions followed =
        parseWindowOptions({"quorvat", "--archive=/data/m.sqlite", "--follow", "/logs/p.log"});
    EXPECT_EQ(followed.archive, "/data/m.sqlite");
    EXPECT_TRUE(followed.follow);
    EXPECT_FALSE(followed.mission);
    EXPECT_TRUE(parseWindowOptions({"quorvat"}).archive.isEmpty());
    EXPECT_EQ(parseWindowOptions({"quorvat", "--archive"}).action, Action::UsageError);
    EXPECT_EQ(parseWindowOptions({"quorvat", "--archive", "a", "--archive", "b"}).action,
              Action::UsageError);
}

TEST(WindowOptions, AnswersHelpVersionAndUsageErrors) {
    // The text names "quorvat" even though argv[0] holds a full path.
    const WindowOptions version = parseWindowOptions({"/opt/x/quorvat", "--version"});
    EXPECT_EQ(version.action, Action::ShowText);
    EXPECT_EQ(version.text, QStringLiteral("quorvat %1\n").arg(quorvat::Version));
    EXPECT_EQ(parseWindowOptions({"quorvat", "-v"}).text, version.text);

    // A help option still wins when a file comes before it.
    const WindowOptions help = parseWindowOptions({"/opt/x/quorvat", "a.log", "-h"});
    EXPECT_EQ(help.action, Action::ShowText);
    EXPECT_TRUE(help.text.startsWith("Usage: quorvat [options] [FILE]\n"))
        << help.text.toStdString();
    EXPECT_TRUE(help.text.contains("--version")) << help.text.toStdString();
    // Plain help leaves out the window system's options; --help-all must start with the same text
    // and add them.
    EXPECT_FALSE(help.text.contains("-platform"));
    const WindowOptions all = parseWindowOptions({"quorvat", "--help-all"});
    EXPECT_TRUE(all.text.startsWith(help.text));
    EXPECT_TRUE(all.text.contains("-platform NAME")) << all.text.toStdString();

    // Each wrong command line with a word its error text must contain.
    const struct {
        QStringList arguments;
        const char* reason;
    } errors[] = {
        {{"quorvat", "--bogus"}, "bogus"},
        {{"quorvat", "one.log", "two.log"}, "only one file"},
    };
    for (const auto& e : errors) {
        const WindowOptions options = parseWindowOptions(e.arguments);
        EXPECT_EQ(options.action, Action::UsageError) << e.arguments.join(' ').toStdString();
        EXPECT_TRUE(options.text.contains(e.reason)) << options.text.toStdString();
    }
}

// asksForHelpOrVersion reads the raw argc and argv, so help and version can be answered before
// anything needs a display; after "--", "--version" is a file name and does not count.
TEST(WindowOptions, HelpAndVersionAreAnsweredWithoutADisplay) {
    const char* const withHelp[] = {"quorvat", "a.log", "--help"};
    const char* const afterDashes[] = {"quorvat", "--", "--version"};
    const char* const plain[] = {"quorvat", "a.log"};
    EXPECT_TRUE(quorvat::asksForHelpOrVersion(3, withHelp));
    EXPECT_FALSE(quorvat::asksForHelpOrVersion(3, afterDashes));
    EXPECT_FALSE(quorvat::asksForHelpOrVersion(2, plain));
}

// lacksDisplay is true only when none of the three variables is set and no -platform option is
// given; any one of them alone is enough.
TEST(WindowOptions, FindsThatNoWindowSystemCanBeReached) {
    const char* const plain[] = {"quorvat", "a.log"};
    const char* const platform[] = {"quorvat", "-platform", "offscreen", "a.log"};
    const struct {
        const char* variable;  // the one set, or none
        const char* const* argv;
        int argc;
        bool lacks;
    } cases[] = {
        {nullptr, plain, 2, true},
        {nullptr, platform, 4, false},
        {"DISPLAY", plain, 2, false},
        {"WAYLAND_DISPLAY", plain, 2, false},
        {"QT_QPA_PLATFORM", plain, 2, false},
    };
    // The three variables are saved and restored after the loop so that later tests see the
    // environment they started with; a variable that was set but empty comes back unset.
    const QByteArray saved[] = {qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"),
                                qgetenv("QT_QPA_PLATFORM")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "(none)");
        // Every case starts from all three variables unset and then sets at most one.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) qunsetenv(name);
        if (c.variable) qputenv(c.variable, "x");
        EXPECT_EQ(quorvat::lacksDisplay(c.argc, c.argv), c.lacks);
    }
    int i = 0;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (saved[i].isEmpty())
            qunsetenv(name);
        else
            qputenv(name, saved[i]);
        ++i;
    }
}

TEST(ProgramCommandLines, WithoutADisplayTheWindowSaysSo) {
    // Runs the built window program with the display variables removed, so it must stop with
    // ExitNoDisplay and say so on standard error.
    const ProgramRun r = run(QStringLiteral(QUORVAT_EXE), {QStringLiteral("a.log")});
    EXPECT_EQ(r.status, quorvat::ExitNoDisplay);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("quorvat: no display found")))
        << r.err.toStdString();
}

// Both executables must answer version and help in one format, each under its own name.
TEST(ProgramCommandLines, BothSayVersionAndHelpTheSameWay) {
    const struct {
        QString program;
        QString name;
    } programs[] = {{QStringLiteral(QUORVAT_EXE), QStringLiteral("quorvat")},
                    {QStringLiteral(QUORVAT_DECODE_EXE), QStringLiteral("quorvat-decode")}};
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name.toStdString());
        for (const QString& option : {QStringLiteral("--version"), QStringLiteral("-v")}) {
            // Version goes to standard output with exit status 0, for the long and the short
            // option alike.
            const ProgramRun version = run(p.program, {option});
            EXPECT_EQ(version.status, 0) << version.err.toStdString();
            EXPECT_EQ(version.out, p.name + QLatin1Char(' ') + QLatin1String(quorvat::Version) +
                                       QLatin1Char('\n'));
        }
        const ProgramRun help = run(p.program, {QStringLiteral("--help")});
        EXPECT_EQ(help.status, 0) << help.err.toStdString();
        EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: ") + p.name + QLatin1Char(' ')))
            << help.out.toStdString();
        EXPECT_TRUE(help.out.contains(QStringLiteral("-v, --version"))) << help.out.toStdString();

        // Help and version need no display; a wrong option is found once the
        // window system has taken its own options.
        const ProgramRun wrong = run(p.program, {QStringLiteral("--no-such-option")}, true);
        // An unknown option ends with ExitUsage, writes nothing to standard output, and points to
        // the program's --help on standard error.
        EXPECT_EQ(wrong.status, quorvat::ExitUsage);
        EXPECT_TRUE(wrong.out.isEmpty());
        EXPECT_TRUE(
            wrong.err.contains(QStringLiteral("Try '") + p.name + QStringLiteral(" --help'")))
            << wrong.err.toStdString();
    }
}

int main(int argc, char** argv) {
    // One QCoreApplication lives for the whole run; InitGoogleTest then takes its own flags from
    // the arguments.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Starts the window program: reads the command line, creates the main window,
// opens (or follows) the log named on the command line and runs the event loop.
#include <QApplication>
#include <QIcon>
#include <csignal>
#include <cstdio>

#include "exitstatus.h"
#include "form1.h"
#include "quorvat_version.h"
#include "windowoptions.h"

using namespace quorvat;

namespace {

// Prints help or version text, or a usage error; returns the exit status.
int answer(const quorvat::WindowOptions& options) {
    if (options.action == quorvat::WindowOptions::Action::ShowText) {
        std::fputs(qPrintable(options.text), stdout);
        return quorvat::ExitSuccess;
    }
    std::fprintf(stderr, "quorvat: %s\nTry 'quorvat --help'.\n", qPrintable(options.text));
    return quorvat::ExitUsage;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (quorvat::asksForHelpOrVersion(argc, argv)) {
        const QCoreApplication app(argc, argv);
        return answer(quorvat::parseWindowOptions(QCoreApplication::arguments()));
    }
    if (quorvat::lacksDisplay(argc, argv)) {
        std::fputs(
            "quorvat: no display found (DISPLAY and WAYLAND_DISPLAY are not set); the "
            "window needs one.\nquorvat-decode decodes logs without a display.\n",
            stderr);
        return quorvat::ExitNoDisplay;
    }

#if defined(SIGPIPE)
    // Shared frames go out over HTTP from a worker thread: a server that hangs
    // up while it is written to makes the write fail, not end the window.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvat Telemetry Decoder"));
    QApplication::setApplicationVersion(QLatin1String(quorvat::Version));
    // The installed desktop entry and icon carry the desktop id.
    QGuiApplication::setDesktopFileName(QLatin1String(quorvat::AppId));
    // The icon theme's, else the one built in (a build folder, Windows).
    QIcon icon = QIcon::fromTheme(QLatin1String(quorvat::AppId));
    if (icon.isNull()) {
        icon.addFile(QStringLiteral(":/icon/48.png"));
        icon.addFile(QStringLiteral(":/icon/256.png"));
    }
    QApplication::setWindowIcon(icon);
    const quorvat::WindowOptions options = quorvat::parseWindowOptions(QApplication::arguments());
    if (options.action != quorvat::WindowOptions::Action::Run) return answer(options);

    Form1 window;
    if (!options.archive.isEmpty()) window.setMissionArchive(options.archive);
    window.show();
    if (options.follow)
        window.followInputFile(options.file, true);
    else if (!options.file.isEmpty())
        window.openInputFile(options.file);
    if (options.mission) window.openMissionView();
    return QApplication::exec();
}

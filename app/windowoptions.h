// The window program's command line: an optional log file to open (or to
// follow) at start, the mission archive and its view, --help and --version. Parsing gives a value;
// main() acts on it.
#pragma once

#include <QString>
#include <QStringList>

#include "exitstatus.h"

namespace quorvat {

struct WindowOptions {
    enum class Action { Run, ShowText, UsageError };
    Action action = Action::Run;
    QString file;          // absolute path of the log to open; empty: none
    bool follow = false;   // follow `file` as it grows instead of only opening it
    bool mission = false;  // open the mission view at start
    QString archive;       // absolute path of the mission archive; empty: the default one
    QString text;          // help or version text (ShowText), the reason (UsageError)
};

// `arguments` as QCoreApplication::arguments() gives them, program first.
WindowOptions parseWindowOptions(const QStringList& arguments);

// True when the command line asks only for help or the version, which are
// answered without a display.
bool asksForHelpOrVersion(int argc, const char* const* argv);

// True on an X11 or Wayland system when the window system cannot be reached:
// neither DISPLAY, WAYLAND_DISPLAY nor QT_QPA_PLATFORM is set and no
// -platform option is given.
bool lacksDisplay(int argc, const char* const* argv);

}  // namespace quorvat

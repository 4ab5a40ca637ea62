// Where the program reads its configuration, finds its converter and writes
// its snapshot and screenshots. A program run from a folder it may write to
// (a build folder, an unpacked copy) keeps everything beside itself, as it
// always has. An installed program, whose folder is not the user's to write
// to, reads the configuration from the user's configuration folder when none
// lies beside it and writes to the user's documents folder.
#pragma once

#include <QString>
#include <QStringList>

#include "configfiles.h"

namespace quorvat {

// The user's own folders for this program; they may not exist yet.
struct UserFolders {
    QString config;     // e.g. ~/.config/Quorvat
    QString documents;  // e.g. ~/Documents/Quorvat
};

// From QStandardPaths: the generic configuration and documents locations,
// each with "Quorvat" added. Native separators.
UserFolders standardUserFolders();

// The converter folder of an installed program, relative to the program:
// <programFolder>/../libexec/quorvat, cleaned, native separators.
QString installedConverterFolder(const QString& programFolder);

// Where the converter is looked for before the search path: the program's
// folder, then the installed converter folder.
QStringList converterFolders(const QString& programFolder);

// True when the snapshot and screenshots go beside the program: its folder
// can be written and it is not an installed program (one whose converter lies
// in the installed converter folder rather than beside it).
bool writesBesideProgram(const QString& programFolder);

// The folder "conf.ini" (and the other configuration files) are read from:
// the program's folder when conf.ini lies there, else the user's
// configuration folder. Native separators, no final separator.
QString configFolder(const QString& programFolder, const UserFolders& user);

// A configuration file the window reads at start-up ("limits.ini",
// "derived.ini"): in `configFolder` when it is there, else beside the program
// when it is there, else (missing) in `configFolder`.
QString configuredFilePath(const QString& configFolder, const QString& programFolder,
                           const QString& fileName);

// The folder of the snapshot file and the default screenshot folder: the
// program's folder, or the user's documents folder (see writesBesideProgram).
// Native separators, no final separator.
QString outputFolder(const QString& programFolder, const UserFolders& user);

// Creates `folder` and its parents when missing; false, with the reason in
// `error`, when that fails.
bool makeFolder(const QString& folder, QString* error);

}  // namespace quorvat

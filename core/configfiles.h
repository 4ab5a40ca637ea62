// Where the programs find their configuration files ("conf.ini",
// "limits.ini", "derived.ini"). The window and the command-line programs
// follow the same rule: the program's own folder when conf.ini lies there
// (a build folder, an unpacked copy), else the user's configuration folder;
// a file missing there is still found beside the program.
#pragma once

#include <filesystem>
#include <string_view>

namespace quorvat {

inline constexpr char ConfigFileName[] = "conf.ini";

// The program's folder within the user's configuration and documents folders.
inline constexpr char UserFolderName[] = "Quorvat";

// The running program's folder; empty when the system does not say.
std::filesystem::path executableFolder();

// The user's configuration folder for this program from the environment
// (XDG_CONFIG_HOME or ~/.config; %LOCALAPPDATA% on Windows) with "Quorvat"
// added; empty when the environment names no home. It may not exist yet.
std::filesystem::path environmentConfigFolder();

// The folder conf.ini and the other configuration files are read from: the
// program's folder when conf.ini lies there or `userConfig` is empty, else
// `userConfig`.
std::filesystem::path configFolder(const std::filesystem::path& programFolder,
                                   const std::filesystem::path& userConfig);

// A configuration file read at start-up: in `configFolder` when it is there,
// else beside the program when it is there, else (missing) in `configFolder`.
std::filesystem::path configuredFilePath(const std::filesystem::path& configFolder,
                                         const std::filesystem::path& programFolder,
                                         std::string_view fileName);

}  // namespace quorvat

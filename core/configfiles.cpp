/*
 * Finds the running program's folder and the user's configuration folder, then picks where
 * configuration files are read from. configFolder chooses the program folder when conf.ini is
 * there, and configuredFilePath looks for each file in that folder first and beside the program
 * second.
 */
#include "configfiles.h"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

namespace quorvat {

namespace fs = std::filesystem;

namespace {

bool isFile(const fs::path& path) {
    // The error code form means a path that cannot be checked counts as absent, and no exception
    // is thrown.
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

fs::path executableFolder() {
#ifdef _WIN32
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0) return {};
        // A result shorter than the buffer is the whole path; an equal one may be cut off, so the
        // buffer doubles and the call repeats.
        if (n < buffer.size()) return fs::path(std::wstring(buffer.data(), n)).parent_path();
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code ec;
    const fs::path exe = fs::canonical("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
#endif
}

fs::path environmentConfigFolder() {
#ifdef _WIN32
    if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local && *local)
        return fs::path(local) / UserFolderName;
#else
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return fs::path(xdg) / UserFolderName;
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".config" / UserFolderName;
#endif
    return {};
}

fs::path configFolder(const fs::path& programFolder, const fs::path& userConfig) {
    if (userConfig.empty() || isFile(programFolder / ConfigFileName)) return programFolder;
    return userConfig;
}

fs::path configuredFilePath(const fs::path& configFolder, const fs::path& programFolder,
                            std::string_view fileName) {
    const fs::path withConfig = configFolder / fileName;
    if (isFile(withConfig)) return withConfig;
    const fs::path beside = programFolder / fileName;
    // When the file is in neither place, the path in the configuration folder is returned.
    return isFile(beside) ? beside : withConfig;
}

}  // namespace quorvat

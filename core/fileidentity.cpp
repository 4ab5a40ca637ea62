// Device and inode where the system has them, volume serial and file index on
// Windows, nothing elsewhere.
#include "fileidentity.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#elif __has_include(<sys/stat.h>)
#include <sys/stat.h>
#define QUORVAT_HAVE_STAT 1
#endif

namespace quorvat {

std::optional<FileIdentity> fileIdentity(const std::string& path) {
#if defined(_WIN32)
    // Every sharing mode, so that the writer can go on writing, renaming or deleting.
    HANDLE handle =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL ok = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!ok) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
#elif defined(QUORVAT_HAVE_STAT)
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
#else
    (void)path;
    return std::nullopt;
#endif
}

}  // namespace quorvat

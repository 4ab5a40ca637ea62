// Device and inode where the system has them, volume serial and file index on
// Windows, nothing elsewhere.
#include "fileidentity.h"

#include <algorithm>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#elif __has_include(<sys/stat.h>)
#include <sys/stat.h>
// Set only where the POSIX stat calls can be included; with neither this nor Windows, both
// identity functions below answer empty.
#define QUORVAT_HAVE_STAT 1
#endif

namespace quorvat {

namespace {

#if defined(_WIN32)
// Joins the two 32-bit halves of the file index into one 64-bit index (high half shifted left by
// 32, low half OR-ed in) and pairs it with the volume serial. Empty when the system cannot
// describe the handle.
std::optional<FileIdentity> handleIdentity(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}
#elif defined(QUORVAT_HAVE_STAT)
FileIdentity statIdentity(const struct stat& info) {
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}
#endif

}  // namespace

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
#if defined(_WIN32)
    // Every sharing mode, so that the writer can go on writing, renaming or deleting.
    HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A name that cannot be opened (missing, denied) gives no identity rather than an error.
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<FileIdentity> identity = handleIdentity(handle);
    // The handle is closed whether or not the query succeeded, so the name is never held open by a
    // look at its identity.
    CloseHandle(handle);
    return identity;
#elif defined(QUORVAT_HAVE_STAT)
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return statIdentity(info);
#else
    (void)path;
    return std::nullopt;
#endif
}

std::optional<FileIdentity> openFileIdentity(std::FILE* file) {
#if defined(_WIN32)
    // The operating-system handle behind the stream's descriptor; -1 when the descriptor has none.
    const intptr_t handle = _get_osfhandle(_fileno(file));
    if (handle == -1) return std::nullopt;
    return handleIdentity(reinterpret_cast<HANDLE>(handle));
#elif defined(QUORVAT_HAVE_STAT)
    struct stat info;
    if (::fstat(fileno(file), &info) != 0) return std::nullopt;
    return statIdentity(info);
#else
    (void)file;
    return std::nullopt;
#endif
}

bool seekFile(std::FILE* file, std::uint64_t offset) {
#if defined(_WIN32)
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    // fseeko takes an off_t, so offsets past 2 GiB reach the file where off_t is 64 bits wide.
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

std::string readAt(std::FILE* file, std::uint64_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    // A zero size or an offset the seek cannot reach yields an empty string.
    if (size == 0 || !seekFile(file, offset)) return {};
    // A short read shrinks the string to what arrived: 64 bytes asked at 20 bytes before the end
    // give 20, and an offset at or past the end gives none.
    bytes.resize(std::fread(bytes.data(), 1, size, file));
    // Clears the end-of-file flag the short read set, so that later reads on the same stream are
    // not stopped by it.
    std::clearerr(file);
    return bytes;
}

FileMark markFile(std::FILE* file, std::uint64_t offset) {
    FileMark mark;
    mark.offset = offset;
    mark.identity = openFileIdentity(file);
    mark.head =
        readAt(file, 0, static_cast<std::size_t>(std::min<std::uint64_t>(offset, MarkBytes)));
    // Never below 0: offset 200 gives from = 136 and 64 bytes before it, offset 10 gives from = 0
    // and 10 bytes. The head is likewise min(offset, MarkBytes) bytes, so a mark never holds bytes
    // at or after the offset.
    const std::uint64_t from = offset - std::min<std::uint64_t>(offset, MarkBytes);
    mark.before = readAt(file, from, static_cast<std::size_t>(offset - from));
    return mark;
}

}  // namespace quorvat

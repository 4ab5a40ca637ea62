// The platform calls behind openInput: fopen with errno elsewhere, CreateFileW
// with full sharing and a C stream over its handle on Windows.
#include "inputfile.h"

#include <cerrno>
#include <system_error>
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace quorvat {

namespace {

#if defined(_WIN32)
// Maps the Windows error of a failed open onto an errno value, so that inputErrorReason words it
// as on other systems. Errors not listed become EIO and get the generic system message.
int errnoOfWindowsError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        default:
            return EIO;
    }
}
#endif

struct FileStatus {
    // Masked with the file type mask, so that it compares equal to S_IFDIR or S_IFREG.
    unsigned type = 0;  // the file type bits of st_mode
    std::uint64_t size = 0;
};

std::optional<FileStatus> fileStatus(std::FILE* file) {
#if defined(_WIN32)
    struct _stat64 info;
    // The 64-bit stat, so that sizes past 2 GiB come back whole.
    if (_fstat64(_fileno(file), &info) != 0) return std::nullopt;
    return FileStatus{static_cast<unsigned>(info.st_mode & _S_IFMT),
                      static_cast<std::uint64_t>(info.st_size)};
#else
    struct stat info;
    if (fstat(fileno(file), &info) != 0) return std::nullopt;
    return FileStatus{static_cast<unsigned>(info.st_mode & S_IFMT),
                      static_cast<std::uint64_t>(info.st_size)};
#endif
}

bool isFolder(std::FILE* file) {
    const std::optional<FileStatus> status = fileStatus(file);
    // A file whose status cannot be read counts as not a folder.
    return status && status->type == static_cast<unsigned>(S_IFDIR);
}

}  // namespace

std::string inputErrorReason(int error) {
    switch (error) {
        case ENOENT:
            return "the file does not exist";
        case EACCES:
        case EPERM:
            return "permission to read it was denied";
        case EISDIR:
            return "it is a folder, not a file";
        default:
            // Other values are worded by the standard library's generic category; 0 is replaced by
            // EIO, so a failure is never worded as success.
            return std::generic_category().message(error != 0 ? error : EIO);
    }
}

std::string pathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    // Copies the UTF-8 bytes one by one from char8_t to char.
    return std::string(text.begin(), text.end());
}

OpenedInput openInput(const std::filesystem::path& path) {
    OpenedInput opened;
    std::error_code ec;
    // When the check itself fails, ec is set and the result is false, so the open goes on and
    // reports its own reason.
    if (std::filesystem::is_directory(path, ec)) {
        opened.reason = inputErrorReason(EISDIR);
        return opened;
    }
#if defined(_WIN32)
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        opened.reason = inputErrorReason(errnoOfWindowsError(GetLastError()));
        return opened;
    }
    // When this succeeds the descriptor owns the handle; when it fails the handle is still open
    // and is closed here.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        opened.reason = inputErrorReason(EMFILE);
        return opened;
    }
    // From here the stream owns the descriptor, and closing it through FilePtr closes the
    // descriptor and the handle.
    opened.file.reset(_fdopen(fd, "rb"));
    if (!opened.file) {
        // fdopen failed, so the descriptor is closed directly, which also closes the handle it
        // owns.
        _close(fd);
        opened.reason = inputErrorReason(EMFILE);
        return opened;
    }
#else
    opened.file.reset(std::fopen(path.c_str(), "rb"));
    if (!opened.file) {
        // The errno that fopen left, worded as a reason.
        opened.reason = inputErrorReason(errno);
        return opened;
    }
#endif
    // A folder opened on a system that lets fopen open one.
    if (isFolder(opened.file.get())) {
        // The stream is closed here, so a refused folder never comes back open.
        opened.file.reset();
        opened.reason = inputErrorReason(EISDIR);
    }
    return opened;
}

WholeInput readWholeInput(const std::filesystem::path& path) {
    WholeInput whole;
    const OpenedInput input = openInput(path);
    if (!input) {
        whole.error = input.reason;
        return whole;
    }
    char block[1 << 14];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, input.file.get())) > 0)
        whole.text.append(block, got);
    if (std::ferror(input.file.get())) {
        // On an error, whatever errno holds is worded, and the bytes read so far are dropped, so a
        // failed read never returns part of the file.
        whole.error = inputErrorReason(errno);
        whole.text.clear();
    }
    return whole;
}

bool isRegularFile(std::FILE* file) {
    const std::optional<FileStatus> status = fileStatus(file);
    // A file whose status cannot be read counts as not regular, as does a pipe or a device.
    return status && status->type == static_cast<unsigned>(S_IFREG);
}

std::optional<std::uint64_t> openFileSize(std::FILE* file) {
    const std::optional<FileStatus> status = fileStatus(file);
    if (!status) return std::nullopt;
    // The size fstat reports as it stands, which may be 0 for a file that still has bytes.
    return status->size;
}

}  // namespace quorvat

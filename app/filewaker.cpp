// inotify on Linux, ReadDirectoryChangesW on Windows, a plain sleep elsewhere.
#include "filewaker.h"

#include <thread>

#if defined(__linux__)
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <string>
#elif defined(_WIN32)
#include <windows.h>

#include <string>
#endif

namespace {

using Clock = std::chrono::steady_clock;

#if defined(__linux__) || defined(_WIN32)

// Milliseconds left until `deadline`, at least 0.
long long millisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? left : 0;
}
#endif

}  // namespace

#if defined(__linux__)

struct FileWaker::Watch {
    int fd = -1;
    std::string name;
    ~Watch() {
        if (fd >= 0) close(fd);
    }
};

FileWaker::FileWaker(const std::filesystem::path& path) {
    auto watch = std::make_unique<Watch>();
    watch->name = path.filename().string();
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
    watch->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch->fd < 0) return;
    const std::uint32_t events = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                 IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
    if (inotify_add_watch(watch->fd, folder.c_str(), events) >= 0) watch_ = std::move(watch);
}

void FileWaker::wait(std::chrono::milliseconds longest) {
    const auto deadline = Clock::now() + longest;
    if (!watch_) {
        std::this_thread::sleep_until(deadline);
        return;
    }
    for (;;) {
        const long long left = millisecondsLeft(deadline);
        if (left == 0) return;
        pollfd ready{watch_->fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left)) <= 0) return;  // time up, or a signal
        // Other files of the folder change too: only the followed one wakes the follower.
        alignas(inotify_event) char buffer[8192];
        bool ours = false;
        for (ssize_t got; (got = read(watch_->fd, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len == 0 ||
                    event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW) ||
                    std::strcmp(event->name, watch_->name.c_str()) == 0)
                    ours = true;
                p += sizeof(inotify_event) + event->len;
            }
        }
        if (ours) return;
    }
}

#elif defined(_WIN32)

// The folder opened for overlapped change reports. A report is always asked
// for, so that changes between two waits are kept for the next one. A file
// written through a handle that stays open may be reported only when the
// writer flushes or closes it; the caller's longest wait bounds that delay.
struct FileWaker::Watch {
    HANDLE folder = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlapped{};
    bool asked = false;  // a report is on its way into `buffer`
    std::wstring name;
    alignas(FILE_NOTIFY_INFORMATION) char buffer[16384];

    ~Watch() {
        if (asked) {
            // The buffer must outlive the request.
            DWORD ignored = 0;
            CancelIoEx(folder, &overlapped);
            GetOverlappedResult(folder, &overlapped, &ignored, TRUE);
        }
        if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
        if (event) CloseHandle(event);
    }
    // Asks for the next report of changes.
    bool ask() {
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event;
        ResetEvent(event);
        constexpr DWORD Changes = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                  FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_ATTRIBUTES;
        asked = ReadDirectoryChangesW(folder, buffer, sizeof buffer, FALSE, Changes, nullptr,
                                      &overlapped, nullptr) != 0;
        return asked;
    }
    // Whether the report that arrived names the followed file; a lost report
    // (too many changes at once, or the folder gone) may have named it.
    bool reportNamesTheFile() {
        DWORD got = 0;
        asked = false;
        if (!GetOverlappedResult(folder, &overlapped, &got, FALSE) || got == 0) return true;
        for (const char* p = buffer;;) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(p);
            if (CompareStringOrdinal(
                    info->FileName, static_cast<int>(info->FileNameLength / sizeof(WCHAR)),
                    name.c_str(), static_cast<int>(name.size()), TRUE) == CSTR_EQUAL)
                return true;
            if (info->NextEntryOffset == 0) return false;
            p += info->NextEntryOffset;
        }
    }
};

FileWaker::FileWaker(const std::filesystem::path& path) {
    auto watch = std::make_unique<Watch>();
    watch->name = path.filename().wstring();
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    watch->folder = CreateFileW(
        folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (watch->folder == INVALID_HANDLE_VALUE) return;
    watch->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (watch->event && watch->ask()) watch_ = std::move(watch);
}

void FileWaker::wait(std::chrono::milliseconds longest) {
    const auto deadline = Clock::now() + longest;
    if (!watch_) {
        std::this_thread::sleep_until(deadline);
        return;
    }
    for (;;) {
        const long long left = millisecondsLeft(deadline);
        if (left == 0) return;
        if (WaitForSingleObject(watch_->event, static_cast<DWORD>(left)) != WAIT_OBJECT_0) return;
        const bool ours = watch_->reportNamesTheFile();
        if (!watch_->ask()) watch_.reset();  // the folder is gone: sleep from now on
        if (ours || !watch_) return;
    }
}

#else

struct FileWaker::Watch {};

FileWaker::FileWaker(const std::filesystem::path& /*path*/) {}

void FileWaker::wait(std::chrono::milliseconds longest) {
    std::this_thread::sleep_for(longest);
}

#endif

FileWaker::~FileWaker() = default;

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

// Each platform's Watch has
//   bool waitForChange(int milliseconds);
// which waits at most that long and says whether the wait is over: the
// followed file changed, the time is up, a signal arrived or the watch broke;
// false when only other files of the folder changed.

#if defined(__linux__)

struct FileWaker::Watch {
    int fd = -1;
    std::string name;
    ~Watch() {
        if (fd >= 0) close(fd);
    }
    bool waitForChange(int milliseconds) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, milliseconds) <= 0) return true;  // time up, or a signal
        alignas(inotify_event) char buffer[8192];
        bool ours = false;
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len == 0 ||
                    event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW) ||
                    std::strcmp(event->name, name.c_str()) == 0)
                    ours = true;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return ours;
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
    bool waitForChange(int milliseconds) {
        if (WaitForSingleObject(event, static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0)
            return true;
        const bool ours = reportNamesTheFile();
        // Without a new request (the folder is gone) the event stays unset and
        // every later wait lasts its whole time.
        return !ask() || ours;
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

#else

struct FileWaker::Watch {
    bool waitForChange(int) { return true; }
};

FileWaker::FileWaker(const std::filesystem::path& /*path*/) {}

#endif

FileWaker::~FileWaker() = default;

void FileWaker::wait(std::chrono::milliseconds longest) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + longest;
    if (!watch_) {
        std::this_thread::sleep_until(deadline);
        return;
    }
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || watch_->waitForChange(static_cast<int>(left))) return;
    }
}

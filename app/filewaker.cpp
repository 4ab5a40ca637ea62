// inotify on Linux, a short sleep elsewhere.
#include "filewaker.h"

#include <filesystem>
#include <thread>

#if defined(__linux__)
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#endif

namespace {

// How long a waiter without a watch sleeps between looks.
constexpr std::chrono::milliseconds SleepWithoutWatch{10};

}  // namespace

#if defined(__linux__)

FileWaker::FileWaker(const std::string& path) {
    const std::filesystem::path file(path);
    name_ = file.filename().string();
    const std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    const std::uint32_t events = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                 IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
    if (inotify_add_watch(fd_, folder.c_str(), events) < 0) {
        close(fd_);
        fd_ = -1;
    }
}

FileWaker::~FileWaker() {
    if (fd_ >= 0) close(fd_);
}

void FileWaker::wait(std::chrono::milliseconds longest) {
    if (fd_ < 0) {
        std::this_thread::sleep_for(std::min(longest, SleepWithoutWatch));
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + longest;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) return;  // time up, or a signal
        // Other files of the folder change too: only the followed one wakes the follower.
        alignas(inotify_event) char buffer[8192];
        bool ours = false;
        for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len == 0 ||
                    event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW) ||
                    std::strcmp(event->name, name_.c_str()) == 0)
                    ours = true;
                p += sizeof(inotify_event) + event->len;
            }
        }
        if (ours) return;
    }
}

#else

FileWaker::FileWaker(const std::string& /*path*/) {}

FileWaker::~FileWaker() = default;

void FileWaker::wait(std::chrono::milliseconds longest) {
    std::this_thread::sleep_for(std::min(longest, SleepWithoutWatch));
}

#endif

// The usage error, the stop signals and the follow loop of the command-line programs.
#include "cliprogram.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "filewaker.h"
#include "inputfile.h"

namespace cli {

namespace {

// The signal that asked to stop; a signal handler can reach nothing else.
volatile std::sig_atomic_t stopAsked = 0;
void (*volatile alsoOnStop)() = nullptr;

extern "C" void askToStop(int signal) {
    stopAsked = signal;
    if (alsoOnStop) alsoOnStop();
}

// The longest wait between two looks at a followed file while nothing
// arrives, for file systems that do not report changes.
constexpr std::chrono::milliseconds LongestFollowWait{250};

}  // namespace

int usageError(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, message.c_str(), program);
    return quorvat::ExitUsage;
}

void catchStopSignals(void (*also)()) {
    alsoOnStop = also;
#if defined(_WIN32)
    // The handler is reset to the default once it has run.
    std::signal(SIGINT, askToStop);
    std::signal(SIGTERM, askToStop);
#else
    struct sigaction action {};
    action.sa_handler = askToStop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read waiting for a pipe ends with EINTR.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

bool stopRequested() {
    return stopAsked != 0;
}

int stopSignal() {
    return stopAsked;
}

void ignoreBrokenPipes() {
#if defined(SIGPIPE)
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

void endByStopSignal() {
    const int signal = stopAsked != 0 ? static_cast<int>(stopAsked) : SIGTERM;
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}

bool awaitable(const std::filesystem::path& log) {
    std::error_code missing;
    return !std::filesystem::exists(log, missing) && !missing &&
           std::filesystem::is_directory(std::filesystem::absolute(log).parent_path(), missing);
}

std::string followOpenReason(const std::filesystem::path& log, std::string reason) {
    std::error_code missing;
    const std::filesystem::path folder = std::filesystem::absolute(log).parent_path();
    if (!std::filesystem::exists(log, missing) && !std::filesystem::is_directory(folder, missing))
        reason += ", nor does its folder '" + quorvat::pathText(folder) +
                  "' (a log is waited for only in a folder that exists)";
    return reason;
}

bool followUntilStopped(quorvat::LogFollower& follower, const char* program,
                        const std::string& shown, const char* doing,
                        const std::function<bool(const quorvat::FollowPoll&)>& took) {
    // Watching starts before the first look, so that no change between a look and a wait is missed.
    FileWaker waker(follower.path());
    follower.start();
    const auto note = [&](const std::string& what) {
        std::fprintf(stderr, "%s: %s %s\n", program, shown.c_str(), what.c_str());
    };
    const std::string verb = doing;
    // A log whose receiver has not started yet is waited for.
    bool seen = !follower.gone();
    if (!seen) note("does not exist yet; waiting for it");
    std::string lastError;
    while (!stopRequested()) {
        const quorvat::FollowPoll poll = follower.poll();
        // What was read, also the rest of a log read to its end before it was let go.
        if (!took(poll)) return false;
        switch (poll.event) {
            case quorvat::FollowEvent::Truncated:
                note("was truncated; " + verb + " it again from its beginning");
                continue;
            case quorvat::FollowEvent::Rewritten:
                note("was rewritten; " + verb + " it again from its beginning");
                continue;
            case quorvat::FollowEvent::Replaced:
                note("was replaced by another file; " + verb + " that file from its beginning");
                continue;
            case quorvat::FollowEvent::Returned:
                note(seen ? "is back; " + verb + " it from its beginning"
                          : "has appeared; " + verb + " it");
                seen = true;
                continue;
            case quorvat::FollowEvent::Gone:
                note("is gone; waiting for it to come back");
                break;
            case quorvat::FollowEvent::ReadError:
                if (poll.error != lastError)
                    std::fprintf(stderr, "%s: %s\n", program, poll.error.c_str());
                lastError = poll.error;
                break;
            case quorvat::FollowEvent::Appended:
                lastError.clear();
                continue;
            case quorvat::FollowEvent::Unchanged:
                break;
        }
        waker.wait(LongestFollowWait);
    }
    return true;
}

}  // namespace cli

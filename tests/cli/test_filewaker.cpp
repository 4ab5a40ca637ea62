// The command-line follower's wait: woken by its own file, not by others
// beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "filewaker.h"

namespace fs = std::filesystem;

namespace {

// Milliseconds a wait of at most `longest` took.
double timedWait(FileWaker& waker, std::chrono::milliseconds longest) {
    const auto start = std::chrono::steady_clock::now();
    waker.wait(longest);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

TEST(FileWaker, WakesForTheFollowedFileOnly) {
    const fs::path dir = fs::temp_directory_path() / ("quorvat-waker-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "pass.log";
    std::ofstream(file) << "start\n";
    FileWaker waker(file.string());
    if (!waker.watching()) GTEST_SKIP() << "no change notification on this system";

    // A neighbour's change does not end the wait early.
    std::ofstream(dir / "other.log") << "noise\n";
    EXPECT_GE(timedWait(waker, std::chrono::milliseconds(300)), 250);

    // Changes to the file end it at once (well before the 20 s given).
    std::ofstream(file, std::ios::app) << "appended\n";
    EXPECT_LT(timedWait(waker, std::chrono::seconds(20)), 10000);
    std::ofstream(dir / "next.log") << "new\n";
    fs::rename(dir / "next.log", file);
    EXPECT_LT(timedWait(waker, std::chrono::seconds(20)), 10000);
    fs::remove(file);
    EXPECT_LT(timedWait(waker, std::chrono::seconds(20)), 10000);
    fs::remove_all(dir);
}

// The command-line decoder on live input: a pipe that delivers lines with
// pauses, and a followed file that grows, shrinks and is replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "childprocess.h"
#include "frames.h"
#include "logfiletest.h"

namespace fs = std::filesystem;

namespace {

std::string frame(int k) {
    return testframes::frameLine(k % 4, static_cast<std::uint32_t>(k), k);
}

std::size_t rows(const std::string& out) {
    const auto lines = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
    return lines > 0 ? lines - 1 : 0;  // less the header
}

// "<n>,<bus time>," begins the row of frame number n holding bus time k.
std::string rowStart(int n, int k) {
    return std::string("\n")
        .append(std::to_string(n))
        .append(",")
        .append(std::to_string(k))
        .append(",");
}

// A pause between two writes, so that the reader sees them apart. The tests
// never rely on it: they wait for what they expect with a deadline.
void pauseBriefly() {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

using DecodeCliFollow = testlog::LogFileTest;

}  // namespace

TEST(DecodeCliPipe, RowsArriveAsTheirLinesEnd) {
    testproc::ChildProcess p({QUORVAT_DECODE_EXE, "-"});
    ASSERT_TRUE(p.started());
    p.write("rx " + frame(1) + "\n");
    ASSERT_TRUE(p.waitForOutput(rowStart(1, 1))) << p.out;

    // A line in two pieces gives one row, once its line end has come.
    const std::string second = "rx " + frame(2) + "\r\n";
    p.write(second.substr(0, 25));
    pauseBriefly();
    p.write(second.substr(25));
    ASSERT_TRUE(p.waitForOutput(rowStart(2, 2))) << p.out;
    EXPECT_EQ(rows(p.out), 2u);
    EXPECT_NE(p.out.find(std::string(",").append(frame(2)).append("\n")), std::string::npos);

    p.write(std::string("noise\n").append(frame(3)));  // the last line has no line end
    p.closeInput();
    EXPECT_EQ(p.wait(), 0);
    EXPECT_EQ(rows(p.out), 3u);
    EXPECT_NE(p.out.find(rowStart(3, 3)), std::string::npos);
}

TEST_F(DecodeCliFollow, DecodesAppendsStartsOverAndEndsOnSigterm) {
    append("rx " + frame(1) + "\nrx " + frame(2) + "\n");
    testproc::ChildProcess p({QUORVAT_DECODE_EXE, "--follow", path});
    ASSERT_TRUE(p.waitForOutput(rowStart(2, 2))) << p.out << p.err;

    // Appended in two pieces: one row, once the line has ended.
    const std::string third = "rx " + frame(3) + "\n";
    append(third.substr(0, 30));
    pauseBriefly();
    append(third.substr(30));
    ASSERT_TRUE(p.waitForOutput(rowStart(3, 3))) << p.out;
    EXPECT_EQ(rows(p.out), 3u);

    // Truncated: the file is read again from its start; frame numbers go on.
    { std::ofstream(path, std::ios::binary) << frame(40) << "\n"; }
    ASSERT_TRUE(p.waitForOutput(rowStart(4, 40))) << p.out << p.err;
    EXPECT_NE(p.err.find("was truncated"), std::string::npos) << p.err;

    // Replaced by another file under the same name.
    const std::string next = (dir / "next.log").string();
    { std::ofstream(next, std::ios::binary) << frame(50) << "\n" << frame(51) << "\n"; }
    fs::rename(next, path);
    ASSERT_TRUE(p.waitForOutput(rowStart(6, 51))) << p.out << p.err;
    EXPECT_NE(p.err.find("another file"), std::string::npos) << p.err;

    // SIGTERM ends it with status 0 after every complete row; the half line is left.
    append(frame(60).substr(0, 20));
    pauseBriefly();
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(), 0) << p.err;
    EXPECT_EQ(rows(p.out), 6u) << p.out;
    EXPECT_EQ(p.out.back(), '\n');
}

TEST_F(DecodeCliFollow, SummaryCountsTheLinesOfEveryFileRead) {
    append("noise\nrx " + frame(1) + "\n");
    testproc::ChildProcess p({QUORVAT_DECODE_EXE, "--summary", "--follow", path});
    ASSERT_TRUE(p.waitForOutput(rowStart(1, 1))) << p.out << p.err;
    append("carrier lock\nrx " + frame(2) + "\nrx " + frame(3).substr(0, 30) + "\n");
    ASSERT_TRUE(p.waitForOutput(rowStart(3, 3))) << p.out << p.err;  // the short one
    { std::ofstream(path, std::ios::binary) << frame(40) << "\n"; }
    ASSERT_TRUE(p.waitForOutput(rowStart(4, 40))) << p.out << p.err;
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(), 0) << p.err;
    // The same lines as a summary of a whole file, over both files read.
    const std::string summary =
        "lines read: 6\nframes decoded: 4\nshort frame lines: 1\nframe lines with bad digits: 0\n";
    ASSERT_GE(p.err.size(), summary.size()) << p.err;
    EXPECT_EQ(p.err.substr(p.err.size() - summary.size()), summary) << p.err;
}

TEST_F(DecodeCliFollow, WaitsForADeletedFileToComeBack) {
    append(frame(1) + "\n");
    testproc::ChildProcess p({QUORVAT_DECODE_EXE, "-f", path});
    ASSERT_TRUE(p.waitForOutput(rowStart(1, 1))) << p.out << p.err;
    fs::remove(path);
    ASSERT_TRUE(p.waitFor([&] { return p.err.find("is gone") != std::string::npos; })) << p.err;
    append(frame(9) + "\n");
    ASSERT_TRUE(p.waitForOutput(rowStart(2, 9))) << p.out << p.err;
    EXPECT_NE(p.err.find("is back"), std::string::npos) << p.err;
    p.signal(SIGINT);
    EXPECT_EQ(p.wait(), 0);
}

TEST_F(DecodeCliFollow, ANamedPipeIsReadUntilItEnds) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    testproc::ChildProcess p({QUORVAT_DECODE_EXE, "--follow", path});
    {
        std::ofstream fifo(path, std::ios::binary);  // opens once the decoder reads
        fifo << frame(1) << "\n" << std::flush;
        ASSERT_TRUE(p.waitForOutput(rowStart(1, 1))) << p.out << p.err;
        fifo << frame(2) << "\n";
    }
    EXPECT_EQ(p.wait(), 0) << p.err;
    EXPECT_EQ(rows(p.out), 2u);
}

// A reader slower than the decoder, on a pipe whose writing end does not block:
// every row still arrives and the run ends with status 0.
TEST_F(DecodeCliFollow, EveryRowReachesASlowReaderOfANonBlockingPipe) {
    constexpr int Frames = 20000;
    {
        std::ofstream log(path, std::ios::binary);
        for (int k = 1; k <= Frames; ++k) log << "rx " << frame(k) << "\n";
    }
    testproc::OutputSetup nonBlocking;
    nonBlocking.nonBlocking = true;
    testproc::ChildProcess p({QUORVAT_DECODE_EXE, path}, nonBlocking);
    ASSERT_TRUE(p.started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!p.ended() && std::chrono::steady_clock::now() < deadline) {
        // The slow reader: a small piece now and then.
        const bool gotSome = p.readOutput(4096) > 0;
        std::this_thread::sleep_for(std::chrono::microseconds(gotSome ? 300 : 2000));
    }
    EXPECT_EQ(p.wait(), 0) << p.err;
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(rows(p.out), static_cast<std::size_t>(Frames));
    EXPECT_NE(p.out.find(rowStart(Frames, Frames)), std::string::npos);
}

// An output that takes no byte: status 2 and one line on standard error.
TEST_F(DecodeCliFollow, AFullOutputEndsWithStatus2) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    write("rx " + frame(1) + "\n");
    testproc::OutputSetup full;
    full.file = "/dev/full";
    for (const bool summary : {false, true}) {
        std::vector<std::string> args = {QUORVAT_DECODE_EXE, path};
        if (summary) args.push_back("--summary");
        testproc::ChildProcess p(args, full);
        EXPECT_EQ(p.wait(), 2) << p.err;
        EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
        EXPECT_NE(p.err.find("cannot write"), std::string::npos) << p.err;
    }
}

// Rows of lines appended just before a rotation come before the new log's, with
// no frame number skipped; an in-place rewrite is told as such. The decoder is
// stopped while the log changes, so that it cannot look in between.
TEST_F(DecodeCliFollow, NoRowIsLostAtARotationAndARewriteIsNamed) {
    const std::string banner = "receiver 2.1 started, 437.025 MHz, 9600 bd, frames follow\n";
    append(banner + "rx " + frame(1) + "\n");
    testproc::ChildProcess p({QUORVAT_DECODE_EXE, "--follow", path});
    ASSERT_TRUE(p.waitForOutput(rowStart(1, 1))) << p.out << p.err;

    p.signal(SIGSTOP);
    append("rx " + frame(2) + "\nrx " + frame(3) + "\n");
    fs::rename(path, dir / "pass.1");
    { std::ofstream(path, std::ios::binary) << banner << "rx " << frame(4) << "\n"; }
    p.signal(SIGCONT);
    ASSERT_TRUE(p.waitForOutput(rowStart(4, 4))) << p.out << p.err;
    EXPECT_NE(p.out.find(rowStart(2, 2)), std::string::npos) << p.out;
    EXPECT_NE(p.out.find(rowStart(3, 3)), std::string::npos) << p.out;
    EXPECT_NE(p.err.find("was replaced by another file"), std::string::npos) << p.err;

    // `cp other.log pass.log`: the same beginning, longer than what was read.
    p.signal(SIGSTOP);
    {
        std::ofstream(path, std::ios::binary)
            << banner << "rx " << frame(50) << "\nrx " << frame(51) << "\nrx " << frame(52) << "\n";
    }
    p.signal(SIGCONT);
    ASSERT_TRUE(p.waitForOutput(rowStart(7, 52))) << p.out << p.err;
    EXPECT_NE(p.err.find("was rewritten"), std::string::npos) << p.err;
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(), 0) << p.err;
    EXPECT_EQ(rows(p.out), 7u) << p.out;
}

// A log in a folder that does not exist is more likely mistyped than not
// written yet: it is not waited for, and the error names the folder.
TEST_F(DecodeCliFollow, ALogInAMissingFolderIsNotWaitedFor) {
    const fs::path missing = dir / "nowhere" / "pass.log";
    testproc::ChildProcess p({QUORVAT_DECODE_EXE, "--follow", missing.string()});
    EXPECT_EQ(p.wait(), 2);
    EXPECT_EQ(p.err, "quorvat-decode: cannot open '" + missing.string() +
                         "': the file does not exist, nor does its folder '" +
                         (dir / "nowhere").string() +
                         "' (a log is waited for only in a folder that exists)\n");
}

TEST_F(DecodeCliFollow, WaitsForALogThatDoesNotExistYet) {
    testproc::ChildProcess p({QUORVAT_DECODE_EXE, "--follow", path});
    ASSERT_TRUE(p.waitFor([&] { return p.err.find("does not exist yet") != std::string::npos; }))
        << p.err;
    append("rx " + frame(1) + "\n");
    ASSERT_TRUE(p.waitForOutput(rowStart(1, 1))) << p.out << p.err;
    EXPECT_NE(p.err.find("has appeared"), std::string::npos) << p.err;
    p.signal(SIGINT);
    EXPECT_EQ(p.wait(), 0) << p.err;
}

// The follower of a growing log, the rolling store of the newest frames and
// the following load.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decoder.h"
#include "follower.h"
#include "frames.h"
#include "intake.h"
#include "logfiletest.h"
#include "newestframes.h"

using namespace quorvat;
namespace fs = std::filesystem;

namespace {

// Frame k: bus time k, page byte k mod 256 (pages cycle 0..3).
std::string frame(int k) {
    return testframes::frameLine(k % 256, static_cast<std::uint32_t>(k), k);
}

std::string lines(int first, int last, const std::string& eol = "\n") {
    std::string text;
    for (int k = first; k <= last; ++k) text += "rx 12:00 " + frame(k) + eol;
    return text;
}

class FollowDir : public testlog::LogFileTest {
  protected:
    // A follower whose lines go to `got`.
    LogFollower follower(LogFollower::IdentityProbe probe = fileIdentity) {
        return LogFollower(
            path, [this](std::string_view l) { got.emplace_back(l); }, std::move(probe));
    }

    std::vector<std::string> got;
};

std::vector<std::string> frames(int first, int last) {
    std::vector<std::string> out;
    for (int k = first; k <= last; ++k) out.push_back(frame(k));
    return out;
}

}  // namespace

TEST_F(FollowDir, HandsOnCompleteLinesOnly) {
    write(lines(1, 2));
    LogFollower f = follower();
    f.start();
    EXPECT_EQ(f.poll().event, FollowEvent::Appended);
    EXPECT_EQ(got, frames(1, 2));
    EXPECT_EQ(f.poll().event, FollowEvent::Unchanged);

    // A frame line written in two pieces shows only once its line end arrives.
    const std::string third = "rx " + frame(3);
    append(third.substr(0, 30));
    EXPECT_EQ(f.poll().event, FollowEvent::Appended);
    EXPECT_EQ(got.size(), 2u);
    append(third.substr(30) + "\r");
    f.poll();
    EXPECT_EQ(got, frames(1, 3));
    // The LF of a CR LF pair arriving later starts no line of its own.
    append(std::string("\n").append(lines(4, 4, "\r\n")));
    f.poll();
    EXPECT_EQ(got, frames(1, 4));

    // When following stops, a last line without its line end is handed on whole.
    append("rx " + frame(5).substr(0, 40));
    f.poll();
    EXPECT_EQ(got.size(), 4u);
    f.finish();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[4], frame(5).substr(0, 40));
}

TEST_F(FollowDir, StartsAtAnOffsetAndReadsWithinABudget) {
    const std::string before = lines(1, 10);
    write(before + lines(11, 2000));
    LogFollower f = follower();
    f.start(before.size());
    FollowPoll p = f.poll(4096);
    EXPECT_EQ(p.event, FollowEvent::Appended);
    EXPECT_EQ(p.bytesRead, 4096u);
    EXPECT_TRUE(p.more);
    int polls = 1;
    while (p.more) {
        p = f.poll(4096);
        ++polls;
    }
    EXPECT_GT(polls, 10);
    EXPECT_EQ(got, frames(11, 2000));
    EXPECT_EQ(f.offset(), fs::file_size(path));
}

TEST_F(FollowDir, TruncationStartsOverFromTheBeginning) {
    write(lines(1, 5));
    LogFollower f = follower();
    f.start();
    f.poll();
    write(lines(100, 101));  // shorter than what was read
    EXPECT_EQ(f.poll().event, FollowEvent::Truncated);
    EXPECT_EQ(f.offset(), 0u);
    EXPECT_EQ(f.poll().event, FollowEvent::Appended);
    std::vector<std::string> want = frames(1, 5);
    for (const std::string& l : frames(100, 101)) want.push_back(l);
    EXPECT_EQ(got, want);
}

// A name that now holds another file is found by the platform's file identity,
// and by the file's first bytes where no identity is known (or an inode is
// reused): in both cases the new file is read from its beginning, also when it
// is already longer than what was read of the old one.
TEST_F(FollowDir, ReplacementStartsOverWithTheNewFile) {
    struct Case {
        const char* name;
        LogFollower::IdentityProbe probe;
        bool renameOver;
        std::string newStart;  // what the new file holds before frames 50 to 60
        bool continues;        // the old file was read to its end and another one followed it
    };
    const auto none = [](const fs::path&) -> std::optional<FileIdentity> { return {}; };
    const Case cases[] = {
        // Begins like the old file: only the identity tells them apart.
        {"platform identity, renamed over", fileIdentity, true, lines(1, 3), true},
        {"no identity, renamed over", none, true, "receiver restarted\n", false},
        {"no identity, rewritten in place", none, false, "receiver restarted\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        got.clear();
        write(lines(1, 3));
        LogFollower f = follower(c.probe);
        f.start();
        f.poll();
        const std::string newer = c.newStart + lines(50, 60);
        if (c.renameOver) {
            std::ofstream((dir / "next.log").string(), std::ios::binary) << newer;
            fs::rename(dir / "next.log", path);
        } else {
            write(newer);
        }
        const FollowPoll replaced = f.poll();
        EXPECT_EQ(replaced.event, FollowEvent::Replaced);
        EXPECT_EQ(replaced.continues, c.continues);
        EXPECT_EQ(f.poll().event, FollowEvent::Appended);
        std::vector<std::string> want = frames(1, 3);
        if (c.newStart != "receiver restarted\n")
            for (const std::string& l : frames(1, 3)) want.push_back(l);
        for (const std::string& l : frames(50, 60)) want.push_back(l);
        EXPECT_EQ(got, want);
    }
}

TEST_F(FollowDir, DeletedFileIsReportedOnceAndReadAgainWhenItReturns) {
    write(lines(1, 2));
    LogFollower f = follower();
    f.start();
    f.poll();
    fs::remove(path);
    EXPECT_EQ(f.poll().event, FollowEvent::Gone);
    EXPECT_TRUE(f.gone());
    EXPECT_EQ(f.poll().event, FollowEvent::Unchanged);
    write(lines(7, 8));
    EXPECT_EQ(f.poll().event, FollowEvent::Returned);
    EXPECT_FALSE(f.gone());
    EXPECT_EQ(f.poll().event, FollowEvent::Appended);
    std::vector<std::string> want = frames(1, 2);
    for (const std::string& l : frames(7, 8)) want.push_back(l);
    EXPECT_EQ(got, want);
}

TEST_F(FollowDir, UnreadablePathIsAnError) {
    fs::create_directories(path);
    LogFollower f = follower();
    f.start();
    const FollowPoll p = f.poll();
    EXPECT_EQ(p.event, FollowEvent::ReadError);
    EXPECT_NE(p.error.find(path), std::string::npos);
}

TEST_F(FollowDir, ATruncationByOneByteStartsOver) {
    const std::string text = lines(1, 3);
    write(text);
    LogFollower f = follower();
    f.start();
    f.poll();
    write(text.substr(0, text.size() - 1));
    EXPECT_EQ(f.poll().event, FollowEvent::Truncated);
    EXPECT_EQ(f.offset(), 0u);
}

// A file rewritten in place that begins as the followed one did (a receiver's
// banner) and is longer than what was read: the bytes just before the read
// offset tell. With the platform's identity it is the same file rewritten;
// without one, another file for all the follower knows. Both are read again
// from their beginning, also when following started at a loaded offset.
TEST_F(FollowDir, AnInPlaceRewriteWithTheSameBeginningStartsOver) {
    const auto none = [](const fs::path&) -> std::optional<FileIdentity> { return {}; };
    const std::string banner = "receiver 2.1 started, 437.025 MHz, 9600 bd, frames follow\n";
    const struct {
        const char* name;
        LogFollower::IdentityProbe probe;
        bool startAtLoad;
        FollowEvent seen;
    } cases[] = {
        {"platform identity", fileIdentity, false, FollowEvent::Rewritten},
        {"platform identity, started at a loaded offset", fileIdentity, true,
         FollowEvent::Rewritten},
        {"no identity, started at a loaded offset", none, true, FollowEvent::Replaced},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        got.clear();
        const std::string first = banner + lines(1, 4);
        write(first);
        LogFollower f = follower(c.probe);
        if (c.startAtLoad) {
            TelemetryState state;
            const LoadResult r = LoadTelemetryFile(state, path, nullptr, FileLoadOptions{true});
            ASSERT_TRUE(r.ok());
            f.start(r.resumeOffset);
        } else {
            f.start();
            f.poll();
            ASSERT_EQ(got, frames(1, 4));
            got.clear();
        }
        write(banner + lines(40, 48));  // `cp other.log pass.log`
        EXPECT_EQ(f.poll().event, c.seen);
        EXPECT_EQ(f.offset(), 0u);
        EXPECT_EQ(f.poll().event, FollowEvent::Appended);
        EXPECT_EQ(got, frames(40, 48));
    }
}

// The load hands the follower which file it read and what it saw, from the
// open file itself: a log replaced while a long load runs is not taken up at
// the old file's offset.
TEST_F(FollowDir, ALogReplacedDuringTheLoadIsReadFromItsBeginning) {
    const std::string padding(200, 'n');
    std::string old;
    for (int k = 1; old.size() < 3 * ReadBlockSize; ++k) old += padding + "\n" + lines(k, k);
    write(old);
    // The replacement begins like the old file and is longer, as a receiver's next log may be.
    const std::string newer = old.substr(0, 100) + "\n" + lines(9000, 9002) +
                              std::string(old.size(), 'x') + "\n" + lines(9003, 9003);
    struct Replacer : LoadFeedback {
        std::function<void()> replace;
        void progress(std::uint64_t, std::uint64_t) override {
            if (replace) std::exchange(replace, nullptr)();
        }
    } feedback;
    feedback.replace = [&] {
        std::ofstream((dir / "next.log").string(), std::ios::binary) << newer;
        fs::rename(dir / "next.log", path);
    };
    TelemetryState state;
    const LoadResult r = LoadTelemetryFile(state, path, &feedback, FileLoadOptions{true});
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.resumeOffset, old.size());
    LogFollower f = follower();
    f.start(r.mark);
    const FollowPoll replaced = f.poll();
    EXPECT_EQ(replaced.event, FollowEvent::Replaced);
    EXPECT_FALSE(replaced.continues);  // the rest of the old file was never read
    EXPECT_EQ(f.poll().event, FollowEvent::Appended);
    EXPECT_EQ(got, frames(9000, 9003));
}

// What was appended just before the log was renamed away or deleted is read
// from the file still open, before the follower turns to what the name holds.
TEST_F(FollowDir, TheRestOfARotatedOrDeletedLogIsReadFirst) {
    const struct {
        const char* name;
        bool rename;
        bool newFile;
        FollowEvent seen;
    } cases[] = {
        {"renamed, a new log in its place", true, true, FollowEvent::Replaced},
        {"renamed, no new log yet", true, false, FollowEvent::Gone},
        {"deleted", false, false, FollowEvent::Gone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        got.clear();
        write(lines(1, 2));
        LogFollower f = follower();
        f.start();
        f.poll();
        append(lines(3, 5) + "rx " + frame(6));  // the last line without its line end
        if (c.rename)
            fs::rename(path, dir / "pass.1");
        else
            fs::remove(path);
        if (c.newFile) write(lines(7, 7));
        FollowPoll p = f.poll();
        EXPECT_EQ(p.event, c.seen);
        EXPECT_GT(p.bytesRead, 0u);
        EXPECT_EQ(got, frames(1, 6));
        if (!c.newFile) {
            write(lines(7, 7));
            p = f.poll();
            EXPECT_EQ(p.event, FollowEvent::Returned);
        }
        // The new file under the name goes on from the one read to its end.
        EXPECT_TRUE(p.continues);
        EXPECT_EQ(f.poll().event, FollowEvent::Appended);
        EXPECT_EQ(got, frames(1, 7));
        fs::remove(dir / "pass.1");
    }
}

// The same log renamed away and back again does not go on from itself, nor
// does a log that was awaited from the start.
TEST_F(FollowDir, TheSameLogBackOrAnAwaitedLogDoesNotContinue) {
    write(lines(1, 2));
    LogFollower f = follower();
    f.start();
    f.poll();
    fs::rename(path, dir / "away.log");
    EXPECT_EQ(f.poll().event, FollowEvent::Gone);
    fs::rename(dir / "away.log", path);
    const FollowPoll back = f.poll();
    EXPECT_EQ(back.event, FollowEvent::Returned);
    EXPECT_FALSE(back.continues);

    fs::remove(path);
    LogFollower awaited = follower();
    awaited.start();
    write(lines(1, 2));
    const FollowPoll appeared = awaited.poll();
    EXPECT_EQ(appeared.event, FollowEvent::Returned);
    EXPECT_FALSE(appeared.continues);
}

TEST_F(FollowDir, ALogThatDoesNotExistYetIsWaitedFor) {
    LogFollower f = follower();
    f.start();
    EXPECT_TRUE(f.gone());
    EXPECT_EQ(f.poll().event, FollowEvent::Unchanged);
    write(lines(1, 2));
    EXPECT_EQ(f.poll().event, FollowEvent::Returned);
    EXPECT_EQ(f.poll().event, FollowEvent::Appended);
    EXPECT_EQ(got, frames(1, 2));
}

// A log whose lines end in CR alone, loaded and then followed: every frame
// appended after the load arrives once, none of those loaded again.
TEST_F(FollowDir, ResumesACrOnlyLogAfterItsLoad) {
    write(lines(1, 3, "\r"));
    TelemetryState state;
    const LoadResult r = LoadTelemetryFile(state, path, nullptr, FileLoadOptions{true});
    ASSERT_EQ(r.framesDecoded, 3);
    LogFollower f = follower();
    f.start(r.mark);
    append(lines(4, 5, "\r"));
    EXPECT_EQ(f.poll().event, FollowEvent::Appended);
    append("rx " + frame(6));
    f.poll();
    EXPECT_EQ(got, frames(4, 5));
    append("\r");
    f.poll();
    EXPECT_EQ(got, frames(4, 6));
}

TEST(NewestFrames, AppendsWhileThereIsRoomThenKeepsTheNewest) {
    TelemetryState state;
    const std::vector<std::string> first = frames(1, 998);
    NewestFrames r = appendNewestFrames(state, first);
    EXPECT_EQ(r.framesAdded, 998);
    EXPECT_EQ(r.framesDropped, 0);
    EXPECT_EQ(state.FrameCount, 998);

    // Four more: frames 1 and 2 (pages 1 and 2) give way.
    r = appendNewestFrames(state, frames(999, 1002));
    EXPECT_EQ(state.FrameCount, HistorySize);
    EXPECT_EQ(r.framesAdded, 4);
    EXPECT_EQ(r.framesDropped, 2);
    EXPECT_EQ(r.linesSkipped, 0);
    EXPECT_EQ(state.time(26, 1), 3);
    EXPECT_EQ(state.time(26, HistorySize), 1002);
    EXPECT_EQ(state.line(26, 1), frame(3));
    EXPECT_EQ(state.FrameLines.size(), static_cast<std::size_t>(HistorySize));
    EXPECT_EQ(r.samplesDropped[24], 2);
    EXPECT_EQ(r.samplesDropped[0], 0);  // page 0: frame 4 is still the first
    EXPECT_EQ(r.samplesDropped[1], 1);
    EXPECT_EQ(r.samplesDropped[2], 1);
    EXPECT_EQ(r.samplesDropped[3], 0);
    // Every history starts with the oldest kept frame: the first page-0 frame is 4.
    EXPECT_EQ(state.value(0, 1), decodeFrame(frame(4)).groupValues[0]);
    EXPECT_EQ(state.value(1, 1), decodeFrame(frame(5)).groupValues[0]);
    EXPECT_EQ(state.count(0) + state.count(1) + state.count(2) + state.count(3), HistorySize);

    // A burst bigger than the store: only its newest frames are kept.
    r = appendNewestFrames(state, frames(2000, 3999));
    EXPECT_EQ(r.framesDropped, HistorySize);
    EXPECT_EQ(r.linesSkipped, 1000);
    EXPECT_EQ(state.time(26, 1), 3000);
    EXPECT_EQ(state.time(26, HistorySize), 3999);
}

// Receive times stay with their frames when the oldest give way, and lines
// with missing or bad digits are counted whether they are kept or not.
TEST(NewestFrames, ReceiveTimesStayWithTheirFramesAndBadLinesAreCounted) {
    TelemetryState state;
    std::vector<std::optional<std::int64_t>> times;
    for (int k = 1; k <= 999; ++k) times.emplace_back(k * 1000);
    appendNewestFrames(state, frames(1, 999), times);
    std::vector<std::string> more = frames(1000, 1003);
    more[1].resize(40);  // cut short
    more[2][30] = 'Z';   // not hex
    const NewestFrames r = appendNewestFrames(
        state, more, std::vector<std::optional<std::int64_t>>{1000000, std::nullopt, 1002000});
    EXPECT_EQ(r.faultyLines, 2);
    ASSERT_EQ(r.framesDropped, 3);
    EXPECT_EQ(state.frame(1)->receivedMs, 4000);
    EXPECT_EQ(state.frame(996)->receivedMs, 999000);
    EXPECT_EQ(state.frame(997)->receivedMs, 1000000);
    EXPECT_EQ(state.frame(998)->receivedMs, std::nullopt);
    EXPECT_EQ(state.frame(999)->receivedMs, 1002000);
    EXPECT_EQ(state.frame(1000)->receivedMs, std::nullopt);  // no time given for the last
    EXPECT_EQ(appendNewestFrames(state, frames(2000, 3500)).faultyLines, 0);
    EXPECT_EQ(state.frame(1)->receivedMs, std::nullopt);
}

TEST(NewestFrames, AStoreWithoutFramesStartsAfresh) {
    TelemetryState state;
    appendNewestFrames(state, frames(1, 8));
    state.FrameCount = 0;  // a later load found no frame lines and kept the histories
    appendNewestFrames(state, frames(20, 21));
    EXPECT_EQ(state.FrameCount, 2);
    EXPECT_EQ(state.count(0), 1);  // frame 20 is page 0; frames 4 and 8 are gone
    EXPECT_EQ(state.value(0, 1), decodeFrame(frame(20)).groupValues[0]);
    EXPECT_EQ(state.FrameLines, frames(20, 21));
}

TEST_F(FollowDir, FollowingLoadKeepsTheNewestAndLeavesAnUnendedLine) {
    const std::string complete = "header\n" + lines(1, 1500);
    write(complete + "rx " + frame(1501).substr(0, 33));
    TelemetryState state;
    const LoadResult r = LoadTelemetryFile(state, path, nullptr, FileLoadOptions{true});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.framesDecoded, HistorySize);
    EXPECT_EQ(r.framesPassedOver, 500);
    EXPECT_EQ(r.resumeOffset, complete.size());
    EXPECT_EQ(state.time(26, 1), 501);
    EXPECT_EQ(state.time(26, HistorySize), 1500);

    // The open command keeps the first frames and decodes the unended line.
    TelemetryState opened;
    const LoadResult o = LoadTelemetryFile(opened, path);
    EXPECT_EQ(o.framesPassedOver, 501);
    EXPECT_EQ(o.resumeOffset, fs::file_size(path));
    EXPECT_EQ(opened.time(26, 1), 1);
}

// Around the edge of the store: a store of 999 that takes one more frame keeps
// every frame, one of 1000 that takes one more, or of 999 that takes two,
// gives up exactly its oldest frame.
TEST(NewestFrames, TheOldestFrameGivesWayOnlyAtTheEdgeOfTheStore) {
    const struct {
        int held;
        int added;
        int dropped;
    } cases[] = {{999, 1, 0}, {1000, 1, 1}, {999, 2, 1}};
    for (const auto& c : cases) {
        TelemetryState state;
        appendNewestFrames(state, frames(1, c.held));
        const NewestFrames r = appendNewestFrames(state, frames(c.held + 1, c.held + c.added));
        const int last = c.held + c.added;
        const std::string name = std::to_string(c.held) + "+" + std::to_string(c.added);
        EXPECT_EQ(r.framesAdded, c.added) << name;
        EXPECT_EQ(r.framesDropped, c.dropped) << name;
        EXPECT_EQ(r.linesSkipped, 0) << name;
        EXPECT_EQ(state.FrameCount, last - c.dropped) << name;
        EXPECT_EQ(state.FrameLines, frames(1 + c.dropped, last)) << name;
        EXPECT_EQ(state.time(26, 1), 1 + c.dropped) << name;
        EXPECT_EQ(state.time(26, state.FrameCount), last) << name;
        EXPECT_EQ(state.line(26, state.FrameCount), frame(last)) << name;
        // Frame 1 is page 1: its sample is the first to go.
        EXPECT_EQ(r.samplesDropped[1], c.dropped) << name;
        EXPECT_EQ(state.value(1, 1), decodeFrame(frame(1 + 4 * c.dropped)).groupValues[0]) << name;
    }
}

// The following load keeps the newest 1000 frame lines of the file: all of
// 1000, the last 1000 of 1001 and 1002.
TEST_F(FollowDir, TheFollowingLoadKeepsExactlyTheNewestThousand) {
    for (const int total : {999, 1000, 1001, 1002}) {
        write(lines(1, total));
        TelemetryState state;
        const LoadResult r = LoadTelemetryFile(state, path, nullptr, FileLoadOptions{true});
        ASSERT_TRUE(r.ok()) << r.error;
        const int kept = std::min(total, HistorySize);
        EXPECT_EQ(r.framesDecoded, kept) << total;
        EXPECT_EQ(r.framesPassedOver, total - kept) << total;
        EXPECT_EQ(state.time(26, 1), total - kept + 1) << total;
        EXPECT_EQ(state.time(26, kept), total) << total;
        EXPECT_EQ(state.FrameLines, frames(total - kept + 1, total)) << total;
    }
}

TEST(AgeText, CountsSecondsThenMinutesThenHours) {
    const std::pair<std::int64_t, const char*> cases[] = {{-2, "0 s ago"},      {3, "3 s ago"},
                                                          {59, "59 s ago"},     {60, "1 min ago"},
                                                          {3599, "59 min ago"}, {7200, "2 h ago"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(ageText(seconds), text) << seconds;
}

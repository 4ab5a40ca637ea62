/*
 * Tests the telemetry intake: FrameLineScanner splits raw bytes into lines and hands on those
 * holding the frame marker, the LoadTelemetry functions decode those lines into a TelemetryState,
 * and scanStream and scanFile feed a scanner from an open FILE. Helpers build receiver-style logs,
 * private temporary folders and feedback objects that record a load's notices in order. Most
 * scanner and reader tests repeat one input over several block sizes, so markers and line ends
 * fall across feed() borders and results must not depend on where they fall. Failed and cancelled
 * loads are checked to leave the store exactly as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#if !defined(_WIN32)
#include <unistd.h>
#endif
#include <memory>
#include <optional>
#include <vector>

#include "frames.h"
#include "intake.h"
#include "reception.h"

using namespace quorvat;
namespace fs = std::filesystem;

namespace {

// Each test starts from a default-constructed state it owns, so no test sees another's histories.
std::unique_ptr<TelemetryState> freshState() {
    return std::make_unique<TelemetryState>();
}

// Builds a receiver log of n frame lines, frame i having page byte i % 256, time 1000 + i and seed
// firstSeed + i, plus a receiver status line after every frame whose index is a multiple of 3.
// Example: n = 7 gives status lines after frames 0, 3 and 6, so 10 lines in all; n = 40 gives 14
// status lines.
std::string frames(int n, const std::string& eol = "\r\n", int firstSeed = 0) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        // The seconds field wraps with i % 60 so the prefix keeps two digits or fewer whatever n
        // is.
        text += "2026-12-12 10:00:" + std::to_string(i % 60) +
                " rx: " + testframes::frameLine(i % 256, 1000u + i, firstSeed + i) + eol;
        if (i % 3 == 0) text += "receiver: carrier lock, snr 12.5 dB" + eol;
    }
    return text;
}

// A scratch folder named from the process id and a per-process counter, created on construction
// and removed with all its contents on destruction.
class TempDir {
  public:
    TempDir()
        : path_(fs::temp_directory_path() /
                ("quorvat-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    // Writes in binary mode so the chosen line ends reach the file byte for byte, with no newline
    // translation; returns the full path for the load under test.
    std::string write(const std::string& name, const std::string& content) const {
        const fs::path p = path_ / name;
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    const fs::path& path() const { return path_; }

  private:
    // Incremented by each TempDir, so two folders made in one process never share a name.
    static inline int counter_ = 0;
    fs::path path_;
};

// Turns each load notice into a string so a test can compare the whole order of notices with one
// vector.
struct RecordingFeedback : LoadFeedback {
    std::vector<std::string> events;
    void loadStarted(std::string_view path) override {
        events.push_back("started " + std::string(path));
    }
    void loadFinished() override { events.push_back("finished"); }
    void afterLoad(const LoadResult& r) override {
        // Records the decoded frame count so the notice can be matched against the LoadResult.
        events.push_back("after " + std::to_string(r.framesDecoded));
    }
};

// Feeds text in blocks of blockSize, the last one shorter, then calls finish() so a last line
// without a line end is still handed on. Example: 10 bytes in blocks of 4 are fed as 4, 4 and 2
// bytes.
std::vector<std::string> collectFrameLines(const std::string& text, std::size_t blockSize) {
    std::vector<std::string> lines;
    FrameLineScanner scanner([&](std::string_view l) { lines.emplace_back(l); });
    for (std::size_t pos = 0; pos < text.size(); pos += blockSize)
        scanner.feed(text.data() + pos, std::min(blockSize, text.size() - pos));
    scanner.finish();
    return lines;
}

}  // namespace

// The bytes before the first marker on a line are dropped, a second marker on the same line stays
// inside it, the marker text in another letter case is not a marker, a NUL and a high byte pass
// through unchanged, and a bare marker at the very end is handed on by finish().
TEST(FrameLineScanner, CutsAtTheFirstMarkerAndEndsLinesAtCrLfCrOrLf) {
    const std::string m(FrameMarker);
    const std::string text = "noise\r\nts " + m + "AA" + m +
                             "BB\r"              // two markers, CR alone
                             "QUORVAT.ORG 11\n"  // another letter case
                             + m + "CC\r\nx" + m + std::string("\0\xFF", 2) + "DD\n" + m;
    const std::vector<std::string> expected = {m + "AA" + m + "BB", m + "CC",
                                               m + std::string("\0\xFF", 2) + "DD", m};
    // Every block size, so markers and line ends fall across block borders.
    for (std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{11},
                              std::size_t{12}, std::size_t{13}, std::size_t{64}, text.size()}) {
        EXPECT_EQ(collectFrameLines(text, block), expected) << "block " << block;
    }
}

// Every line is counted, not only frame lines: "\r\n" is one line end, "\n\n" and the CR after
// "\r\n" each end an empty line, and the unended "last" counts once finish() runs.
TEST(FrameLineScanner, CountsLinesAcrossBlocks) {
    const std::string text = "a\r\nb\rc\n\nquorvat.org x\r\n\rlast";
    for (std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, text.size()}) {
        FrameLineScanner scanner([](std::string_view) {}, true);
        for (std::size_t pos = 0; pos < text.size(); pos += block)
            scanner.feed(text.data() + pos, std::min(block, text.size() - pos));
        scanner.finish();
        EXPECT_EQ(scanner.linesRead(), 7u) << block;  // a, b, c, "", frame, "", last
        EXPECT_EQ(scanner.frameLines(), 1u);
    }
}

TEST(FrameLineScanner, HandsOnTheTextBeforeTheMarkerAndTheLineNumber) {
    const std::string m(FrameMarker);
    const std::string longBefore(MaxFrameLineLength + 1, 'x');
    const std::string text = "noise\r\n2017-11-24 10:12:00 KV-1 " + m + "AA\r\n\r" + m +
                             "BB\nhead" + m + "CC" + m + "DD\n" + longBefore + m + "EE\n\nlast " +
                             m;
    // Holds copies, since the views in a FrameLine are only read inside the callback.
    struct Seen {
        std::string text, before;
        std::uint64_t number;
        bool operator==(const Seen&) const = default;
    };
    const std::vector<Seen> expected = {{m + "AA", "2017-11-24 10:12:00 KV-1 ", 2},
                                        {m + "BB", "", 4},
                                        {m + "CC" + m + "DD", "head", 5},
                                        {m + "EE", "", 6},
                                        {m, "last ", 8}};
    for (std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{12},
                              std::size_t{13}, std::size_t{64}, text.size()}) {
        std::vector<Seen> seen;
        FrameLineScanner scanner([&](const FrameLine& l) {
            seen.push_back({std::string(l.text), std::string(l.before), l.number});
        });
        for (std::size_t pos = 0; pos < text.size(); pos += block)
            scanner.feed(text.data() + pos, std::min(block, text.size() - pos));
        scanner.finish();
        ASSERT_EQ(seen.size(), expected.size()) << "block " << block;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].text, expected[i].text) << "block " << block << " line " << i;
            EXPECT_EQ(seen[i].before, expected[i].before) << "block " << block << " line " << i;
            EXPECT_EQ(seen[i].number, expected[i].number) << "block " << block << " line " << i;
        }
        EXPECT_EQ(scanner.linesRead(), 8u);
    }
}

// An LF-ended frame line followed by a CR-ended one: the LF and the CR are two
// line ends, not one pair, wherever the block borders fall.
TEST(FrameLineScanner, AnLfLineFollowedByACrLine) {
    const std::string m(FrameMarker);
    const std::string text = m + "AA\n" + m + "BB\r" + "noise\r\n" + m + "CC\n\r" + m + "DD";
    const std::vector<std::string> expected = {m + "AA", m + "BB", m + "CC", m + "DD"};
    // Tries every block size from 1 byte to the whole text, so each possible border position
    // between the LF and the CR is covered.
    for (std::size_t block = 1; block <= text.size(); ++block) {
        std::vector<std::string> lines;
        FrameLineScanner scanner([&](std::string_view l) { lines.emplace_back(l); }, true);
        for (std::size_t pos = 0; pos < text.size(); pos += block)
            scanner.feed(text.data() + pos, std::min(block, text.size() - pos));
        scanner.finish();
        EXPECT_EQ(lines, expected) << "block " << block;
        // AA, BB, noise, CC, an empty line between LF and CR, DD.
        EXPECT_EQ(scanner.linesRead(), 6u) << "block " << block;
    }
}

TEST(LoadTelemetryText, DecodesFramesAndRestartsHistoriesEachLoad) {
    auto state = freshState();
    // Frame lines are mixed with status lines that carry no marker; only the 40 frames decode.
    LoadResult r = LoadTelemetryText(*state, frames(40));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.framesDecoded, 40);
    EXPECT_EQ(state->FrameCount, 40);
    EXPECT_EQ(state->count(26), 40);
    // These asserts say each frame adds to exactly one of channels 0 to 3, while channel 26 gets a
    // value from every frame.
    EXPECT_EQ(state->count(0) + state->count(1) + state->count(2) + state->count(3), 40);

    // The same text again (as the paste box does on every change): same counts, not doubled.
    r = LoadTelemetryText(*state, frames(40));
    EXPECT_EQ(state->FrameCount, 40);
    for (int ch = 0; ch < ChannelCount; ++ch) EXPECT_LE(state->count(ch), 40) << ch;
    // Ten of the forty frames reach channel 0, the same as after the first load.
    EXPECT_EQ(state->count(0), 10);

    // A smaller load: every history restarts at index 1.
    r = LoadTelemetryText(*state, frames(3, "\n", 100));
    EXPECT_EQ(state->FrameCount, 3);
    EXPECT_EQ(state->count(24), 3);
    EXPECT_EQ(state->count(0), 1);  // page bytes 0, 1, 2
    EXPECT_EQ(state->count(3), 0);
    // Frame 1 of this load is i = 0 with time 1000 + 0; frame 3 is i = 2 with time 1002 and seed
    // 100 + 2.
    EXPECT_EQ(state->time(26, 1), 1000);
    EXPECT_EQ(state->line(26, 3), testframes::frameLine(2, 1002, 102));
}

TEST(LoadTelemetryText, NoMarkerKeepsHistoriesButZeroesFrameCount) {
    auto state = freshState();
    LoadTelemetryText(*state, frames(12));
    // A full copy, so every history can be compared after the load that finds no frame.
    const TelemetryState before = *state;
    RecordingFeedback fb;
    const LoadResult r =
        LoadTelemetryText(*state, "just noise\r\nQuorvat.org 00\r\nno blank: quorvat.orgX\n", &fb);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.framesDecoded, 0);
    EXPECT_EQ(state->FrameCount, 0);
    for (int ch = 0; ch < ChannelCount; ++ch) {
        EXPECT_EQ(state->count(ch), before.count(ch));
        EXPECT_EQ(state->Channels[ch].Values, before.Channels[ch].Values);
    }
    EXPECT_EQ(state->line(26, 12), before.line(26, 12));
    // A text load sends no started notice; finished and the after notice still come, even with
    // nothing decoded.
    EXPECT_EQ(fb.events, (std::vector<std::string>{"finished", "after 0"}));
}

TEST(LoadTelemetryText, CapsAtOneThousandFramesAndCountsTheRest) {
    auto state = freshState();
    // 1005 frames, one over the 1000-frame cap by five.
    const LoadResult r = LoadTelemetryText(*state, frames(1005, "\n"));
    EXPECT_EQ(r.framesDecoded, 1000);
    EXPECT_EQ(r.framesPassedOver, 5);
    EXPECT_EQ(state->FrameCount, 1000);
    EXPECT_EQ(state->count(29), 1000);
    // The 1000th kept frame has time 1999 = 1000 + 999, so a text load keeps the first 1000 frames
    // and only counts the last five.
    EXPECT_EQ(state->time(29, 1000), 1999);
}

TEST(LoadTelemetryText, CountsFrameLinesWithMissingOrBadDigits) {
    auto state = freshState();
    std::string notHex = testframes::WorkedFrame;
    // A letter that is not a hex digit placed among the frame's digits.
    notHex[30] = 'Z';
    const std::string text =
        testframes::WorkedFrame + "\n" + testframes::WorkedFrame.substr(0, 63) + "\n" +
        std::string(FrameMarker) + "\n" + notHex + "\n" + testframes::WorkedFrame + " rssi=-97\n";
    const LoadResult r = LoadTelemetryText(*state, text);
    // All five marker lines still count as decoded frames, and three of them are also counted as
    // faulty.
    EXPECT_EQ(r.framesDecoded, 5);
    EXPECT_EQ(r.faultyFrameLines, 3);
    EXPECT_EQ(state->count(0), 1);  // the marker-only line is a page-0 frame
    EXPECT_DOUBLE_EQ(state->value(0, 1), 3.41);
    EXPECT_FALSE(state->isReading(0, 1));
}

// The receive time a receiver writes at the start of a line stays with its
// frame, on both roads and when a following load keeps only the newest frames.
TEST(LoadTelemetryText, KeepsTheReceiveTimeOfEachFrame) {
    constexpr std::int64_t At = 1772586706000;  // 2026-03-04 01:11:46 UTC
    // Each row pairs the text before the marker with the receive time expected from it; text
    // without a time gives none.
    const struct {
        const char* before;
        std::optional<std::int64_t> receivedMs;
    } cases[] = {
        {"2026-03-04 01:11:46 KV-1 ", At},
        {"2026-03-04T04:11:46.250+03:00 ", At + 250},
        {"rx: ", std::nullopt},
        {"", std::nullopt},
    };
    std::string text;
    for (const auto& c : cases) text += c.before + testframes::WorkedFrame + "\n";
    auto state = freshState();
    ASSERT_EQ(LoadTelemetryText(*state, text).framesDecoded, 4);
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(state->frame(n)->receivedMs, cases[n - 1].receivedMs) << cases[n - 1].before;

    // A following load keeps the newest 1000 of 1002 lines: these four last.
    std::string log;
    // 998 untimed lines plus the four timed ones make 1002, two over the cap.
    for (int k = 0; k < 998; ++k) log += "rx: " + testframes::WorkedFrame + "\n";
    const TempDir dir;
    TelemetryState followed;
    // With this option set the load keeps the newest 1000 frames, so the two oldest are passed
    // over and the four timed lines become frames 997 to 1000.
    const LoadResult r = LoadTelemetryFile(followed, dir.write("pass.log", log + text), nullptr,
                                           FileLoadOptions{true});
    ASSERT_EQ(r.framesPassedOver, 2);
    for (int n = 997; n <= 1000; ++n)
        EXPECT_EQ(followed.frame(n)->receivedMs, cases[n - 997].receivedMs) << n;
    // Frame 996 is one of the untimed lines, so it has no receive time.
    EXPECT_EQ(followed.frame(996)->receivedMs, std::nullopt);
}

TEST(LoadTelemetryFrames, LoadsDigitsAsALogWhoseLinesKeepTheirReceiveTimesAndStations) {
    // Strips the marker from a generated frame line, leaving the digits a ReceivedFrame carries.
    const auto digitsOf = [](int k) {
        return testframes::frameLine(k % 4, 1000 + k, k).substr(FrameMarker.size());
    };
    const std::int64_t at = 1511518320123;  // 2017-11-24T10:12:00.123Z
    // receivedMs and station are what the caller hands in; readMs and readStation are what parsing
    // the written log gives back, with "fallback" wherever no station is read.
    const struct {
        std::optional<std::int64_t> receivedMs;
        std::string station;
        std::optional<std::int64_t> readMs;
        std::string readStation;  // "fallback" where the line names none
    } cases[] = {
        {at, "KV-1", at, "KV-1"},
        {at + 1000, "Ground Station 3", at + 1000, "Ground Station 3"},
        {at + 2000, "", at + 2000, "fallback"},
        {std::nullopt, "KV-1", std::nullopt, "fallback"},  // no time: the station is not written
    };
    std::vector<ReceivedFrame> frames;
    for (int k = 0; k < static_cast<int>(std::size(cases)); ++k)
        frames.push_back({digitsOf(k), cases[k].receivedMs, cases[k].station});

    auto state = freshState();
    std::string log;
    // The frames are written into log as marker lines and loaded from it; the log is scanned again
    // below to check what it holds.
    const LoadResult r = LoadTelemetryFrames(*state, frames, log);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.framesDecoded, 4);
    // Frame 4 is k = 3, so its time is 1000 + 3; frame 2 is k = 1 with time 1001 and seed 1.
    EXPECT_EQ(state->time(26, 4), 1003);
    EXPECT_EQ(state->line(26, 2), testframes::frameLine(1, 1001, 1));

    std::vector<FrameLine> lines;
    std::vector<std::string> befores;
    FrameLineScanner scanner([&](const FrameLine& line) {
        lines.push_back(line);
        befores.emplace_back(line.before);
    });
    scanner.feed(log.data(), log.size());
    scanner.finish();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE(k);
        // Reparses the text written before each marker with "fallback" as the station to use when
        // none is named.
        const Reception reception = parseReception(befores[k], ReceptionContext{"fallback", 0});
        EXPECT_EQ(reception.receivedMs, cases[k].readMs);
        EXPECT_EQ(reception.station, cases[k].readStation);
        // The stored line is the marker followed by exactly the digits handed in.
        EXPECT_EQ(std::string(FrameMarker) + frames[k].digits, state->FrameLines[k]);
        EXPECT_EQ(state->frame(static_cast<int>(k) + 1)->receivedMs, cases[k].readMs);
    }
}

TEST(LoadTelemetryFile, LoadsAFileAndTellsTheWindow) {
    TempDir dir;
    const std::string text = frames(250);
    const std::string path = dir.write("pass.log", text);
    auto state = freshState();
    RecordingFeedback fb;
    const LoadResult r = LoadTelemetryFile(*state, path, &fb);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.framesDecoded, 250);
    EXPECT_EQ(state->count(26), 250);
    // A file load sends started with the path, then finished, then the after notice with 250.
    EXPECT_EQ(fb.events, (std::vector<std::string>{"started " + path, "finished", "after 250"}));

    // File and text roads give the same store.
    auto viaText = freshState();
    LoadTelemetryText(*viaText, text);
    for (int ch = 0; ch < ChannelCount; ++ch) {
        EXPECT_EQ(state->Channels[ch].Values, viaText->Channels[ch].Values);
        EXPECT_EQ(state->Channels[ch].Times, viaText->Channels[ch].Times);
        EXPECT_EQ(state->line(ch, 1), viaText->line(ch, 1));
    }
}

TEST(LoadTelemetryFile, FailuresChangeNothingAndSayWhy) {
    TempDir dir;
    auto state = freshState();
    LoadTelemetryText(*state, frames(9));
    const auto countBefore = state->count(26);
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {(dir.path() / "missing.log").string(), "does not exist"},
        {dir.path().string(), "folder"},
    };
    for (const Case& c : cases) {
        RecordingFeedback fb;
        const LoadResult r = LoadTelemetryFile(*state, c.path, &fb);
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(c.path), std::string::npos) << r.error;
        // A failed open sends no notice at all, not even started.
        EXPECT_TRUE(fb.events.empty());
        EXPECT_EQ(state->FrameCount, 9);
        EXPECT_EQ(state->count(26), countBefore);
    }
}

TEST(LoadTelemetryFile, LargeFileSpanningManyBlocks) {
    TempDir dir;
    // Frame lines land across the 1 MiB block borders.
    std::string text;
    // With 997 bytes of noise per frame, frame lines land at many offsets relative to each 1 MiB
    // border.
    const std::string noise(997, 'n');
    int n = 0;
    // Grows the text to at least 3 MiB, so it spans at least three read blocks.
    while (text.size() < (std::size_t{3} << 20)) {
        text += noise + "\r\n" + testframes::frameLine(n % 4, static_cast<std::uint32_t>(n), n) +
                "\r\n";
        ++n;
    }
    auto state = freshState();
    const LoadResult r = LoadTelemetryFile(*state, dir.write("big.log", text));
    // Every frame is either decoded or passed over; none is lost at a block border.
    EXPECT_EQ(r.framesDecoded + r.framesPassedOver, n);
    EXPECT_EQ(r.framesDecoded, std::min(n, 1000));
    // Frame n has time n, so the kept frames hold times 0, 1, 2 and so on in order: a plain file
    // load keeps the first frames read.
    for (int i = 1; i <= state->count(26); ++i) ASSERT_EQ(state->time(26, i), i - 1);
}

namespace {

// Records progress and asks to stop once it has seen `stopAfter` progress calls.
struct CancellingFeedback : RecordingFeedback {
    int stopAfter = 0;  // 0: never
    std::vector<std::uint64_t> progressBytes;
    // Saves the running byte count and records the total size as an event, so the test checks both
    // the count of notices and the size they report.
    void progress(std::uint64_t bytesRead, std::uint64_t bytesTotal) override {
        progressBytes.push_back(bytesRead);
        events.push_back("progress of " + std::to_string(bytesTotal));
    }
    // With stopAfter 0 this never asks to stop.
    bool cancelRequested() override {
        return stopAfter > 0 && static_cast<int>(progressBytes.size()) >= stopAfter;
    }
};

// Compares every channel's series and the listed top-level fields of two states.
bool sameStore(const TelemetryState& a, const TelemetryState& b) {
    for (int ch = 0; ch < ChannelCount; ++ch) {
        const ChannelSeries& x = a.Channels[ch];
        const ChannelSeries& y = b.Channels[ch];
        if (x.Count != y.Count || x.Values != y.Values || x.Times != y.Times ||
            x.LineRefs != y.LineRefs)
            return false;
    }
    return a.FrameCount == b.FrameCount && a.CurrentLine == b.CurrentLine &&
           a.PageByte == b.PageByte && a.BusTimeText == b.BusTimeText &&
           a.SelectedChannel == b.SelectedChannel && a.FrameLines == b.FrameLines;
}

}  // namespace

TEST(LoadTelemetryFile, ACancelledLoadChangesNothing) {
    TempDir dir;
    // Three and a half blocks, with frame lines in every block.
    std::string text;
    int n = 0;
    // At least three and a half read blocks, so there are three full blocks and a partial one.
    while (text.size() < ReadBlockSize * 7 / 2) {
        text += std::string(2000, 'n') + "\r\n" +
                testframes::frameLine(n % 4, static_cast<std::uint32_t>(n), n) + "\r\n";
        ++n;
    }
    const std::string path = dir.write("long.log", text);
    const std::string total = std::to_string(text.size());

    auto state = freshState();
    LoadTelemetryText(*state, frames(9));
    // A selection set by hand, to check that a cancelled load leaves it as well.
    state->SelectedChannel = 7;
    const TelemetryState before = *state;

    for (int stopAfter : {1, 3}) {
        CancellingFeedback fb;
        fb.stopAfter = stopAfter;
        const LoadResult r = LoadTelemetryFile(*state, path, &fb);
        EXPECT_TRUE(r.cancelled) << stopAfter;
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.error.empty()) << r.error;
        EXPECT_EQ(r.framesDecoded, 0);
        EXPECT_TRUE(sameStore(*state, before)) << stopAfter;
        // Stopped right after the block that asked, with no after-load notice.
        std::vector<std::string> expected{"started " + path};
        // One progress notice per full block read up to the one that asked to stop, each reporting
        // the file's total size, then finished and no after notice.
        for (int i = 1; i <= stopAfter; ++i) expected.push_back("progress of " + total);
        expected.push_back("finished");
        EXPECT_EQ(fb.events, expected);
        // Progress counts whole blocks: stopping after block 3 reports 3 × ReadBlockSize bytes.
        EXPECT_EQ(fb.progressBytes.back(), std::uint64_t{ReadBlockSize} * stopAfter);
    }

    // Asked after every full block but never stopping, the load completes.
    CancellingFeedback fb;
    const LoadResult r = LoadTelemetryFile(*state, path, &fb);
    EXPECT_FALSE(r.cancelled);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.framesDecoded, std::min(n, 1000));
    // Three full blocks give three progress notices; the partial last block gives none.
    EXPECT_EQ(fb.progressBytes,
              (std::vector<std::uint64_t>{ReadBlockSize, 2 * ReadBlockSize, 3 * ReadBlockSize}));
    EXPECT_EQ(fb.events.back(), "after " + std::to_string(r.framesDecoded));
}

TEST(LoadTelemetryFile, AFileWhoseSizeReadsAsZeroIsReadInFullBlocks) {
    // Files of the proc file system report a size of 0 yet have content.
    const std::string path = "/proc/self/status";
    std::error_code ec;
    // Skips unless the file exists and its size reads as exactly 0 without error.
    if (!fs::exists(path, ec) || fs::file_size(path, ec) != 0 || ec)
        GTEST_SKIP() << "no file here whose size reads as 0 but has content";
    auto state = freshState();
    CancellingFeedback fb;
    const LoadResult r = LoadTelemetryFile(*state, path, &fb);
    EXPECT_TRUE(r.ok()) << r.error;
    // More than 100 bytes were read, though the reported size was 0.
    EXPECT_GT(r.resumeOffset, 100u);
    // Its content is far smaller than a block: read in one, with no progress.
    EXPECT_TRUE(fb.progressBytes.empty()) << fb.progressBytes.size() << " blocks";
}

// A frame line of 40 MiB read from a file in 1 MiB blocks: cut at
// MaxFrameLineLength from its marker, counted as cut, and the frame line after
// it is still found.
TEST(LoadTelemetryFile, AFortyMebibyteFrameLineIsCutAcrossReadBlocks) {
    TempDir dir;
    // A frame line followed by 40 MiB of letters, far longer than MaxFrameLineLength and spanning
    // many read blocks.
    const std::string longLine = testframes::frameLine(1, 7) + std::string(40u << 20, 'A');
    const std::string text = "rx " + longLine + "\r\nrx " + testframes::frameLine(2, 8) + "\r\n";
    auto state = freshState();
    const LoadResult r = LoadTelemetryFile(*state, dir.write("long.log", text));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.framesDecoded, 2);
    EXPECT_EQ(r.cutFrameLines, 1);
    // The stored line is the first MaxFrameLineLength bytes from the marker; the time still comes
    // from the kept head.
    EXPECT_EQ(state->line(26, 1), longLine.substr(0, MaxFrameLineLength));
    EXPECT_EQ(state->time(26, 1), 7);
    // The next frame line, after the long one's line end, is found whole.
    EXPECT_EQ(state->line(26, 2), testframes::frameLine(2, 8));
    EXPECT_EQ(state->time(26, 2), 8);
}

// A name outside any code page (Greek, Cyrillic and Chinese letters) opens,
// and a message about it spells it in UTF-8.
TEST(LoadTelemetryFile, ANameOutsideAnyCodePage) {
    TempDir dir;
    const fs::path path =
        dir.path() / fs::path(u8"pass-\u03b4-\u043f\u0430\u0441\u0441-\u901a.log");
    // Written through the path object itself, so the name reaches the file system in its own
    // letters.
    std::ofstream(path, std::ios::binary) << frames(3);
    auto state = freshState();
    const LoadResult r = LoadTelemetryFile(*state, path);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.framesDecoded, 3);

    const fs::path missing = dir.path() / fs::path(u8"\u901a-missing.log");
    const LoadResult m = LoadTelemetryFile(*state, missing);
    EXPECT_FALSE(m.ok());
    EXPECT_NE(m.error.find("\xE9\x80\x9A-missing.log\": the file does not exist."),
              std::string::npos)
        << m.error;
}

namespace {

// The text as a pipe gives it: written whole into a pipe whose writer is closed.
std::FILE* pipeOf(const std::string& text) {
#if defined(_WIN32)
    (void)text;
    return nullptr;
#else
    int ends[2];
    // The read end is left open, the write end closed after one write, so a reader sees all the
    // text and then end of file.
    if (::pipe(ends) != 0) return nullptr;
    const bool written = ::write(ends[1], text.data(), text.size()) ==
                         static_cast<ssize_t>(text.size());  // well under a pipe's buffer
    ::close(ends[1]);
    if (!written) {
        ::close(ends[0]);
        return nullptr;
    }
    // Wraps the read end in a FILE so the stream and file readers take it like any opened file.
    return ::fdopen(ends[0], "rb");
#endif
}

}  // namespace

// A followed log's head, as far as a load read it, is imported up to that
// byte: the reader stops there in any block size, from a file or a pipe, and
// leaves the bytes after it in a file.
TEST(ScanStream, AByteLimitReadsNoFurther) {
    TempDir dir;
    const std::string head = frames(7, "\n");
    const std::string text = head + frames(3, "\n", 100) + "half a li";
    const std::string path = dir.write("pass.log", text);
    // The seven head frames bring three status lines after frames 0, 3 and 6.
    const std::size_t headLines = 7 + 3;  // a receiver line after every third frame line
    for (const bool pipe : {false, true}) {
#if defined(_WIN32)
        // Windows has no pipeOf, so only the file is tried there.
        if (pipe) continue;
#endif
        // Blocks smaller than, equal to and larger than the head, so the limit falls inside, at
        // the end of and short of a block.
        for (const std::size_t blockSize : {std::size_t{5}, head.size(), ReadBlockSize}) {
            SCOPED_TRACE(std::string(pipe ? "pipe" : "file") + ", blocks of " +
                         std::to_string(blockSize));
            std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(
                pipe ? pipeOf(text) : std::fopen(path.c_str(), "rb"), &std::fclose);
            ASSERT_TRUE(in);
            std::vector<std::string> lines;
            FrameLineScanner scanner([&](std::string_view l) { lines.emplace_back(l); }, true);
            // The last argument is the byte limit: the head's size.
            const StreamScan scan = scanStream(in.get(), scanner, blockSize, {}, head.size());
            EXPECT_EQ(scan.bytesRead, head.size());
            // The head ends with a line end, so every byte read lies before a line end.
            EXPECT_EQ(scan.lineEndBytes, head.size());
            EXPECT_EQ(scanner.linesRead(), headLines);
            EXPECT_EQ(lines.size(), 7u);
            std::string rest(text.size() - head.size(), '\0');
            // The bytes after the head are still unread in the stream; from a pipe, which cannot
            // seek back, this means the reader never took a byte past the limit.
            EXPECT_EQ(std::fread(rest.data(), 1, rest.size(), in.get()), rest.size());
            EXPECT_EQ(rest, text.substr(head.size()));
        }
    }
}

// A file read through a map gives what the stream reader gives: the same
// lines from where the file stood (also in the middle of a page and of a
// line), lines across blocks, a last line without an end; and it leaves the
// file at its end. A pipe is read as it comes.
TEST(ScanFile, GivesWhatTheStreamReaderGives) {
    TempDir dir;
    // 30000 frame lines exceed two read blocks, and the trailing text has no line end.
    const std::string text = frames(30000, "\r\n") + "AOS half a line";
    ASSERT_GT(text.size(), 2 * ReadBlockSize);
    const std::string path = dir.write("long.log", text);
    struct Read {
        std::vector<std::string> lines;
        StreamScan scan;
        std::uint64_t linesRead = 0;
    };
    const auto read = [](std::FILE* in, bool mapped) {
        Read r;
        FrameLineScanner scanner([&](std::string_view l) { r.lines.emplace_back(l); }, true);
        // Each reader runs on its own FILE opened at the same offset.
        r.scan = mapped ? scanFile(in, scanner) : scanStream(in, scanner);
        scanner.finish();
        r.linesRead = scanner.linesRead();
        return r;
    };
    // Starting at 0 and at an offset inside the fourth 4096-byte page.
    for (const long start : {0L, 4096L * 3 + 17}) {
        SCOPED_TRACE(start);
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> a(std::fopen(path.c_str(), "rb"),
                                                          &std::fclose);
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> b(std::fopen(path.c_str(), "rb"),
                                                          &std::fclose);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(std::fseek(a.get(), start, SEEK_SET), 0);
        ASSERT_EQ(std::fseek(b.get(), start, SEEK_SET), 0);
        const Read mapped = read(a.get(), true);
        const Read streamed = read(b.get(), false);
        EXPECT_GT(mapped.lines.size(), 10000u);
        EXPECT_EQ(mapped.lines, streamed.lines);
        EXPECT_EQ(mapped.linesRead, streamed.linesRead);
        // The mapped reader reports the bytes from the starting offset to the end.
        EXPECT_EQ(mapped.scan.bytesRead, text.size() - start);
        EXPECT_EQ(mapped.scan.lineEndBytes, streamed.scan.lineEndBytes);
        EXPECT_EQ(mapped.scan.head, streamed.scan.head);
        EXPECT_EQ(mapped.scan.readError, 0);
        // The mapped reader leaves the FILE positioned at the end of the file, as a stream reader
        // would.
        EXPECT_EQ(std::ftell(a.get()), static_cast<long>(text.size()));
    }
#if !defined(_WIN32)
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(pipeOf(frames(30, "\n")), &std::fclose);
    ASSERT_TRUE(pipe);
    // Handed a pipe, scanFile still reads every line.
    EXPECT_EQ(read(pipe.get(), true).lines.size(), 30u);
#endif
}

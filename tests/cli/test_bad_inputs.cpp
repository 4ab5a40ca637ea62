// Inputs a receiver, a disk or a user can throw at the intake and the
// command-line decoder: each gives a clear result, and a load that fails or
// finds nothing leaves the store as it was.
#include <gtest/gtest.h>
#include <unistd.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "frames.h"
#include "intake.h"

using namespace quorvat;
namespace fs = std::filesystem;

namespace {

// n frame lines from testframes::frameLine, with the first argument cycling through 0–255, each
// ended by CR LF.
std::string manyFrames(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += testframes::frameLine(i % 256, i, i) + "\r\n";
    return text;
}

// Writes the ASCII text as UTF-16 little endian behind its byte-order mark: every character is
// followed by a zero byte.
std::string utf16le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) (out += c) += '\0';
    return out;
}

// One bad input, how it is laid on disk, and what both the load and the command-line decoder must
// report for it.
struct BadInput {
    const char* name;
    std::function<std::string()> content;  // null: the path is a folder or missing
    bool isFolder = false;
    bool loadFails = false;  // the open fails with a reason
    int framesDecoded = 0;   // on success
    std::int64_t passedOver = 0;
    const char* messagePart = "";  // in result.error or result.notice
    int cliStatus = 0;
    const char* cliMessage = "";  // in the decoder's standard error
};

// frames_1001 and frames_5000 both keep 1000 frames and pass over the rest, while the decoder
// still exits 0. Only the folder and vanished cases fail, with status 2.
const BadInput Cases[] = {
    {"empty", [] { return std::string(); }, false, false, 0, 0, "", 0, "no frame lines found"},
    {"noise_only", [] { return std::string("rssi -112 dBm\r\nAOS\r\nLOS\r\n"); }, false, false, 0,
     0, "", 0, "no frame lines found"},
    {"binary_with_nul",
     [] {
         std::string s(4096, '\0');
         // Mostly NUL bytes, with a nonzero value every seventh byte.
         for (std::size_t i = 0; i < s.size(); i += 7) s[i] = static_cast<char>(i * 13);
         return s;
     },
     false, false, 0, 0, "", 0, "no frame lines found"},
    {"line_of_50_mib_without_end", [] { return std::string(50u << 20, 'x'); }, false, false, 0, 0,
     "", 0, "no frame lines found"},
    {"frame_line_of_50_mib_without_end",
     [] { return testframes::WorkedFrame + std::string(50u << 20, 'A'); }, false, false, 1, 0, "",
     0, ""},
    {"cr_only_line_ends",
     [] {
         std::string s;
         // Lines ended by a bare CR only; each of the five frame lines follows a noise line.
         for (int i = 0; i < 5; ++i) s += "noise\r" + testframes::frameLine(i, i) + "\r";
         return s;
     },
     false, false, 5, 0, "", 0, ""},
    {"utf16", [] { return utf16le(manyFrames(3)); }, false, false, 0, 0, "UTF-16", 0, "UTF-16"},
    {"marker_at_the_very_end", [] { return "noise\r\nAOS " + std::string(FrameMarker); }, false,
     false, 1, 0, "", 0, ""},
    {"frames_1001", [] { return manyFrames(1001); }, false, false, 1000, 1, "", 0, ""},
    {"frames_5000", [] { return manyFrames(5000); }, false, false, 1000, 4000, "", 0, ""},
    {"folder", nullptr, true, true, 0, 0, "folder", 2, "folder"},
    {"vanished", nullptr, false, true, 0, 0, "does not exist", 2, "does not exist"},
};

// Writes each case's content in binary mode, so CR LF and NUL bytes reach the reader unchanged.
// The folder case makes the path a directory, and the vanished case writes nothing.
class BadInputs : public ::testing::TestWithParam<BadInput> {
  protected:
    void SetUp() override {
        // The process id keeps parallel runs of the test binary apart; within one process TearDown
        // removes the folder after each case.
        dir_ = fs::temp_directory_path() / ("quorvat-bad-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const BadInput& c = GetParam();
        path_ = (dir_ / c.name).string();
        if (c.isFolder)
            fs::create_directories(path_);
        else if (c.content)
            std::ofstream(path_, std::ios::binary) << c.content();
        // "vanished": chosen in a dialog, gone before it is opened.
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string path_;
};

}  // namespace

TEST_P(BadInputs, LoadGivesAClearResultAndKeepsTheStore) {
    const BadInput& c = GetParam();
    auto state = std::make_unique<TelemetryState>();
    // Eight frames are loaded first, so that a store left as it was can be told from one that was
    // emptied.
    LoadTelemetryText(*state, manyFrames(8));
    const auto before = std::make_unique<TelemetryState>(*state);

    const LoadResult r = LoadTelemetryFile(*state, path_);
    EXPECT_EQ(!r.ok(), c.loadFails) << r.error;
    EXPECT_EQ(r.framesDecoded, c.framesDecoded);
    EXPECT_EQ(r.framesPassedOver, c.passedOver);
    // Error and notice are joined, so the expected words may sit in either.
    const std::string message = r.error + r.notice;
    if (*c.messagePart)
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
    else
        EXPECT_EQ(message, "");
    if (c.loadFails) {
        // A failed load names the path it could not use.
        EXPECT_NE(r.error.find(path_), std::string::npos);
    }

    if (c.framesDecoded == 0) {
        // A load that succeeded with no frames expects FrameCount 0, while a failed one keeps the
        // earlier count. Either way the channel counts, values and first lines must equal the
        // copy.
        EXPECT_EQ(state->FrameCount, c.loadFails ? before->FrameCount : 0);
        for (int ch = 0; ch < ChannelCount; ++ch) {
            EXPECT_EQ(state->count(ch), before->count(ch));
            EXPECT_EQ(state->Channels[ch].Values, before->Channels[ch].Values);
            EXPECT_EQ(state->line(ch, 1), before->line(ch, 1));
        }
    } else {
        // When frames decode, the store holds only them, and the first kept line of channel 26
        // fits MaxFrameLineLength, which covers the 50 MiB frame line.
        EXPECT_EQ(state->FrameCount, c.framesDecoded);
        EXPECT_EQ(state->count(26), c.framesDecoded);
        EXPECT_LE(state->line(26, 1).size(), MaxFrameLineLength);
    }
}

#if !defined(_WIN32)
// Starts the decoder through a POSIX shell; on Windows scripts/windows_checks.sh
// runs it.
TEST_P(BadInputs, CommandLineDecoderSaysWhatHappened) {
    const BadInput& c = GetParam();
    const std::string err = (dir_ / "stderr.txt").string();
    // Paths are wrapped in single quotes for the shell; standard output is thrown away and
    // standard error goes to a file.
    const std::string cmd =
        std::string("'") + QUORVAT_DECODE_EXE + "' '" + path_ + "' >/dev/null 2>'" + err + "'";
    const int raw = std::system(cmd.c_str());
    // The decoder must have ended through exit, not a signal, before its status means anything.
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), c.cliStatus);
    std::stringstream text;
    text << std::ifstream(err).rdbuf();
    if (*c.cliMessage)
        EXPECT_NE(text.str().find(c.cliMessage), std::string::npos) << text.str();
    else
        EXPECT_EQ(text.str(), "");
}
#endif

INSTANTIATE_TEST_SUITE_P(Inputs, BadInputs, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BadInputs, LongFrameLinesAreCutAndCounted) {
    auto state = std::make_unique<TelemetryState>();
    // A 10000-character tail makes the first line longer than the cap. It is kept, cut to
    // MaxFrameLineLength, and counted; the second line is kept whole.
    const std::string longLine = testframes::WorkedFrame + std::string(10000, 'Z');
    const LoadResult r =
        LoadTelemetryText(*state, longLine + "\n" + testframes::WorkedFrame + "\n");
    EXPECT_EQ(r.framesDecoded, 2);
    EXPECT_EQ(r.cutFrameLines, 1);
    EXPECT_EQ(state->line(26, 1), longLine.substr(0, MaxFrameLineLength));
    EXPECT_EQ(state->line(26, 2), testframes::WorkedFrame);
}

TEST(BadInputs, PasteOfOneHundredThousandLines) {
    std::string text;
    // Every 50th of 100000 lines is a frame, 2000 in all.
    for (int i = 0; i < 100000; ++i)
        text += (i % 50 == 0) ? testframes::frameLine(i % 4, i) + "\n" : "rssi -110 dBm\n";
    auto state = std::make_unique<TelemetryState>();
    const LoadResult r = LoadTelemetryText(*state, text);
    EXPECT_EQ(r.framesDecoded, 1000);
    EXPECT_EQ(r.framesPassedOver, 1000);
    EXPECT_EQ(state->time(26, 1000), 999 * 50);
}

TEST(BadInputs, ReadErrorAfterOpeningKeepsTheStore) {
    // Reading this process's memory from offset 0 fails with an I/O error.
    auto state = std::make_unique<TelemetryState>();
    LoadTelemetryText(*state, manyFrames(5));
    const LoadResult r = LoadTelemetryFile(*state, "/proc/self/mem");
    // rfind at position 0 is a starts-with test; if the file cannot even be opened, the read-error
    // case does not apply.
    if (r.error.rfind("Could not open", 0) == 0)
        GTEST_SKIP() << "this system does not open " << r.error;
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("Could not read"), std::string::npos) << r.error;
    // The five frames loaded before the failed read are still there.
    EXPECT_EQ(state->FrameCount, 5);
    EXPECT_EQ(state->count(26), 5);
}

/*
 * Tests the browse model, which shows every channel's value at a chosen position in one of two
 * views. In the sample-position view each channel reads its own n-th sample. In the frame view
 * each channel shows its newest reading up to that frame, with the frame that carried it. Stores
 * are built by decoding test frame lines into one TelemetryState. Broken lines, made by
 * overwriting hex digits, check that a non-reading leaves an empty value with its reason in both
 * views.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browsemodel.h"
#include "decoder.h"
#include "frames.h"
#include "valuetext.h"

using namespace quorvat;

namespace {

// A store holding `lines` as one load.
std::unique_ptr<TelemetryState> storeOf(const std::vector<std::string>& lines) {
    // Every line goes into the same state, so frames are numbered 1, 2, … in the order given.
    auto state = std::make_unique<TelemetryState>();
    for (const std::string& line : lines) {
        state->CurrentLine = line;
        DecodeFrameLine(*state);
    }
    return state;
}

std::string withByte(std::string line, int k, const char* chars) {
    // Byte k sits in the two hex digits at 2k after the marker. So k = 1 is the low bus-time byte
    // and k = 19 the page byte, as frameLine lays them out.
    line.replace(FrameMarker.size() + 2 * static_cast<std::size_t>(k), 2, chars);
    return line;
}

// Frames of pages 0, 1, 2, 3, 0, ... at bus times 10, 20, 30, ...
std::vector<std::string> pagedRun(int n) {
    std::vector<std::string> lines;
    for (int k = 1; k <= n; ++k)
        lines.push_back(
            testframes::frameLine(4 + (k - 1) % 4, static_cast<std::uint32_t>(10 * k), k));
    return lines;
}

}  // namespace

TEST(BrowseBySamplePosition, ReadsEveryChannelAtTheSameIndex) {
    const auto state = storeOf(pagedRun(6));
    // Position 2 is each channel's second sample. The frame, bus time and line shown are frame
    // 2's.
    const ShownPosition shown = shownAt(*state, BrowseView::BySamplePosition, 2);
    EXPECT_EQ(shown.frame, 2);
    EXPECT_EQ(shown.busTime, busTimeLine(20));
    EXPECT_EQ(shown.line, state->frameLine(2));
    // Channel 1 (page 1) has samples from frames 2 and 6; its second came from frame 6.
    EXPECT_EQ(shown.values[1].index, 2);
    EXPECT_EQ(shown.values[1].carrier, 6);
    EXPECT_FALSE(shown.values[1].earlier);
    EXPECT_EQ(shown.values[24].index, 2);
    // Channel 2 (page 2) holds one sample.
    EXPECT_EQ(shown.values[2].index, 0);
    EXPECT_EQ(shown.values[2].note, "No sample at #2: this channel holds 1 sample");
    // The sample view gives no snapshot notes, even for channel 1, whose sample came from frame 6.
    for (const ShownValue& value : shown.values) EXPECT_EQ(snapshotNote(value), "");
    // With 2, the sample view counts 1 and the frame view counts 6, the frames of the run. Channel
    // 2 holds one sample.
    EXPECT_EQ(positionCount(*state, BrowseView::BySamplePosition, 2), 1);
    EXPECT_EQ(positionCount(*state, BrowseView::ByFrame, 2), 6);
}

// A value that is no reading leaves its box empty and says why, in both views.
TEST(BrowseView, NonReadingsAreNeverShownAndSayWhy) {
    const std::string good = testframes::WorkedFrame;  // page 1, 60 s
    const std::vector<std::string> lines = {
        withByte(good, 11, "ZZ"),             // channel 17 no hex
        good.substr(0, 46),                   // ends inside channel 25's field
        withByte(good, 19, "Z5"),             // page byte no hex
        withByte(good, 2, "G0"),              // bus time no hex
        std::string(FrameMarker) + "0A1B2C",  // ends before the page byte
    };
    // These lines become frames 1 to 5 in order. Frame 4 has a bad bus time and frame 5 ends
    // before its page byte.
    const auto state = storeOf(lines);
    struct Case {
        int frame;
        int sample;  // the channel's sample that frame carried
        int channel;
        const char* why;
    } cases[] = {
        {1, 1, 17, "'ZZ' is no hex number"},
        {2, 2, 25, "the frame line ends before this field"},
        {2, 1, 0,
         "the frame line ends before the page byte, so the channel of this field is unknown"},
        {3, 2, 13, "the page byte 'Z5' is no hex number, so the channel of this field is unknown"},
        {3, 3, 26, "'Z5' is no hex number"},
        {5, 2, 0, "the frame line ends before this field"},
        {5, 5, 24, "the frame line ends before this field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frame) + "/" + std::to_string(c.channel));
        // The carrier is checked first, so a wrong mapping of samples to frames fails here rather
        // than in the notes.
        ASSERT_EQ(state->carrier(c.channel, c.sample), c.frame);
        const ShownValue bySample =
            shownAt(*state, BrowseView::BySamplePosition, c.sample).values[c.channel];
        EXPECT_EQ(bySample.index, 0);
        EXPECT_EQ(bySample.note, c.why);
        const ShownValue byFrame = shownAt(*state, BrowseView::ByFrame, c.frame).values[c.channel];
        // Index 0 means no earlier reading to fall back on, so the reason stands alone.
        if (byFrame.index == 0) {
            EXPECT_EQ(byFrame.note, c.why);
        } else {
            // An earlier frame's reading shows instead, with this frame's reason beside it.
            EXPECT_TRUE(byFrame.earlier);
            EXPECT_NE(byFrame.note.find(std::string("; in this frame ") + c.why), std::string::npos)
                << byFrame.note;
        }
    }
    // Frame 4's bus-time byte is "G0", so both views show the bus time as unknown. Frame 3's bad
    // page byte leaves its bus time of 60 s.
    EXPECT_EQ(shownAt(*state, BrowseView::BySamplePosition, 4).busTime, "unknown (bad digits)");
    EXPECT_EQ(shownAt(*state, BrowseView::ByFrame, 4).busTime, "unknown (bad digits)");
    EXPECT_EQ(shownAt(*state, BrowseView::ByFrame, 3).busTime, busTimeLine(60));
    // The good fields of such frames are readings.
    EXPECT_EQ(shownAt(*state, BrowseView::BySamplePosition, 1).values[13].index, 1);
    EXPECT_EQ(shownAt(*state, BrowseView::BySamplePosition, 3).values[17].index, 3);
    // Frames 1 and 3 both have bus time 60 s, hence "0 s before".
    const ShownValue ch13 = shownAt(*state, BrowseView::ByFrame, 3).values[13];
    EXPECT_EQ(ch13.index, 1);
    EXPECT_EQ(ch13.note,
              "carried by frame 1, 0 s before this one; in this frame the page byte 'Z5' is no "
              "hex number, so the channel of this field is unknown");
    // Field 17 of the good frame is a reading, so it has no reason.
    EXPECT_EQ(notReadingText(good, 17), "");
    // A later frame never shows an earlier frame's non-reading as its value.
    for (int f = 1; f <= state->FrameCount; ++f) {
        const ShownPosition shown = shownAt(*state, BrowseView::ByFrame, f);
        for (int ch = 0; ch < ChannelCount; ++ch) {
            const int index = shown.values[ch].index;
            if (index > 0) {
                EXPECT_TRUE(state->isReading(ch, index)) << f << "/" << ch;
            }
        }
    }
}

TEST(BrowseByFrame, EveryChannelShowsItsNewestReadingUpToTheFrame) {
    const auto state = storeOf(pagedRun(6));
    const ShownPosition first = shownAt(*state, BrowseView::ByFrame, 1);
    EXPECT_EQ(first.values[0].index, 1);
    EXPECT_EQ(first.values[1].index, 0);
    EXPECT_EQ(first.values[1].note, "No reading of this channel up to frame 1");

    const ShownPosition shown = shownAt(*state, BrowseView::ByFrame, 4);
    EXPECT_EQ(shown.frame, 4);
    EXPECT_EQ(shown.busTime, busTimeLine(40));
    EXPECT_EQ(shown.line, state->frameLine(4));
    for (int ch = 0; ch < ChannelCount; ++ch) {
        const ShownValue& value = shown.values[ch];
        ASSERT_GT(value.index, 0) << ch;
        // Paged channel ch rides on page ch % 4 and is first carried by frame ch % 4 + 1.
        // Per-frame channels come from frame 4 itself.
        const int expectedCarrier = ch >= FirstPerFrameChannel ? 4 : ch % 4 + 1;
        EXPECT_EQ(value.carrier, expectedCarrier) << ch;
        EXPECT_EQ(value.earlier, expectedCarrier != 4) << ch;
        EXPECT_EQ(state->carrier(ch, value.index), expectedCarrier) << ch;
    }
    // 20 s is frame 4's bus time of 40 s minus frame 2's 20 s. A channel carried by the shown
    // frame, like channel 3, has no note.
    EXPECT_EQ(shown.values[1].note, "carried by frame 2, 20 s before this one");
    EXPECT_EQ(shown.values[3].note, "");
    // The snapshot note names the carrying frame only for a reading from an earlier frame.
    EXPECT_EQ(snapshotNote(shown.values[1]), "   (frame 2)");
    EXPECT_EQ(snapshotNote(shown.values[3]), "");

    // At the newest frame every channel shows its latest value.
    const ShownPosition newest = shownAt(*state, BrowseView::ByFrame, 6);
    for (int ch = 0; ch < ChannelCount; ++ch)
        EXPECT_EQ(newest.values[ch].index, state->count(ch)) << ch;
    // Channel 0 is on page 0, whose last frame is 5.
    EXPECT_EQ(newest.values[0].carrier, 5);

    // A frame past the last, or frame 0, gives a position with frame 0.
    EXPECT_EQ(shownAt(*state, BrowseView::ByFrame, 7).frame, 0);
    EXPECT_EQ(shownAt(*state, BrowseView::ByFrame, 0).frame, 0);
}

TEST(BrowseByFrame, CarriedByLeavesOutSecondsItCannotKnow) {
    std::vector<std::string> lines = pagedRun(3);
    // Frame 1's low bus-time byte becomes "XX", so its bus time is unknown and any text about it
    // leaves out seconds.
    lines[0] = withByte(lines[0], 1, "XX");
    const auto state = storeOf(lines);
    EXPECT_EQ(carriedByText(*state, 1, 3), "carried by frame 1");
    EXPECT_EQ(carriedByText(*state, 2, 3), "carried by frame 2, 10 s before this one");
    // A carrier after the shown frame also gets no seconds.
    EXPECT_EQ(carriedByText(*state, 3, 2), "carried by frame 3");  // not before
}

/*
 * Tests the frame decoder and the telemetry store it fills. HexToLong reads hex text as an
 * integer, and decodeFrame splits one marker-prefixed line into bus time, page byte, page, six
 * calibrated group values and six per-frame values, along with per-field faults and a frame
 * quality. DecodeFrameLine decodes the store's CurrentLine and appends samples to per-channel
 * histories, indexed from 1. Channels 24 to 29 come with every frame, while channels 0 to 23 come
 * only when ch % 4 equals the frame's page.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "decoder.h"
#include "frames.h"

using namespace quorvat;

// A non-hex character still takes a digit place and reads as 0, so "1G" is 0x10 = 16 and "G1" is
// 0x01 = 1. Text longer than 12 characters reads as 0.
TEST(HexToLong, DigitsAndNonHexCharacters) {
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"", 0},
        {"0", 0},
        {"FF", 255},
        {"ff", 255},
        {"1G", 16},
        {"G1", 1},
        {"zz", 0},
        {"FFFF", 65535},
        {"FFFFFF", 16777215},
        {"3C0000", 3932160},
        {"1234567890ABC", 0} /* more than 12 characters */,
    };
    for (const Case& c : cases) EXPECT_EQ(HexToLong(c.text), c.value) << c.text;
}

TEST(DecodeFrame, WorkedFrame) {
    const DecodedFrame f = decodeFrame(testframes::WorkedFrame);
    EXPECT_EQ(f.busTime, 60);
    EXPECT_EQ(f.pageByte, 5);
    EXPECT_EQ(f.page, 1);
    // Each expected group value is worked as raw times factor plus offset, for example 100 ×
    // 0.9542 − 1.07 for group 0. Groups 2 and 3 expect the plain numbers 31 and 512 with no
    // factor.
    const double expectedGroups[6] = {0.9542 * 100 - 1.07, 0.0563 * 810 - 15.85, 31, 512,
                                      0.0119 * 400 + 0.01, 3.4281 * 10 - 22.69};
    for (int g = 0; g < 6; ++g) EXPECT_DOUBLE_EQ(f.groupValues[g], expectedGroups[g]) << g;
    // The same sums in decimal: 95.42 − 1.07 = 94.35, 45.603 − 15.85 = 29.753, 4.76 + 0.01 = 4.77
    // and 34.281 − 22.69 = 11.591.
    EXPECT_NEAR(f.groupValues[0], 94.35, 1e-9);
    EXPECT_NEAR(f.groupValues[1], 29.753, 1e-9);
    EXPECT_NEAR(f.groupValues[4], 4.77, 1e-9);
    EXPECT_NEAR(f.groupValues[5], 11.591, 1e-9);
    const double perFrame[6] = {3, 9.1, 5, 256, 512, 768};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f.perFrameValues[i], perFrame[i]) << i;
}

TEST(DecodeFrame, PagesFromPageByte) {
    // The page is the page byte mod 4: 4 and 8 give 0, 5 gives 1, 2 gives 2 and 255 gives 3.
    for (auto [pageByte, page] : {std::pair{4, 0}, {8, 0}, {255, 3}, {2, 2}, {5, 1}}) {
        EXPECT_EQ(decodeFrame(testframes::frameLine(pageByte, 0)).page, page) << pageByte;
    }
}

TEST(DecodeFrame, LowercaseHexDecodesLikeUppercase) {
    std::string lower = testframes::frameLine(7, 0xABCDEF, 3);
    // Only the characters after FrameMarker are lowered, so the marker still matches.
    for (std::size_t i = FrameMarker.size(); i < lower.size(); ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
    const DecodedFrame a = decodeFrame(lower);
    const DecodedFrame b = decodeFrame(testframes::frameLine(7, 0xABCDEF, 3));
    EXPECT_EQ(a.busTime, 0xABCDEF);
    EXPECT_EQ(a.groupValues, b.groupValues);
    EXPECT_EQ(a.perFrameValues, b.perFrameValues);
}

// With no digits every raw field reads 0. The group values still come out non-zero, because zero
// goes through page 0's calibration, while the per-frame values stay 0.
TEST(DecodeFrame, MarkerOnlyLineIsAPageZeroFrameOfZeros) {
    const DecodedFrame f = decodeFrame(FrameMarker);
    EXPECT_EQ(f.busTime, 0);
    EXPECT_EQ(f.page, 0);
    EXPECT_DOUBLE_EQ(f.groupValues[0], 3.41);
    EXPECT_DOUBLE_EQ(f.groupValues[1], -15.37);
    EXPECT_DOUBLE_EQ(f.groupValues[5], 8.04);
    for (double v : f.perFrameValues) EXPECT_EQ(v, 0);
}

TEST(DecodeFrame, TruncatedLineUsesTheDigitsPresent) {
    // Cut inside byte 19 (the page byte): one digit "0" of "05" remains -> page byte 0.
    const std::string line = testframes::WorkedFrame.substr(0, 51);
    const DecodedFrame f = decodeFrame(line);
    EXPECT_EQ(f.pageByte, 0);
    EXPECT_EQ(f.busTime, 60);
    // Byte 17 present, byte 18 cut: channel 25 reads the low byte alone.
    const DecodedFrame g = decodeFrame(testframes::WorkedFrame.substr(0, 48));
    EXPECT_DOUBLE_EQ(g.perFrameValues[1], 0x8E / 100.0);
    // One character of byte 18 left: "0" followed by "8E".
    const DecodedFrame h = decodeFrame(testframes::WorkedFrame.substr(0, 49));
    EXPECT_DOUBLE_EQ(h.perFrameValues[1], 0x08E / 100.0);
}

// The worked frame with the two characters of byte k replaced.
static std::string workedFrameWithByte(int k, const char* chars) {
    std::string line = testframes::WorkedFrame;
    // Byte k takes the two characters starting at FrameMarker.size() + 2k, so k = 19 is the page
    // byte. A two-character replacement keeps the line's length.
    line.replace(FrameMarker.size() + 2 * static_cast<std::size_t>(k), 2, chars);
    return line;
}

// Which fields of a frame are readings. Channels not listed under `faults`
// must be readings where the frame carries them.
TEST(DecodeFrame, FieldFaultsAndFrameQuality) {
    using F = FieldFault;
    // Each case lists the expected quality, the bus-time and page faults, and the channels
    // expected to be faulty. Every other channel is expected to have no fault.
    struct Case {
        const char* what;
        std::string line;
        FrameQuality quality;
        F busTime;
        F page;
        std::vector<int> notHex;   // channels whose fault is NotHex
        std::vector<int> missing;  // channels whose fault is Missing
    };
    std::string lower = testframes::WorkedFrame;
    for (std::size_t i = FrameMarker.size(); i < lower.size(); ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
    const std::string good = testframes::WorkedFrame;
    const std::vector<Case> cases = {
        {"good frame", good, FrameQuality::Good, F::None, F::None, {}, {}},
        {"lower-case hex", lower, FrameQuality::Good, F::None, F::None, {}, {}},
        {"junk after the 52 digits",
         good + "ZZ rssi=-97",
         FrameQuality::Good,
         F::None,
         F::None,
         {},
         {}},
        {"ZZ in a paged field",
         workedFrameWithByte(11, "ZZ"),
         FrameQuality::NotHex,
         F::None,
         F::None,
         {17},
         {}},
        {"ZZ in a per-frame field",
         workedFrameWithByte(21, "ZZ"),
         FrameQuality::NotHex,
         F::None,
         F::None,
         {27},
         {}},
        {"one bad digit of a bus-time byte",
         workedFrameWithByte(2, "G0"),
         FrameQuality::NotHex,
         F::NotHex,
         F::None,
         {},
         {}},
        // Z counts as 0: the page byte reads 5, page 1, whose channels are unknown.
        {"bad page byte",
         workedFrameWithByte(19, "Z5"),
         FrameQuality::NotHex,
         F::None,
         F::NotHex,
         {1, 5, 9, 13, 17, 21, 26},
         {}},
        // Page byte "0": page 0, whose fields are all present but unknown.
        {"line ends inside the page byte",
         good.substr(0, 51),
         FrameQuality::Short,
         F::None,
         F::Missing,
         {},
         {0, 4, 8, 12, 16, 20, 26, 27, 28, 29}},
        {"line ends inside the last field",
         good.substr(0, 63),
         FrameQuality::Short,
         F::None,
         F::None,
         {},
         {29}},
        {"cut short after a bad digit",
         workedFrameWithByte(13, "Z0").substr(0, 40),
         FrameQuality::NotHex,
         F::None,
         F::Missing,
         {20},
         {0, 4, 8, 12, 16, 24, 25, 26, 27, 28, 29}},
        {"the trial's short line",
         std::string(FrameMarker) + "0A1B2C",
         FrameQuality::Short,
         F::Missing,
         F::Missing,
         {},
         {0, 4, 8, 12, 16, 20, 24, 25, 26, 27, 28, 29}},
    };
    // Tells whether a channel appears in one of a case's fault lists.
    const auto listed = [](const std::vector<int>& channels, int ch) {
        return std::find(channels.begin(), channels.end(), ch) != channels.end();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DecodedFrame f = decodeFrame(c.line);
        EXPECT_EQ(f.quality, c.quality);
        EXPECT_EQ(f.busTimeFault, c.busTime);
        EXPECT_EQ(f.pageFault, c.page);
        for (int ch = 0; ch < ChannelCount; ++ch) {
            // A channel named in both lists counts as NotHex.
            const F expected = listed(c.notHex, ch)    ? F::NotHex
                               : listed(c.missing, ch) ? F::Missing
                                                       : F::None;
            // A fault is only reported for a channel the frame carries. With page byte "0" (page
            // 0), for example, channels 0, 4, …, 20 are carried but missing.
            if (expected != F::None) {
                EXPECT_TRUE(f.carries(ch)) << ch;
            }
            EXPECT_EQ(f.fault(ch), expected) << ch;
            // A channel is a reading exactly when the frame carries it and it has no fault.
            EXPECT_EQ(f.isReading(ch), f.carries(ch) && expected == F::None) << ch;
        }
    }
    // A good frame has an empty quality text.
    EXPECT_EQ(qualityText(FrameQuality::Good), "");
    EXPECT_EQ(qualityText(FrameQuality::Short), "short");
    EXPECT_EQ(qualityText(FrameQuality::NotHex), "not hex");
}

// A faulty field still decodes as the digits read: positions and values stay.
TEST(DecodeFrame, FaultyFieldsKeepTheirDecodedValues) {
    // "Z5" reads as 05: the bad digit is flagged but still decoded as 0, so the page byte is 5 and
    // the page is 1.
    const DecodedFrame f = decodeFrame(workedFrameWithByte(19, "Z5"));
    EXPECT_EQ(f.pageByte, 5);
    EXPECT_EQ(f.page, 1);
    EXPECT_NEAR(f.groupValues[0], 94.35, 1e-9);
    const DecodedFrame g = decodeFrame(workedFrameWithByte(2, "G0"));
    EXPECT_EQ(g.busTime, 60);
}

TEST(DecodeFrameLine, AppendsPerFrameAndPagedChannels) {
    auto state = std::make_unique<TelemetryState>();
    state->CurrentLine = testframes::WorkedFrame;
    DecodeFrameLine(*state);
    EXPECT_EQ(state->FrameCount, 1);
    EXPECT_EQ(state->PageByte, 5);
    EXPECT_EQ(state->BusTimeText, "60");
    for (int ch = 0; ch < ChannelCount; ++ch) {
        // The worked frame is page 1, so it carries channels 1, 5, …, 21 and 24 to 29.
        const bool carried = ch >= 24 || ch % 4 == 1;
        EXPECT_EQ(state->count(ch), carried ? 1 : 0) << ch;
    }
    // Channel 1 is page 1, group 0, and channel 13 is page 1, group 3. Their first samples are
    // groups 0 and 3 of the worked frame.
    EXPECT_NEAR(state->value(1, 1), 94.35, 1e-9);
    EXPECT_EQ(state->value(13, 1), 512);
    EXPECT_EQ(state->time(26, 1), 60);
    EXPECT_EQ(state->line(26, 1), testframes::WorkedFrame);
    EXPECT_EQ(state->line(0, 1), "");  // channel 0 has no sample yet

    // A page-2 frame leaves the values of channels 1 but restamps its newest sample.
    state->CurrentLine = testframes::frameLine(2, 120);
    DecodeFrameLine(*state);
    EXPECT_EQ(state->count(1), 1);
    EXPECT_NEAR(state->value(1, 1), 94.35, 1e-9);
    EXPECT_EQ(state->time(1, 1), 120);
    EXPECT_EQ(state->line(1, 1), state->CurrentLine);
    EXPECT_EQ(state->count(2), 1);
    // Channel 26 is per-frame, so both frames added to it, while channel 2 got its first sample
    // from the page-2 frame.
    EXPECT_EQ(state->count(26), 2);
}

// Each sample keeps the frame that carried it and whether it is a reading,
// while the store's stamping of Times moves on as specified.
TEST(DecodeFrameLine, KeepsTheCarryingFrameAndTheFaultOfEverySample) {
    // Frames are numbered from 1 in order. Frames 1, 3, 4 and 5 are page 1 and feed channel 17,
    // and frame 2 alone feeds channel 2.
    auto state = std::make_unique<TelemetryState>();
    const std::string lines[] = {
        testframes::WorkedFrame,        // 1: page 1, 60 s
        testframes::frameLine(2, 120),  // 2: page 2
        workedFrameWithByte(11, "ZZ"),  // 3: page 1, channel 17 no reading
        testframes::frameLine(5, 200),  // 4: page 1
        workedFrameWithByte(2, "G0"),   // 5: page 1, bus time no reading
    };
    for (const std::string& line : lines) {
        state->CurrentLine = line;
        DecodeFrameLine(*state);
    }
    EXPECT_EQ(state->count(17), 4);
    EXPECT_EQ(state->carrier(17, 1), 1);
    EXPECT_EQ(state->carrier(17, 2), 3);
    EXPECT_EQ(state->carrier(17, 4), 5);
    EXPECT_EQ(state->carrier(2, 1), 2);
    EXPECT_EQ(state->time(2, 1), 60);  // stamped by frame 5 ...
    ASSERT_NE(state->frame(state->carrier(2, 1)), nullptr);
    EXPECT_EQ(state->frame(state->carrier(2, 1))->busTime, 120);  // ... carried by frame 2
    EXPECT_EQ(state->frameLine(3), lines[2]);
    EXPECT_EQ(state->frame(6), nullptr);

    EXPECT_TRUE(state->isReading(17, 1));
    EXPECT_FALSE(state->isReading(17, 2));
    EXPECT_EQ(state->fault(17, 2), FieldFault::NotHex);
    // A sample index past the channel's count is never a reading.
    EXPECT_FALSE(state->isReading(17, 5));  // beyond the count
    EXPECT_TRUE(state->isReading(26, 5));
    EXPECT_EQ(state->frame(5)->busTimeFault, FieldFault::NotHex);
    EXPECT_EQ(state->frame(4)->busTimeFault, FieldFault::None);

    // sampleAtFrame returns the newest sample of the channel carried at or before the given frame,
    // or 0 if there is none. Given true, it skips samples that are not readings: at frame 3 sample
    // 2 is NotHex, so it falls back to sample 1.
    EXPECT_EQ(state->sampleAtFrame(17, 1), 1);
    EXPECT_EQ(state->sampleAtFrame(17, 2), 1);
    EXPECT_EQ(state->sampleAtFrame(17, 3), 2);
    EXPECT_EQ(state->sampleAtFrame(17, 3, true), 1);
    EXPECT_EQ(state->sampleAtFrame(17, 99), 4);
    EXPECT_EQ(state->sampleAtFrame(2, 1), 0);
    EXPECT_EQ(state->sampleAtFrame(2, 5), 1);
    EXPECT_EQ(state->sampleAtFrame(26, 3), 3);
    EXPECT_EQ(state->sampleAtFrame(0, 5), 0);

    // Clearing drops the stored frames, so carrier lookups return 0.
    state->clearHistories();
    EXPECT_TRUE(state->Frames.empty());
    EXPECT_EQ(state->carrier(17, 1), 0);
}

TEST(DecodeFrameLine, ChannelCountsAfterManyFrames) {
    auto state = std::make_unique<TelemetryState>();
    const int n = 37;
    int perPage[4] = {};
    for (int i = 0; i < n; ++i) {
        // The page bytes vary so that every page occurs, and perPage counts the frames that feed
        // each page's channels.
        const int pageByte = (i * 5 + i / 3) % 256;
        ++perPage[pageByte % 4];
        state->CurrentLine = testframes::frameLine(pageByte, static_cast<std::uint32_t>(i), i);
        DecodeFrameLine(*state);
    }
    for (int ch = 0; ch < ChannelCount; ++ch)
        EXPECT_EQ(state->count(ch), ch >= 24 ? n : perPage[ch % 4]) << ch;
}

TEST(DecodeFrameLine, StopsAtAFullHistory) {
    auto state = std::make_unique<TelemetryState>();
    state->CurrentLine = testframes::WorkedFrame;
    // After HistorySize frames, further lines add nothing: the counts stay at HistorySize instead
    // of rolling.
    for (int i = 0; i < HistorySize + 5; ++i) DecodeFrameLine(*state);
    EXPECT_EQ(state->FrameCount, HistorySize);
    EXPECT_EQ(state->count(24), HistorySize);
    EXPECT_EQ(state->count(1), HistorySize);
}

TEST(Store, FreshStoreReadsZeroAndEmpty) {
    auto state = std::make_unique<TelemetryState>();
    for (int ch = 0; ch < ChannelCount; ++ch) {
        EXPECT_EQ(state->count(ch), 0);
        EXPECT_EQ(state->value(ch, 1), 0.0);
        EXPECT_EQ(state->time(ch, 1), 0);
        EXPECT_EQ(state->line(ch, 1), "");
    }
    // Index 0 and an index past HistorySize both read as an empty line.
    EXPECT_EQ(state->line(0, 0), "");
    EXPECT_EQ(state->line(0, HistorySize + 1), "");
}

TEST(ChannelTable, CaptionsUnitsAndFormats) {
    // Names are padded to a fixed width, and trimmedName strips the trailing spaces.
    EXPECT_EQ(ChannelTable[0].name, "Solar Panel 1   ");
    EXPECT_EQ(ChannelTable[13].unit, "\xC2\xB5Rad");
    EXPECT_EQ(ChannelTable[8].format, ValueFormat::Hex);
    EXPECT_EQ(trimmedName(26), "Well Number");
    for (int ch : {0, 1, 2, 3, 14, 20, 21}) EXPECT_EQ(ChannelTable[ch].unit, "mA") << ch;
    for (int ch : {4, 5, 6, 7, 12, 25}) EXPECT_EQ(ChannelTable[ch].unit, "C") << ch;
    for (int ch : {15, 16, 17, 18, 19}) EXPECT_EQ(ChannelTable[ch].unit, "V") << ch;
    for (int ch : {8, 9, 10, 11, 22, 23, 24, 26, 27, 28, 29})
        EXPECT_EQ(ChannelTable[ch].unit, "") << ch;
    // For channels 0 to 23, the table's page matches the page that carries them in DecodeFrameLine
    // (ch % 4).
    for (int ch = 0; ch < 24; ++ch) EXPECT_EQ(ChannelTable[ch].page, ch % 4) << ch;
}

// One frame per page, every group and per-frame field holding a different raw
// value (both bytes of two-byte fields in use). The expected values were worked
// out from the calibration table by hand (multiplication first, then the sum,
// each rounded to a double), so a changed factor or offset shows here.
TEST(DecodeFrameLine, CalibrationTableOnEveryPage) {
    struct PageFrame {
        // 26 bytes make 52 hex digits. The third per-frame value in each row equals the page byte.
        const char* bytes;  // the 26 bytes after the marker
        std::int32_t busTime;
        double paged[6];     // groups 0 to 5: channels page, 4 + page, ..., 20 + page
        double perFrame[6];  // channels 24 to 29
    };
    const PageFrame frames[4] = {
        // Page byte 4 (page 0); raw 997, 1994, 111, 3988, 4985, 5982.
        {"00030201E503CA076F940F79135E17409C393004EFBE0201FFFF",
         66051,
         {1865.6066, 95.69579999999999, 111.0, 205.18519999999998, 59.27150000000001, 19701.9804},
         {40000.0, 123.45, 4.0, 48879.0, 258.0, 65535.0}},
        // Page byte 17 (page 1); raw 6979, 7976, 77, 9970, 10967, 11964.
        {"00070402431B281F4DF226D72ABC2E97A03A3011EEBE0402FCFF",
         132103,
         {6658.291800000001, 433.1988, 77.0, 9970.0, 130.5173, 40991.0984},
         {41111.0, 123.46, 17.0, 48878.0, 516.0, 65532.0}},
        // Page byte 74 (page 2); raw 12961, 13958, 43, 15952, 16949, 17946.
        {"000B0603A13286362B503E35421A46EEA43B304AEDBE0603F9FF",
         198155,
         {24346.8285, 765.6922000000001, 43.0, 69136.28600000001, 219.857, 17946.0},
         {42222.0, 123.47, 74.0, 48877.0, 774.0, 65529.0}},
        // Page byte 255 (page 3); raw 18943, 19940, 9, 21934, 22931, 23928.
        {"000F0804FF49E44D09AE559359785D45A93C30FFECBE0804F6FF",
         264207,
         {18112.2566, 1100.89, 9.0, 261.0246, 135.2929, 23928.0},
         {43333.0, 123.48, 255.0, 48876.0, 1032.0, 65526.0}},
    };
    auto state = std::make_unique<TelemetryState>();
    for (int page = 0; page < 4; ++page) {
        // The four frames go into one store in page order, so frame n = page + 1 is the n-th
        // per-frame sample.
        state->CurrentLine = std::string(FrameMarker) + frames[page].bytes;
        DecodeFrameLine(*state);
        const int n = page + 1;
        EXPECT_EQ(state->time(24, n), frames[page].busTime) << "page " << page;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(state->value(24 + i, n), frames[page].perFrame[i])
                << "channel " << 24 + i << ", page " << page;
    }
    for (int page = 0; page < 4; ++page) {
        for (int group = 0; group < 6; ++group) {
            // Paged channels run group-major: group 2 on page 3 is channel 11. Each gets exactly
            // one sample, from its page's frame.
            const int channel = 4 * group + page;
            ASSERT_EQ(state->count(channel), 1) << "channel " << channel;
            EXPECT_EQ(state->value(channel, 1), frames[page].paged[group])
                << "channel " << channel << " (page " << page << ", group " << group << ")";
        }
    }
}

#include <gtest/gtest.h>

#include <memory>

#include "decoder.h"
#include "frames.h"

using namespace quorvat;

TEST(HexToLong, DigitsAndNonHexCharacters) {
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"", 0},         {"0", 0},       {"FF", 255},      {"ff", 255},     {"1G", 16},
        {"G1", 1},       {"zz", 0},      {"FFFF", 65535},  {"FFFFFF", 16777215},
        {"3C0000", 3932160}, {"1234567890ABC", 0} /* more than 12 characters */,
    };
    for (const Case& c : cases) EXPECT_EQ(HexToLong(c.text), c.value) << c.text;
}

TEST(DecodeFrame, WorkedFrame) {
    const DecodedFrame f = decodeFrame(testframes::WorkedFrame);
    EXPECT_EQ(f.busTime, 60);
    EXPECT_EQ(f.pageByte, 5);
    EXPECT_EQ(f.page, 1);
    const double expectedGroups[6] = {0.9542 * 100 - 1.07, 0.0563 * 810 - 15.85, 31, 512,
                                      0.0119 * 400 + 0.01, 3.4281 * 10 - 22.69};
    for (int g = 0; g < 6; ++g) EXPECT_DOUBLE_EQ(f.groupValues[g], expectedGroups[g]) << g;
    EXPECT_NEAR(f.groupValues[0], 94.35, 1e-9);
    EXPECT_NEAR(f.groupValues[1], 29.753, 1e-9);
    EXPECT_NEAR(f.groupValues[4], 4.77, 1e-9);
    EXPECT_NEAR(f.groupValues[5], 11.591, 1e-9);
    const double perFrame[6] = {3, 9.1, 5, 256, 512, 768};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f.perFrameValues[i], perFrame[i]) << i;
}

TEST(DecodeFrame, PagesFromPageByte) {
    for (auto [pageByte, page] : {std::pair{4, 0}, {8, 0}, {255, 3}, {2, 2}, {5, 1}}) {
        EXPECT_EQ(decodeFrame(testframes::frameLine(pageByte, 0)).page, page) << pageByte;
    }
}

TEST(DecodeFrame, LowercaseHexDecodesLikeUppercase) {
    std::string lower = testframes::frameLine(7, 0xABCDEF, 3);
    for (std::size_t i = FrameMarker.size(); i < lower.size(); ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
    const DecodedFrame a = decodeFrame(lower);
    const DecodedFrame b = decodeFrame(testframes::frameLine(7, 0xABCDEF, 3));
    EXPECT_EQ(a.busTime, 0xABCDEF);
    EXPECT_EQ(a.groupValues, b.groupValues);
    EXPECT_EQ(a.perFrameValues, b.perFrameValues);
}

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

TEST(DecodeFrameLine, AppendsPerFrameAndPagedChannels) {
    auto state = std::make_unique<TelemetryState>();
    state->CurrentLine = testframes::WorkedFrame;
    DecodeFrameLine(*state);
    EXPECT_EQ(state->FrameCount, 1);
    EXPECT_EQ(state->PageByte, 5);
    EXPECT_EQ(state->BusTimeText, "60");
    for (int ch = 0; ch < ChannelCount; ++ch) {
        const bool carried = ch >= 24 || ch % 4 == 1;
        EXPECT_EQ(state->count(ch), carried ? 1 : 0) << ch;
    }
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
    EXPECT_EQ(state->count(26), 2);
}

TEST(DecodeFrameLine, ChannelCountsAfterManyFrames) {
    auto state = std::make_unique<TelemetryState>();
    const int n = 37;
    int perPage[4] = {};
    for (int i = 0; i < n; ++i) {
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
    EXPECT_EQ(state->line(0, 0), "");
    EXPECT_EQ(state->line(0, HistorySize + 1), "");
}

TEST(ChannelTable, CaptionsUnitsAndFormats) {
    EXPECT_EQ(ChannelTable[0].name, "Solar Panel 1   ");
    EXPECT_EQ(ChannelTable[13].unit, "\xC2\xB5Rad");
    EXPECT_EQ(ChannelTable[8].format, ValueFormat::Hex);
    EXPECT_EQ(trimmedName(26), "Well Number");
    for (int ch : {0, 1, 2, 3, 14, 20, 21}) EXPECT_EQ(ChannelTable[ch].unit, "mA") << ch;
    for (int ch : {4, 5, 6, 7, 12, 25}) EXPECT_EQ(ChannelTable[ch].unit, "C") << ch;
    for (int ch : {15, 16, 17, 18, 19}) EXPECT_EQ(ChannelTable[ch].unit, "V") << ch;
    for (int ch : {8, 9, 10, 11, 22, 23, 24, 26, 27, 28, 29}) EXPECT_EQ(ChannelTable[ch].unit, "") << ch;
    for (int ch = 0; ch < 24; ++ch) EXPECT_EQ(ChannelTable[ch].page, ch % 4) << ch;
}

// Receive time and station from the text before the frame marker.
#include <gtest/gtest.h>

#include "reception.h"

using namespace quorvat;

TEST(Reception, ReadsTheTimeFormsReceiversWrite) {
    const std::int64_t base = 1511518320000;  // 2017-11-24T10:12:00Z
    const struct {
        const char* before;
        int localOffset;
        std::optional<std::int64_t> ms;
        const char* station;
    } cases[] = {
        {"2017-11-24 10:12:00 KV-1 ", 0, base, "KV-1"},
        {"2017-11-24T10:12:00 KV-1", 0, base, "KV-1"},
        {"2017-11-24 10:12:00.123 KV-1", 0, base + 123, "KV-1"},
        {"2017-11-24 10:12:00.5 KV-1", 0, base + 500, "KV-1"},
        {"2017-11-24 10:12:00.123456 KV-1", 0, base + 123, "KV-1"},
        // A comma before the fraction, as Python's logging writes it.
        {"2017-11-24 10:12:00,123 KV-1", 0, base + 123, "KV-1"},
        {"2017-11-24 10:12:00,5Z KV-1", 0, base + 500, "KV-1"},
        {"2017-11-24T10:12:00Z KV-1", 0, base, "KV-1"},
        {"2017-11-24T10:12:00.250Z  Ground Station 3\t", 0, base + 250, "Ground Station 3"},
        {"2017-11-24 12:12:00+02:00 KV-1", 0, base, "KV-1"},
        {"2017-11-24 05:42:00-04:30 KV-1", 0, base, "KV-1"},
        // Local times: --utc-offset, unless the line gives its own offset.
        {"2017-11-24 12:12:00 KV-1", 120, base, "KV-1"},
        {"2017-11-24 10:12:00Z KV-1", 120, base, "KV-1"},
        {"2017-11-25 00:12:00 KV-1", 14 * 60, base, "KV-1"},
        // No station text: the fallback.
        {"2017-11-24 10:12:00 ", 0, base, "fallback"},
        {"2017-11-24 10:12:00", 0, base, "fallback"},
        // No receive time: no time, and the fallback even where there is text.
        {"", 0, std::nullopt, "fallback"},
        {"KV-1 ", 0, std::nullopt, "fallback"},
        {"2017-11-24 10:12 KV-1", 0, std::nullopt, "fallback"},
        {"2017-13-24 10:12:00 KV-1", 0, std::nullopt, "fallback"},
        {"2017-02-29 10:12:00 KV-1", 0, std::nullopt, "fallback"},
        {"2017-11-24 24:00:00 KV-1", 0, std::nullopt, "fallback"},
        {"2017-11-24 10:12:00. KV-1", 0, std::nullopt, "fallback"},
        {"2016-02-29 00:00:00 leap", 0, 1456704000000, "leap"},
    };
    for (const auto& c : cases) {
        ReceptionContext context{"fallback", c.localOffset};
        const Reception r = parseReception(c.before, context);
        EXPECT_EQ(r.receivedMs, c.ms) << c.before;
        EXPECT_EQ(r.station, c.station) << c.before;
    }
    // A time without an offset is also kept as written, for a zone to read.
    EXPECT_EQ(parseReception("2017-11-24 12:12:00 KV-1", {"f", 120}).localMs, base + 7'200'000);
    EXPECT_FALSE(parseReception("2017-11-24 12:12:00+02:00 KV-1", {"f", 0}).localMs);
    EXPECT_FALSE(parseReception("2017-11-24 10:12:00Z KV-1", {"f", 0}).localMs);
}

// One text buffer over many times keeps its date only while the day stays.
TEST(Reception, TimeTextReusedAcrossDays) {
    const std::pair<std::int64_t, const char*> times[] = {
        {1511518320123, "2017-11-24T10:12:00.123Z"},
        {1511567999999, "2017-11-24T23:59:59.999Z"},  // the same day
        {1511568000000, "2017-11-25T00:00:00.000Z"},  // the next
        {-1, "1969-12-31T23:59:59.999Z"},
        {253402300800000, "10000-01-01T00:00:00.000Z"},  // beyond four digits of year
        {253402300799999, "9999-12-31T23:59:59.999Z"},
        {253402300800000, "10000-01-01T00:00:00.000Z"},
        {253402300800001, "10000-01-01T00:00:00.001Z"},
        {0, "1970-01-01T00:00:00.000Z"},
        {1511518320123, "2017-11-24T10:12:00.123Z"},
    };
    UtcText text;
    for (const auto& [ms, expected] : times) {
        EXPECT_EQ(formatUtcMs(ms, text), expected) << ms;
        EXPECT_EQ(formatUtcMs(ms), expected) << ms;
    }
}

TEST(Reception, OffsetsTimesAndTheirText) {
    EXPECT_EQ(parseUtcOffset("+02:00"), 120);
    EXPECT_EQ(parseUtcOffset("-05:30"), -330);
    EXPECT_EQ(parseUtcOffset("Z"), 0);
    EXPECT_FALSE(parseUtcOffset("+2"));
    EXPECT_FALSE(parseUtcOffset("02:00"));
    EXPECT_FALSE(parseUtcOffset("+24:00"));
    for (const char* text : {"1970-01-01T00:00:00.000Z", "2017-11-24T10:12:00.123Z",
                             "2000-02-29T23:59:59.999Z", "2106-02-07T06:28:16.000Z"})
        EXPECT_EQ(formatUtcMs(*parseUtcTime(text)), text);
    EXPECT_EQ(parseUtcTime(" 2017-11-24 10:12:00 "), 1511518320000);
    EXPECT_FALSE(parseUtcTime("2017-11-24 10:12:00 KV-1"));
    // A moment: a time, or a date alone for the first or the last millisecond of that day.
    EXPECT_EQ(parseUtcMoment("2017-11-24 10:12:00"), 1511518320000);
    EXPECT_EQ(parseUtcMoment(" 2017-11-24 "), 1511481600000);
    EXPECT_EQ(parseUtcMoment("2017-11-24", true), 1511481600000 + 86'400'000 - 1);
    // Or a time to the minute, for its first or last millisecond.
    EXPECT_EQ(parseUtcMoment("2017-11-24T10:12"), 1511518320000);
    EXPECT_EQ(parseUtcMoment("2017-11-24 10:12", true), 1511518320000 + 59'999);
    for (const char* bad : {"2017-11-2", "2017-13-24", "24.11.2017", "2017-11-24 10",
                            "2017-11-24 10:1", "2017-11-24 25:12", "2017-11-24 10:12 KV"})
        EXPECT_FALSE(parseUtcMoment(bad)) << bad;
    EXPECT_EQ(stationFromFileName("/logs/pass_0412.log"), "pass_0412");
    EXPECT_EQ(stationFromFileName("KV-1"), "KV-1");
}

// What a log line tells beyond its frame: the receive time a receiver writes
// at the start of the line and the station named between that time and the
// frame marker. Also the one text form of a UTC time in milliseconds that the
// archive writes and reads back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvat {

// An offset from UTC in minutes: "+02:00", "-05:30" or "Z" (0). Nothing for
// any other text.
std::optional<int> parseUtcOffset(std::string_view text);

struct ParsedTime {
    std::int64_t utcMs = 0;    // milliseconds since 1970-01-01T00:00:00Z
    std::size_t length = 0;    // characters the time took, offset included
    bool offsetGiven = false;  // the text ended in "Z" or an offset
};

// A date and time at the start of `text`: "2017-11-24 10:12:00", with an
// optional fraction of a second (".123" or ",123", cut to milliseconds), "T" instead of
// the blank and an optional "Z" or "+hh:mm"/"-hh:mm". Without an offset the
// time is taken to be `localOffsetMinutes` ahead of UTC (0: UTC).
std::optional<ParsedTime> parseDateTime(std::string_view text, int localOffsetMinutes = 0);

// The whole text must be such a time (blanks around it allowed).
std::optional<std::int64_t> parseUtcTime(std::string_view text, int localOffsetMinutes = 0);

// A moment as the archive is asked for one: a time as parseUtcTime takes it,
// a time to the minute ("2017-11-24 10:12"), or a date alone ("2017-11-24"),
// meaning the first millisecond of that UTC minute or day, or its last when
// `endOfDay`.
std::optional<std::int64_t> parseUtcMoment(std::string_view text, bool endOfDay = false);

// "2017-11-24T10:12:00.123Z".
std::string formatUtcMs(std::int64_t utcMs);
// The same text written into `text`, for callers that write millions: the
// date is made again only when the day differs from the last one written there.
struct UtcText {
    std::array<char, 48> text{};
    std::int64_t day = INT64_MIN;  // whose date text[0, 11) holds
};
std::string_view formatUtcMs(std::int64_t utcMs, UtcText& text);

struct Reception {
    std::optional<std::int64_t> receivedMs;  // none when the line has no receive time
    std::string station;
    // The receive time as the line wrote it, taken as UTC, when it gave no
    // offset: for a station whose named zone turns it into UTC.
    std::optional<std::int64_t> localMs;
};

// How to read the lines of one log.
struct ReceptionContext {
    std::string fallbackStation;  // --station, else the log's name without extension
    int localOffsetMinutes = 0;   // --utc-offset: the log's times are local times
};

// The station of a log whose lines name none: its file name without extension.
std::string stationFromFileName(std::string_view fileName);

// Reads the text before a frame marker. The station is the trimmed text
// between the receive time and the marker; where there is no receive time
// or that text is empty, the context's fallback.
Reception parseReception(std::string_view before, const ReceptionContext& context);

}  // namespace quorvat

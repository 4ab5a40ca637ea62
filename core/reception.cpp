// Receive times and stations from the text before the frame marker. Dates
// are proleptic Gregorian; day counts use the civil-from-days arithmetic on
// 400-year eras, exact for every year this program meets.
#include "reception.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "digitpairs.h"

namespace quorvat {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// `count` decimal digits at text[at]; -1 when they are not all digits.
int digits(std::string_view text, std::size_t at, std::size_t count) {
    // A run that would reach past the end of the text gives -1, so callers may test fixed
    // positions on short texts.
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // Years are counted from March, so a leap day is the last day of its year; January and
    // February belong to the year before.
    y -= m <= 2;
    // Floors the division for negative years, so each era starts at a multiple of 400.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Day of the March-based year: March 1 gives 0, January 1 gives (153*10+2)/5 = 306.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The offset makes 1970-01-01 day 0: there y is 1969, era 4, yoe 369, doy 306, doe 135080, and
    // 4*146097 + 135080 = 719468.
    return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Undoes the leap days of the era before dividing by 365, so day 365 of a leap year stays in
    // that year.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Months 1 and 2 come back in the following calendar year, undoing the shift of daysFromCivil.
    y = yoe + era * 400 + (m <= 2);
}

int daysInMonth(int year, int month) {
    static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must be 1 to 12; parseDateTime checks that before calling.
    return month == 2 && leap ? 29 : Days[month - 1];
}

// "+hh:mm" or "-hh:mm" at text[at], in minutes.
std::optional<int> signedOffset(std::string_view text, std::size_t at) {
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return std::nullopt;
    const int hours = digits(text, at + 1, 2);
    const int minutes = digits(text, at + 4, 2);
    // The digit checks come first: once both digit runs are present the text is long enough to
    // read text[at + 3].
    if (hours < 0 || minutes < 0 || text[at + 3] != ':' || hours > 23 || minutes > 59)
        return std::nullopt;
    const int total = hours * 60 + minutes;
    return text[at] == '-' ? -total : total;
}

}  // namespace

std::optional<int> parseUtcOffset(std::string_view text) {
    text = trim(text);
    if (text == "Z") return 0;
    // Only a whole "+hh:mm" or "-hh:mm" after trimming is six characters; longer text is no
    // offset.
    if (text.size() != 6) return std::nullopt;
    return signedOffset(text, 0);
}

std::optional<ParsedTime> parseDateTime(std::string_view text, int localOffsetMinutes) {
    // 2017-11-24 10:12:00
    // 0123456789012345678
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    // A second of 60 is taken, counting as the first second of the next minute.
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    // The separators are read only after all six fields parsed, which already proves the text has
    // 19 characters.
    if (text[4] != '-' || text[7] != '-' || (text[10] != ' ' && text[10] != 'T') ||
        text[13] != ':' || text[16] != ':' || day > daysInMonth(year, month))
        return std::nullopt;
    std::size_t at = 19;
    int millis = 0;
    // A fraction follows a point, or a comma as some loggers write it; a
    // comma without digits after it is no part of the time.
    const bool comma =
        at + 1 < text.size() && text[at] == ',' && text[at + 1] >= '0' && text[at + 1] <= '9';
    if (at < text.size() && (text[at] == '.' || comma)) {
        std::size_t end = at + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        // A point with no digits after it fails the whole time.
        if (end == at + 1) return std::nullopt;
        // Only the first three digits count and fewer are padded: ".5" gives 500, ".12345" gives
        // 123; the rest is still passed over.
        for (std::size_t i = at + 1; i < at + 4; ++i)
            millis = millis * 10 + (i < end ? text[i] - '0' : 0);
        at = end;
    }
    int offset = localOffsetMinutes;
    bool offsetGiven = true;
    if (at < text.size() && text[at] == 'Z') {
        offset = 0;
        ++at;
    } else if (const std::optional<int> given = signedOffset(text, at)) {
        offset = *given;
        at += 6;
    } else {
        offsetGiven = false;
    }
    // The offset is subtracted: 10:00 at +02:00 is 08:00 UTC.
    const std::int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 +
                                 minute * 60 + second - std::int64_t{offset} * 60;
    return ParsedTime{seconds * 1000 + millis, at, offsetGiven};
}

std::optional<std::int64_t> parseUtcTime(std::string_view text, int localOffsetMinutes) {
    text = trim(text);
    const std::optional<ParsedTime> time = parseDateTime(text, localOffsetMinutes);
    // Text after the time, other than blanks, makes the whole text no time.
    if (!time || time->length != text.size()) return std::nullopt;
    return time->utcMs;
}

std::optional<std::int64_t> parseUtcMoment(std::string_view text, bool endOfDay) {
    if (const std::optional<std::int64_t> ms = parseUtcTime(text)) return ms;
    text = trim(text);
    if (text.size() == 16) {  // to the minute: 2017-11-24 10:12
        const std::optional<std::int64_t> minute = parseUtcTime(std::string(text) + ":00");
        if (!minute) return std::nullopt;
        // The last millisecond of the minute is 59999 ms after its start.
        return endOfDay ? *minute + 60'000 - 1 : *minute;
    }
    if (text.size() != 10) return std::nullopt;
    const std::optional<std::int64_t> day = parseUtcTime(std::string(text) + " 00:00:00");
    if (!day) return std::nullopt;
    return endOfDay ? *day + 86'400'000 - 1 : *day;
}

std::string_view formatUtcMs(std::int64_t utcMs, UtcText& utc) {
    // Division truncates toward zero, so a negative time is moved to the day before: -1 gives day
    // -1 and 86399999 ms, that is 1969-12-31T23:59:59.999Z.
    std::int64_t days = utcMs / 86400000;
    std::int64_t rest = utcMs % 86400000;
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    const int ms = static_cast<int>(rest % 1000);
    const int s = static_cast<int>(rest / 1000);
    std::array<char, 48>& text = utc.text;
    const auto two = [&text](std::size_t at, int value) {
        std::memcpy(text.data() + at, &DigitPairs[2 * static_cast<std::size_t>(value)], 2);
    };
    // 2017-11-24T10:12:00.123Z, written two digits at a time: exports write millions.
    constexpr std::string_view Form = "0000-00-00T00:00:00.000Z";
    // The date part is written only when the day changed since the last call on this buffer; the
    // time part is written every call.
    if (days != utc.day) {
        std::int64_t year;
        int month, day;
        civilFromDays(days, year, month, day);
        // A year outside 0 to 9999 does not fit four digits, so the text is formatted whole and
        // day is reset, making the next call rewrite the date and separators.
        if (year < 0 || year > 9999) {
            utc.day = INT64_MIN;
            const int n = std::snprintf(
                text.data(), text.size(), "%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ",
                static_cast<long long>(year), month, day, s / 3600, s / 60 % 60, s % 60, ms);
            return {text.data(), static_cast<std::size_t>(n)};
        }
        // The form lays down the separators and the trailing "Z"; the digit pairs then overwrite
        // its zeros.
        std::memcpy(text.data(), Form.data(), Form.size());
        const int y = static_cast<int>(year);
        two(0, y / 100);
        two(2, y % 100);
        two(5, month);
        two(8, day);
        utc.day = days;
    }
    two(11, s / 3600);
    two(14, s / 60 % 60);
    two(17, s % 60);
    // The hundreds digit of the milliseconds is written alone, the last two as a pair.
    text[20] = static_cast<char>('0' + ms / 100);
    two(21, ms % 100);
    return {text.data(), Form.size()};
}

std::string formatUtcMs(std::int64_t utcMs) {
    UtcText text;
    return std::string(formatUtcMs(utcMs, text));
}

std::string stationFromFileName(std::string_view fileName) {
    // stem() drops the directory and only the last extension: "logs/north.site.log" gives
    // "north.site".
    return std::filesystem::path(std::string(fileName)).stem().string();
}

Reception parseReception(std::string_view before, const ReceptionContext& context) {
    Reception reception;
    const std::string_view text = trim(before);
    if (const std::optional<ParsedTime> time = parseDateTime(text, context.localOffsetMinutes)) {
        reception.receivedMs = time->utcMs;
        if (!time->offsetGiven)
            reception.localMs = time->utcMs + std::int64_t{context.localOffsetMinutes} * 60000;
        reception.station = trim(text.substr(time->length));
    }
    // A line without a receive time gets the fallback too, as its whole text is then no station.
    if (reception.station.empty()) reception.station = context.fallbackStation;
    return reception;
}

}  // namespace quorvat

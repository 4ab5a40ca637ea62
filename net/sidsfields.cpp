// Reading a SiDS submission's fields.
#include "sidsfields.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "decoder.h"
#include "reception.h"

namespace quorvat::net {

namespace {

// Bytes in a frame: its 52 digits.
constexpr std::size_t FrameBytes = 26;
// The longest version text a station may send.
constexpr std::size_t MaxVersionBytes = 64;

// Strips only spaces and tabs from both ends, not CR or LF. A field of nothing but blanks comes
// out empty, which the readers below take as not given.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Searches from the front and returns the first match, so when the body and the query string both
// carry a name the body's value wins. It returns null when the name is absent. The pointer is into
// `fields` and lasts only while that vector is unchanged.
const std::string* field(const FormFields& fields, std::string_view name) {
    for (const auto& [key, value] : fields)
        if (key == name) return &value;
    return nullptr;
}

// Any character that is not a hex digit gives -1, which each caller takes as a refusal.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

SidsParse failed(std::string error) {
    SidsParse parse;
    parse.error = std::move(error);
    return parse;
}

// A decimal number, optionally signed; none when the text is anything else.
std::optional<double> decimal(std::string_view text) {
    text = trimmed(text);
    // from_chars takes a '-' but not a '+', so the plus is dropped here; a lone "+" then becomes
    // empty and is refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "12abc" is refused. from_chars also reads "inf" and
    // "nan", which the finiteness check turns away.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Reads the optional fields that tell of the reception besides its frame;
// the words of the first one that is malformed, else "".
std::string readReport(const FormFields& fields, archive::ReceptionReport& report) {
    // A field that is present but blank counts as absent, so its value stays unset instead of
    // failing.
    const auto given = [&](const char* name) -> const std::string* {
        const std::string* text = field(fields, name);
        return text && !trimmed(*text).empty() ? text : nullptr;
    };
    // Each row binds a field name to the report member it fills, so one loop reads and
    // range-checks all three. The bounds are inclusive: azimuth "360" is taken and "360.5" is
    // refused.
    const struct {
        const char* name;
        double low, high;
        std::optional<double>& into;
        const char* what;
    } numbers[] = {
        {"azimuth", 0, 360, report.azimuth, "an azimuth (0 to 360 degrees)"},
        {"elevation", -90, 90, report.elevation, "an elevation (-90 to 90 degrees)"},
        {"fDown", 1, 1e12, report.fDown, "a frequency in Hz"},
    };
    for (const auto& n : numbers) {
        const std::string* text = given(n.name);
        if (!text) continue;
        const std::optional<double> value = decimal(*text);
        if (!value || *value < n.low || *value > n.high)
            return std::string(n.name) + " '" + *text + "' is not " + n.what;
        n.into = value;
    }
    // Read as a 64-bit integer, so a value out of range such as "70000" still parses and then
    // fails the range check with the same words. A '+' or a fraction is refused because from_chars
    // must consume every character.
    if (const std::string* text = given("tncPort")) {
        const std::string_view digits = trimmed(*text);
        std::int64_t port = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (ec != std::errc() || end != digits.data() + digits.size() || port < 0 || port > 65535)
            return "tncPort '" + *text + "' is not a port number";
        report.tncPort = port;
    }
    // Trimmed, at most 64 bytes, and no byte below 0x20 or equal to 0x7f. Bytes of 0x80 and above
    // pass, so UTF-8 text is kept.
    if (const std::string* text = given("version")) {
        const std::string_view version = trimmed(*text);
        if (version.size() > MaxVersionBytes)
            return "version is longer than " + std::to_string(MaxVersionBytes) + " characters";
        for (const char c : version)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                return "version holds a control character";
        report.version = std::string(version);
    }
    // An empty result means every given field was well formed. Members filled before a malformed
    // field stay set, but the caller then drops the whole submission.
    return {};
}

}  // namespace

// A trailing letter of the right axis sets the sign in either case (lowercase is the uppercase
// ASCII code plus 32), and then no sign may come first: "8.95564w" gives -8.95564, while "-8.9W"
// is refused. Without a letter, a leading '-' is left for from_chars. A letter of the other axis,
// as in "49N" read as a longitude, is not stripped and so fails the whole-text check.
std::optional<double> parseCoordinate(std::string_view text, bool latitude) {
    text = trimmed(text);
    if (text.empty()) return std::nullopt;
    double sign = 1;
    const char last = text.back();
    const char positive = latitude ? 'N' : 'E';
    const char negative = latitude ? 'S' : 'W';
    const bool lettered =
        last == positive || last == negative || last == positive + 32 || last == negative + 32;
    if (lettered) {
        if (last == negative || last == negative + 32) sign = -1;
        text.remove_suffix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    } else if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    // Catches a lone letter or a lone '+', which leave nothing to read.
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    value *= sign;
    // Checked after the sign is applied, so "90.5S" and "-90.5" fail alike for a latitude.
    if (std::fabs(value) > (latitude ? 90.0 : 180.0)) return std::nullopt;
    return value;
}

// Writes the magnitude with five decimals and the letter of its sign: -8.955641 as a longitude
// gives "8.95564W". Negative zero is not below zero, so it gets 'N' or 'E'.
std::string coordinateText(double degrees, bool latitude) {
    char text[32];
    const char letter = degrees < 0 ? (latitude ? 'S' : 'W') : (latitude ? 'N' : 'E');
    std::snprintf(text, sizeof text, "%.5f%c", std::fabs(degrees), letter);
    return text;
}

// Digits are paired into bytes in order, so "41 42" gives "AB". A blank may fall only between
// whole bytes, so "4 1" is refused, as are an odd count of digits and any other character.
std::string frameLineFromHex(std::string_view hex, std::string& error) {
    std::string bytes;
    int high = -1;
    for (const char c : hex) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (high >= 0) {
                error = "frame has a lone hex digit before a blank";
                return {};
            }
            continue;
        }
        const int v = hexValue(c);
        if (v < 0) {
            error = "frame is not hex";
            return {};
        }
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) {
        error = "frame has an odd number of hex digits";
        return {};
    }
    if (bytes.empty()) {
        error = "frame is empty";
        return {};
    }
    // Bytes that hold the frame marker anywhere are taken as beacon text, whatever their count.
    // Only the line from the marker up to the first CR or LF is kept. This test runs before the
    // 26-byte test.
    const std::size_t marker = bytes.find(FrameMarker);
    if (marker != std::string::npos) {
        std::string_view line = std::string_view(bytes).substr(marker);
        line = line.substr(0, line.find_first_of("\r\n"));
        return std::string(line);
    }
    if (bytes.size() != FrameBytes) {
        error = "frame holds " + std::to_string(bytes.size()) +
                " bytes: neither the 26 frame bytes nor beacon text with '" +
                std::string(trimmed(FrameMarker)) + "'";
        return {};
    }
    // The 26 raw bytes are written back as upper-case hex after the marker. Lowercase digits in
    // the field therefore come out upper-case, and the line is the marker plus 52 digits.
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string line(FrameMarker);
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        line.push_back(Digits[u >> 4]);
        line.push_back(Digits[u & 15]);
    }
    return line;
}

// The checks run in a fixed order (noradID, source, timestamp, frame, locator, coordinates, then
// the report), and only the first fault is reported.
SidsParse parseSubmission(const FormFields& fields, const std::optional<std::string>& norad) {
    SidsParse parse;
    const std::string* id = field(fields, "noradID");
    // The number is compared as trimmed text, not as a number, so "07530" and "7530" differ. With
    // no mission number, any all-digit noradID is accepted and then not kept.
    if (id) {
        const std::string_view text = trimmed(*id);
        bool digits = !text.empty();
        for (const char c : text) digits = digits && c >= '0' && c <= '9';
        if (!digits) return failed("noradID '" + *id + "' is not a NORAD number");
        if (norad && text != *norad)
            return failed("noradID " + std::string(text) + " is not this mission's (" + *norad +
                          ")");
    } else if (norad) {
        return failed("noradID is missing (this mission's is " + *norad + ")");
    }
    const std::string* source = field(fields, "source");
    if (!source || trimmed(*source).empty()) return failed("source is missing");
    const std::string* timestamp = field(fields, "timestamp");
    if (!timestamp || trimmed(*timestamp).empty()) return failed("timestamp is missing");
    const std::optional<std::int64_t> ms = parseUtcTime(*timestamp);
    if (!ms) return failed("timestamp '" + *timestamp + "' is not a UTC time");
    const std::string* frame = field(fields, "frame");
    // A frame field that is present but blank still goes on, and fails in frameLineFromHex as
    // "frame is empty".
    if (!frame) return failed("frame is missing");
    std::string frameError;
    std::string line = frameLineFromHex(*frame, frameError);
    if (line.empty()) return failed(frameError);
    // Lets through only an absent or blank locator, or exactly "longLat" after trimming (case
    // matters).
    if (const std::string* locator = field(fields, "locator");
        locator && !trimmed(*locator).empty() && trimmed(*locator) != "longLat")
        return failed("locator '" + *locator + "' is not longLat");
    SidsSubmission s{std::string(trimmed(*source)), *ms, std::move(line), {}, {}, {}};
    // A blank or missing coordinate is skipped and stays unset, so either one may come without the
    // other.
    for (const bool latitude : {true, false}) {
        const char* name = latitude ? "latitude" : "longitude";
        const std::string* text = field(fields, name);
        if (!text || trimmed(*text).empty()) continue;
        const std::optional<double> degrees = parseCoordinate(*text, latitude);
        if (!degrees) return failed(std::string(name) + " '" + *text + "' is not a " + name);
        (latitude ? s.latitude : s.longitude) = degrees;
    }
    if (std::string error = readReport(fields, s.report); !error.empty())
        return failed(std::move(error));
    parse.submission = std::move(s);
    return parse;
}

// Appends and never clears, so calling it for the body and then for the query keeps the body's
// fields first. Pairs are split on '&'. Empty pairs, as in "a=1&&b=2", are skipped, and a pair
// without '=' gets an empty value.
void appendFormFields(std::string_view text, FormFields& fields) {
    const auto decode = [](std::string_view part) {
        std::string out;
        out.reserve(part.size());
        for (std::size_t i = 0; i < part.size(); ++i) {
            const char c = part[i];
            if (c == '+') {
                out.push_back(' ');
            } else if (c == '%' && i + 2 < part.size() && hexValue(part[i + 1]) >= 0 &&
                       hexValue(part[i + 2]) >= 0) {
                out.push_back(
                    static_cast<char>(hexValue(part[i + 1]) * 16 + hexValue(part[i + 2])));
                i += 2;
            } else {
                out.push_back(c);
            }
        }
        return out;
    };
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            fields.emplace_back(decode(pair.substr(0, eq)), eq == std::string_view::npos
                                                                ? std::string()
                                                                : decode(pair.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
}

// Keeps only letters, digits and "-._~", and writes every other byte as %XX in upper-case hex. A
// space becomes "%20", never '+', so "KV-1 x" gives "KV-1%20x".
std::string formEncode(std::string_view value) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(Digits[u >> 4]);
            out.push_back(Digits[u & 15]);
        }
    }
    return out;
}

}  // namespace quorvat::net

// Frame records from frame lines. Which fields are readings follows the
// frame format: a field is a reading when all its digits are there and
// hexadecimal; a paged channel also needs its page byte to be a reading.
#include "framerecord.h"

#include "decoder.h"

namespace quorvat::archive {

namespace {

constexpr std::size_t DigitCount = FullFrameLength - FrameMarker.size();  // 52

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// First byte and width of the field behind each channel, and of bus time and page byte.
struct Field {
    int firstByte;
    int bytes;
};
constexpr Field GroupFields[6] = {{4, 2}, {6, 2}, {8, 1}, {9, 2}, {11, 2}, {13, 2}};
constexpr Field PerFrameFields[6] = {{15, 2}, {17, 2}, {19, 1}, {20, 2}, {22, 2}, {24, 2}};
constexpr Field BusTimeField = {1, 3};
constexpr Field PageField = {19, 1};

bool isReading(std::string_view digits, Field field) {
    // Byte n of a field covers digits 2n and 2n+1. BusTimeField {1, 3} therefore reads digits 2 to
    // 7, and PageField {19, 1} reads digits 38 and 39.
    const std::size_t from = 2 * static_cast<std::size_t>(field.firstByte);
    const std::size_t to = from + 2 * static_cast<std::size_t>(field.bytes);
    // A field that reaches past the end of a short line holds no reading.
    if (to > digits.size()) return false;
    for (std::size_t i = from; i < to; ++i)
        if (!isHex(digits[i])) return false;
    return true;
}

char upper(char c) {
    return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
}

FrameRecord record(std::string digits) {
    FrameRecord r;
    bool allHex = true;
    for (char& c : digits) {
        // The digits are uppercased in place, so the text key, the byte parse and digitsText all
        // see one case.
        c = upper(c);
        allHex = allHex && isHex(c);
    }
    // NotHex comes before Short, so a short line with a non-hex digit counts as NotHex.
    r.quality = !allHex                      ? Quality::NotHex
                : digits.size() < DigitCount ? Quality::Short
                                             : Quality::Good;
    // The frame is decoded whatever its quality. A decoded value is kept only where its digits
    // pass isReading.
    const DecodedFrame frame = decodeFrame(std::string(FrameMarker) + digits);
    const bool pageOk = isReading(digits, PageField);
    if (isReading(digits, BusTimeField)) r.busTime = frame.busTime;
    if (pageOk) r.page = frame.page;
    for (int ch = 0; ch < ChannelCount; ++ch) {
        if (!frame.carries(ch)) continue;
        const bool reading = ch >= FirstPerFrameChannel
                                 ? isReading(digits, PerFrameFields[ch - FirstPerFrameChannel])
                                 : pageOk && isReading(digits, GroupFields[ch / 4]);
        if (reading) r.values[ch] = frame.value(ch);
    }
    if (r.quality == Quality::Good) {
        // A Good frame has all 52 digits in hex, so its key is 26 bytes, each parsed from two
        // digits. Any other frame keeps its uppercased digit text as the key.
        r.key.resize(DigitCount / 2);
        for (std::size_t k = 0; k < r.key.size(); ++k)
            r.key[k] = static_cast<char>(HexToLong(std::string_view(digits).substr(2 * k, 2)));
        r.keyIsBlob = true;
    } else {
        r.key = std::move(digits);
    }
    return r;
}

}  // namespace

std::string_view qualityName(Quality quality) {
    switch (quality) {
        case Quality::Short:
            return "short";
        case Quality::NotHex:
            return "not hex";
        case Quality::Good:
            break;
    }
    // Good yields an empty view, which gives the empty quality cell.
    return {};
}

FrameRecord recordFrame(std::string_view frameLine) {
    // The marker is skipped, clamped to the line's length, and at most DigitCount digits are
    // taken. A longer line is cut, and a line shorter than the marker gives empty digits.
    return record(
        std::string(frameLine.substr(std::min(FrameMarker.size(), frameLine.size()), DigitCount)));
}

std::string digitsText(std::string_view key, bool keyIsBlob) {
    if (!keyIsBlob) return std::string(key);
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * key.size());
    // Each byte becomes two uppercase hex digits, high nibble first; for example, byte 0x3A gives
    // "3A". For a Good frame's key, recordFromKey thus gets back the digits it was made from.
    for (char byte : key) {
        const auto b = static_cast<unsigned char>(byte);
        text.push_back(Hex[b >> 4]);
        text.push_back(Hex[b & 15]);
    }
    return text;
}

FrameRecord recordFromKey(std::string_view key, bool keyIsBlob) {
    return record(digitsText(key, keyIsBlob));
}

}  // namespace quorvat::archive

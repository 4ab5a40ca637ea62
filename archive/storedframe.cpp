// Frame records from frame lines: the decoder's values where it says they are
// readings, and the digits as the key.
#include "storedframe.h"

#include <array>
#include <cstring>

#include "decoder.h"

namespace quorvat::archive {

namespace {

// The 52 hex digits after the marker pack into a 26-byte key.
constexpr std::size_t DigitCount = FullFrameLength - FrameMarker.size();  // 52

// The value of an upper-case hex digit.
int nibble(char c) {
    // Only '0'–'9' and 'A'–'F' map correctly; record upper-cases the letters first.
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

StoredFrame record(std::string digits) {
    // Hex letters are upper-cased first, so "ab" and "AB" give the same key, hash and decoding.
    for (char& c : digits)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    // The marker is put back so that the decoder gets a whole frame line.
    const DecodedFrame frame = decodeFrame(std::string(FrameMarker) + digits);
    StoredFrame r;
    r.quality = frame.quality;
    if (frame.busTimeFault == FieldFault::None) r.busTime = frame.busTime;
    if (frame.pageFault == FieldFault::None) r.page = frame.page;
    for (int ch = 0; ch < ChannelCount; ++ch)
        if (frame.isReading(ch)) r.values[ch] = frame.value(ch);
    // Only a Good frame is packed, two digits to a byte, so "3F" gives 16*3+15 = 63; a short or
    // non-hex frame keeps its digits as text.
    if (r.quality == FrameQuality::Good) {
        r.key.resize(DigitCount / 2);
        for (std::size_t k = 0; k < r.key.size(); ++k)
            r.key[k] = static_cast<char>(16 * nibble(digits[2 * k]) + nibble(digits[2 * k + 1]));
        r.keyIsBlob = true;
    } else {
        r.key = std::move(digits);
    }
    r.hash = keyHash(r.key, r.keyIsBlob);
    return r;
}

}  // namespace

StoredFrame recordFrame(std::string_view frameLine) {
    // A line shorter than the marker yields an empty string, and a short line yields fewer than 52
    // digits, because substr stops at the end.
    return record(
        std::string(frameLine.substr(std::min(FrameMarker.size(), frameLine.size()), DigitCount)));
}

std::int64_t keyHash(std::string_view key, bool keyIsBlob) {
    // The two starting values differ, so the same bytes hash differently as TEXT and as BLOB.
    std::uint64_t h = keyIsBlob ? 0xCBF29CE484222325u : 0x84222325CBF29CE4u;
    for (char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3u;
    }
    // The unsigned result is cast to the signed type that SQLite's INTEGER holds.
    return static_cast<std::int64_t>(h);
}

void digitsText(std::string_view key, bool keyIsBlob, std::string& text) {
    if (!keyIsBlob) {
        text.assign(key);
        return;
    }
    // The two digits of every byte value, written two at a time.
    static constexpr auto Pairs = [] {
        std::array<char, 512> pairs{};
        constexpr char Hex[] = "0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            pairs[2 * b] = Hex[b >> 4];
            pairs[2 * b + 1] = Hex[b & 15];
        }
        return pairs;
    }();
    // The string is resized and then written in place, so a `text` reused across calls keeps its
    // capacity.
    text.resize(2 * key.size());
    char* out = text.data();
    for (std::size_t k = 0; k < key.size(); ++k)
        std::memcpy(out + 2 * k, &Pairs[2 * static_cast<unsigned char>(key[k])], 2);
}

std::string digitsText(std::string_view key, bool keyIsBlob) {
    std::string text;
    digitsText(key, keyIsBlob, text);
    return text;
}

StoredFrame recordFromKey(std::string_view key, bool keyIsBlob) {
    // A BLOB key is turned back into its 52 digits and then packed again by record, so the record
    // is the one recordFrame would have made.
    return record(digitsText(key, keyIsBlob));
}

}  // namespace quorvat::archive

// The beacon frame format: the frame marker, hexadecimal fields at fixed
// positions behind it, the page byte and the calibration table. Decoding one
// line is a pure function; DecodeFrameLine appends its result to the store.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "telemetry.h"

namespace quorvat {

inline constexpr std::string_view FrameMarker = "quorvat.org ";
static_assert(FrameMarker.size() == 12);

// Characters a frame line needs, marker included, to carry every field.
inline constexpr std::size_t FullFrameLength = 64;

// Changes whenever the calibrations (decoder.cpp) change, so that values kept from
// earlier decodes (the mission archive) are made again.
inline constexpr int CalibrationVersion = 1;

// Unsigned value of a text of hexadecimal digits; non-hex characters count as 0
// but keep their place. Texts longer than 12 characters give 0. Values beyond
// 32 bits wrap.
std::int32_t HexToLong(std::string_view text);

inline bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The whole frame's answer, over the 52 digits behind the marker: NotHex when
// any of them is no hexadecimal digit, else Short when the line ends before
// the last, else Good.
enum class FrameQuality : std::uint8_t { Good, Short, NotHex };

// "" for Good, "short", "not hex".
std::string_view qualityText(FrameQuality quality);

// The quality of a line that begins with the frame marker (decodeFrame's answer).
FrameQuality frameQuality(std::string_view line);

// Where a field lies: its first byte and its width in bytes (byte k is the
// two characters at FrameMarker.size() + 2k, most significant digit first).
struct FrameField {
    int firstByte;
    int byteCount;
};
inline constexpr FrameField BusTimeField{1, 3};
inline constexpr FrameField PageByteField{19, 1};
// The field that holds channel ch (0 to 29) when a frame carries it.
FrameField channelField(int ch);

// FieldFault, the answer per field, lives with the store (telemetry.h).
struct DecodedFrame {
    std::int32_t busTime = 0;
    std::int16_t pageByte = 0;
    int page = 0;  // pageByte mod 4
    // Calibrated values of the six groups of this page (channel 4*g + page for group g).
    std::array<double, 6> groupValues{};
    // Calibrated values of the per-frame channels 24 to 29.
    std::array<double, 6> perFrameValues{};

    // A field whose digits are not all present and hexadecimal still decodes
    // (missing digits and non-hex characters count as 0), but is no reading.
    FrameQuality quality = FrameQuality::Good;
    FieldFault busTimeFault = FieldFault::None;
    FieldFault pageFault = FieldFault::None;  // also channel 26's fault
    std::array<FieldFault, 6> groupFaults{};
    std::array<FieldFault, 6> perFrameFaults{};

    int groupChannel(int group) const { return 4 * group + page; }
    // Whether the frame carries channel ch (0 to 29), and the value it carries.
    bool carries(int ch) const { return ch >= FirstPerFrameChannel || ch % 4 == page; }
    double value(int ch) const {
        return ch >= FirstPerFrameChannel ? perFrameValues[ch - FirstPerFrameChannel]
                                          : groupValues[ch / 4];
    }
    // None when the frame carries ch and its value is a reading. A paged
    // channel's field is no reading when the page byte is not, since the
    // channel it belongs to is then unknown: its own fault first, else the
    // page byte's. Channels the frame does not carry give None.
    FieldFault fault(int ch) const {
        if (!carries(ch)) return FieldFault::None;
        if (ch >= FirstPerFrameChannel) return perFrameFaults[ch - FirstPerFrameChannel];
        return groupFaults[ch / 4] != FieldFault::None ? groupFaults[ch / 4] : pageFault;
    }
    bool isReading(int ch) const { return carries(ch) && fault(ch) == FieldFault::None; }
};

// Decodes a line that begins with the frame marker. Never fails: missing
// characters and non-hex digits read as 0, and the faults say which fields
// that touched.
DecodedFrame decodeFrame(std::string_view line);

// Decodes state.CurrentLine as frame number FrameCount + 1 and appends it to
// the store; returns the line's frameQuality. The caller keeps FrameCount
// below HistorySize.
FrameQuality DecodeFrameLine(TelemetryState& state);

}  // namespace quorvat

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

// Unsigned value of a text of hexadecimal digits; non-hex characters count as 0
// but keep their place. Texts longer than 12 characters give 0. Values beyond
// 32 bits wrap.
std::int32_t HexToLong(std::string_view text);

struct DecodedFrame {
    std::int32_t busTime = 0;
    std::int16_t pageByte = 0;
    int page = 0;  // pageByte mod 4
    // Calibrated values of the six groups of this page (channel 4*g + page for group g).
    std::array<double, 6> groupValues{};
    // Calibrated values of the per-frame channels 24 to 29.
    std::array<double, 6> perFrameValues{};

    int groupChannel(int group) const { return 4 * group + page; }
    // Whether the frame carries channel ch (0 to 29), and the value it carries.
    bool carries(int ch) const { return ch >= FirstPerFrameChannel || ch % 4 == page; }
    double value(int ch) const {
        return ch >= FirstPerFrameChannel ? perFrameValues[ch - FirstPerFrameChannel]
                                          : groupValues[ch / 4];
    }
};

// Decodes a line that begins with the frame marker. Never fails: missing
// characters and non-hex digits read as 0.
DecodedFrame decodeFrame(std::string_view line);

// Decodes state.CurrentLine as frame number FrameCount + 1 and appends it to
// the store. The caller keeps FrameCount below HistorySize.
void DecodeFrameLine(TelemetryState& state);

}  // namespace quorvat

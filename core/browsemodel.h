// The position browser's two views of the store, and what each shows.
//
// By sample position (the default) position p reads index p of every
// channel's history, so one screen mixes frames: a paged channel's p-th
// sample came from a later frame than a per-frame channel's. By frame the
// position is a frame of the store: every channel shows its newest reading
// carried by that frame or an earlier one, and says so when it is earlier.
// shownAt() is the one answer to "what does position p show" for the value
// boxes, the bus-time and raw-line boxes, the snapshot and the chart marker.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "telemetry.h"

namespace quorvat {

enum class BrowseView : std::uint8_t { BySamplePosition, ByFrame };

// What one value box shows.
struct ShownValue {
    int index = 0;         // the sample of the channel's history shown; 0: the box stays empty
    int carrier = 0;       // the frame that carried that sample
    bool earlier = false;  // carried by a frame before the shown one (by frame only)
    std::string note;      // the box's tooltip: why it is empty, or where its value came from
};

struct ShownPosition {
    int frame = 0;          // the frame whose bus time and line show; 0 when none
    std::string busTime;    // the bus-time box
    std::string_view line;  // the raw-line box; points into the store
    std::array<ShownValue, ChannelCount> values{};
};

// The bus-time box of a frame whose bus-time digits are not all present and hex.
inline constexpr std::string_view UnknownBusTimeText = "unknown (bad digits)";

// Positions the view offers with `channel` selected: that channel's samples by
// sample position, every frame held by frame.
int positionCount(const TelemetryState& state, BrowseView view, int channel);

// What `position` (1-based) shows. A position outside 1 to 1000 shows nothing.
ShownPosition shownAt(const TelemetryState& state, BrowseView view, int position);

// Why channel ch's field in a frame line is no reading: "the frame line ends
// before this field", "'ZZ' is no hex number", or, for a paged channel whose
// own digits are fine, why its page byte is none and the channel unknown.
// Empty when the field is a reading or the line does not carry ch.
std::string notReadingText(std::string_view line, int ch);

// "carried by frame 118, 8 s before this one"; without the seconds when
// either bus time is unknown or the earlier frame's is the later one.
std::string carriedByText(const TelemetryState& state, int carrier, int shownFrame);

// What the snapshot file adds to the line of a value: "   (frame 118)" when
// the shown frame did not carry it, otherwise nothing.
std::string snapshotNote(const ShownValue& value);

}  // namespace quorvat

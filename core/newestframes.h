// The rolling store: frame lines appended to the store while it keeps only the
// newest HistorySize frames. Once the store would overflow, the kept frames
// are decoded afresh from their lines, so every history again starts at index
// 1 with the oldest kept frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "telemetry.h"

namespace quorvat {

struct NewestFrames {
    int framesAdded = 0;    // new frames now in the store
    int framesDropped = 0;  // frames that were in the store before and are no longer
    int linesSkipped = 0;   // new lines older than the newest HistorySize, never stored
    int faultyLines = 0;    // new lines with missing or non-hex digits, stored or not
    // Samples each channel lost at its start: its indices shift down by this much.
    std::array<int, ChannelCount> samplesDropped{};
};

// Appends `lines` (each beginning at the frame marker) to the frames of the
// store, with their receive times where `receivedMs` holds one per line (it
// may be empty). A store holding no frames (FrameCount 0) starts afresh, so
// histories kept from an earlier load do not mix with the new ones.
NewestFrames appendNewestFrames(TelemetryState& state, std::span<const std::string> lines,
                                std::span<const std::optional<std::int64_t>> receivedMs = {});

}  // namespace quorvat

// The sample store and the decoding state: 30 channel histories of up to 1000
// samples each, plus the few variables the decoder and the window share. One
// TelemetryState is owned by whoever runs a session (the window, a test); there
// are no globals.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "channeltable.h"

namespace quorvat {

// One channel's history. Sample k (1-based) lives at index k; index 0 is unused.
// Entries never written read as 0 and as empty text.
struct ChannelSeries {
    std::int32_t Count = 0;
    std::array<double, HistorySize + 1> Values{};
    std::array<std::int32_t, HistorySize + 1> Times{};
    // Frame number (1-based, into TelemetryState::FrameLines) of the beacon line
    // that belongs to each sample; 0 means no line.
    std::array<std::uint16_t, HistorySize + 1> LineRefs{};
};

struct TelemetryState {
    std::array<ChannelSeries, ChannelCount> Channels{};
    std::int16_t FrameCount = 0;
    std::string CurrentLine;
    std::int16_t PageByte = 0;
    std::string BusTimeText;
    std::int16_t SelectedChannel = 0;

    // The beacon lines of the current load, frame n at FrameLines[n - 1].
    std::vector<std::string> FrameLines;

    // The line stamped on sample `index` of channel `channel`; empty when none.
    // Indices outside 1 to 1000 read as empty.
    std::string_view line(int channel, int index) const;
    double value(int channel, int index) const;
    std::int32_t time(int channel, int index) const;
    std::int32_t count(int channel) const { return Channels[channel].Count; }

    // Empties every history and the frame lines; SelectedChannel is kept.
    void clearHistories();
};

}  // namespace quorvat

// The sample store and the decoding state: 30 channel histories of up to 1000
// samples each, plus the few variables the decoder and the window share. One
// TelemetryState is owned by whoever runs a session (the window, a test); there
// are no globals.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channeltable.h"

namespace quorvat {

// Why a frame's field is not a reading (decodeFrame tells).
enum class FieldFault : std::uint8_t {
    None,
    Missing,  // the line ends before the field's last digit
    NotHex,   // one of the field's digits is no hexadecimal digit
};

// One channel's history. Sample k (1-based) lives at index k; index 0 is unused.
// Entries never written read as 0 and as empty text.
struct ChannelSeries {
    std::int32_t Count = 0;
    std::array<double, HistorySize + 1> Values{};
    std::array<std::int32_t, HistorySize + 1> Times{};
    // Frame number (1-based, into TelemetryState::FrameLines) of the beacon line
    // that belongs to each sample; 0 means no line.
    std::array<std::uint16_t, HistorySize + 1> LineRefs{};
    // Frame number of the frame that carried each sample. Times and LineRefs
    // of a paged channel's newest sample move on with every later frame; this
    // stays with the frame that brought the value.
    std::array<std::uint16_t, HistorySize + 1> Carriers{};
    // None where the sample is a reading; a sample that is none still holds
    // its place (and the value its digits decode to) but is never shown,
    // plotted or judged against limits as a number.
    std::array<FieldFault, HistorySize + 1> Faults{};
};

// What the store keeps of each frame besides its line.
struct FrameBusTime {
    std::int32_t busTime = 0;
    FieldFault busTimeFault = FieldFault::None;
    // When the frame's line was received (UTC milliseconds), where the line
    // begins with a receive time.
    std::optional<std::int64_t> receivedMs;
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
    // The same frames' bus times, frame n at Frames[n - 1].
    std::vector<FrameBusTime> Frames;

    // The line stamped on sample `index` of channel `channel`; empty when none.
    // Indices outside 1 to 1000 read as empty.
    std::string_view line(int channel, int index) const;
    double value(int channel, int index) const;
    std::int32_t time(int channel, int index) const;
    std::int32_t count(int channel) const { return Channels[channel].Count; }
    // Whether sample `index` of `channel` is a reading; false outside the history.
    bool isReading(int channel, int index) const;
    FieldFault fault(int channel, int index) const;
    // The frame that carried sample `index` of `channel`, 0 when none.
    int carrier(int channel, int index) const;
    // Frame n's line (empty when the store holds no frame n) and record.
    std::string_view frameLine(int frame) const;
    const FrameBusTime* frame(int frame) const;
    // The newest sample of `channel` carried by frame `frame` or an earlier
    // one, 0 when there is none; with `readingsOnly` the newest that is a reading.
    int sampleAtFrame(int channel, int frame, bool readingsOnly = false) const;

    // Empties every history and the frame lines; SelectedChannel is kept.
    void clearHistories();
};

}  // namespace quorvat

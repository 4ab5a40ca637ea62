// Read access to the sample store.
#include "telemetry.h"

#include <algorithm>

namespace quorvat {

namespace {
// Channels run from 0 to ChannelCount - 1 and samples from 1 to HistorySize, so index 0, the
// unused slot, reads as outside. Nothing here checks the channel's Count, so an in-range index
// past Count reads the zeroed entry.
bool inRange(int channel, int index) {
    return channel >= 0 && channel < ChannelCount && index >= 1 && index <= HistorySize;
}
}  // namespace

std::string_view TelemetryState::line(int channel, int index) const {
    if (!inRange(channel, index)) return {};
    // LineRefs hold 1-based frame numbers, with 0 for no line. A ref past FrameLines.size() also
    // reads as empty, which covers refs that outlive a cleared FrameLines.
    const std::uint16_t ref = Channels[channel].LineRefs[index];
    if (ref == 0 || ref > FrameLines.size()) return {};
    return FrameLines[ref - 1];
}

double TelemetryState::value(int channel, int index) const {
    return inRange(channel, index) ? Channels[channel].Values[index] : 0.0;
}

std::int32_t TelemetryState::time(int channel, int index) const {
    return inRange(channel, index) ? Channels[channel].Times[index] : 0;
}

bool TelemetryState::isReading(int channel, int index) const {
    // The index <= Count check is needed because entries never written hold FieldFault::None and
    // would otherwise count as readings.
    return inRange(channel, index) && index <= Channels[channel].Count &&
           Channels[channel].Faults[index] == FieldFault::None;
}

FieldFault TelemetryState::fault(int channel, int index) const {
    return inRange(channel, index) ? Channels[channel].Faults[index] : FieldFault::None;
}

int TelemetryState::carrier(int channel, int index) const {
    return inRange(channel, index) ? Channels[channel].Carriers[index] : 0;
}

std::string_view TelemetryState::frameLine(int frame) const {
    if (frame < 1 || static_cast<std::size_t>(frame) > FrameLines.size()) return {};
    return FrameLines[frame - 1];
}

const FrameBusTime* TelemetryState::frame(int frame) const {
    if (frame < 1 || static_cast<std::size_t>(frame) > Frames.size()) return nullptr;
    return &Frames[frame - 1];
}

int TelemetryState::sampleAtFrame(int channel, int frame, bool readingsOnly) const {
    if (channel < 0 || channel >= ChannelCount) return 0;
    const ChannelSeries& series = Channels[channel];
    // Count is clamped so that a Count out of range cannot push the search past the array.
    const int count = std::clamp(series.Count, 0, HistorySize);
    // Carriers rise with the index: the first sample carried after `frame`, less one.
    const auto first = series.Carriers.begin() + 1;
    // upper_bound finds the first sample carried after `frame`, and its offset from index 1 is the
    // 1-based index of the last sample carried at or before it. With carriers 2, 5, 5, 9 and frame
    // 5, the bound lands on 9 at offset 3, giving sample 3; frame 1 gives 0.
    int index = static_cast<int>(
        std::upper_bound(first, first + count, frame,
                         [](int f, std::uint16_t carrier) { return f < carrier; }) -
        first);
    // This walks back over faulted samples and stops at 0 when none before is a reading.
    if (readingsOnly)
        while (index > 0 && series.Faults[index] != FieldFault::None) --index;
    return index;
}

void TelemetryState::clearHistories() {
    // Resetting each series zeroes Count and every array, so old samples read as 0 and empty text
    // afterwards.
    for (ChannelSeries& series : Channels) series = ChannelSeries{};
    FrameLines.clear();
    Frames.clear();
}

}  // namespace quorvat

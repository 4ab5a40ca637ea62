// Read access to the sample store.
#include "telemetry.h"

namespace quorvat {

namespace {
bool inRange(int channel, int index) {
    return channel >= 0 && channel < ChannelCount && index >= 1 && index <= HistorySize;
}
}  // namespace

std::string_view TelemetryState::line(int channel, int index) const {
    if (!inRange(channel, index)) return {};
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

void TelemetryState::clearHistories() {
    for (ChannelSeries& series : Channels) series = ChannelSeries{};
    FrameLines.clear();
}

}  // namespace quorvat

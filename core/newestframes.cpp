// Appending with the oldest frames giving way.
#include "newestframes.h"

#include <algorithm>
#include <vector>

#include "decoder.h"

namespace quorvat {

namespace {

void decodeOnto(TelemetryState& state, const std::string& line) {
    state.CurrentLine = line;
    DecodeFrameLine(state);
}

}  // namespace

NewestFrames appendNewestFrames(TelemetryState& state, std::span<const std::string> lines) {
    NewestFrames result;
    if (lines.empty()) return result;
    if (state.FrameCount == 0) state.clearHistories();

    // The store's frames are the last FrameCount lines (they are all of them after a load).
    const std::size_t held = std::min<std::size_t>(state.FrameCount, state.FrameLines.size());
    if (held + lines.size() <= HistorySize) {
        for (const std::string& line : lines) decodeOnto(state, line);
        result.framesAdded = static_cast<int>(lines.size());
        return result;
    }

    const std::size_t fromNew = std::min<std::size_t>(lines.size(), HistorySize);
    const std::size_t fromOld = HistorySize - fromNew;
    const std::size_t firstHeld = state.FrameLines.size() - held;
    const std::size_t firstKept = state.FrameLines.size() - fromOld;
    for (std::size_t i = firstHeld; i < firstKept; ++i) {
        const DecodedFrame frame = decodeFrame(state.FrameLines[i]);
        for (int group = 0; group < 6; ++group) ++result.samplesDropped[frame.groupChannel(group)];
    }
    result.framesDropped = static_cast<int>(firstKept - firstHeld);
    for (int ch = FirstPerFrameChannel; ch < ChannelCount; ++ch)
        result.samplesDropped[ch] = result.framesDropped;
    result.linesSkipped = static_cast<int>(lines.size() - fromNew);
    result.framesAdded = static_cast<int>(fromNew);

    std::vector<std::string> kept;
    kept.reserve(HistorySize);
    for (std::size_t i = firstKept; i < state.FrameLines.size(); ++i)
        kept.push_back(std::move(state.FrameLines[i]));
    kept.insert(kept.end(), lines.end() - static_cast<std::ptrdiff_t>(fromNew), lines.end());

    state.clearHistories();
    state.FrameCount = 0;
    for (const std::string& line : kept) decodeOnto(state, line);
    return result;
}

}  // namespace quorvat

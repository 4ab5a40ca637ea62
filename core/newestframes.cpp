// Appending with the oldest frames giving way.
#include "newestframes.h"

#include <algorithm>
#include <vector>

#include "decoder.h"

namespace quorvat {

namespace {

void decodeOnto(TelemetryState& state, const std::string& line,
                std::optional<std::int64_t> receivedMs) {
    // DecodeFrameLine appends a frame only for a line it can decode, so the receive time is set
    // only when the store grew by one frame for this line.
    state.CurrentLine = line;
    const std::size_t before = state.Frames.size();
    DecodeFrameLine(state);
    if (state.Frames.size() > before) state.Frames.back().receivedMs = receivedMs;
}

}  // namespace

NewestFrames appendNewestFrames(TelemetryState& state, std::span<const std::string> lines,
                                std::span<const std::optional<std::int64_t>> receivedMs) {
    NewestFrames result;
    if (lines.empty()) return result;
    if (state.FrameCount == 0) state.clearHistories();
    // Faulty lines are counted over all the new lines, also those later skipped because newer
    // lines fill the store.
    for (const std::string& line : lines)
        if (frameQuality(line) != FrameQuality::Good) ++result.faultyLines;
    // receivedMs may be shorter than lines or empty; a line without an entry gets no receive time.
    const auto received = [&](std::size_t i) {
        return i < receivedMs.size() ? receivedMs[i] : std::nullopt;
    };

    // The store's frames are the last FrameCount lines (they are all of them after a load).
    const std::size_t held = std::min<std::size_t>(state.FrameCount, state.FrameLines.size());
    if (held + lines.size() <= HistorySize) {
        for (std::size_t i = 0; i < lines.size(); ++i) decodeOnto(state, lines[i], received(i));
        result.framesAdded = static_cast<int>(lines.size());
        return result;
    }

    // For a HistorySize of 1000, 900 frames held and 300 new lines: fromNew 300 and fromOld 700,
    // so the 200 oldest held frames (firstHeld to firstKept) are dropped.
    const std::size_t fromNew = std::min<std::size_t>(lines.size(), HistorySize);
    const std::size_t fromOld = HistorySize - fromNew;
    const std::size_t firstHeld = state.FrameLines.size() - held;
    const std::size_t firstKept = state.FrameLines.size() - fromOld;
    // Each dropped frame is decoded again to learn which channel each of its six groups carried,
    // since a group's channel varies by frame.
    for (std::size_t i = firstHeld; i < firstKept; ++i) {
        const DecodedFrame frame = decodeFrame(state.FrameLines[i]);
        for (int group = 0; group < 6; ++group) ++result.samplesDropped[frame.groupChannel(group)];
    }
    result.framesDropped = static_cast<int>(firstKept - firstHeld);
    // Per-frame channels have one sample in every frame, so each loses exactly one sample per
    // dropped frame.
    for (int ch = FirstPerFrameChannel; ch < ChannelCount; ++ch)
        result.samplesDropped[ch] = result.framesDropped;
    result.linesSkipped = static_cast<int>(lines.size() - fromNew);
    result.framesAdded = static_cast<int>(fromNew);

    std::vector<std::string> kept;
    std::vector<std::optional<std::int64_t>> keptReceived;
    kept.reserve(HistorySize);
    keptReceived.reserve(HistorySize);
    for (std::size_t i = firstKept; i < state.FrameLines.size(); ++i) {
        // The old lines can be moved out because the histories are cleared below and rebuilt only
        // from kept.
        kept.push_back(std::move(state.FrameLines[i]));
        keptReceived.push_back(state.Frames[i].receivedMs);
    }
    for (std::size_t i = lines.size() - fromNew; i < lines.size(); ++i) {
        kept.push_back(lines[i]);
        keptReceived.push_back(received(i));
    }

    // With FrameCount at 0 the kept lines, oldest first, are decoded as the only frames of the
    // store.
    state.clearHistories();
    state.FrameCount = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) decodeOnto(state, kept[i], keptReceived[i]);
    return result;
}

}  // namespace quorvat

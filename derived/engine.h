// The engine that computes derived channels frame by frame over the core's
// readings. It is handed the frames in their order (a log's file order; the
// archive's satellite-time order, afresh for each clock run) and keeps, per
// input, the newest reading that came with a known bus time. A derived channel
// has a value at a frame when the frame's bus time is known, every input's
// newest reading lies 0 to max age seconds of bus time before it, and the
// formula gives a finite number; a derived input's reading is its value at
// the newest frame that gave one. Paged channels thereby combine across the
// four pages of a frame cycle. Nothing is kept beyond the newest readings:
// values are made when they are asked for.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "channeltable.h"
#include "decoder.h"
#include "definitions.h"

namespace quorvat::derived {

// What the engine takes of one frame: its bus time and the readings it carries.
struct FrameReadings {
    std::optional<std::int64_t> busTime;
    std::array<std::optional<double>, ChannelCount> values{};
};

FrameReadings frameReadings(const DecodedFrame& frame);

// Where a value's input came from: the frame (as advance() numbered it) and
// its bus time.
struct InputSource {
    std::string identifier;
    std::int64_t frame = 0;
    std::int64_t busTime = 0;
};

class DerivedEngine {
  public:
    explicit DerivedEngine(const DerivedFile& file);
    ~DerivedEngine();
    DerivedEngine(DerivedEngine&&) noexcept;
    DerivedEngine& operator=(DerivedEngine&&) noexcept;

    int size() const;
    const DerivedChannel& channel(int index) const;

    // Forgets every reading: the next frame starts a new sequence.
    void reset();
    // Takes the next frame and computes every derived channel at it; `frame`
    // names it in inputSources().
    void advance(const FrameReadings& readings, std::int64_t frame);
    // The same for a decoded frame, reading only the channels it carries.
    void advance(const DecodedFrame& decoded, std::int64_t frame);

    // The channel's value at the frame last advanced; none when it has no reading.
    std::optional<double> value(int index) const;
    // Every channel's value at that frame, in the definitions' order.
    std::span<const std::optional<double>> values() const;
    // The readings its value at that frame was made from, one per input in
    // the formula's order; empty when it has no value.
    std::vector<InputSource> inputSources(int index) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quorvat::derived

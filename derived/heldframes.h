// The derived channels over the frames a window holds (a TelemetryState, in
// the order they were read): every channel's value at one frame with the
// frames its inputs came from, and one channel's values at every frame held.
// Each answer runs the engine over the held frames from the first, so values
// are made when they are asked for and follow any change of the frames or of
// the definitions at once; nothing is kept between answers.
#pragma once

#include <optional>
#include <vector>

#include "engine.h"
#include "telemetry.h"

namespace quorvat::derived {

// A derived channel's value at a frame, none when it has no reading there,
// and the readings it was made from.
struct DerivedValue {
    std::optional<double> value;
    std::vector<InputSource> sources;  // frames numbered as the store numbers them
};

class HeldFramesDerived {
  public:
    explicit HeldFramesDerived(const DerivedFile& file) : engine_(file) {}

    int size() const { return engine_.size(); }
    const DerivedChannel& channel(int index) const { return engine_.channel(index); }

    // Every derived channel at frame `frame` (1-based) of `state`; all without
    // a value when the store holds no such frame.
    std::vector<DerivedValue> at(const TelemetryState& state, int frame);
    // Channel `index`'s value at every frame of `state`, frame n at [n - 1].
    std::vector<std::optional<double>> history(const TelemetryState& state, int index);

  private:
    // Runs the engine over frames 1 to `last`, calling `each(n)` after frame n.
    template <typename Each>
    void run(const TelemetryState& state, int last, Each each);

    DerivedEngine engine_;
};

}  // namespace quorvat::derived

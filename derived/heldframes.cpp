// The derived channels over a window's frames: the frame lines decoded again
// in their order and handed to the engine.
#include "heldframes.h"

#include "decoder.h"

namespace quorvat::derived {

template <typename Each>
void HeldFramesDerived::run(const TelemetryState& state, int last, Each each) {
    // Readings left by an earlier answer are forgotten, so each run starts at frame 1 with nothing
    // carried over.
    engine_.reset();
    for (int n = 1; n <= last; ++n) {
        // The advance is numbered n, the same 1-based number frameLine(n) uses, so the frames in
        // inputSources() point back into the store.
        engine_.advance(decodeFrame(state.frameLine(n)), n);
        each(n);
    }
}

std::vector<DerivedValue> HeldFramesDerived::at(const TelemetryState& state, int frame) {
    std::vector<DerivedValue> values(static_cast<std::size_t>(size()));
    // An out-of-range frame, such as 0 or one past FrameLines.size(), returns size() entries with
    // no value and no sources, and the engine is not run.
    if (frame < 1 || frame > static_cast<int>(state.FrameLines.size())) return values;
    // Running to `frame` leaves the engine at that frame, so value() and inputSources() below
    // describe it.
    run(state, frame, [](int) {});
    for (int i = 0; i < size(); ++i) {
        values[i].value = engine_.value(i);
        values[i].sources = engine_.inputSources(i);
    }
    return values;
}

std::vector<std::optional<double>> HeldFramesDerived::history(const TelemetryState& state,
                                                              int index) {
    std::vector<std::optional<double>> values;
    // An index outside the channels returns an empty vector without running the engine.
    if (index < 0 || index >= size()) return values;
    const int frames = static_cast<int>(state.FrameLines.size());
    values.reserve(static_cast<std::size_t>(frames));
    // An empty store runs no frames and returns an empty vector.
    run(state, frames, [&](int) { values.push_back(engine_.value(index)); });
    return values;
}

}  // namespace quorvat::derived

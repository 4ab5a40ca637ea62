// The derived channels over an archive's frames in the order its export reads
// them: by satellite time, each clock run (epoch) a sequence of its own, and
// the frames of no known epoch one more after them. A reading carried over
// from one clock run never reaches the next, whose bus times start afresh.
// The command line's export and alarms and the mission view feed their rows
// through it, so that they give the same values for the same frames.
#pragma once

#include <cstdint>
#include <optional>

#include "engine.h"

namespace quorvat::derived {

class ClockRunsFeed {
  public:
    explicit ClockRunsFeed(const DerivedFile& file) : engine_(file) {}

    // Takes the next frame, of clock run `epoch` (none when unknown), and
    // computes every derived channel at it; frames are numbered from 1.
    void advance(const std::optional<std::int64_t>& epoch, const FrameReadings& readings);

    const DerivedEngine& engine() const { return engine_; }
    std::optional<double> value(int index) const { return engine_.value(index); }
    int size() const { return engine_.size(); }

  private:
    DerivedEngine engine_;
    std::optional<std::int64_t> epoch_;
    std::int64_t frames_ = 0;
};

}  // namespace quorvat::derived

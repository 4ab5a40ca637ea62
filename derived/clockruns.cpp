// Each change of clock run starts the engine afresh.
#include "clockruns.h"

namespace quorvat::derived {

void ClockRunsFeed::advance(const std::optional<std::int64_t>& epoch,
                            const FrameReadings& readings) {
    if (frames_ == 0 || epoch != epoch_) engine_.reset();
    epoch_ = epoch;
    engine_.advance(readings, ++frames_);
}

}  // namespace quorvat::derived

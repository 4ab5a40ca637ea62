// Derived channels judged as alarms: each frame's derived values handed to
// the alarm engine after the frame's own readings, so that a log's command
// line and the window give the same alarms for the same frames.
#pragma once

#include "alarms.h"
#include "engine.h"

namespace quorvat::derived {

// Advances `engine` to `frame` and adds every derived value it has there to
// `alarms` as a reading of derivedAlarmChannel(index) at `place`.
void addDerivedReadings(DerivedEngine& engine, AlarmEngine& alarms, const DecodedFrame& frame,
                        const AlarmPlace& place);

}  // namespace quorvat::derived

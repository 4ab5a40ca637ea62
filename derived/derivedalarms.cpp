// The derived channels' readings for the alarm engine.
#include "derivedalarms.h"

namespace quorvat::derived {

void addDerivedReadings(DerivedEngine& engine, AlarmEngine& alarms, const DecodedFrame& frame,
                        const AlarmPlace& place) {
    engine.advance(frame, place.frame);
    for (int i = 0; i < engine.size(); ++i)
        if (const std::optional<double> value = engine.value(i))
            alarms.addReading(derivedAlarmChannel(i), *value, place);
}

}  // namespace quorvat::derived

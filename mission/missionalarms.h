// A chart line's alarm periods: the alarm engine run over one channel's
// series in the order of its samples, each alarm turned into the span of the
// time axis it lasted (from the first reading of its run to the reading at
// which it returned, or to the series' last sample while it is active) with a
// line naming it for the chart's hover. Plain C++, no Qt; the mission view
// runs it on a worker thread.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "alarms.h"
#include "limitstable.h"
#include "missionseries.h"

namespace quorvat {

struct AlarmPeriod {
    double start = 0.0;  // on the series' time axis, seconds
    double end = 0.0;
    AlarmSeverity severity = AlarmSeverity::Yellow;
    std::string text;  // "red alarm, red high 4.2: worst 4.3, 12 readings beyond"
};

// The alarms of `series` under `limits` (a `change` line when `change`).
// Once `stop` is set it leaves off within a few thousand readings and gives
// none.
std::vector<AlarmPeriod> alarmPeriods(const MissionSeries& series, const ChannelLimits& limits,
                                      bool change, const std::atomic<bool>* stop = nullptr);

}  // namespace quorvat

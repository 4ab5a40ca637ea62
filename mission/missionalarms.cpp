// The alarm engine over a series, its alarms as spans of the time axis.
#include "missionalarms.h"

#include "valuetext.h"

namespace quorvat {

std::vector<AlarmPeriod> alarmPeriods(const MissionSeries& series, const ChannelLimits& limits,
                                      bool change, const std::atomic<bool>* stop) {
    // The engine judges channel 0 under these rules; a place's frame is the
    // sample's index.
    LimitsTable rules;
    rules.channels[0] = limits;
    rules.change[0] = change;
    AlarmEngine engine(rules);
    std::vector<AlarmPeriod> periods;
    if (!engine.judgesAny() || series.size() == 0) return periods;
    constexpr std::size_t StopLook = 4096;  // readings between looks at `stop`
    for (std::size_t i = 0; i < series.size(); ++i) {
        if (i % StopLook == 0 && stop && stop->load(std::memory_order_relaxed)) return {};
        engine.addReading(0, series.y[i], {static_cast<std::int64_t>(i)});
    }
    const auto at = [&series](const AlarmReading& reading) {
        return series.x[static_cast<std::size_t>(reading.place.frame)];
    };
    for (const Alarm& alarm : engine.alarms()) {
        AlarmPeriod period;
        period.start = at(alarm.first);
        period.end = alarm.active() ? series.x.back() : at(alarm.returned);
        period.severity = alarm.severity;
        period.text = std::string(severityName(alarm.severity)) + " alarm, " +
                      alarmLimitText(alarm) + ": worst " + shortestText(alarm.worst.value) + ", " +
                      std::to_string(alarm.readingsBeyond) +
                      (alarm.readingsBeyond == 1 ? " reading" : " readings") + " beyond" +
                      (alarm.active() ? ", still active" : "");
        periods.push_back(std::move(period));
    }
    return periods;
}

}  // namespace quorvat

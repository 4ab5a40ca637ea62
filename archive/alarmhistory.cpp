// The archive's frames in export order through the alarm engine.
#include "alarmhistory.h"

#include <unordered_map>

#include "export.h"

namespace quorvat::archive {

std::string alarmHistory(Archive& archive, const LimitsTable& rules,
                         const AlarmHistoryOptions& options, AlarmHistory& out) {
    LimitsTable judged = rules;
    if (!options.channels.empty()) {
        std::array<bool, ChannelCount> asked{};
        for (int ch : options.channels) asked[ch] = true;
        for (int ch = 0; ch < ChannelCount; ++ch) {
            if (asked[ch]) continue;
            judged.channels[ch] = {};
            judged.change[ch] = false;
        }
    }
    AlarmEngine engine(judged);
    out = {};
    if (!engine.judgesAny()) return {};

    std::unordered_map<std::string, std::int32_t> stationIndex;
    ExportOptions query;
    query.channels = engine.judgedChannels();
    const std::string error = exportFrames(archive, query, [&](const ExportRow& row) {
        AlarmPlace place{row.digitsHash};
        if (row.satelliteMs) {
            place.time = *row.satelliteMs;
            place.timeKind = AlarmTimeKind::Satellite;
        } else if (row.receivedMs) {
            place.time = *row.receivedMs;
            place.timeKind = AlarmTimeKind::Receive;
        }
        if (!row.stations.empty()) {
            const auto [it, added] = stationIndex.try_emplace(
                row.stations, static_cast<std::int32_t>(out.stations.size()));
            if (added) out.stations.push_back(row.stations);
            place.stations = it->second;
        }
        for (int ch : query.channels)
            if (row.values[ch]) engine.addReading(ch, *row.values[ch], place);
        return true;
    });
    if (!error.empty()) return error;

    const auto overlaps = [&options](const Alarm& alarm) {
        if (!options.fromMs && !options.toMs) return true;
        const AlarmPlace& first = alarm.first.place;
        const AlarmPlace& end = alarm.returned.place;
        if (first.timeKind != AlarmTimeKind::Satellite) return false;
        if (options.toMs && first.time > *options.toMs) return false;
        if (options.fromMs && !alarm.active() &&
            (end.timeKind != AlarmTimeKind::Satellite || end.time < *options.fromMs))
            return false;
        return true;
    };
    for (const Alarm& alarm : engine.alarms())
        if (overlaps(alarm)) out.alarms.push_back(alarm);
    return {};
}

}  // namespace quorvat::archive

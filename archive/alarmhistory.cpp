// The archive's frames in export order through the alarm engine.
#include "alarmhistory.h"

#include <unordered_map>

#include "export.h"

namespace quorvat::archive {

std::string alarmHistory(Archive& archive, const LimitsTable& rules,
                         const AlarmHistoryOptions& options, AlarmHistory& out) {
    // The rules are copied and the copy is trimmed, so the caller's table is left as it was. With
    // no values function, no derived channel can be computed, so the derived rules are dropped.
    LimitsTable judged = rules;
    if (!options.derived.values) judged.derived.clear();
    if (!options.channels.empty()) {
        // One vector marks both kinds of channel: stored channels by their number, and derived
        // rule i at ChannelCount + i. Numbers out of range are ignored. Rules for channels not
        // asked for are emptied rather than erased, so every index keeps its meaning.
        std::vector<bool> asked(ChannelCount + judged.derived.size(), false);
        for (int ch : options.channels)
            if (ch >= 0 && static_cast<std::size_t>(ch) < asked.size()) asked[ch] = true;
        for (int ch = 0; ch < ChannelCount; ++ch) {
            if (asked[ch]) continue;
            judged.channels[ch] = {};
            judged.change[ch] = false;
        }
        for (std::size_t i = 0; i < judged.derived.size(); ++i)
            if (!asked[ChannelCount + i]) judged.derived[i] = {};
    }
    AlarmEngine engine(judged);
    out = {};
    // With nothing to judge, `out` stays empty and the archive is not read.
    if (!engine.judgesAny()) return {};

    std::unordered_map<std::string, std::int32_t> stationIndex;
    ExportOptions query;
    std::vector<int> channels;  // the channels judged, without the derived ones
    for (int ch : engine.judgedChannels())
        if (!isDerivedAlarmChannel(ch)) channels.push_back(ch);
    query.channels = channels;
    std::vector<std::optional<double>> derivedValues;
    if (engine.judgesDerived()) {
        std::vector<bool> read(ChannelCount, false);
        for (int ch : channels) read[ch] = true;
        // Inputs of the derived formulas are added to the query once each, after the judged
        // channels. Only `channels` is fed to the engine directly, so these inputs are read but
        // not judged.
        for (int ch : options.derived.inputs)
            if (ch >= 0 && ch < ChannelCount && !read[ch]) {
                read[ch] = true;
                query.channels.push_back(ch);
            }
        // A formula that reads no channel still needs the rows, which an
        // empty list of channels gives too.
    }
    const std::string error = exportFrames(archive, query, [&](const ExportRow& row) {
        AlarmPlace place{row.digitsHash};
        // Satellite time is used when the row has it, else receive time. A row with neither keeps
        // the place's default time.
        if (row.satelliteMs) {
            place.time = *row.satelliteMs;
            place.timeKind = AlarmTimeKind::Satellite;
        } else if (row.receivedMs) {
            place.time = *row.receivedMs;
            place.timeKind = AlarmTimeKind::Receive;
        }
        if (!row.stations.empty()) {
            // Each distinct stations text is stored once, and places hold its index. For example,
            // rows "A", "B", "A" get the indices 0, 1, 0.
            const auto [it, added] = stationIndex.try_emplace(
                row.stations, static_cast<std::int32_t>(out.stations.size()));
            if (added) out.stations.push_back(row.stations);
            place.stations = it->second;
        }
        for (int ch : channels)
            if (row.values[ch]) engine.addReading(ch, *row.values[ch], place);
        if (engine.judgesDerived()) {
            // Cleared for every row, so a slot the formula leaves untouched reads as no value
            // instead of the previous row's value.
            derivedValues.assign(judged.derived.size(), std::nullopt);
            options.derived.values(row, derivedValues);
            for (std::size_t i = 0; i < derivedValues.size(); ++i)
                if (derivedValues[i])
                    engine.addReading(derivedAlarmChannel(static_cast<int>(i)), *derivedValues[i],
                                      place);
        }
        return true;
    });
    if (!error.empty()) return error;

    // Without fromMs and toMs, every alarm is kept. Otherwise only alarms that began at a
    // satellite time are kept. An alarm that began after toMs is dropped, and so is an ended alarm
    // whose end lacks a satellite time or falls before fromMs. For a span of 100 to 200: an alarm
    // from 150 to 180 is kept, one from 50 to 90 is dropped, and one from 50 that is still active
    // is kept.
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

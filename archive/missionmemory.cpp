/*
 * Holds a mission's frames in memory and answers the same queries as the archive source from one
 * vector. order keeps that vector sorted: frames with a satellite time come first in its order,
 * the rest after, with ties broken by digits. It then sets each id to the frame's position, so
 * frame(id) is an index and framesAround can binary-search the timed prefix. The constructor and
 * add both re-sort, so an add can renumber frames already held. summary, series and exportCsv each
 * scan every frame.
 */
#include "missionmemory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <set>
#include <sstream>

#include "csv.h"

namespace quorvat {

// `count` frames around `nearest`, shifted to stay within [0, total). Nearest 7, total 10, count
// 5: size 5, first 7 − 2 = 5, window [5, 10). Nearest 1: first −1 clamps to 0, giving [0, 5). When
// count exceeds total, the window is everything.
std::pair<std::int64_t, std::int64_t> centredWindow(std::int64_t nearest, std::int64_t total,
                                                    int count) {
    const std::int64_t size = std::min<std::int64_t>(count, total);
    std::int64_t first = nearest - size / 2;
    first = std::clamp<std::int64_t>(first, 0, total - size);
    return {first, first + size};
}

MemoryMission::MemoryMission(std::vector<MemoryFrame> frames, std::string fileName)
    : frames_(std::move(frames)), fileName_(std::move(fileName)) {
    order();
}

void MemoryMission::add(std::vector<MemoryFrame> frames) {
    for (MemoryFrame& frame : frames) frames_.push_back(std::move(frame));
    order();
}

void MemoryMission::order() {
    std::stable_sort(frames_.begin(), frames_.end(),
                     [](const MemoryFrame& a, const MemoryFrame& b) {
                         const auto& sa = a.frame.satelliteMs;
                         const auto& sb = b.frame.satelliteMs;
                         // Frames with a satellite time sort before those without; framesAround
                         // relies on this prefix.
                         if (sa.has_value() != sb.has_value()) return sa.has_value();
                         if (sa && *sa != *sb) return *sa < *sb;
                         return a.frame.digits < b.frame.digits;
                     });
    // Ids are positions in the sorted vector, which is what frame(id) indexes.
    for (std::size_t i = 0; i < frames_.size(); ++i)
        frames_[i].frame.id = static_cast<std::int64_t>(i);
}

MissionSummary MemoryMission::summary() {
    MissionSummary summary;
    summary.frames = static_cast<std::int64_t>(frames_.size());
    std::map<std::string, std::int64_t> stations;
    std::set<int> epochs;
    for (const MemoryFrame& f : frames_) {
        std::istringstream names(f.frame.stations);
        // The ';'-joined station list is split, and each frame counts once per name; the map keeps
        // names sorted.
        for (std::string name; std::getline(names, name, ';');) ++stations[name];
        // Only positive epochs are counted.
        if (f.epoch > 0) epochs.insert(f.epoch);
        if (f.bad) ++summary.badFrames;
        if (const auto& t = f.frame.satelliteMs) {
            if (!summary.firstMs || *t < *summary.firstMs) summary.firstMs = *t;
            if (!summary.lastMs || *t > *summary.lastMs) summary.lastMs = *t;
        }
    }
    summary.stations.assign(stations.begin(), stations.end());
    summary.epochs = static_cast<int>(epochs.size());
    return summary;
}

MissionSeries MemoryMission::series(int channel, TimeAxis axis, double after) {
    std::vector<std::pair<double, std::size_t>> order;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        const MemoryFrame& f = frames_[i];
        // NaN marks a frame with no value for this channel.
        if (std::isnan(f.values[channel])) continue;
        switch (axis) {
            case TimeAxis::ReceiveUtc:
                if (f.frame.receivedMs) order.emplace_back(*f.frame.receivedMs / 1000.0, i);
                break;
            case TimeAxis::SatelliteTime:
                if (f.frame.satelliteMs) order.emplace_back(*f.frame.satelliteMs / 1000.0, i);
                break;
            case TimeAxis::BusSeconds:
                // Every frame has a bus time, so none is skipped on this axis.
                order.emplace_back(f.frame.busTime, i);
                break;
        }
    }
    // The stable sort keeps frames with equal x in vector order.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    MissionSeries series;
    for (const auto& [x, i] : order) {
        if (x <= after) continue;
        series.x.push_back(x);
        series.y.push_back(frames_[i].values[channel]);
        series.frame.push_back(frames_[i].frame.id);
    }
    return series;
}

std::optional<MissionFrame> MemoryMission::frame(std::int64_t id) {
    // Ids outside the vector give no frame.
    if (id < 0 || id >= static_cast<std::int64_t>(frames_.size())) return std::nullopt;
    return frames_[id].frame;
}

FramesAround MemoryMission::framesAround(std::int64_t ms, int count) {
    FramesAround around;
    // Frames with a satellite time come first, in its order.
    const auto timed = static_cast<std::int64_t>(
        std::count_if(frames_.begin(), frames_.end(),
                      [](const MemoryFrame& f) { return f.frame.satelliteMs.has_value(); }));
    if (timed == 0) return around;
    // Finds the first timed frame at or after `ms`.
    const auto at = std::lower_bound(
        frames_.begin(), frames_.begin() + timed, ms,
        [](const MemoryFrame& f, std::int64_t t) { return *f.frame.satelliteMs < t; });
    std::int64_t nearest = at - frames_.begin();
    // Steps back when `ms` lies past every timed frame, or when the earlier neighbour is strictly
    // closer. With times 100 and 200, ms 140 picks 100, while ms 150 ties and keeps 200.
    if (nearest == timed || (nearest > 0 && ms - *frames_[nearest - 1].frame.satelliteMs <
                                                *frames_[nearest].frame.satelliteMs - ms))
        --nearest;
    const auto [first, last] = centredWindow(nearest, timed, count);
    for (std::int64_t i = first; i < last; ++i) around.digits.push_back(frames_[i].frame.digits);
    around.nearest = static_cast<int>(nearest - first);
    around.nearestMs = frames_[nearest].frame.satelliteMs;
    return around;
}

namespace {

// "2017-11-24T10:12:00.123Z".
std::string isoText(std::int64_t ms) {
    // Floors toward minus infinity so that times before 1970 work: ms −1 gives day −1 and rest
    // 86,399,999, that is 1969-12-31T23:59:59.999Z.
    const std::int64_t days = (ms >= 0 ? ms : ms - 86399999) / 86400000;
    std::int64_t rest = ms - days * 86400000;
    // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
    const std::int64_t z = days + 719468;
    // The same floor for eras of 146,097 days (400 years), so negative day numbers land in the era
    // before.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                  static_cast<long long>(rest / 3600000), static_cast<long long>(rest / 60000 % 60),
                  static_cast<long long>(rest / 1000 % 60), static_cast<long long>(rest % 1000));
    return text;
}

}  // namespace

MissionSource::Csv MemoryMission::exportCsv(std::optional<std::int64_t> fromMs,
                                            std::optional<std::int64_t> toMs,
                                            const std::vector<int>& channels) {
    Csv csv;
    std::string& out = csv.text;
    out = "utc,satellite_time,bus_time_s,epoch";
    for (int ch : channels) out += "," + csvColumnHeader(ch);
    out += ",stations,digits\n";
    for (const MemoryFrame& f : frames_) {
        const auto& t = f.frame.satelliteMs;
        // With any range given, frames without a satellite time are left out; both ends of the
        // range are inclusive.
        if ((fromMs || toMs) && !t) continue;
        if ((fromMs && *t < *fromMs) || (toMs && *t > *toMs)) continue;
        // An empty utc field means the frame has no receive time.
        if (f.frame.receivedMs) out += isoText(*f.frame.receivedMs);
        out += ',';
        if (t) out += isoText(*t);
        out += ',' + std::to_string(f.frame.busTime) + ',';
        if (f.epoch > 0) out += std::to_string(f.epoch);
        for (int ch : channels) {
            out += ',';
            // A NaN value leaves its cell empty.
            if (!std::isnan(f.values[ch])) appendCsvNumber(out, f.values[ch]);
        }
        // Stations and digits close the row, matching the header's last two columns.
        out += ',' + f.frame.stations + ',' + f.frame.digits + '\n';
    }
    return csv;
}

}  // namespace quorvat

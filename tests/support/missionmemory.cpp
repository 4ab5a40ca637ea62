/*
 * Serves a mission held in memory to the mission view. The frames are kept sorted by satellite
 * time, and after every sort each frame's id is set to its position and its epoch is copied into
 * it, so every query can index frames_ directly. add appends frames and sorts again, counting in
 * reordered_ each add that moved frames already held. mark and onlyAddedSince compare that count
 * so a caller can tell whether ids it saw earlier still stand. The summary, series, window and
 * export methods all walk the sorted frames, and both exports build their rows through exportRow.
 */
#include "missionmemory.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <sstream>

#include "decoder.h"
#include "export.h"

namespace quorvat {

MemoryMission::MemoryMission(std::vector<MemoryFrame> frames, std::string fileName)
    : frames_(std::move(frames)), fileName_(std::move(fileName)) {
    // Sorting here gives the frames valid ids before any query reads them.
    order();
}

namespace {

// The order of frames: by satellite time (those without one last), ties by digits.
bool sortsBefore(const MemoryFrame& a, const MemoryFrame& b) {
    const auto& sa = a.frame.satelliteMs;
    const auto& sb = b.frame.satelliteMs;
    // A timed frame sorts before an untimed one: a with a time and b without gives true, and the
    // reverse gives false.
    if (sa.has_value() != sb.has_value()) return sa.has_value();
    // The has_value check above leaves sa and sb either both set or both empty, so dereferencing
    // sb here is sound; two untimed frames fall through to their digits.
    if (sa && *sa != *sb) return *sa < *sb;
    return a.frame.digits < b.frame.digits;
}

}  // namespace

void MemoryMission::add(std::vector<MemoryFrame> frames) {
    // The sort is stable: the frames held keep their places unless an added
    // one sorts before the last of them.
    for (const MemoryFrame& frame : frames) {
        // Only the last held frame is compared, and the break keeps a single add from counting
        // more than once.
        if (!frames_.empty() && sortsBefore(frame, frames_.back())) {
            ++reordered_;
            break;
        }
    }
    for (MemoryFrame& frame : frames) frames_.push_back(std::move(frame));
    order();
}

void MemoryMission::order() {
    // Being stable, the sort keeps frames with equal time and digits in the order they arrived.
    std::stable_sort(frames_.begin(), frames_.end(), sortsBefore);
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        MissionFrame& frame = frames_[i].frame;
        frame.id = static_cast<std::int64_t>(i);
        // An epoch of 0 means unknown and becomes nullopt.
        frame.epoch =
            frames_[i].epoch > 0 ? std::optional<std::int64_t>(frames_[i].epoch) : std::nullopt;
    }
}

MissionMark MemoryMission::mark() {
    return {static_cast<std::int64_t>(frames_.size()), {reordered_}};
}

bool MemoryMission::onlyAddedSince(const MissionMark& mark) {
    // Ids seen at the mark still stand when no add has reordered the frames since then and none
    // are missing. For example, mark {5,{0}} followed by three appended later frames (size 8,
    // reordered_ 0) gives true.
    return mark.record == std::vector<std::int64_t>{reordered_} &&
           mark.nextFrame <= static_cast<std::int64_t>(frames_.size());
}

MissionSummary MemoryMission::summary() {
    MissionSummary summary;
    summary.frames = static_cast<std::int64_t>(frames_.size());
    std::map<std::string, std::int64_t> stations;
    std::set<int> epochs;
    for (const MemoryFrame& f : frames_) {
        std::istringstream names(f.frame.stations);
        // The stations field is split on ';', and each name is counted once per frame that lists
        // it; the map keeps the names sorted.
        for (std::string name; std::getline(names, name, ';');) ++stations[name];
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

MissionSeries MemoryMission::series(int channel, TimeAxis axis, std::int64_t firstFrame,
                                    std::int64_t endFrame) {
    MissionSeries series;
    std::vector<std::int64_t> runOf;
    const auto end = static_cast<std::int64_t>(frames_.size());
    // The range is clamped to [0, size), and it is empty when firstFrame is at or past endFrame.
    for (std::int64_t i = std::max<std::int64_t>(firstFrame, 0); i < std::min(endFrame, end); ++i) {
        const MemoryFrame& f = frames_[i];
        // Frames holding no reading of the channel add no sample.
        if (std::isnan(f.values[channel])) continue;
        double x = 0;
        switch (axis) {
            case TimeAxis::ReceiveUtc:
                if (!f.frame.receivedMs) continue;
                x = *f.frame.receivedMs / 1000.0;
                break;
            case TimeAxis::SatelliteTime:
                if (!f.frame.satelliteMs) continue;
                x = *f.frame.satelliteMs / 1000.0;
                break;
            case TimeAxis::BusSeconds:
                x = f.frame.busTime;
                // Only the bus axis fills runOf, one entry per kept sample; an unknown epoch is
                // given the largest int64.
                runOf.push_back(f.epoch > 0 ? f.epoch : std::numeric_limits<std::int64_t>::max());
                break;
        }
        series.x.push_back(x);
        series.y.push_back(f.values[channel]);
        series.frame.push_back(f.frame.id);
    }
    orderSamples(series, std::move(runOf));
    return series;
}

std::optional<MissionFrame> MemoryMission::frame(std::int64_t id) {
    // An id outside [0, size) gives nullopt.
    if (id < 0 || id >= static_cast<std::int64_t>(frames_.size())) return std::nullopt;
    return frames_[id].frame;
}

FramesAround MemoryMission::framesAround(std::int64_t ms, int count) {
    FramesAround around;
    // Frames with a satellite time come first, in its order.
    const auto timed = static_cast<std::int64_t>(
        std::count_if(frames_.begin(), frames_.end(),
                      [](const MemoryFrame& f) { return f.frame.satelliteMs.has_value(); }));
    // The sort puts every timed frame before the untimed ones, so each index below timed holds a
    // satellite time.
    if (timed == 0) return around;
    const FramesWindow window = framesWindow(
        timed, ms, count, [&](std::int64_t i) { return *frames_[i].frame.satelliteMs; });
    for (std::int64_t i = window.first; i < window.last; ++i) {
        const MissionFrame& f = frames_[i].frame;
        // The first of its stations stands for the one that heard it first.
        around.frames.push_back(
            {f.digits, f.receivedMs, f.stations.substr(0, f.stations.find(';'))});
    }
    // nearest is given as a place within the returned list, not as a frame id.
    around.nearest = static_cast<int>(window.nearest - window.first);
    around.nearestId = frames_[window.nearest].frame.id;
    around.nearestMs = frames_[window.nearest].frame.satelliteMs;
    return around;
}

namespace {

archive::ExportRow exportRow(const MemoryFrame& f, const std::vector<int>& channels) {
    archive::ExportRow row;
    row.id = f.frame.id;
    row.receivedMs = f.frame.receivedMs;
    row.satelliteMs = f.frame.satelliteMs;
    row.busTime = f.frame.busTime;
    if (f.epoch > 0) row.epoch = f.epoch;
    // The page is found by decoding the digits with FrameMarker put in front of them.
    row.page = decodeFrame(std::string(FrameMarker) + f.frame.digits).page;
    for (int ch : channels)
        if (!std::isnan(f.values[ch])) row.values[ch] = f.values[ch];
    row.stations = f.frame.stations;
    row.digits = f.frame.digits;
    return row;
}

}  // namespace

MissionSource::Csv MemoryMission::exportCsv(TimeAxis axis, std::optional<std::int64_t> from,
                                            std::optional<std::int64_t> to,
                                            const std::vector<int>& channels) {
    return exportText(channels, [&](const auto& write) {
        for (const MemoryFrame& f : frames_) {
            const auto& t = f.frame.satelliteMs;
            // Bus time is always present; the other two axes may be empty.
            const std::optional<std::int64_t> at =
                axis == TimeAxis::BusSeconds   ? std::optional<std::int64_t>(f.frame.busTime)
                : axis == TimeAxis::ReceiveUtc ? f.frame.receivedMs
                                               : t;
            // When either bound is given, frames with no time on the chosen axis are skipped; with
            // no bounds, every frame is written.
            if ((from || to) && !at) continue;
            // Both bounds are inclusive: from=1000 skips at=900 but keeps at=1000.
            if ((from && *at < *from) || (to && *at > *to)) continue;
            write(exportRow(f, channels));
        }
        return std::string();
    });
}

std::string MemoryMission::frameRows(const std::vector<int>& channels, RowDetail,
                                     const std::function<bool(const archive::ExportRow&)>& row) {
    for (const MemoryFrame& f : frames_)
        if (!row(exportRow(f, channels))) break;
    return {};
}

}  // namespace quorvat

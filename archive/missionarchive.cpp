/*
 * Serves the mission view's data from an archive, using SQL on the archive's own connection.
 * series reads one channel's column from the frame table and places each value on the chosen time
 * axis. It sorts only when rows come back out of axis order. frame and framesAround read the
 * frames table by id or by time, summary copies Archive::info's counts, and exportCsv passes each
 * row exportFrames yields to exportText's writer. The query methods catch SqlError and return an
 * empty result, so a failed read shows as no data.
 */
#include "missionarchive.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "exporter.h"
#include "schema.h"

namespace quorvat {

namespace {

using archive::Statement;

// Maps each epoch id to its start in ms. A satellite time is that start plus the frame's bus
// seconds.
std::unordered_map<std::int64_t, std::int64_t> epochStarts(archive::Database& db) {
    std::unordered_map<std::int64_t, std::int64_t> starts;
    Statement q(db, "SELECT id, start_ms FROM epoch");
    while (q.step()) starts[q.integer(0)] = q.integer(1);
    return starts;
}

}  // namespace

// Returned as a shared_ptr built from the private constructor; on failure `error` takes the
// archive's reason.
std::shared_ptr<ArchiveMission> ArchiveMission::open(const std::string& path, std::string& error) {
    archive::OpenResult opened = archive::Archive::openForReading(path);
    if (!opened.archive) {
        error = opened.error;
        return nullptr;
    }
    return std::shared_ptr<ArchiveMission>(new ArchiveMission(std::move(opened.archive)));
}

ArchiveMission::ArchiveMission(std::unique_ptr<archive::Archive> archive)
    : archive_(std::move(archive)) {}

// Opens a second Archive on the same path, so the copy has its own connection; a failure gives
// null with no reason.
std::unique_ptr<MissionSource> ArchiveMission::reopen() const {
    archive::OpenResult opened = archive::Archive::openForReading(archive_->path());
    if (!opened.archive) return nullptr;
    return std::unique_ptr<MissionSource>(new ArchiveMission(std::move(opened.archive)));
}

std::string ArchiveMission::fileName() const {
    return archive_->path().string();
}

MissionSummary ArchiveMission::summary() {
    MissionSummary summary;
    archive::ArchiveInfo info;
    // A non-empty string from info is an error, and then the summary stays at its defaults.
    if (!archive_->info(info).empty()) return summary;
    summary.frames = info.frames;
    summary.stations = info.stations;
    summary.firstMs = info.firstMs;
    summary.lastMs = info.lastMs;
    summary.epochs = static_cast<int>(info.epochs.size());
    // Bad frames are counted as the short ones plus those that are not hex.
    summary.badFrames = info.shortFrames + info.notHexFrames;
    return summary;
}

MissionSeries ArchiveMission::series(int channel, TimeAxis axis, double after) {
    MissionSeries series;
    try {
        archive::Database& db = archive_->db();
        const auto starts = epochStarts(db);
        const std::string column = archive::channelColumn(channel);
        // The channel's column name is spliced into the SQL; rows where it is NULL never reach the
        // loop.
        Statement q(db, "SELECT id, received_ms, bus_time, epoch, " + column +
                            " FROM frame WHERE " + column + " IS NOT NULL");
        std::vector<std::pair<double, std::size_t>> order;
        bool sorted = true;
        while (q.step()) {
            double x = 0;
            switch (axis) {
                case TimeAxis::ReceiveUtc:
                    // A row without the value this axis needs is left out of the series.
                    if (q.isNull(1)) continue;
                    x = q.integer(1) / 1000.0;
                    break;
                case TimeAxis::SatelliteTime: {
                    if (q.isNull(2) || q.isNull(3)) continue;
                    const auto start = starts.find(q.integer(3));
                    if (start == starts.end()) continue;
                    // Epoch start plus bus seconds: a start of 1,000,000 ms and bus time 30 give
                    // 1,030,000 ms, plotted as 1030.0 s.
                    x = (start->second + 1000 * q.integer(2)) / 1000.0;
                    break;
                }
                case TimeAxis::BusSeconds:
                    if (q.isNull(2)) continue;
                    x = static_cast<double>(q.integer(2));
                    break;
            }
            // Only x strictly above `after` is kept; the default of minus infinity keeps every
            // point.
            if (x <= after) continue;
            // `sorted` holds while each x is at least the one before, and then no reordering is
            // done.
            if (!series.x.empty() && x < series.x.back()) sorted = false;
            series.x.push_back(x);
            series.y.push_back(q.real(4));
            series.frame.push_back(q.integer(0));
        }
        if (!sorted) {
            // Frames are stored in the order they were first heard; put them
            // in the axis's order.
            std::vector<std::size_t> index(series.size());
            for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
            // A stable sort of indices keeps frames with equal x in their stored order.
            std::stable_sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) {
                return series.x[a] < series.x[b];
            });
            MissionSeries ordered;
            ordered.x.reserve(index.size());
            ordered.y.reserve(index.size());
            ordered.frame.reserve(index.size());
            for (std::size_t i : index) {
                ordered.x.push_back(series.x[i]);
                ordered.y.push_back(series.y[i]);
                ordered.frame.push_back(series.frame[i]);
            }
            // The three columns are rebuilt together so x, y and frame stay aligned index by
            // index.
            series = std::move(ordered);
        }
    } catch (const archive::SqlError&) {
        return {};
    }
    return series;
}

std::optional<MissionFrame> ArchiveMission::frame(std::int64_t id) {
    try {
        archive::Database& db = archive_->db();
        Statement q(db,
                    "SELECT received_ms, satellite_ms, bus_time, digits FROM frames WHERE id = ?1");
        q.bind(1, id);
        if (!q.step()) return std::nullopt;
        MissionFrame frame;
        frame.id = id;
        frame.receivedMs = q.optionalInteger(0);
        frame.satelliteMs = q.optionalInteger(1);
        // A NULL bus time is given as 0.
        frame.busTime = static_cast<std::int32_t>(q.isNull(2) ? 0 : q.integer(2));
        frame.digits = std::string(q.text(3));
        q.reset();
        Statement stations(db,
                           "SELECT DISTINCT s.name FROM reception r JOIN station s ON s.id = "
                           "r.station WHERE r.frame = ?1 ORDER BY s.name");
        stations.bind(1, id);
        while (stations.step()) {
            if (!frame.stations.empty()) frame.stations += ';';
            frame.stations += stations.text(0);
        }
        return frame;
    } catch (const archive::SqlError&) {
        return std::nullopt;
    }
}

FramesAround ArchiveMission::framesAround(std::int64_t ms, int count) {
    // The `count` frames on each side of the moment by satellite time hold
    // the window. Satellite time is never later than the receive time and
    // lies within the clock's drift of it, and the receive time is indexed:
    // the frames with one are taken `count` on each side of the moment by
    // receive time. Frames without one that have a satellite time (from a
    // timed line of their log) are found through the same index (their
    // receive time is NULL) and taken `count` on each side by satellite time.
    // All are ordered by satellite time, ties by digits, and the window is
    // centred on the nearest.
    struct Near {
        // Satellite time in ms, the primary sort key.
        std::int64_t sat;
        // Frame digits, the tie-breaker and the text returned.
        std::string digits;
    };
    FramesAround around;
    try {
        archive::Database& db = archive_->db();
        std::vector<Near> frames;
        // Each query takes at most `count` rows, so up to 4 × `count` candidates reach the sort. A
        // frame with a receive time but no satellite time is never taken.
        const char* sides[] = {
            "SELECT satellite_ms, digits FROM frames WHERE received_ms < ?1 AND satellite_ms IS "
            "NOT NULL ORDER BY received_ms DESC LIMIT ?2",
            "SELECT satellite_ms, digits FROM frames WHERE received_ms >= ?1 AND satellite_ms IS "
            "NOT NULL ORDER BY received_ms LIMIT ?2",
            "SELECT satellite_ms, digits FROM frames WHERE received_ms IS NULL AND satellite_ms < "
            "?1 ORDER BY satellite_ms DESC LIMIT ?2",
            "SELECT satellite_ms, digits FROM frames WHERE received_ms IS NULL AND satellite_ms >= "
            "?1 ORDER BY satellite_ms LIMIT ?2"};
        for (const char* sql : sides) {
            Statement q(db, sql);
            q.bind(1, ms);
            q.bind(2, count);
            while (q.step()) frames.push_back({q.integer(0), std::string(q.text(1))});
        }
        // Satellite time and then digits, the order MemoryMission::order also uses, so both
        // sources give the same window.
        std::sort(frames.begin(), frames.end(), [](const Near& a, const Near& b) {
            return a.sat != b.sat ? a.sat < b.sat : a.digits < b.digits;
        });
        const FramesWindow window =
            framesWindow(static_cast<std::int64_t>(frames.size()), ms, count,
                         [&](std::int64_t i) { return frames[i].sat; });
        // A negative nearest from framesWindow leaves the result empty.
        if (window.nearest < 0) return around;
        for (std::int64_t i = window.first; i < window.last; ++i)
            around.digits.push_back(frames[i].digits);
        // `nearest` is stored relative to the window's first frame, as an index into `digits`.
        around.nearest = static_cast<int>(window.nearest - window.first);
        around.nearestMs = frames[window.nearest].sat;
    } catch (const archive::SqlError&) {
        return {};
    }
    return around;
}

MissionSource::Csv ArchiveMission::exportCsv(std::optional<std::int64_t> fromMs,
                                             std::optional<std::int64_t> toMs,
                                             const std::vector<int>& channels) {
    archive::ExportOptions options;
    options.fromMs = fromMs;
    options.toMs = toMs;
    options.channels = channels;
    // The row callback always returns true, so every row exportFrames yields is written.
    return exportText(channels, [&](const auto& write) {
        return archive::exportFrames(*archive_, options, [&](const archive::ExportRow& row) {
            write(row);
            return true;
        });
    });
}

}  // namespace quorvat

/*
 * Serves a mission archive database to the mission view: summaries, per-channel series on three
 * time axes, single frames, the frames around a moment, and CSV exports, each read with SQL.
 * ArchiveMission catches up with the archive before summaries and updates, and it tracks the
 * database's data version to tell whether anything changed. A mark records a fingerprint of the
 * archive (the next frame id, the latest receive time, a digest of the untimed frames, the epoch
 * starts and each log's last line), which onlyAddedSince checks to decide whether the later
 * changes were only additions. Each method catches SQL errors and turns them into an empty or
 * negative result.
 */
#include "missionarchive.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

#include "export.h"
#include "missionsummaries.h"
#include "schema.h"

namespace quorvat {

namespace {

using archive::Statement;

// A mark's record: the latest receive time, the digest of the frames
// without one (count, ids, epochs) below the mark's next frame id, the epoch
// starts (count, then each in order), then each log's latest line (source id,
// line).
struct Record {
    // Starts at the lowest value, so an archive with no receive time yet puts no bound on the
    // times of later frames.
    std::int64_t lastMs = std::numeric_limits<std::int64_t>::min();
    std::vector<std::int64_t> untimed;
    std::vector<std::int64_t> starts;
    std::map<std::int64_t, std::int64_t> lastLines;
};

// Returns the count, the id sum and an epoch sum weighted by a factor derived from the id, taken
// over the untimed frames below nextFrame. onlyAddedSince compares the three whole. coalesce turns
// an empty set into {0, 0, 0}.
std::vector<std::int64_t> untimedDigest(archive::Database& db, std::int64_t nextFrame) {
    Statement q(db,
                "SELECT count(*), coalesce(sum(id), 0), coalesce(sum(coalesce(epoch, 0) * "
                "(id % 1000003 + 1)), 0) FROM frame WHERE received_ms IS NULL AND id < ?1");
    q.bind(1, nextFrame);
    q.step();
    return {q.integer(0), q.integer(1), q.integer(2)};
}

// Ordered by id so the list can be compared, position by position, with the one in a mark.
std::vector<std::int64_t> currentStarts(archive::Database& db) {
    std::vector<std::int64_t> starts;
    Statement q(db, "SELECT start_ms FROM epoch ORDER BY id");
    while (q.step()) starts.push_back(q.integer(0));
    return starts;
}

std::vector<std::int64_t> encode(const Record& r) {
    std::vector<std::int64_t> v{r.lastMs};
    v.insert(v.end(), r.untimed.begin(), r.untimed.end());
    v.push_back(static_cast<std::int64_t>(r.starts.size()));
    v.insert(v.end(), r.starts.begin(), r.starts.end());
    for (const auto& [source, line] : r.lastLines) {
        v.push_back(source);
        v.push_back(line);
    }
    return v;
}

// Rejects a record too short for the five fixed values, one whose epoch count runs past the data,
// or one with an odd number of trailing values. In {500,2,7,9,2,100,200,3,40} the count 2 leaves
// two values, which form one pair.
std::optional<Record> decode(const std::vector<std::int64_t>& v) {
    if (v.size() < 5) return std::nullopt;
    Record r;
    r.lastMs = v[0];
    r.untimed.assign(v.begin() + 1, v.begin() + 4);
    const auto epochs = static_cast<std::size_t>(v[4]);
    if (v.size() < 5 + epochs || (v.size() - 5 - epochs) % 2 != 0) return std::nullopt;
    r.starts.assign(v.begin() + 5, v.begin() + 5 + static_cast<std::ptrdiff_t>(epochs));
    for (std::size_t i = 5 + epochs; i < v.size(); i += 2) r.lastLines[v[i]] = v[i + 1];
    return r;
}

// Maps each epoch id to its start in milliseconds; series looks this up for each sample.
std::unordered_map<std::int64_t, std::int64_t> epochStarts(archive::Database& db) {
    std::unordered_map<std::int64_t, std::int64_t> starts;
    Statement q(db, "SELECT id, start_ms FROM epoch");
    while (q.step()) starts[q.integer(0)] = q.integer(1);
    return starts;
}

}  // namespace

// With computeLater set, the first catch-up is not done on open; it is left to the first summary
// or update.
std::shared_ptr<ArchiveMission> ArchiveMission::open(const std::string& path, std::string& error,
                                                     bool computeLater) {
    archive::OpenResult opened = archive::Archive::openForReading(path, false, computeLater);
    if (!opened.archive) {
        error = opened.error;
        return nullptr;
    }
    return std::shared_ptr<ArchiveMission>(
        new ArchiveMission(std::move(opened.archive), !computeLater));
}

// Null while the file is missing (a failed existence check counts as missing) or while it fails to
// open.
std::unique_ptr<MissionSource> AwaitedMission::reopen() const {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::path(path_), ec)) return nullptr;
    archive::OpenResult opened = archive::Archive::openForReading(path_);
    if (!opened.archive) return nullptr;
    return std::unique_ptr<MissionSource>(new ArchiveMission(std::move(opened.archive)));
}

// A path that surely does not exist yet gives an AwaitedMission. An existence check that itself
// fails goes on to a real open, whose error then fills `error`.
std::shared_ptr<MissionSource> openMission(const std::string& path, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::path(path), ec) && !ec)
        return std::make_shared<AwaitedMission>(path);
    return ArchiveMission::open(path, error, true);
}

ArchiveMission::ArchiveMission(std::unique_ptr<archive::Archive> archive, bool catchUpNow)
    : archive_(std::move(archive)) {
    archive_->setCatchingUp(false);
    if (catchUpNow) catchUp();  // what it was opened at
}

// True when the database's data version has moved since the last call. An SQL error counts as no
// change and leaves the stored version as it was.
bool ArchiveMission::catchUp() {
    try {
        // The version first: a commit after it shows at the next look.
        const std::int64_t version = archive_->db().dataVersion();
        archive_->catchUp();
        const bool changed = seen_ != version;
        seen_ = version;
        return changed;
    } catch (const archive::SqlError&) {
        return false;
    }
}

std::unique_ptr<MissionSource> ArchiveMission::reopen() const {
    archive::OpenResult opened = archive::Archive::openForReading(archive_->path());
    if (!opened.archive) return nullptr;
    return std::unique_ptr<MissionSource>(new ArchiveMission(std::move(opened.archive)));
}

std::string ArchiveMission::fileName() const {
    return archive_->path().string();
}

// Catches up first, so the counts include what was committed since the last look. When info
// returns a non-empty text, every field keeps its default.
MissionSummary ArchiveMission::summary() {
    catchUp();
    MissionSummary summary;
    archive::ArchiveInfo info;
    if (!archive_->info(info).empty()) return summary;
    summary.frames = info.frames;
    summary.stations = info.stations;
    summary.firstMs = info.firstMs;
    summary.lastMs = info.lastMs;
    summary.epochs = static_cast<int>(info.epochs.size());
    summary.badFrames = info.shortFrames + info.notHexFrames;
    return summary;
}

// Covers frames in [firstFrame, endFrame) that have a value in the channel. Each axis skips the
// samples it cannot place: ReceiveUtc needs a receive time, SatelliteTime needs a bus time and a
// known epoch, and BusSeconds needs a bus time.
MissionSeries ArchiveMission::series(int channel, TimeAxis axis, std::int64_t firstFrame,
                                     std::int64_t endFrame) {
    MissionSeries series;
    try {
        archive::Database& db = archive_->db();
        const auto starts = epochStarts(db);
        const std::string column = archive::channelColumn(channel);
        Statement q(db, "SELECT id, received_ms, bus_time, epoch, " + column +
                            " FROM frame WHERE " + column +
                            " IS NOT NULL AND id >= ?1 AND id < ?2");
        q.bind(1, firstFrame);
        q.bind(2, endFrame);
        // On the bus seconds: the run of each sample, its epoch (those of an
        // unknown epoch last).
        std::vector<std::int64_t> runOf;
        while (q.step()) {
            double x = 0;
            switch (axis) {
                case TimeAxis::ReceiveUtc:
                    if (q.isNull(1)) continue;
                    x = q.integer(1) / 1000.0;
                    break;
                case TimeAxis::SatelliteTime: {
                    if (q.isNull(2) || q.isNull(3)) continue;
                    const auto start = starts.find(q.integer(3));
                    if (start == starts.end()) continue;
                    // Satellite time is the epoch start plus the bus seconds: a start of 1000000
                    // ms with bus time 25 gives 1025000 ms, so x is 1025.0 s.
                    x = (start->second + 1000 * q.integer(2)) / 1000.0;
                    break;
                }
                case TimeAxis::BusSeconds:
                    if (q.isNull(2)) continue;
                    x = static_cast<double>(q.integer(2));
                    // runOf is pushed only after the last skip, so it holds one entry per kept
                    // sample; on the other axes it stays empty.
                    runOf.push_back(!q.isNull(3) && starts.count(q.integer(3))
                                        ? q.integer(3)
                                        : std::numeric_limits<std::int64_t>::max());
                    break;
            }
            series.x.push_back(x);
            series.y.push_back(q.real(4));
            series.frame.push_back(q.integer(0));
        }
        orderSamples(series, std::move(runOf));
    } catch (const archive::SqlError&) {
        // Any SQL error drops the partly read series and returns an empty one.
        return {};
    }
    return series;
}

std::optional<ReducedSeries> ArchiveMission::columnPoints(int channel, TimeAxis axis,
                                                          const PixelScale& columns) {
    // Only the satellite-time axis is served from summaries_; any other axis gives nullopt.
    if (axis != TimeAxis::SatelliteTime) return std::nullopt;
    return summaries_.points(channel, columns);
}

std::optional<std::pair<double, double>> ArchiveMission::columnSpan(int channel, TimeAxis axis) {
    if (axis != TimeAxis::SatelliteTime) return std::nullopt;
    return summaries_.span(channel);
}

std::optional<MissionFrame> ArchiveMission::frame(std::int64_t id) {
    try {
        archive::Database& db = archive_->db();
        // The query reads `frames`, which supplies satellite_ms alongside the columns of `frame`.
        Statement q(
            db,
            "SELECT received_ms, satellite_ms, bus_time, digits, epoch FROM frames WHERE id "
            "= ?1");
        q.bind(1, id);
        if (!q.step()) return std::nullopt;
        MissionFrame frame;
        frame.id = id;
        frame.receivedMs = q.optionalInteger(0);
        frame.satelliteMs = q.optionalInteger(1);
        frame.busTime = static_cast<std::int32_t>(q.isNull(2) ? 0 : q.integer(2));
        frame.digits = std::string(q.text(3));
        // The epoch is reported only for a frame that has a satellite time.
        if (!q.isNull(1)) frame.epoch = q.optionalInteger(4);
        // The first statement is reset, ending its read, before the station query runs.
        q.reset();
        Statement stations(db,
                           "SELECT DISTINCT s.name FROM reception r JOIN station s ON s.id = "
                           "r.station WHERE r.frame = ?1 ORDER BY s.name");
        stations.bind(1, id);
        while (stations.step()) {
            // Station names are joined by ';' in name order, each once; the field stays empty when
            // no reception is stored.
            if (!frame.stations.empty()) frame.stations += ';';
            frame.stations += stations.text(0);
        }
        return frame;
    } catch (const archive::SqlError&) {
        return std::nullopt;
    }
}

// Records the point that onlyAddedSince later compares against: the next unused frame id (1 for an
// empty table) and an encoded Record. Any SQL error returns a default mark, whose empty record
// decode rejects.
MissionMark ArchiveMission::mark() {
    MissionMark mark;
    try {
        archive::Database& db = archive_->db();
        Statement next(db, "SELECT coalesce(max(id), 0) + 1 FROM frame");
        next.step();
        mark.nextFrame = next.integer(0);
        Record record;
        Statement last(db, "SELECT max(received_ms) FROM frame");
        last.step();
        if (!last.isNull(0)) record.lastMs = last.integer(0);
        record.untimed = untimedDigest(db, mark.nextFrame);
        record.starts = currentStarts(db);
        Statement lines(db,
                        "SELECT s.id, (SELECT max(line) FROM reception WHERE source = s.id) FROM "
                        "source s");
        while (lines.step())
            if (!lines.isNull(1)) record.lastLines[lines.integer(0)] = lines.integer(1);
        mark.record = encode(record);
    } catch (const archive::SqlError&) {
        return {};
    }
    return mark;
}

// True only when every change since `mark` was an addition: frames with new ids and later times,
// no epoch or log line lost, and no old frame touched. Each check returns false as soon as it
// finds otherwise; a bad record or an SQL error also gives false.
bool ArchiveMission::onlyAddedSince(const MissionMark& mark) {
    const std::optional<Record> then = decode(mark.record);
    if (!then) return false;
    try {
        archive::Database& db = archive_->db();
        // Without the look-up indexes (an import into an empty archive makes
        // them at its end) the checks below would read every frame.
        if (archive::lookupIndexesMissing(db)) return false;
        // The epochs then start as they did, before any new one.
        const std::vector<std::int64_t> starts = currentStarts(db);
        // New epochs may follow, but the old starts must be a prefix of the current list.
        if (starts.size() < then->starts.size() ||
            !std::equal(then->starts.begin(), then->starts.end(), starts.begin()))
            return false;
        // The frames without a receive time then are there with their epochs.
        if (untimedDigest(db, mark.nextFrame) != then->untimed) return false;
        // The frames added with a receive time came after every one then.
        // (Read by id: only the frames added.)
        Statement early(db,
                        "SELECT 1 FROM frame NOT INDEXED WHERE id >= ?1 AND received_ms <= ?2 "
                        "LIMIT 1");
        // When no frame had a receive time, lastMs is the lowest value, so only that exact value
        // could match and every added time passes.
        early.bind(1, mark.nextFrame);
        early.bind(2, then->lastMs);
        if (early.step()) return false;
        // No frame added has the digits of one then (whose receptions a
        // regrouping may have moved).
        Statement twins(db,
                        "SELECT 1 FROM frame n JOIN frame o ON o.digits_hash = n.digits_hash "
                        "WHERE n.id >= ?1 AND o.id < ?1 LIMIT 1");
        twins.bind(1, mark.nextFrame);
        // Frames are compared by hash, so two different digit strings with equal hashes also count
        // as twins; such a match can only make the answer false.
        if (twins.step()) return false;
        // Every log then still holds its lines: none was forgotten.
        Statement kept(db, "SELECT max(line) FROM reception WHERE source = ?1");
        for (const auto& [source, line] : then->lastLines) {
            kept.bind(1, source);
            kept.step();
            // A log with no receptions now, or with a lower top line than recorded, has lost
            // lines.
            const bool gone = kept.isNull(0) || kept.integer(0) < line;
            kept.reset();
            if (gone) return false;
        }
        // No line read since is a reception of a frame then.
        Statement sources(db, "SELECT id FROM source");
        Statement heard(db,
                        "SELECT 1 FROM reception WHERE source = ?1 AND line > ?2 AND frame < ?3 "
                        "LIMIT 1");
        while (sources.step()) {
            const auto seen = then->lastLines.find(sources.integer(0));
            heard.bind(1, sources.integer(0));
            // A log that the mark does not know is checked from its first line.
            heard.bind(2, seen == then->lastLines.end() ? std::numeric_limits<std::int64_t>::min()
                                                        : seen->second);
            heard.bind(3, mark.nextFrame);
            const bool old = heard.step();
            heard.reset();
            // A reception from a later line that points at a frame below nextFrame means an old
            // frame was heard again.
            if (old) return false;
        }
        return true;
    } catch (const archive::SqlError&) {
        return false;
    }
}

// Holds a read transaction across the base class's reads so they all see one state of the
// database; it ends when `read` goes out of scope on return.
MissionUpdate ArchiveMission::update(const MissionMark& since, TimeAxis axis,
                                     const std::vector<HeldSeries>& held) {
    catchUp();
    std::optional<archive::Transaction> read;
    try {
        read.emplace(archive_->db(), false);
    } catch (const archive::SqlError&) {
        // Read without one: a change between the reads shows at the next update.
    }
    return MissionSource::update(since, axis, held);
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
        std::int64_t sat;
        std::string digits;
        std::int64_t id;
        std::optional<std::int64_t> receivedMs;
    };
    FramesAround around;
    try {
        archive::Database& db = archive_->db();
        std::vector<Near> frames;
        // Yields up to four times count candidates: count before and count after the moment by
        // receive time among the timed frames, and the same by satellite time among the untimed
        // ones.
        const char* sides[] = {
            "SELECT satellite_ms, digits, id, received_ms FROM frames WHERE received_ms < ?1 AND "
            "satellite_ms "
            "IS "
            "NOT NULL ORDER BY received_ms DESC LIMIT ?2",
            "SELECT satellite_ms, digits, id, received_ms FROM frames WHERE received_ms >= ?1 AND "
            "satellite_ms "
            "IS "
            "NOT NULL ORDER BY received_ms LIMIT ?2",
            "SELECT satellite_ms, digits, id, received_ms FROM frames WHERE received_ms IS NULL "
            "AND satellite_ms < "
            "?1 ORDER BY satellite_ms DESC LIMIT ?2",
            "SELECT satellite_ms, digits, id, received_ms FROM frames WHERE received_ms IS NULL "
            "AND satellite_ms >= "
            "?1 ORDER BY satellite_ms LIMIT ?2"};
        for (const char* sql : sides) {
            Statement q(db, sql);
            q.bind(1, ms);
            q.bind(2, count);
            while (q.step())
                frames.push_back(
                    {q.integer(0), std::string(q.text(1)), q.integer(2), q.optionalInteger(3)});
        }
        // Ties in satellite time are broken by digits, so the order does not depend on which query
        // found a frame.
        std::sort(frames.begin(), frames.end(), [](const Near& a, const Near& b) {
            return a.sat != b.sat ? a.sat < b.sat : a.digits < b.digits;
        });
        const FramesWindow window =
            framesWindow(static_cast<std::int64_t>(frames.size()), ms, count,
                         [&](std::int64_t i) { return frames[i].sat; });
        // A negative nearest leaves `around` empty.
        if (window.nearest < 0) return around;
        // Each frame with the station of its first reception.
        Statement station(db,
                          "SELECT s.name FROM reception r JOIN station s ON s.id = r.station "
                          "WHERE r.frame = ?1 ORDER BY r.received_ms IS NULL, r.received_ms, "
                          "s.name LIMIT 1");
        // Only the window's slice [first, last) is returned, and nearest is made relative to its
        // start.
        for (std::int64_t i = window.first; i < window.last; ++i) {
            ReceivedFrame frame{std::move(frames[i].digits), frames[i].receivedMs, {}};
            station.bind(1, frames[i].id);
            // A frame with no reception keeps an empty station.
            if (station.step()) frame.station = std::string(station.text(0));
            station.reset();
            around.frames.push_back(std::move(frame));
        }
        around.nearest = static_cast<int>(window.nearest - window.first);
        around.nearestId = frames[window.nearest].id;
        // nearestMs is the nearest frame's satellite time, not the requested moment.
        around.nearestMs = frames[window.nearest].sat;
    } catch (const archive::SqlError&) {
        return {};
    }
    return around;
}

MissionSource::Csv ArchiveMission::exportCsv(TimeAxis axis, std::optional<std::int64_t> from,
                                             std::optional<std::int64_t> to,
                                             const std::vector<int>& channels) {
    archive::ExportOptions options;
    // The range is applied to the column of the chosen axis: bus seconds, receive time, or for
    // satellite time the plain millisecond bounds.
    if (axis == TimeAxis::BusSeconds) {
        options.fromBusTime = from;
        options.toBusTime = to;
    } else if (axis == TimeAxis::ReceiveUtc) {
        options.fromReceivedMs = from;
        options.toReceivedMs = to;
    } else {
        options.fromMs = from;
        options.toMs = to;
    }
    options.channels = channels;
    return exportText(channels, [&](const auto& write) {
        return archive::exportFrames(*archive_, options, [&](const archive::ExportRow& row) {
            write(row);
            return true;
        });
    });
}

std::string ArchiveMission::frameRows(const std::vector<int>& channels, RowDetail detail,
                                      const std::function<bool(const archive::ExportRow&)>& row) {
    archive::ExportOptions options;
    options.channels = channels;
    // The Readings detail leaves stations, digits and the digits hash out of each row.
    if (detail == RowDetail::Readings) {
        options.withStations = false;
        options.withDigits = false;
        options.withDigitsHash = false;
    }
    return archive::exportFrames(*archive_, options, row);
}

}  // namespace quorvat

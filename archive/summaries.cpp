// Building summary rows: the stale top buckets of each epoch, merged into
// ranges, each read once in bus-time order through frame_bus.
#include "summaries.h"

#include <optional>
#include <utility>
#include <vector>

#include "channeltable.h"
#include "schema.h"

namespace quorvat::archive {

namespace {

// Stale buckets closer than this are made again as one range (the buckets
// between them are made again too, unchanged): a whole archive then takes a
// few reads rather than one per bucket.
constexpr std::int64_t MergeBuckets = 64;

std::string channelList() {
    std::string list;
    // The channel columns are listed in channel order; the read in refreshSummaries relies on
    // this, since channel ch sits at column ch+1 there.
    for (int ch = 0; ch < ChannelCount; ++ch) list += (ch ? ", " : "") + channelColumn(ch);
    return list;
}

std::string markStale(const char* row) {
    const std::string r(row);
    // The top bucket is bus_time >> 12 (SummaryTopLevel), so bus second 10000 lies in bucket 2. OR
    // IGNORE on the (epoch, bucket) key means repeated marks collapse into one row. A frame with a
    // NULL epoch or bus time marks nothing.
    return "  INSERT OR IGNORE INTO summary_stale (epoch, bucket) SELECT " + r + ".epoch, " + r +
           ".bus_time >> " + std::to_string(SummaryTopLevel) + " WHERE " + r +
           ".epoch IS NOT NULL AND " + r + ".bus_time IS NOT NULL;\n";
}

// One piece being gathered at one level.
struct Piece {
    // A piece belongs to one channel, level and bucket: the bus times of its first, last, smallest
    // and largest samples, and their values.
    std::int64_t bucket = 0;
    std::int64_t firstBus = 0, lastBus = 0, minBus = 0, maxBus = 0;
    double first = 0, last = 0, min = 0, max = 0;
};

}  // namespace

std::string summarySql() {
    // An update marks both the old and the new bucket, so a frame that moves between buckets makes
    // both stale. The summary key ends in first_bus because one bucket can hold several pieces.
    return "CREATE TABLE IF NOT EXISTS summary (channel INTEGER NOT NULL, level INTEGER NOT "
           "NULL,\n"
           "  epoch INTEGER NOT NULL, bucket INTEGER NOT NULL, first_bus INTEGER NOT NULL,\n"
           "  last_bus INTEGER NOT NULL, min_bus INTEGER NOT NULL, max_bus INTEGER NOT NULL,\n"
           "  first_v REAL NOT NULL, min_v REAL NOT NULL, max_v REAL NOT NULL, last_v REAL NOT "
           "NULL,\n"
           "  PRIMARY KEY (channel, level, epoch, bucket, first_bus)) WITHOUT ROWID;\n"
           "CREATE TABLE IF NOT EXISTS summary_stale (epoch INTEGER NOT NULL, bucket INTEGER NOT "
           "NULL,\n"
           "  PRIMARY KEY (epoch, bucket)) WITHOUT ROWID;\n"
           "CREATE INDEX IF NOT EXISTS frame_bus ON frame (epoch, bus_time);\n"
           "CREATE TRIGGER IF NOT EXISTS summary_frame_insert AFTER INSERT ON frame BEGIN\n" +
           markStale("new") +
           "END;\n"
           "CREATE TRIGGER IF NOT EXISTS summary_frame_delete AFTER DELETE ON frame BEGIN\n" +
           markStale("old") +
           "END;\n"
           "CREATE TRIGGER IF NOT EXISTS summary_frame_update AFTER UPDATE OF epoch, bus_time, " +
           channelList() + " ON frame BEGIN\n" + markStale("old") + markStale("new") + "END;\n";
}

std::string allSummariesStaleSql() {
    // DISTINCT and OR IGNORE each give one mark per epoch and top bucket.
    return "INSERT OR IGNORE INTO summary_stale (epoch, bucket) SELECT DISTINCT epoch, bus_time "
           ">> " +
           std::to_string(SummaryTopLevel) +
           " FROM frame WHERE epoch IS NOT NULL AND bus_time IS NOT NULL;\n";
}

void refreshSummaries(Database& db) {
    struct Range {
        std::int64_t epoch, first, last;  // top buckets [first, last]
    };
    std::vector<Range> ranges;
    {
        // Ordering by epoch, then bucket, lets one pass merge the buckets: buckets 3, 50 and 200
        // of one epoch give [3,50] (a gap of 47) and [200,200] (a gap of 150); a new epoch always
        // starts a new range.
        Statement q(db, "SELECT epoch, bucket FROM summary_stale ORDER BY epoch, bucket");
        while (q.step()) {
            const std::int64_t epoch = q.integer(0), bucket = q.integer(1);
            if (!ranges.empty() && ranges.back().epoch == epoch &&
                bucket - ranges.back().last <= MergeBuckets)
                ranges.back().last = bucket;
            else
                ranges.push_back({epoch, bucket, bucket});
        }
    }
    // With nothing stale there are no rows to make and no marks to clear.
    if (ranges.empty()) return;

    Statement remove(db,
                     "DELETE FROM summary WHERE channel = ?1 AND level = ?2 AND epoch = ?3 AND "
                     "bucket BETWEEN ?4 AND ?5");
    Statement read(db, "SELECT bus_time, " + channelList() +
                           " FROM frame WHERE epoch = ?1 AND bus_time BETWEEN ?2 AND ?3 "
                           "ORDER BY bus_time, id");
    Statement add(db,
                  "INSERT INTO summary (channel, level, epoch, bucket, first_bus, last_bus, "
                  "min_bus, max_bus, first_v, min_v, max_v, last_v) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    constexpr std::size_t Levels = SummaryLevels.size();
    for (const Range& range : ranges) {
        for (int ch = 0; ch < ChannelCount; ++ch)
            for (const int level : SummaryLevels) {
                // A top bucket covers 2^(12-level) buckets of the level: at level 8 the shift is
                // 4, so top bucket 2 maps to buckets 32 through ((2+1)<<4)-1 = 47.
                const int shift = SummaryTopLevel - level;
                remove.bind(1, ch)
                    .bind(2, level)
                    .bind(3, range.epoch)
                    .bind(4, range.first << shift)
                    .bind(5, ((range.last + 1) << shift) - 1)
                    .run();
            }
        const auto store = [&](int ch, std::size_t l, const Piece& p) {
            add.bind(1, ch)
                .bind(2, SummaryLevels[l])
                .bind(3, range.epoch)
                .bind(4, p.bucket)
                .bind(5, p.firstBus)
                .bind(6, p.lastBus)
                .bind(7, p.minBus)
                .bind(8, p.maxBus)
                .bind(9, p.first)
                .bind(10, p.min)
                .bind(11, p.max)
                .bind(12, p.last)
                .run();
        };
        // Each channel and level has at most one open piece at a time.
        std::vector<std::array<std::optional<Piece>, Levels>> open(ChannelCount);
        // Range [2,2] reads bus seconds 8192 through 12287, the whole of those top buckets, so no
        // piece is cut at a range's edge.
        read.bind(1, range.epoch)
            .bind(2, range.first << SummaryTopLevel)
            .bind(3, ((range.last + 1) << SummaryTopLevel) - 1);
        // Rows arrive in bus-time order, with ties in frame id order; the strict < and > below
        // keep the first smallest and the first largest.
        while (read.step()) {
            const std::int64_t bus = read.integer(0);
            for (int ch = 0; ch < ChannelCount; ++ch) {
                // A NULL value is skipped, not a break; only the time gap checked below ends a
                // piece.
                if (read.isNull(ch + 1)) continue;
                const double v = read.real(ch + 1);
                for (std::size_t l = 0; l < Levels; ++l) {
                    std::optional<Piece>& p = open[ch][l];
                    const std::int64_t bucket = bus >> SummaryLevels[l];
                    // A piece ends when the bucket changes or the gap reaches 600 s. At level 12,
                    // samples at 100 and 700 both lie in bucket 0, but their gap of 600 still
                    // starts a new piece.
                    if (p && (p->bucket != bucket || bus - p->lastBus >= SummaryBreakSeconds)) {
                        store(ch, l, *p);
                        p.reset();
                    }
                    if (!p) {
                        p = Piece{bucket, bus, bus, bus, bus, v, v, v, v};
                        // The new piece already holds this sample as its first, last, smallest and
                        // largest, so the updates below are skipped.
                        continue;
                    }
                    p->lastBus = bus;
                    p->last = v;
                    if (v < p->min) {
                        p->min = v;
                        p->minBus = bus;
                    }
                    if (v > p->max) {
                        p->max = v;
                        p->maxBus = bus;
                    }
                }
            }
        }
        // The read statement is reset so the next range can bind it again.
        read.reset();
        // Pieces still open at the end of the range are stored; none reaches into another range.
        for (int ch = 0; ch < ChannelCount; ++ch)
            for (std::size_t l = 0; l < Levels; ++l)
                if (open[ch][l]) store(ch, l, *open[ch][l]);
    }
    // The marks are cleared only after every range is made again: a throw before this point leaves
    // them in place.
    db.exec("DELETE FROM summary_stale");
}

bool summariesCurrent(Database& db) {
    Statement q(db,
                "SELECT (SELECT count(*) FROM sqlite_master WHERE name = 'summary_stale'), "
                "(SELECT count(*) FROM sqlite_master WHERE name = 'summary')");
    q.step();
    const bool kept = q.integer(0) == 1 && q.integer(1) == 1;
    q.reset();
    if (!kept) return false;
    Statement stale(db, "SELECT 1 FROM summary_stale LIMIT 1");
    // A stale row means the summaries are not current; with no row, step() has already reset the
    // statement.
    return !stale.step();
}

}  // namespace quorvat::archive

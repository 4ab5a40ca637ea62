// The epoch pass over the server's frames, in SQL on the server: the frames
// of a span of receive times in order (ties by digits), cut where the clock
// offset steps by more than EpochGapMs, each run starting at the lower median
// of its receptions' offsets, the runs numbered by start.
//
// A span [lo, hi] made again must hold whole runs and begin and end where
// nothing changed: lo is the first receive time of a run that starts before
// every changed frame and that no earlier run reaches, hi the last of one
// that ends after them and that no later run reaches. The frames before lo
// and after hi, and their runs, are then what a pass over everything finds.
#include "serverepochs.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "epochs.h"

namespace quorvat::sync {

namespace {

// 'epochs_touched': the receive times around which the epochs wait, as
// "FROM TO", or "" when only frames without one changed; missing while
// every epoch waits.
struct Waiting {
    bool stale = true;
    bool everything = true;
    std::optional<std::int64_t> fromMs, toMs;
};

std::optional<std::int64_t> parseMs(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Waiting readWaiting(PgConnection& server) {
    const PgResult meta = server.exec(
        "SELECT (SELECT value FROM quorvat.meta WHERE key = 'epochs_stale'), (SELECT value FROM "
        "quorvat.meta WHERE key = 'epoch_rule'), (SELECT value FROM quorvat.meta WHERE key = "
        "'epochs_touched')");
    Waiting w;
    const bool ruled = !meta.isNull(0, 1) && meta.text(0, 1) == std::to_string(archive::EpochRule);
    w.stale = meta.isNull(0, 0) || meta.text(0, 0) != "0" || !ruled;
    if (!w.stale || !ruled || meta.isNull(0, 0) || meta.text(0, 0) != "1" || meta.isNull(0, 2))
        return w;
    const std::string_view touched = meta.text(0, 2);
    if (touched.empty()) {
        w.everything = false;
        return w;
    }
    const auto space = touched.find(' ');
    if (space == std::string_view::npos) return w;
    w.fromMs = parseMs(touched.substr(0, space));
    w.toMs = parseMs(touched.substr(space + 1));
    w.everything = !w.fromMs || !w.toMs;
    return w;
}

void writeWaiting(PgConnection& server, const Waiting& w) {
    std::string touched;
    if (w.fromMs && w.toMs) touched = std::to_string(*w.fromMs) + " " + std::to_string(*w.toMs);
    server.exec(
        "INSERT INTO quorvat.meta (key, value) VALUES ('epochs_stale', '1') ON CONFLICT (key) DO "
        "UPDATE SET value = excluded.value");
    if (w.everything)
        server.exec("DELETE FROM quorvat.meta WHERE key = 'epochs_touched'");
    else
        server.exec(
            "INSERT INTO quorvat.meta (key, value) VALUES ('epochs_touched', $1) ON CONFLICT "
            "(key) DO UPDATE SET value = excluded.value",
            {touched});
}

// A satellite time from the milliseconds since 1970.
std::string timeAt(const std::string& ms) {
    return "timestamptz '1970-01-01 00:00:00+00' + (" + ms + ") * interval '1 millisecond'";
}

// The runs of the frames with a receive time within `span` (an SQL condition
// on received_ms), numbered together with the `kept` epochs, written to the
// epoch table and to the span's frames.
void makeRuns(PgConnection& server, const std::string& span, const std::string& kept) {
    const std::string gap = std::to_string(archive::EpochGapMs);
    // The runs' offsets are sorted for their medians: in memory where they fit.
    server.exec("SET LOCAL work_mem = '256MB'");
    server.exec(
        "CREATE TEMP TABLE quorvat_frame_run ON COMMIT DROP AS SELECT id, bus_time, "
        "received_ms, sum(begins) OVER w AS run FROM (SELECT id, bus_time, received_ms, digits, "
        "CASE WHEN abs(received_ms - 1000 * bus_time - lag(received_ms - 1000 * bus_time) OVER w) "
        "<= " +
        gap + " THEN 0 ELSE 1 END AS begins FROM quorvat.frame WHERE bus_time IS NOT NULL AND " +
        span +
        " WINDOW w AS (ORDER BY received_ms, digits, id)) a WINDOW w AS (ORDER BY received_ms, "
        "digits, id ROWS UNBOUNDED PRECEDING)");
    server.exec("SET LOCAL default_statistics_target = 10");
    server.exec("ANALYZE quorvat_frame_run");
    // Each run starts at the lower median of its receptions' offsets.
    server.exec(
        "CREATE TEMP TABLE quorvat_run ON COMMIT DROP AS SELECT a.run, a.first_ms, a.last_ms, "
        "a.frames, coalesce(m.start_ms, 0) AS start_ms FROM (SELECT run, min(received_ms) AS "
        "first_ms, max(received_ms) AS last_ms, count(*) AS frames FROM quorvat_frame_run GROUP "
        "BY run) a LEFT JOIN (SELECT fr.run, percentile_disc(0.5) WITHIN GROUP (ORDER BY "
        "r.received_ms - 1000 * fr.bus_time) AS start_ms FROM quorvat_frame_run fr JOIN "
        "quorvat.reception r ON r.frame = fr.id WHERE r.received_ms IS NOT NULL GROUP BY fr.run) "
        "m ON m.run = a.run");
    // Numbered in order of start; runs of one start in their order of time.
    server.exec(
        "CREATE TEMP TABLE quorvat_epoch_new ON COMMIT DROP AS SELECT row_number() OVER (ORDER "
        "BY start_ms, first_ms, last_ms, old, run) AS id, old, run, start_ms, first_ms, last_ms, "
        "frames FROM (SELECT id AS old, NULL::bigint AS run, start_ms, first_ms, last_ms, "
        "frames FROM quorvat.epoch WHERE " +
        kept +
        " UNION ALL SELECT NULL, run, start_ms, first_ms, last_ms, frames FROM quorvat_run) a");
    server.exec("DELETE FROM quorvat.epoch");
    server.exec(
        "INSERT INTO quorvat.epoch (id, start_ms, first_ms, last_ms, frames) SELECT id, "
        "start_ms, first_ms, last_ms, frames FROM quorvat_epoch_new");
    const std::string time = timeAt("n.start_ms + 1000 * f.bus_time");
    server.exec(
        "UPDATE quorvat.frame f SET epoch = n.id, satellite_time = " + time +
        " FROM quorvat_frame_run fr JOIN quorvat_epoch_new n ON n.run = fr.run WHERE f.id = "
        "fr.id AND (f.epoch IS DISTINCT FROM n.id OR f.satellite_time IS DISTINCT FROM " +
        time + ")");
    // Frames without a readable bus time are in no run.
    server.exec(
        "UPDATE quorvat.frame SET epoch = NULL, satellite_time = NULL WHERE bus_time IS NULL AND " +
        span + " AND (epoch IS NOT NULL OR satellite_time IS NOT NULL)");
}

}  // namespace

void markServerEpochsTouched(PgConnection& server, std::optional<std::int64_t> fromMs,
                             std::optional<std::int64_t> toMs) {
    Waiting w = readWaiting(server);
    if (w.stale && w.everything) return;
    if (!w.stale) w = Waiting{true, false, std::nullopt, std::nullopt};
    if (fromMs && toMs) {
        w.fromMs = w.fromMs ? std::min(*w.fromMs, *fromMs) : *fromMs;
        w.toMs = w.toMs ? std::max(*w.toMs, *toMs) : *toMs;
    }
    writeWaiting(server, w);
}

void markServerEpochsStale(PgConnection& server) {
    writeWaiting(server, Waiting{});
}

void markServerEpochsCurrent(PgConnection& server) {
    server.exec(
        "INSERT INTO quorvat.meta (key, value) VALUES ('epochs_stale', '0'), ('epoch_rule', '" +
        std::to_string(archive::EpochRule) +
        "') ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    server.exec("DELETE FROM quorvat.meta WHERE key = 'epochs_touched'");
}

void updateServerEpochs(PgConnection& server) {
    const Waiting w = readWaiting(server);
    if (!w.stale) return;

    if (w.everything) {
        makeRuns(server, "received_ms IS NOT NULL", "false");
    } else if (w.fromMs) {
        const PgResult bounds = server.exec(
            "SELECT (SELECT max(e.first_ms) FROM quorvat.epoch e WHERE e.first_ms < $1 AND NOT "
            "EXISTS (SELECT 1 FROM quorvat.epoch p WHERE p.first_ms < e.first_ms AND p.last_ms >= "
            "e.first_ms)), (SELECT min(e.last_ms) FROM quorvat.epoch e WHERE e.last_ms > $2 AND "
            "NOT EXISTS (SELECT 1 FROM quorvat.epoch p WHERE p.last_ms > e.last_ms AND p.first_ms "
            "<= e.last_ms))",
            {std::to_string(*w.fromMs), std::to_string(*w.toMs)});
        const std::optional<std::int64_t> lo = bounds.optionalInteger(0, 0),
                                          hi = bounds.optionalInteger(0, 1);
        std::string span = "received_ms IS NOT NULL", kept, outside;
        const auto either = [](const std::string& a, const std::string& b) {
            return a.empty() ? b : b.empty() ? a : "(" + a + " OR " + b + ")";
        };
        if (lo) {
            span += " AND received_ms >= " + std::to_string(*lo);
            kept = either(kept, "last_ms < " + std::to_string(*lo));
            outside = either(outside, "f.received_ms < " + std::to_string(*lo));
        }
        if (hi) {
            span += " AND received_ms <= " + std::to_string(*hi);
            kept = either(kept, "first_ms > " + std::to_string(*hi));
            outside = either(outside, "f.received_ms > " + std::to_string(*hi));
        }
        makeRuns(server, span, kept.empty() ? "false" : kept);
        // The runs outside the span keep their frames, perhaps under new numbers.
        if (!outside.empty())
            server.exec(
                "UPDATE quorvat.frame f SET epoch = n.id FROM quorvat_epoch_new n WHERE n.old <> "
                "n.id AND f.epoch = n.old AND " +
                outside);
    }

    // Frames without a receive time: the epoch of the nearest frame before
    // them in the log of their first reception (by name and line) that has a
    // receive time and a readable bus time, else of the nearest after them.
    const std::string neighbour =
        "(SELECT f2.epoch FROM quorvat.reception r2 JOIN quorvat.frame f2 ON f2.id = r2.frame "
        "WHERE r2.source = u.source AND r2.line %s u.line AND f2.received_ms IS NOT NULL AND "
        "f2.bus_time IS NOT NULL ORDER BY r2.line %s LIMIT 1)";
    const auto near = [&](const char* op, const char* order) {
        std::string sql = neighbour;
        sql.replace(sql.find("%s"), 2, op);
        sql.replace(sql.find("%s"), 2, order);
        return sql;
    };
    const std::string time = timeAt("e.start_ms + 1000 * f.bus_time");
    server.exec("UPDATE quorvat.frame f SET epoch = x.epoch, satellite_time = " + time +
                " FROM (SELECT u.id, coalesce(" + near("<", "DESC") + ", " + near(">", "ASC") +
                ") AS epoch FROM (SELECT DISTINCT ON (r.frame) r.frame AS id, r.source, r.line "
                "FROM quorvat.frame f JOIN quorvat.reception r ON r.frame = f.id JOIN "
                "quorvat.source s ON s.id = r.source WHERE f.received_ms IS NULL ORDER BY "
                "r.frame, s.name COLLATE \"C\", r.line) u) x LEFT JOIN quorvat.epoch e ON e.id = "
                "x.epoch WHERE f.id = x.id AND (f.epoch IS DISTINCT FROM x.epoch OR "
                "f.satellite_time IS DISTINCT FROM " +
                time + ")");
    markServerEpochsCurrent(server);
}

void replaceServerEpochTable(PgConnection& server, archive::Database& from) {
    std::string epochs;
    {
        archive::Statement q(from, "SELECT id, start_ms, first_ms, last_ms, frames FROM epoch");
        while (q.step())
            for (int c = 0; c < 5; ++c)
                epochs += std::to_string(q.integer(c)) + (c < 4 ? "\t" : "\n");
    }
    server.exec("DELETE FROM quorvat.epoch");
    server.copyIn("COPY quorvat.epoch (id, start_ms, first_ms, last_ms, frames) FROM STDIN",
                  epochs);
}

}  // namespace quorvat::sync

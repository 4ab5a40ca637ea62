// Push: the server's tally of each log against the local one, the differing
// lines staged with COPY, and per batch one transaction under the write lock
// that adds the receptions the server lacks and makes the frames of the
// digits they touch again by the chain rule, keeping each frame whose
// receptions stay one chain of their own. The epochs follow in a last
// transaction; one left waiting by a killed push is done by the next.
// Into an empty server the archive's frames go as they are, each with its
// receptions, until another writer writes. A push into an empty server, or of
// more receptions than the server holds, drops the readers' indexes and makes
// them once at its end (any later push makes those a killed one left
// missing). When the server then holds this archive's receptions alone, the
// archive's epochs are its own.
#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "actionsync.h"
#include "channeltable.h"
#include "epochs.h"
#include "framematching.h"
#include "pg.h"
#include "schema.h"
#include "serverepochs.h"
#include "serverschema.h"
#include "storedframe.h"
#include "sync.h"
#include "tally.h"

namespace quorvat::sync {

void syncKillHook(std::uint64_t batchesCommitted) {
    static const char* const setting = std::getenv("QUORVAT_SYNC_KILL_AFTER_BATCH");
    if (!setting || std::strtoull(setting, nullptr, 10) != batchesCommitted) return;
#if defined(SIGKILL)
    std::raise(SIGKILL);
#endif
    std::_Exit(137);
}

std::size_t batchRowsFor(const SyncOptions& options) {
    if (options.batchRows > 0) return options.batchRows;
    if (const char* set = std::getenv("QUORVAT_SYNC_BATCH_ROWS"))
        if (const long long n = std::atoll(set); n > 0) return static_cast<std::size_t>(n);
    return DefaultBatchRows;
}

std::string lockSql() {
    return "SELECT pg_advisory_xact_lock(" + std::to_string(WriteLock) + ")";
}

namespace {

std::string channelColumns(const char* prefix) {
    std::string list;
    for (int ch = 0; ch < ChannelCount; ++ch)
        list += std::string(", ") + prefix + archive::channelColumn(ch);
    return list;
}

// A temporary table of `columns` followed by the channels' values.
std::string tempTableSql(const char* name, const char* columns) {
    std::string sql = std::string("CREATE TEMP TABLE ") + name + " (" + columns;
    for (int ch = 0; ch < ChannelCount; ++ch)
        sql += ", " + archive::channelColumn(ch) + " double precision";
    return sql + ")";
}

// One row in COPY's text format, written field by field from the archive's
// columns: a tab between fields, \N for a NULL, a frame's digits as bytea.
class CopyRow {
  public:
    CopyRow(std::string& out, std::string& scratch) : out_(out), scratch_(scratch) {}
    CopyRow& integer(std::int64_t value) {
        separate();
        out_ += std::to_string(value);
        return *this;
    }
    CopyRow& integer(const archive::Statement& row, int column) {
        if (row.isNull(column)) return null();
        return integer(row.integer(column));
    }
    CopyRow& text(std::string_view value) {
        separate();
        appendCopyField(out_, value);
        return *this;
    }
    CopyRow& text(const archive::Statement& row, int column) {
        if (row.isNull(column)) return null();
        return text(row.text(column));
    }
    CopyRow& digits(const archive::Statement& row, int column) {
        static constexpr char Hex[] = "0123456789abcdef";
        separate();
        archive::digitsText(row.blob(column), row.isBlob(column), scratch_);
        out_ += "\\\\x";
        for (unsigned char c : scratch_) {
            out_.push_back(Hex[c >> 4]);
            out_.push_back(Hex[c & 15]);
        }
        return *this;
    }
    // `count` real columns from `first` on.
    CopyRow& reals(const archive::Statement& row, int first, int count) {
        char buffer[32];
        for (int column = first; column < first + count; ++column) {
            if (row.isNull(column)) {
                null();
                continue;
            }
            separate();
            out_.append(buffer,
                        std::to_chars(buffer, buffer + sizeof buffer, row.real(column)).ptr);
        }
        return *this;
    }
    void end() { out_ += '\n'; }

  private:
    CopyRow& null() {
        separate();
        out_ += "\\N";
        return *this;
    }
    void separate() {
        if (!first_) out_ += '\t';
        first_ = false;
    }

    std::string& out_;
    std::string& scratch_;
    bool first_ = true;
};

class Pusher {
  public:
    Pusher(PgConnection& server, archive::Database& local, const SyncOptions& options,
           SyncResult& result)
        : server_(server),
          local_(local),
          options_(options),
          result_(result),
          batchRows_(batchRowsFor(options)) {}

    // Makes the schema or refuses it; false when refused.
    bool prepare() {
        server_.exec("BEGIN");
        server_.exec(lockSql());
        const SchemaCheck check = inspectSchema(server_);
        if (check.state == SchemaState::Foreign || check.state == SchemaState::Newer) {
            server_.exec("ROLLBACK");
            result_.refused = true;
            result_.error = refusal(check);
            return false;
        }
        if (check.state == SchemaState::Missing) server_.exec(serverSchemaSql());
        if (check.state == SchemaState::Current && check.version < ServerSchemaVersion)
            server_.exec(serverUpgradeSql(check.version));
        // Into an empty server, the rows load faster without the readers'
        // indexes, which are made once at the end.
        emptyAtStart_ = server_
                            .exec(
                                "SELECT NOT EXISTS (SELECT 1 FROM quorvat.frame) AND NOT "
                                "EXISTS (SELECT 1 FROM quorvat.reception)")
                            .text(0, 0) == "t";
        if (emptyAtStart_) server_.exec(dropReaderIndexesSql());
        server_.exec("COMMIT");
        server_.exec(tempTableSql("quorvat_stage",
                                  "ord bigint, source text, line bigint, station text, digits "
                                  "bytea, received_ms bigint, bus_time bigint, page integer, "
                                  "quality text, epoch bigint, satellite_ms bigint"));
        return true;
    }

    void run() {
        if (emptyAtStart_ && copyArchive()) return;
        sendDifferences();
    }

  private:
    // Into a server that was empty, the archive's frames go as they are, each
    // with its receptions, in batches of frames: the archive made them by the
    // rules the server's writers follow. True when all went (or a stop was
    // asked for); false as soon as another writer has written, whose rows
    // the comparison of the two sides then takes into account.
    bool copyArchive() {
        {
            archive::Statement q(local_, "SELECT count(*), count(DISTINCT source) FROM reception");
            q.step();
            localReceptions_ = q.integer(0);
            result_.logs = static_cast<std::uint64_t>(q.integer(1));
        }
        archive::Statement frames(
            local_,
            "SELECT f.id, f.digits, f.received_ms, f.bus_time, f.page, f.quality, f.epoch, "
            "e.start_ms + 1000 * f.bus_time" +
                channelColumns("f.") +
                " FROM frame f LEFT JOIN epoch e ON e.id = f.epoch WHERE f.id > ?1 AND EXISTS "
                "(SELECT 1 FROM reception r WHERE r.frame = f.id) ORDER BY f.id LIMIT ?2");
        archive::Statement receptions(
            local_,
            "SELECT so.name, r.line, st.name, r.received_ms, r.frame FROM reception r JOIN source "
            "so ON so.id = r.source JOIN station st ON st.id = r.station WHERE r.frame > ?1 AND "
            "r.frame <= ?2");
        server_.exec(tempTableSql("quorvat_load_frame",
                                  "local_id bigint, digits bytea, received_ms bigint, bus_time "
                                  "bigint, page integer, quality text, epoch bigint, "
                                  "satellite_ms bigint"));
        server_.exec(
            "CREATE TEMP TABLE quorvat_load_reception (source text, line bigint, station text, "
            "received_ms bigint, local_frame bigint)");
        std::int64_t last = 0;
        std::optional<std::int64_t> base, expected;
        std::string frameRows, receptionRows;
        for (;;) {
            frameRows.clear();
            receptionRows.clear();
            const std::int64_t first = last;
            frames.bind(1, last).bind(2, static_cast<std::int64_t>(batchRows_));
            while (frames.step()) {
                last = frames.integer(0);
                frameRow(frames, frameRows);
            }
            frames.reset();
            if (frameRows.empty()) return true;
            receptions.bind(1, first).bind(2, last);
            std::uint64_t sent = 0;
            while (receptions.step()) {
                CopyRow(receptionRows, digits_)
                    .text(receptions.text(0))
                    .integer(receptions.integer(1))
                    .text(receptions.text(2))
                    .integer(receptions, 3)
                    .integer(receptions.integer(4))
                    .end();
                ++sent;
            }
            receptions.reset();

            server_.exec("BEGIN");
            server_.exec(lockSql());
            // Nobody else wrote: the server is still empty, or its frame ids
            // (which every other writer draws from the sequence) end where
            // this load left them.
            const PgResult state = server_.exec(
                "SELECT NOT EXISTS (SELECT 1 FROM quorvat.frame) AND NOT EXISTS (SELECT 1 FROM "
                "quorvat.reception), CASE WHEN is_called THEN last_value ELSE 0 END FROM "
                "quorvat.frame_id_seq");
            const bool untouched =
                expected ? state.integer(0, 1) == *expected : state.text(0, 0) == "t";
            if (!untouched) {
                server_.exec("ROLLBACK");
                return false;
            }
            if (!base) base = state.integer(0, 1);
            const std::string offset = std::to_string(*base);
            server_.exec("TRUNCATE quorvat_load_frame, quorvat_load_reception");
            server_.copyIn("COPY quorvat_load_frame FROM STDIN", frameRows);
            server_.copyIn("COPY quorvat_load_reception FROM STDIN", receptionRows);
            server_.exec("ANALYZE quorvat_load_frame (local_id)");
            server_.exec("ANALYZE quorvat_load_reception (local_frame)");
            server_.exec(
                "INSERT INTO quorvat.station (name) SELECT DISTINCT station FROM "
                "quorvat_load_reception ON CONFLICT DO NOTHING");
            server_.exec(
                "INSERT INTO quorvat.source (name) SELECT DISTINCT source FROM "
                "quorvat_load_reception ON CONFLICT DO NOTHING");
            server_.exec(
                "INSERT INTO quorvat.frame (id, digits, received_ms, bus_time, page, quality, "
                "epoch, satellite_time" +
                channelColumns("") + ") SELECT local_id + " + offset +
                ", digits, received_ms, bus_time, page, quality, epoch, timestamptz '1970-01-01 "
                "00:00:00+00' + satellite_ms * interval '1 millisecond'" +
                channelColumns("") + " FROM quorvat_load_frame ORDER BY local_id");
            const PgResult inserted = server_.exec(
                "WITH added AS (INSERT INTO quorvat.reception (source, line, station, digits, "
                "received_ms, frame) SELECT so.id, r.line, st.id, f.digits, r.received_ms, "
                "r.local_frame + " +
                offset +
                " FROM quorvat_load_reception r JOIN quorvat_load_frame f ON f.local_id = "
                "r.local_frame JOIN quorvat.source so ON so.name = r.source JOIN "
                "quorvat.station st ON st.name = r.station ON CONFLICT DO NOTHING RETURNING 1) "
                "SELECT count(*) FROM added");
            expected = *base + last;
            server_.exec("SELECT setval('quorvat.frame_id_seq', " + std::to_string(*expected) +
                         ")");
            markServerEpochsStale(server_);
            server_.exec("COMMIT");
            result_.receptionsSent += sent;
            result_.receptionsAdded += static_cast<std::uint64_t>(inserted.integer(0, 0));
            syncKillHook(++batches_);
            if (options_.stop && options_.stop->requested()) {
                result_.stopped = true;
                return true;
            }
        }
    }

    // One frame of the archive as a row of quorvat_load_frame.
    void frameRow(archive::Statement& f, std::string& out) {
        CopyRow(out, digits_)
            .integer(f.integer(0))
            .digits(f, 1)
            .integer(f, 2)
            .integer(f, 3)
            .integer(f, 4)
            .text(f, 5)
            .integer(f, 6)
            .integer(f, 7)
            .reals(f, 8, ChannelCount)
            .end();
    }

    void sendDifferences() {
        localReceptions_ = 0;
        result_.logs = 0;
        std::map<std::string, LineTally> held;
        const PgResult tallies = server_.exec("SELECT s.name, " + tallySql("r.") +
                                              " FROM quorvat.reception r JOIN quorvat.source s "
                                              "ON s.id = r.source GROUP BY s.name");
        for (int r = 0; r < tallies.rows(); ++r)
            held[std::string(tallies.text(r, 0))] = {tallies.integer(r, 1), tallies.integer(r, 2),
                                                     tallies.integer(r, 3), tallies.integer(r, 4)};
        struct Log {
            std::int64_t id;
            std::string name;
            LineTally tally;
        };
        std::vector<Log> logs;
        {
            archive::Statement q(local_, "SELECT s.id, s.name, " + tallySql("r.") +
                                             " FROM reception r JOIN source s ON s.id = r.source "
                                             "GROUP BY s.id ORDER BY s.name");
            while (q.step()) {
                logs.push_back({q.integer(0),
                                std::string(q.text(1)),
                                {q.integer(2), q.integer(3), q.integer(4), q.integer(5)}});
                localReceptions_ += logs.back().tally.count;
            }
        }
        // A push of more receptions than the server holds loads faster
        // without the readers' indexes, as into an empty server.
        std::int64_t heldTotal = 0, newer = 0;
        for (const auto& [name, tally] : held) heldTotal += tally.count;
        for (const Log& log : logs) {
            const auto found = held.find(log.name);
            newer += std::max<std::int64_t>(
                0, log.tally.count - (found == held.end() ? 0 : found->second.count));
        }
        if (newer > heldTotal) {
            server_.exec("BEGIN");
            server_.exec(lockSql());
            server_.exec(dropReaderIndexesSql());
            server_.exec("COMMIT");
        }
        archive::Statement upTo(
            local_, "SELECT " + tallySql("") + " FROM reception WHERE source = ?1 AND line <= ?2");
        archive::Statement rows(local_,
                                "SELECT r.line, st.name, r.received_ms, f.digits, f.bus_time, "
                                "f.page, f.quality, f.epoch, e.start_ms + 1000 * f.bus_time" +
                                    channelColumns("f.") +
                                    " FROM reception r JOIN frame f ON f.id = r.frame JOIN station "
                                    "st ON st.id = r.station LEFT JOIN epoch e ON e.id = f.epoch "
                                    "WHERE r.source = ?1 AND r.line > ?2 ORDER BY r.line");
        for (const Log& log : logs) {
            const auto found = held.find(log.name);
            const std::optional<std::int64_t> after =
                linesToSend(log.tally, found == held.end() ? LineTally{} : found->second,
                            [&](std::int64_t line) {
                                upTo.bind(1, log.id).bind(2, line);
                                upTo.step();
                                const LineTally t{upTo.integer(0), upTo.integer(1), upTo.integer(2),
                                                  upTo.integer(3)};
                                upTo.reset();
                                return t;
                            });
            if (!after) continue;
            ++result_.logs;
            rows.bind(1, log.id).bind(2, *after);
            while (rows.step()) {
                stageRow(log.name, rows);
                if (staged_ >= batchRows_ && !commitBatch()) {
                    rows.reset();
                    return;
                }
            }
        }
        commitBatch();
    }

  public:
    // Brings the epochs up to date in a transaction of their own.
    void updateEpochs() {
        server_.exec("BEGIN");
        server_.exec(lockSql());
        if (holdsOnlyThisArchive()) {
            takeLocalEpochs();
            server_.exec("COMMIT");
            return;
        }
        updateServerEpochs(server_);
        server_.exec("COMMIT");
    }

    // Makes the readers' indexes that are missing.
    void makeReaderIndexes() {
        server_.exec("BEGIN");
        server_.exec(lockSql());
        server_.exec(readerIndexesSql());
        server_.exec("COMMIT");
    }

  private:
    // Whether the server, empty when this push began, now holds this
    // archive's receptions and nothing else, and the archive's epochs are up
    // to date: then the server's epoch pass would find the archive's epochs.
    bool holdsOnlyThisArchive() {
        if (!emptyAtStart_ || result_.stopped ||
            result_.receptionsAdded != static_cast<std::uint64_t>(localReceptions_) ||
            archive::epochsStale(local_))
            return false;
        archive::Statement frames(local_, "SELECT count(*) FROM frame");
        frames.step();
        const PgResult held = server_.exec(
            "SELECT (SELECT count(*) FROM quorvat.reception), (SELECT count(*) FROM "
            "quorvat.frame)");
        return held.integer(0, 0) == localReceptions_ && held.integer(0, 1) == frames.integer(0);
    }

    // Takes the archive's epochs. Frames were sent with the epoch of their
    // digits' frame in the archive, which is theirs unless the same digits
    // are several frames: those get the epochs the archive gave each.
    void takeLocalEpochs() {
        replaceServerEpochTable(server_, local_);
        std::string shared;
        {
            archive::Statement q(local_,
                                 "SELECT digits, received_ms, epoch FROM frame WHERE digits_hash "
                                 "IN (SELECT digits_hash FROM frame GROUP BY digits_hash HAVING "
                                 "count(*) > 1)");
            while (q.step())
                CopyRow(shared, digits_).digits(q, 0).integer(q, 1).integer(q, 2).end();
        }
        server_.exec(
            "CREATE TEMP TABLE quorvat_shared (digits bytea, received_ms bigint, epoch bigint) "
            "ON COMMIT DROP");
        server_.copyIn("COPY quorvat_shared FROM STDIN", shared);
        server_.exec("ANALYZE quorvat_shared");
        server_.exec(
            "UPDATE quorvat.frame f SET epoch = s.epoch, satellite_time = (SELECT timestamptz "
            "'1970-01-01 00:00:00+00' + (e.start_ms + 1000 * f.bus_time) * interval '1 "
            "millisecond' FROM quorvat.epoch e WHERE e.id = s.epoch) FROM quorvat_shared s WHERE "
            "f.digits = s.digits AND f.received_ms IS NOT DISTINCT FROM s.received_ms AND "
            "f.epoch IS DISTINCT FROM s.epoch");
        markServerEpochsCurrent(server_);
    }

    void stageRow(const std::string& source, archive::Statement& r) {
        // Columns 7 and 8 are the archive's epoch and satellite time: the
        // server's guess, which its epoch pass keeps where it agrees.
        CopyRow(stage_, digits_)
            .integer(static_cast<std::int64_t>(staged_))
            .text(source)
            .integer(r.integer(0))
            .text(r.text(1))
            .digits(r, 3)
            .integer(r, 2)
            .integer(r, 4)
            .integer(r, 5)
            .text(r, 6)
            .integer(r, 7)
            .integer(r, 8)
            .reals(r, 9, ChannelCount)
            .end();
        ++staged_;
        ++result_.receptionsSent;
    }

    // Sends the staged rows in one transaction; false when a stop was asked for.
    bool commitBatch() {
        if (staged_ == 0) return true;
        const std::string gap = std::to_string(archive::MergeGapMs);
        server_.exec("BEGIN");
        server_.exec(lockSql());
        // The statistics of the batch's tables serve its joins' plans: a
        // small sample tells their sizes and spreads well enough.
        server_.exec("SET LOCAL default_statistics_target = 10");
        server_.exec("TRUNCATE quorvat_stage");
        server_.copyIn("COPY quorvat_stage FROM STDIN", stage_);
        // Temporary tables have no statistics until analysed, and joins
        // planned without them run far slower.
        server_.exec("ANALYZE quorvat_stage (source, line, station, digits, received_ms)");
        server_.exec(
            "INSERT INTO quorvat.station (name) SELECT DISTINCT station FROM quorvat_stage "
            "ON CONFLICT DO NOTHING");
        server_.exec(
            "INSERT INTO quorvat.source (name) SELECT DISTINCT source FROM quorvat_stage "
            "ON CONFLICT DO NOTHING");
        // The server's receptions of the staged digits, read once through
        // their frames: what follows compares the batch with them alone.
        // They are looked up by digits and by frame, where the index of
        // receptions by frame is there, rather than found by reading every
        // frame and reception the server holds, which grows with each batch.
        const bool byIndex =
            server_.exec("SELECT to_regclass('quorvat.reception_frame') IS NOT NULL").text(0, 0) ==
            "t";
        if (byIndex)
            server_.exec("SET LOCAL enable_hashjoin = off; SET LOCAL enable_mergejoin = off");
        server_.exec(
            "CREATE TEMP TABLE quorvat_held ON COMMIT DROP AS SELECT r.source, r.line, "
            "r.station, r.digits, r.received_ms, r.frame FROM (SELECT DISTINCT digits FROM "
            "quorvat_stage) s JOIN quorvat.frame f ON f.digits = s.digits JOIN quorvat.reception "
            "r ON r.frame = f.id");
        if (byIndex)
            server_.exec("SET LOCAL enable_hashjoin = on; SET LOCAL enable_mergejoin = on");
        server_.exec("ANALYZE quorvat_held");
        // The staged receptions the server does not hold: not the same log
        // line, nor the same station hearing the same digits at the same time.
        server_.exec(
            "CREATE TEMP TABLE quorvat_fresh ON COMMIT DROP AS SELECT DISTINCT ON (so.id, "
            "s.line, st.id, s.digits) so.id AS source, s.line, st.id AS station, s.digits, "
            "s.received_ms FROM quorvat_stage s JOIN quorvat.source so ON so.name = s.source "
            "JOIN quorvat.station st ON st.name = s.station WHERE NOT EXISTS (SELECT 1 FROM "
            "quorvat_held r WHERE r.source = so.id AND r.line = s.line AND r.station = st.id "
            "AND r.digits = s.digits) AND NOT EXISTS (SELECT 1 FROM quorvat_held r WHERE "
            "r.digits = s.digits AND r.station = st.id AND r.received_ms = s.received_ms) "
            "ORDER BY so.id, s.line, st.id, s.digits, s.ord");
        server_.exec("ANALYZE quorvat_fresh");
        std::int64_t added = 0;
        if (server_.exec("SELECT EXISTS (SELECT 1 FROM quorvat_fresh)").text(0, 0) == "t") {
            // The frames of the digits they touch are made again from all
            // their receptions: those whose receive times chain with small
            // gaps are one frame, those without a time join the earliest.
            server_.exec(
                "CREATE TEMP TABLE quorvat_grouped ON COMMIT DROP AS SELECT source, line, "
                "station, digits, received_ms, frame, fresh, CASE WHEN received_ms IS NULL THEN "
                "0 ELSE sum(gap) OVER (PARTITION BY digits ORDER BY received_ms) END AS chain "
                "FROM (SELECT *, CASE WHEN received_ms - lag(received_ms) OVER (PARTITION BY "
                "digits ORDER BY received_ms) > " +
                gap +
                " THEN 1 ELSE 0 END AS gap FROM (SELECT r.source, r.line, r.station, r.digits, "
                "r.received_ms, r.frame, false AS fresh FROM quorvat_held r WHERE r.digits IN "
                "(SELECT digits FROM quorvat_fresh) UNION ALL SELECT source, line, station, "
                "digits, received_ms, NULL, true FROM quorvat_fresh) a) b");
            server_.exec("ANALYZE quorvat_grouped");
            // Each chain is a frame. A chain that holds every reception of
            // one frame the server has, and none of another, is that frame
            // (with new receptions, perhaps an earlier receive time); the
            // others are new frames, numbered here in order of receive time.
            server_.exec(
                "CREATE TEMP TABLE quorvat_chain ON COMMIT DROP AS SELECT CASE WHEN kept THEN "
                "old ELSE nextval('quorvat.frame_id_seq') END AS id, * FROM (SELECT c.digits, "
                "c.chain, c.received_ms, c.held_ms, c.old, coalesce(c.olds = 1 AND s.chains = 1, "
                "false) AS kept FROM (SELECT digits, chain, min(received_ms) AS received_ms, "
                "min(received_ms) FILTER (WHERE NOT fresh) AS held_ms, min(frame) AS old, "
                "count(DISTINCT frame) AS olds FROM quorvat_grouped GROUP BY digits, chain) "
                "c LEFT JOIN (SELECT frame, count(DISTINCT chain) AS chains FROM quorvat_grouped "
                "WHERE frame IS NOT NULL GROUP BY frame) s ON s.frame = c.old ORDER BY 3, 1, 2) "
                "x");
            server_.exec("ANALYZE quorvat_chain");
            // The frames the new chains replace go; a kept frame's receive
            // time is its earliest reception's.
            server_.exec(
                "DELETE FROM quorvat.frame WHERE id IN (SELECT g.frame FROM quorvat_grouped g "
                "JOIN quorvat_chain c ON c.digits = g.digits AND c.chain = g.chain WHERE NOT "
                "c.kept)");
            server_.exec(
                "UPDATE quorvat.frame f SET received_ms = c.received_ms FROM quorvat_chain c "
                "WHERE c.kept AND c.received_ms IS DISTINCT FROM c.held_ms AND f.id = c.id");
            server_.exec(
                "INSERT INTO quorvat.frame (id, digits, received_ms, bus_time, page, quality, "
                "epoch, satellite_time" +
                channelColumns("") +
                ") SELECT c.id, c.digits, c.received_ms, v.bus_time, v.page, v.quality, v.epoch, "
                "timestamptz '1970-01-01 00:00:00+00' + v.satellite_ms * interval '1 "
                "millisecond'" +
                channelColumns("v.") +
                " FROM quorvat_chain c JOIN (SELECT DISTINCT ON (digits) * FROM quorvat_stage) v "
                "ON v.digits = c.digits WHERE NOT c.kept ORDER BY c.id");
            const PgResult inserted = server_.exec(
                "WITH added AS (INSERT INTO quorvat.reception (source, line, station, digits, "
                "received_ms, frame) SELECT g.source, g.line, g.station, g.digits, "
                "g.received_ms, m.id FROM quorvat_grouped g JOIN quorvat_chain m ON m.digits = "
                "g.digits AND m.chain = g.chain WHERE g.fresh ORDER BY g.source, g.line ON "
                "CONFLICT DO NOTHING RETURNING "
                "1) SELECT count(*) FROM added");
            added = inserted.integer(0, 0);
            server_.exec(
                "UPDATE quorvat.reception r SET frame = m.id FROM quorvat_grouped g JOIN "
                "quorvat_chain m ON m.digits = g.digits AND m.chain = g.chain WHERE NOT g.fresh "
                "AND NOT m.kept AND r.source = g.source AND r.line = g.line AND r.station = "
                "g.station AND r.digits = g.digits");
            // The epochs wait, around the receive times of every frame
            // made again or joined.
            const PgResult touched =
                server_.exec("SELECT min(received_ms), max(received_ms) FROM quorvat_grouped");
            markServerEpochsTouched(server_, touched.optionalInteger(0, 0),
                                    touched.optionalInteger(0, 1));
        }
        result_.receptionsAdded += static_cast<std::uint64_t>(added);
        server_.exec("COMMIT");
        stage_.clear();
        staged_ = 0;
        syncKillHook(++batches_);
        if (options_.stop && options_.stop->requested()) {
            result_.stopped = true;
            return false;
        }
        return true;
    }

    PgConnection& server_;
    archive::Database& local_;
    const SyncOptions& options_;
    SyncResult& result_;
    std::size_t batchRows_;
    std::string stage_, digits_;
    std::size_t staged_ = 0;
    std::uint64_t batches_ = 0;
    bool emptyAtStart_ = false;
    std::int64_t localReceptions_ = 0;
};

}  // namespace

SyncResult push(archive::Archive& local, const std::string& url, const SyncOptions& options) {
    SyncResult result;
    try {
        PgConnection server(url);
        Pusher pusher(server, local.db(), options, result);
        if (!pusher.prepare()) return result;
        pusher.run();
        pusher.updateEpochs();
        pusher.makeReaderIndexes();
        // Marks the new rows visible to every reader, so that a dashboard
        // reads a channel from its index alone, as autovacuum would later.
        if (result.receptionsAdded > 0) server.exec("VACUUM (ANALYZE) quorvat.frame");
        if (!result.stopped) {
            const ActionCounts actions = pushActions(server, local.db());
            result.actionsSent = actions.sent;
            result.actionsAdded = actions.added;
        }
    } catch (const std::exception& e) {
        result.error = oneLine(e.what());
    }
    return result;
}

}  // namespace quorvat::sync

// The epoch pass over the server's frames, run in an archive in memory.
#include "serverepochs.h"

#include <optional>
#include <string>
#include <vector>

#include "epochs.h"
#include "schema.h"
#include "sqlitedb.h"

namespace quorvat::sync {

namespace {

std::int64_t toInt(const std::string& text) {
    return static_cast<std::int64_t>(std::stoll(text));
}

std::optional<std::int64_t> number(const std::optional<std::string>& field) {
    if (!field) return std::nullopt;
    return toInt(*field);
}

void appendNumber(std::string& row, const std::optional<std::int64_t>& value) {
    row += value ? std::to_string(*value) : std::string("\\N");
}

}  // namespace

void updateServerEpochs(PgConnection& server) {
    // Waiting, or made by another rule than this program's.
    const PgResult stale = server.exec(
        "SELECT (SELECT value FROM quorvat.meta WHERE key = 'epochs_stale'), (SELECT value FROM "
        "quorvat.meta WHERE key = 'epoch_rule')");
    if (stale.text(0, 0) == "0" && !stale.isNull(0, 1) &&
        stale.text(0, 1) == std::to_string(archive::EpochRule))
        return;

    archive::Database mirror(":memory:", archive::OpenMode::Create);
    mirror.exec(archive::schemaSql());
    archive::dropLookupIndexes(mirror);
    archive::Transaction transaction(mirror, false);

    // Each frame with the epoch the server holds; digits only where receive
    // times tie, the one place the pass reads them.
    struct Held {
        std::int64_t id;
        std::optional<std::int64_t> epoch;
    };
    std::vector<Held> held;
    {
        archive::Statement insert(mirror,
                                  "INSERT INTO frame (id, digits, digits_hash, received_ms, "
                                  "bus_time, epoch) VALUES (?1, ?2, 0, ?3, ?4, ?5)");
        std::vector<std::optional<std::string>> f;
        server.copyOut(
            "COPY (SELECT id, CASE WHEN received_ms IS NOT NULL AND count(*) OVER (PARTITION "
            "BY received_ms) > 1 THEN encode(digits, 'hex') ELSE '' END, received_ms, "
            "bus_time, epoch FROM quorvat.frame ORDER BY id) TO STDOUT",
            [&](std::string_view row) {
                splitCopyRow(row, f);
                const std::int64_t id = toInt(*f[0]);
                insert.bind(1, id).bind(2, std::string_view(fromHex(*f[1])));
                insert.bind(3, number(f[2])).bind(4, number(f[3])).bind(5, number(f[4])).run();
                held.push_back({id, number(f[4])});
            });
    }
    {
        // Every reception: epochs start at the median of their offsets, and
        // frames without a receive time look along their logs.
        archive::Statement source(mirror, "INSERT INTO source (id, name) VALUES (?1, ?2)");
        archive::Statement reception(mirror,
                                     "INSERT OR IGNORE INTO reception (source, line, frame, "
                                     "station, received_ms) VALUES (?1, ?2, ?3, ?4, ?5)");
        std::vector<std::optional<std::string>> f;
        server.copyOut("COPY (SELECT id, name FROM quorvat.source) TO STDOUT",
                       [&](std::string_view row) {
                           splitCopyRow(row, f);
                           source.bind(1, toInt(*f[0])).bind(2, std::string_view(*f[1]));
                           source.run();
                       });
        server.copyOut(
            "COPY (SELECT source, line, frame, station, received_ms FROM quorvat.reception "
            "WHERE frame IS NOT NULL) TO STDOUT",
            [&](std::string_view row) {
                splitCopyRow(row, f);
                reception.bind(1, toInt(*f[0])).bind(2, toInt(*f[1]));
                reception.bind(3, toInt(*f[2])).bind(4, toInt(*f[3])).bind(5, number(f[4]));
                reception.run();
            });
    }
    // The pass looks up each frame's receptions: the indexes it needs are
    // made once, over the whole mirror.
    archive::makeLookupIndexes(mirror);
    archive::recomputeEpochs(mirror);

    std::string changed;
    {
        archive::Statement q(mirror, "SELECT id, epoch FROM frame ORDER BY id");
        std::size_t k = 0;
        while (q.step()) {
            const std::int64_t id = q.integer(0);
            const std::optional<std::int64_t> epoch = q.optionalInteger(1);
            while (k < held.size() && held[k].id < id) ++k;
            if (k < held.size() && held[k].id == id && held[k].epoch == epoch) continue;
            changed += std::to_string(id) + "\t";
            appendNumber(changed, epoch);
            changed += "\n";
        }
    }
    replaceServerEpochTable(server, mirror);

    // Frames of another epoch get it with their satellite time; then the
    // satellite time of frames whose epoch now starts elsewhere.
    const std::string time =
        "timestamptz '1970-01-01 00:00:00+00' + (e.start_ms + 1000 * f.bus_time) * interval "
        "'1 millisecond'";
    server.exec(
        "CREATE TEMP TABLE quorvat_new_epoch (id bigint PRIMARY KEY, epoch bigint) "
        "ON COMMIT DROP");
    server.copyIn("COPY quorvat_new_epoch FROM STDIN", changed);
    server.exec("UPDATE quorvat.frame f SET epoch = n.epoch, satellite_time = (SELECT " + time +
                " FROM quorvat.epoch e WHERE e.id = n.epoch) FROM quorvat_new_epoch n WHERE f.id "
                "= n.id");
    server.exec(
        "UPDATE quorvat.frame f SET satellite_time = " + time +
        " FROM quorvat.epoch e WHERE e.id = f.epoch AND f.satellite_time IS DISTINCT FROM " + time);
    server.exec(
        "INSERT INTO quorvat.meta (key, value) VALUES ('epochs_stale', '0'), ('epoch_rule', '" +
        std::to_string(archive::EpochRule) +
        "') ON CONFLICT (key) DO UPDATE SET value = excluded.value");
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

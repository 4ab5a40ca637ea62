// Pull: in one snapshot of the server, its tally of each log against the
// local one, and the differing lines, in line order, through the local
// import road (which drops what the archive holds already).
#include <map>

#include "actionsync.h"
#include "pg.h"
#include "receptionsink.h"
#include "serverschema.h"
#include "sync.h"
#include "tally.h"

namespace quorvat::sync {

namespace {

// Thrown out of a COPY when the sink takes no more.
struct SinkEnded {};

}  // namespace

SyncResult pull(archive::Archive& local, const std::string& url, const SyncOptions& options) {
    SyncResult result;
    try {
        PgConnection server(url);
        // Every read below (tallies, line lookups, COPYs and actions) sees this one snapshot, even
        // while other writers keep committing.
        server.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        const SchemaCheck check = inspectSchema(server);
        if (check.state == SchemaState::Missing) {
            // Returning closes the connection with the read-only transaction still open, which has
            // written nothing.
            result.noArchive = true;
            return result;
        }
        if (check.state != SchemaState::Current) {
            result.refused = true;
            result.error = refusal(check);
            return result;
        }
        // Logs are matched by source name, because the two sides number their sources
        // independently.
        std::map<std::string, LineTally> held;
        {
            archive::Statement q(local.db(), "SELECT s.name, " + tallySql("r.") +
                                                 " FROM reception r JOIN source s ON s.id = "
                                                 "r.source GROUP BY s.id");
            while (q.step())
                held[std::string(q.text(0))] = {q.integer(1), q.integer(2), q.integer(3),
                                                q.integer(4)};
        }
        // The server's source id is kept as text and spliced into the SQL that follows.
        const PgResult logs = server.exec("SELECT s.id, s.name, " + tallySql("r.") +
                                          " FROM quorvat.reception r JOIN quorvat.source s ON "
                                          "s.id = r.source GROUP BY s.id, s.name ORDER BY s.name");
        ReceptionSink sink(local, batchRowsFor(options), options.stop);
        std::vector<std::optional<std::string>> f;
        SharedReception reception;
        for (int l = 0; l < logs.rows() && !sink.stopped(); ++l) {
            const std::string id(logs.text(l, 0));
            reception.source = std::string(logs.text(l, 1));
            const auto found = held.find(reception.source);
            const std::optional<std::int64_t> after = linesToSend(
                {logs.integer(l, 2), logs.integer(l, 3), logs.integer(l, 4), logs.integer(l, 5)},
                found == held.end() ? LineTally{} : found->second, [&](std::int64_t line) {
                    const PgResult t = server.exec("SELECT " + tallySql("") +
                                                   " FROM quorvat.reception WHERE source = " + id +
                                                   " AND line <= " + std::to_string(line));
                    return LineTally{t.integer(0, 0), t.integer(0, 1), t.integer(0, 2),
                                     t.integer(0, 3)};
                });
            // nullopt means linesToSend found nothing to send for this log; otherwise only lines
            // after the returned one are copied.
            if (!after) continue;
            ++result.logs;
            try {
                // encode(..., 'hex') sends the digits as plain hex in COPY's text format, and
                // fromHex turns them back into bytes. The received time may be NULL, which becomes
                // nullopt.
                server.copyOut(
                    "COPY (SELECT r.line, st.name, r.received_ms, encode(r.digits, 'hex') FROM "
                    "quorvat.reception r JOIN quorvat.station st ON st.id = r.station WHERE "
                    "r.source = " +
                        id + " AND r.line > " + std::to_string(*after) +
                        " ORDER BY r.line, st.name, r.digits) TO STDOUT",
                    [&](std::string_view row) {
                        splitCopyRow(row, f);
                        reception.line = std::stoll(*f[0]);
                        reception.station = *f[1];
                        reception.receivedMs =
                            f[2] ? std::optional<std::int64_t>(std::stoll(*f[2])) : std::nullopt;
                        reception.digits = fromHex(*f[3]);
                        ++result.receptionsSent;
                        // Throwing is the only way out of copyOut's loop. copyOut drains the
                        // remaining rows first, so the connection stays usable for the COMMIT.
                        if (!sink.add(reception)) throw SinkEnded{};
                    });
            } catch (const SinkEnded&) {
                // A sink that refused a row without being stopped ends the pull of every later
                // log. A stopped sink also ends the loop, through its condition.
                if (!sink.stopped()) break;
            }
        }
        // finish() writes what is still batched. Either its failure or an earlier sink error is
        // reported with the archive's path.
        if (!sink.finish() || !sink.error().empty()) {
            result.error =
                "cannot write the archive \"" + local.path().string() + "\": " + sink.error();
            return result;
        }
        result.stopped = sink.stopped();
        result.receptionsAdded = sink.added();
        // A server of an older schema holds no actions.
        if (!result.stopped && check.version >= 3) {
            const ActionCounts actions = pullActions(serverActions(server), local.db());
            result.actionsSent = actions.sent;
            result.actionsAdded = actions.added;
        }
        // Ending the read-only transaction writes nothing on the server.
        server.exec("COMMIT");
    } catch (const std::exception& e) {
        // Any failure, libpq's or a parse error, becomes a one-line reason. The counts gathered up
        // to that point stay in the result.
        result.error = oneLine(e.what());
    }
    return result;
}

}  // namespace quorvat::sync

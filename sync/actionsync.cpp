// Alarm actions both ways: each side's actions read whole (operators make
// few), compared by their key, and only the missing ones written.
#include "actionsync.h"

#include <set>

#include "serverschema.h"

namespace quorvat::sync {

namespace {

// Both the COPY out of quorvat.alarm_action and the INSERT from the stage table use this list, so
// its order must match the field order copyRow writes after the stage's leading ord.
constexpr const char* Columns =
    "at_ms, user_name, action, channel, kind, first_frame, severity, shelf";

// The row in COPY's text format; its first six fields are its key.
std::string copyRow(const ActionRow& a, bool whole) {
    // Example: atMs 1000, user "op", action "ack", channel "c", kind "k", firstFrame 7 gives the
    // key "1000\top\tack\tc\tk\t7". appendCopyField escapes tabs and backslashes inside a field,
    // so they cannot shift a field boundary, and two different keys never give the same string.
    std::string row = std::to_string(a.atMs) + '\t';
    appendCopyField(row, a.user);
    row += '\t';
    appendCopyField(row, a.action);
    row += '\t';
    appendCopyField(row, a.channel);
    row += '\t';
    appendCopyField(row, a.kind);
    row += '\t' + std::to_string(a.firstFrame);
    // The key stops here, without a line end, so actions that differ only in severity or shelf
    // count as the same action.
    if (!whole) return row;
    row += '\t';
    appendCopyField(row, a.severity);
    row += '\t';
    // A missing shelf is COPY's NULL marker, which is not the same as an empty shelf (no
    // characters at all).
    if (a.shelf)
        appendCopyField(row, *a.shelf);
    else
        row += "\\N";
    return row + '\n';
}

// Duplicate keys collapse into one entry; only membership is asked of the set.
std::set<std::string> keys(const std::vector<ActionRow>& actions) {
    std::set<std::string> set;
    for (const ActionRow& a : actions) set.insert(copyRow(a, false));
    return set;
}

}  // namespace

std::vector<ActionRow> localActions(archive::Database& local) {
    std::vector<ActionRow> actions;
    {
        // The table may not exist in an archive whose schema is older than it, so it is looked up
        // first to avoid a failed query.
        archive::Statement has(local,
                               "SELECT count(*) FROM sqlite_master WHERE name = 'alarm_action'");
        has.step();
        if (has.integer(0) == 0) return actions;
    }
    // ORDER BY id gives the order the rows were inserted locally, which pushActions keeps through
    // the stage's ord column.
    archive::Statement q(local,
                         "SELECT at_ms, user, action, channel, kind, first_frame, severity, shelf "
                         "FROM alarm_action ORDER BY id");
    while (q.step()) {
        ActionRow a;
        a.atMs = q.integer(0);
        a.user = std::string(q.text(1));
        a.action = std::string(q.text(2));
        a.channel = std::string(q.text(3));
        a.kind = std::string(q.text(4));
        a.firstFrame = q.integer(5);
        a.severity = std::string(q.text(6));
        if (!q.isNull(7)) a.shelf = std::string(q.text(7));
        actions.push_back(std::move(a));
    }
    return actions;
}

std::vector<ActionRow> serverActions(PgConnection& server) {
    std::vector<ActionRow> actions;
    // The field vector is reused for every row; splitCopyRow clears it before each row.
    std::vector<std::optional<std::string>> f;
    server.copyOut(std::string("COPY (SELECT ") + Columns +
                       " FROM quorvat.alarm_action ORDER BY at_ms, id) TO STDOUT",
                   [&](std::string_view row) {
                       splitCopyRow(row, f);
                       ActionRow a;
                       // The key fields are dereferenced as non-NULL. An exception from stoll on
                       // bad text leaves through copyOut, which drains the rest of the COPY before
                       // it rethrows.
                       a.atMs = std::stoll(*f[0]);
                       a.user = *f[1];
                       a.action = *f[2];
                       a.channel = *f[3];
                       a.kind = *f[4];
                       a.firstFrame = std::stoll(*f[5]);
                       a.severity = *f[6];
                       a.shelf = f[7];
                       actions.push_back(std::move(a));
                   });
    return actions;
}

ActionCounts pushActions(PgConnection& server, archive::Database& local) {
    ActionCounts counts;
    const std::vector<ActionRow> mine = localActions(local);
    if (mine.empty()) return counts;
    // The server's keys are read before the transaction and its lock, so another writer may add
    // some of these rows in between; the ON CONFLICT below absorbs that.
    const std::set<std::string> held = keys(serverActions(server));
    std::string stage;
    std::uint64_t ord = 0;
    for (const ActionRow& a : mine) {
        if (held.count(copyRow(a, false))) continue;
        // ord numbers the rows in local order so that the INSERT's ORDER BY ord stores them in
        // that order.
        stage += std::to_string(ord++) + '\t' + copyRow(a, true);
        ++counts.sent;
    }
    if (counts.sent == 0) return counts;
    server.exec("BEGIN");
    // The advisory lock is transaction-scoped, so COMMIT releases it.
    server.exec("SELECT pg_advisory_xact_lock(" + std::to_string(WriteLock) + ")");
    // ON COMMIT DROP removes the stage at COMMIT, so a later push on the same connection can
    // create it again.
    server.exec(
        "CREATE TEMP TABLE quorvat_action_stage (ord bigint, at_ms bigint, user_name text, "
        "action text, channel text, kind text, first_frame bigint, severity text, shelf text) "
        "ON COMMIT DROP");
    server.copyIn("COPY quorvat_action_stage FROM STDIN", stage);
    // Another push may have sent some of them meanwhile: those stay as they are.
    const PgResult added =
        server.exec(std::string("WITH added AS (INSERT INTO quorvat.alarm_action (") + Columns +
                    ") SELECT " + Columns +
                    " FROM quorvat_action_stage ORDER BY ord ON CONFLICT DO "
                    "NOTHING RETURNING 1) SELECT count(*) FROM added");
    // The RETURNING count is the number of rows actually inserted, which can be below sent when
    // another writer was first.
    counts.added = static_cast<std::uint64_t>(added.integer(0, 0));
    server.exec("COMMIT");
    return counts;
}

ActionCounts pullActions(const std::vector<ActionRow>& server, archive::Database& local) {
    ActionCounts counts;
    if (server.empty()) return counts;
    // The local keys are read inside the same transaction as the inserts, so nothing written in
    // between on this connection can slip past the check.
    archive::Transaction transaction(local);
    const std::set<std::string> held = keys(localActions(local));
    archive::Statement insert(local,
                              "INSERT INTO alarm_action (at_ms, user, action, channel, kind, "
                              "first_frame, severity, shelf) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                              "?8)");
    for (const ActionRow& a : server) {
        if (held.count(copyRow(a, false))) continue;
        ++counts.sent;
        insert.bind(1, a.atMs)
            .bind(2, std::string_view(a.user))
            .bind(3, std::string_view(a.action));
        insert.bind(4, std::string_view(a.channel)).bind(5, std::string_view(a.kind));
        insert.bind(6, a.firstFrame).bind(7, std::string_view(a.severity));
        if (a.shelf)
            insert.bind(8, std::string_view(*a.shelf));
        else
            insert.bindNull(8);
        insert.run();
        // Each insert either succeeds or throws, so on return added always equals sent.
        ++counts.added;
    }
    transaction.commit();
    return counts;
}

}  // namespace quorvat::sync

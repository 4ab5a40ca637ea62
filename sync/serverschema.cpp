// The statements that make the shared archive's schema, and the look that
// tells whether a schema `quorvat` is this program's.
#include "serverschema.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "channeltable.h"
#include "schema.h"

namespace quorvat::sync {

namespace {

// The view over the frames: the SQLite archive's view `frames`, with
// satellite_time as timestamptz. Columns are only ever added at its end.
// satellite_ms is read from satellite_time, which the epoch pass keeps at the
// epoch's start plus the bus time: the view reads one table, so that a
// panel's query of one channel is answered from that channel's index alone.
std::string framesViewSql() {
    std::string channelList;
    for (int ch = 0; ch < ChannelCount; ++ch) channelList += ", f." + archive::channelColumn(ch);
    return "CREATE OR REPLACE VIEW quorvat.frames AS SELECT f.id, f.received_ms,\n"
           "  (extract(epoch FROM f.satellite_time) * 1000)::bigint AS satellite_ms,\n"
           "  f.satellite_time, f.bus_time,\n"
           "  f.epoch, f.page, encode(f.digits, 'escape') AS digits,\n"
           "  coalesce(f.quality, '') AS quality" +
           channelList +
           ",\n  (SELECT string_agg(DISTINCT s.name, ';' ORDER BY s.name) FROM quorvat.reception "
           "r\n"
           "    JOIN quorvat.station s ON s.id = r.station WHERE r.frame = f.id) AS stations\n"
           "  FROM quorvat.frame f;\n";
}

// Operators' actions on alarms, as the SQLite archive's alarm_action keeps
// them; one action is stored once.
std::string alarmActionSql() {
    return "CREATE TABLE IF NOT EXISTS quorvat.alarm_action (id bigserial PRIMARY KEY,\n"
           "  at_ms bigint NOT NULL, user_name text NOT NULL, action text NOT NULL,\n"
           "  channel text NOT NULL, kind text NOT NULL, first_frame bigint NOT NULL,\n"
           "  severity text NOT NULL, shelf text);\n"
           "CREATE UNIQUE INDEX IF NOT EXISTS alarm_action_done ON quorvat.alarm_action (at_ms, "
           "user_name, action, channel, kind, first_frame);\n";
}

// For dashboards: each channel's readings in order of satellite time, read
// from its index alone (once a vacuum has marked the table's pages visible).
std::string channelIndexesSql() {
    std::string sql;
    for (int ch = 0; ch < ChannelCount; ++ch) {
        const std::string column = archive::channelColumn(ch);
        sql += "CREATE INDEX IF NOT EXISTS frame_" + column +
               "_time ON quorvat.frame (satellite_time) INCLUDE (" + column + ") WHERE " + column +
               " IS NOT NULL;\n";
    }
    return sql;
}

// The readers' indexes, by name and the statement that makes one, and the
// epoch pass's frame(received_ms), which serves its speed alone.
std::vector<std::pair<std::string, std::string>> readerIndexes() {
    std::vector<std::pair<std::string, std::string>> indexes{
        {"frame_satellite_time", "ON quorvat.frame (satellite_time)"},
        {"frame_received", "ON quorvat.frame (received_ms)"},
        {"reception_station", "ON quorvat.reception (station, frame)"},
        {"reception_frame", "ON quorvat.reception (frame)"}};
    for (int ch = 0; ch < ChannelCount; ++ch) {
        const std::string column = archive::channelColumn(ch);
        indexes.push_back(
            {"frame_" + column + "_time", "ON quorvat.frame (satellite_time) INCLUDE (" + column +
                                              ") WHERE " + column + " IS NOT NULL"});
    }
    return indexes;
}

}  // namespace

std::string readerIndexesSql() {
    std::string sql;
    for (const auto& [name, on] : readerIndexes())
        sql += "CREATE INDEX IF NOT EXISTS " + name + " " + on + ";\n";
    return sql;
}

std::string dropReaderIndexesSql() {
    std::string sql;
    for (const auto& [name, on] : readerIndexes())
        sql += "DROP INDEX IF EXISTS quorvat." + name + ";\n";
    return sql;
}

std::string serverUpgradeSql(int version) {
    std::string sql;
    if (version < 2)
        sql += "CREATE INDEX IF NOT EXISTS reception_frame ON quorvat.reception (frame);\n" +
               framesViewSql();
    if (version < 3) sql += alarmActionSql();
    if (version < 4) sql += channelIndexesSql();
    if (version < 5)
        sql +=
            "DROP INDEX IF EXISTS quorvat.frame_digits;\n"
            "CREATE INDEX frame_digits ON quorvat.frame USING hash (digits);\n" +
            framesViewSql();
    if (version < 6)
        sql +=
            "DROP INDEX IF EXISTS quorvat.reception_heard;\n"
            "CREATE UNIQUE INDEX reception_heard ON quorvat.reception (station, received_ms, "
            "digits);\n";
    if (version < 7)
        sql += "CREATE INDEX IF NOT EXISTS frame_received ON quorvat.frame (received_ms);\n";
    return sql + "UPDATE quorvat.meta SET value = '" + std::to_string(ServerSchemaVersion) +
           "' WHERE key = 'schema_version';\n";
}

std::string serverSchemaSql() {
    std::string channels;
    for (int ch = 0; ch < ChannelCount; ++ch)
        channels += ",\n  " + archive::channelColumn(ch) + " double precision";
    return "CREATE SCHEMA IF NOT EXISTS quorvat;\n"
           "CREATE TABLE quorvat.meta (key text PRIMARY KEY, value text NOT NULL);\n"
           "CREATE TABLE quorvat.station (id serial PRIMARY KEY, name text NOT NULL UNIQUE);\n"
           "CREATE TABLE quorvat.source (id serial PRIMARY KEY, name text NOT NULL UNIQUE);\n"
           "CREATE TABLE quorvat.epoch (id bigint PRIMARY KEY, start_ms bigint NOT NULL,\n"
           "  first_ms bigint NOT NULL, last_ms bigint NOT NULL, frames bigint NOT NULL);\n"
           "CREATE TABLE quorvat.frame (\n"
           "  id bigserial PRIMARY KEY,\n"
           "  digits bytea NOT NULL,\n"
           "  received_ms bigint,\n"
           "  satellite_time timestamptz,\n"
           "  bus_time bigint,\n"
           "  page integer,\n"
           "  epoch bigint,\n"
           "  quality text" +
           channels +
           ");\n"
           "CREATE INDEX frame_digits ON quorvat.frame USING hash (digits);\n"
           "CREATE TABLE quorvat.reception (\n"
           "  source integer NOT NULL,\n"
           "  line bigint NOT NULL,\n"
           "  station integer NOT NULL,\n"
           "  digits bytea NOT NULL,\n"
           "  received_ms bigint,\n"
           "  frame bigint,\n"
           "  PRIMARY KEY (source, line, station, digits));\n"
           // A station hears a frame at one moment once, whichever log says so
           // (receptions without a time are told apart by their log line).
           "CREATE UNIQUE INDEX reception_heard ON quorvat.reception (station, received_ms, "
           "digits);\n" +
           readerIndexesSql() + framesViewSql() + alarmActionSql() +
           "INSERT INTO quorvat.meta (key, value) VALUES ('schema_version', '" +
           std::to_string(ServerSchemaVersion) + "'), ('epochs_stale', '0');\n";
}

SchemaCheck inspectSchema(PgConnection& server) {
    SchemaCheck check;
    const PgResult relations = server.exec(
        "SELECT c.relname, c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = "
        "c.relnamespace WHERE n.nspname = 'quorvat'");
    if (relations.rows() == 0) return check;  // missing or empty
    check.state = SchemaState::Foreign;
    // The tables and the view this program makes, each of its kind.
    const char* const ours[][2] = {{"meta", "r"},  {"station", "r"}, {"source", "r"},
                                   {"epoch", "r"}, {"frame", "r"},   {"reception", "r"},
                                   {"frames", "v"}};
    for (const auto& [name, kind] : ours) {
        bool found = false;
        for (int r = 0; r < relations.rows(); ++r)
            if (relations.text(r, 0) == name && relations.text(r, 1) == kind) found = true;
        if (!found) return check;
    }
    const PgResult columns = server.exec(
        "SELECT count(*) FROM information_schema.columns WHERE table_schema = 'quorvat' "
        "AND table_name = 'meta' AND column_name IN ('key', 'value')");
    if (columns.integer(0, 0) != 2) return check;
    const PgResult version =
        server.exec("SELECT value::text FROM quorvat.meta WHERE key::text = 'schema_version'");
    if (version.rows() != 1 || version.isNull(0, 0)) return check;
    const std::string text(version.text(0, 0));
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || number < 1) return check;
    check.version = static_cast<int>(number);
    check.state = number > ServerSchemaVersion ? SchemaState::Newer : SchemaState::Current;
    return check;
}

std::string refusal(const SchemaCheck& check) {
    if (check.state == SchemaState::Newer)
        return "the schema quorvat on the server is of a newer version (" +
               std::to_string(check.version) + ") than this program reads (" +
               std::to_string(ServerSchemaVersion) + "); nothing was changed";
    return "the schema quorvat on the server holds something other than a Quorvat archive; "
           "nothing was changed";
}

}  // namespace quorvat::sync

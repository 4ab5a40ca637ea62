// The statements that create the archive's tables, indexes and view.
#include "schema.h"

#include "channeltable.h"
#include "csv.h"
#include "summaries.h"

namespace quorvat::archive {

std::string channelColumn(int channel) {
    // Turns the channel's CSV name into the column identifier.
    return identifierName(csvColumnName(channel));
}

namespace {

// The archive's objects, each made in the file or, for a reader that
// computes what lags, as a temporary stand-in ("TEMP ").
std::string metaTable(const char* temp) {
    // temp is either "" or "TEMP ", and its trailing space gives "CREATE TEMP TABLE".
    return std::string("CREATE ") + temp +
           "TABLE meta (key TEXT PRIMARY KEY, value) WITHOUT ROWID;\n";
}

std::string outboxTable() {
    // The UNIQUE constraint is what lets Outbox::add skip repeated receptions.
    return "CREATE TABLE outbox (id INTEGER PRIMARY KEY, url TEXT NOT NULL, station TEXT NOT "
           "NULL,\n"
           "  received_ms INTEGER NOT NULL, frame TEXT NOT NULL, latitude REAL, longitude REAL,\n"
           "  norad TEXT, state TEXT NOT NULL, tries INTEGER NOT NULL, next_ms INTEGER NOT NULL,\n"
           "  answer TEXT, UNIQUE (url, station, received_ms, frame));\n";
}

std::string receptionReportTable() {
    // IF NOT EXISTS lets both schemaSql and upgradeSql emit this table.
    return "CREATE TABLE IF NOT EXISTS reception_report (source INTEGER NOT NULL,\n"
           "  line INTEGER NOT NULL, station INTEGER NOT NULL, azimuth REAL, elevation REAL,\n"
           "  f_down REAL, tnc_port INTEGER, version TEXT,\n"
           "  PRIMARY KEY (source, line, station)) WITHOUT ROWID;\n";
}

std::string epochTable(const char* temp) {
    return std::string("CREATE ") + temp +
           "TABLE epoch (id INTEGER PRIMARY KEY, start_ms INTEGER NOT NULL,\n"
           "  first_ms INTEGER NOT NULL, last_ms INTEGER NOT NULL, frames INTEGER NOT NULL);\n";
}

std::string frameTable(const char* temp) {
    std::string channels;
    // Each channel becomes a REAL column, in channel order, after the fixed columns. tableColumns
    // must list them in the same order.
    for (int ch = 0; ch < ChannelCount; ++ch) channels += ",\n  " + channelColumn(ch) + " REAL";
    return std::string("CREATE ") + temp +
           "TABLE frame (\n"
           "  id INTEGER PRIMARY KEY,\n"
           "  digits BLOB NOT NULL,\n"
           "  digits_hash INTEGER NOT NULL,\n"
           "  received_ms INTEGER,\n"
           "  bus_time INTEGER,\n"
           "  page INTEGER,\n"
           "  epoch INTEGER,\n"
           "  quality TEXT" +
           channels + ");\n";
}

std::string frameIndexes(const char* schema) {
    // schema is "" or "temp.", and it prefixes the index name because SQLite takes the index's
    // schema there, not from a TEMP keyword. The unqualified table frame then resolves within that
    // schema.
    return std::string("CREATE INDEX ") + schema + "frame_digits ON frame (digits_hash);\n" +
           "CREATE INDEX " + schema + "frame_received ON frame (received_ms);\n";
}

std::string framesView(const char* temp) {
    std::string channelList;
    for (int ch = 0; ch < ChannelCount; ++ch) channelList += ", f." + channelColumn(ch);
    // satellite_ms is start_ms + 1000 * bus_time, for example 1000 + 1000 * 5 = 6000. Integer
    // division gives whole seconds for strftime, and the remainder prints as milliseconds: 6123
    // becomes second 6 and ".123Z". The LEFT JOIN keeps frames without an epoch, whose satellite
    // columns are then NULL. BLOB digits become hex, while TEXT digits pass through as stored.
    return std::string("CREATE ") + temp +
           "VIEW frames AS SELECT f.id, f.received_ms,\n"
           "  e.start_ms + 1000 * f.bus_time AS satellite_ms,\n"
           "  strftime('%Y-%m-%dT%H:%M:%S', (e.start_ms + 1000 * f.bus_time) / 1000, 'unixepoch')\n"
           "    || printf('.%03dZ', (e.start_ms + 1000 * f.bus_time) % 1000) AS satellite_time,\n"
           "  f.bus_time, f.epoch, f.page,\n"
           "  CASE WHEN typeof(f.digits) = 'blob' THEN hex(f.digits) ELSE f.digits END AS "
           "digits,\n"
           "  coalesce(f.quality, '') AS quality" +
           channelList +
           ",\n"
           "  (SELECT group_concat(name, ';') FROM (SELECT DISTINCT s.name AS name\n"
           "    FROM reception r JOIN station s ON s.id = r.station WHERE r.frame = f.id\n"
           "    ORDER BY s.name)) AS stations\n"
           "  FROM frame f LEFT JOIN epoch e ON e.id = f.epoch;\n";
}

}  // namespace

std::string schemaSql() {
    // Tags the file with the application id and current version, then creates every table, index
    // and view of the current schema, ending with the summaries.
    return "PRAGMA application_id = " + std::to_string(ApplicationId) +
           ";\n"
           "PRAGMA user_version = " +
           std::to_string(SchemaVersion) + ";\n" + metaTable("") +
           "CREATE TABLE station (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, clock "
           "TEXT,\n"
           "  latitude REAL, longitude REAL, grid TEXT);\n"
           "CREATE TABLE source (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);\n" +
           epochTable("") + frameTable("") + frameIndexes("") +
           "CREATE TABLE reception (\n"
           "  source INTEGER NOT NULL,\n"
           "  line INTEGER NOT NULL,\n"
           "  frame INTEGER NOT NULL,\n"
           "  station INTEGER NOT NULL,\n"
           "  received_ms INTEGER,\n"
           "  PRIMARY KEY (source, line, frame, station)) WITHOUT ROWID;\n"
           "CREATE INDEX reception_frame ON reception (frame);\n" +
           framesView("") + outboxTable() + alarmActionSql() + receptionReportTable() +
           summarySql();
}

std::string alarmActionSql() {
    return "CREATE TABLE IF NOT EXISTS alarm_action (id INTEGER PRIMARY KEY,\n"
           "  at_ms INTEGER NOT NULL, user TEXT NOT NULL, action TEXT NOT NULL,\n"
           "  channel TEXT NOT NULL, kind TEXT NOT NULL, first_frame INTEGER NOT NULL,\n"
           "  severity TEXT NOT NULL, shelf TEXT);\n";
}

std::string upgradeSql(int version) {
    std::string sql;
    // The steps are cumulative, one per version below the current one. An archive at version 4,
    // for example, gets alarm_action, reception_report and the summaries with every summary marked
    // stale. Version 1 gets every step.
    if (version < 2) sql += "DROP VIEW IF EXISTS frames;\n" + framesView("");
    if (version < 3) sql += "ALTER TABLE station ADD COLUMN clock TEXT;\n";
    if (version < 4)
        sql +=
            "ALTER TABLE station ADD COLUMN latitude REAL;\n"
            "ALTER TABLE station ADD COLUMN longitude REAL;\n"
            "ALTER TABLE station ADD COLUMN grid TEXT;\n" +
            outboxTable();
    if (version < 5) sql += alarmActionSql();
    if (version < 6) sql += receptionReportTable();
    if (version < 7) sql += summarySql() + allSummariesStaleSql();
    return sql + "PRAGMA user_version = " + std::to_string(SchemaVersion) +
           ";\n"
           "INSERT OR REPLACE INTO meta (key, value) VALUES ('schema_version', " +
           std::to_string(SchemaVersion) + ");\n";
}

const std::vector<std::string>& standInTables() {
    // Built once on first call. These are the tables standInSql recreates as temporary ones.
    static const std::vector<std::string> tables = {"meta", "epoch", "frame"};
    return tables;
}

std::string standInSql() {
    // The tables and view take "TEMP ", while the indexes take the "temp." name prefix. The two
    // spellings are not interchangeable.
    return metaTable("TEMP ") + epochTable("TEMP ") + frameTable("TEMP ") + frameIndexes("temp.") +
           framesView("TEMP ");
}

std::string tableColumns(const std::string& table) {
    // Any name other than meta or epoch gets the frame columns, in frameTable's order.
    if (table == "meta") return "key, value";
    if (table == "epoch") return "id, start_ms, first_ms, last_ms, frames";
    std::string columns = "id, digits, digits_hash, received_ms, bus_time, page, epoch, quality";
    for (int ch = 0; ch < ChannelCount; ++ch) columns += ", " + channelColumn(ch);
    return columns;
}

bool lookupIndexesMissing(Database& db) {
    Statement q(db,
                "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                "name IN ('frame_digits', 'reception_frame')");
    q.step();
    // Fewer than two means one or both indexes are missing.
    const bool missing = q.integer(0) < 2;
    q.reset();
    return missing;
}

void makeLookupIndexes(Database& db) {
    // IF NOT EXISTS makes only the missing index or indexes.
    db.exec(
        "CREATE INDEX IF NOT EXISTS frame_digits ON frame (digits_hash);\n"
        "CREATE INDEX IF NOT EXISTS reception_frame ON reception (frame)");
}

void dropLookupIndexes(Database& db) {
    // IF EXISTS lets this run without error when either index is already gone.
    db.exec("DROP INDEX IF EXISTS frame_digits; DROP INDEX IF EXISTS reception_frame");
}

}  // namespace quorvat::archive

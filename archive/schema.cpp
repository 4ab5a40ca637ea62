// The statements that create the archive's tables, indexes and view.
#include "schema.h"

#include <cctype>

#include "channeltable.h"
#include "csv.h"

namespace quorvat::archive {

std::string channelColumn(int channel) {
    std::string column;
    bool gap = false;
    for (char c : csvColumnName(channel)) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (gap && !column.empty()) column.push_back('_');
            column.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            gap = false;
        } else {
            gap = true;
        }
    }
    return column;
}

std::string schemaSql() {
    std::string channels, channelList;
    for (int ch = 0; ch < ChannelCount; ++ch) {
        channels += ",\n  " + channelColumn(ch) + " REAL";
        channelList += ", f." + channelColumn(ch);
    }
    return "PRAGMA application_id = " + std::to_string(ApplicationId) +
           ";\n"
           "PRAGMA user_version = " +
           std::to_string(SchemaVersion) +
           ";\n"
           "CREATE TABLE meta (key TEXT PRIMARY KEY, value) WITHOUT ROWID;\n"
           "CREATE TABLE station (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);\n"
           "CREATE TABLE source (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);\n"
           "CREATE TABLE epoch (id INTEGER PRIMARY KEY, start_ms INTEGER NOT NULL,\n"
           "  first_ms INTEGER NOT NULL, last_ms INTEGER NOT NULL, frames INTEGER NOT NULL);\n"
           "CREATE TABLE frame (\n"
           "  id INTEGER PRIMARY KEY,\n"
           "  digits BLOB NOT NULL,\n"
           "  digits_hash INTEGER NOT NULL,\n"
           "  received_ms INTEGER,\n"
           "  bus_time INTEGER,\n"
           "  page INTEGER,\n"
           "  epoch INTEGER,\n"
           "  quality TEXT" +
           channels +
           ");\n"
           "CREATE INDEX frame_digits ON frame (digits_hash);\n"
           "CREATE INDEX frame_received ON frame (received_ms);\n"
           "CREATE TABLE reception (\n"
           "  source INTEGER NOT NULL,\n"
           "  line INTEGER NOT NULL,\n"
           "  frame INTEGER NOT NULL,\n"
           "  station INTEGER NOT NULL,\n"
           "  received_ms INTEGER,\n"
           "  PRIMARY KEY (source, line, frame, station)) WITHOUT ROWID;\n"
           "CREATE INDEX reception_frame ON reception (frame);\n"
           "CREATE VIEW frames AS SELECT f.id, f.received_ms,\n"
           "  e.start_ms + 1000 * f.bus_time AS satellite_ms, f.bus_time, f.epoch, f.page,\n"
           "  CASE WHEN typeof(f.digits) = 'blob' THEN hex(f.digits) ELSE f.digits END AS "
           "digits,\n"
           "  coalesce(f.quality, '') AS quality" +
           channelList + "\n  FROM frame f LEFT JOIN epoch e ON e.id = f.epoch;\n";
}

bool lookupIndexesMissing(Database& db) {
    Statement q(db,
                "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                "name IN ('frame_digits', 'reception_frame')");
    q.step();
    const bool missing = q.integer(0) < 2;
    q.reset();
    return missing;
}

void makeLookupIndexes(Database& db) {
    db.exec(
        "CREATE INDEX IF NOT EXISTS frame_digits ON frame (digits_hash);\n"
        "CREATE INDEX IF NOT EXISTS reception_frame ON reception (frame)");
}

void dropLookupIndexes(Database& db) {
    db.exec("DROP INDEX IF EXISTS frame_digits; DROP INDEX IF EXISTS reception_frame");
}

}  // namespace quorvat::archive

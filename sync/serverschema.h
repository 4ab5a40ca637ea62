// The team's archive on a PostgreSQL server, in one place with its version.
// Everything lives in the schema `quorvat`, so that the database may hold
// other things; a `quorvat` schema of another program, or of a newer version,
// is refused and left untouched.
//
//   meta(key PRIMARY KEY, value)      'schema_version' ServerSchemaVersion,
//                                     'epochs_stale' 1 while epochs wait for an update,
//                                     'epochs_touched' the receive times they wait around,
//                                     "FROM TO" or "" (missing: all of them),
//                                     'epoch_rule' the archive's rule they were made by
//   station(id, name UNIQUE), source(id, name UNIQUE)
//                                     stations, and the logs receptions were read from
//                                     (named as the archive that imported them names them)
//   epoch(id, start_ms, first_ms, last_ms, frames)
//                                     as in the SQLite archive, over every reception held
//   frame(id, digits bytea, received_ms, satellite_time timestamptz, bus_time, page,
//         epoch, quality, solar_current_solar_panel_1 ... counters_taos_blue_led)
//                                     one row per frame (receptions of the same digits
//                                     whose receive times chain with gaps of at most
//                                     two minutes); the 30 calibrated channels by name
//   reception(source, line, station, digits, received_ms, frame)
//                                     every time a station heard a frame
//   alarm_action(id, at_ms, user_name, action, channel, kind, first_frame, severity, shelf)
//                                     operators' actions on alarms, as the SQLite archive's
//                                     alarm_action keeps them (user_name: its user), each
//                                     once (unique by when, who, what and which alarm)
//   VIEW frames: the SQLite archive's view `frames` (satellite_ms, digits as text,
//                quality as text, stations) with satellite_time as timestamptz
//
// Indexes serve the writers (frame by digits and by receive time; reception
// by log line, and by station, time and digits, each unique) and dashboards:
// frame(satellite_time), reception(station, frame), reception(frame), and
// for each channel frame(satellite_time) INCLUDE (the channel) where it has a
// value, which answers a panel of that channel from the index alone.
// Version 2 added the view's stations and reception(frame); 3 alarm_action;
// 4 the channels' indexes; 5 made frame(digits) a hash index, which stores a
// frame's long digits as four bytes and serves the writers' equality look-ups,
// and the view one of frame alone; 6 keys receptions heard by a station at
// a moment by the station and the time first, so that a log's receptions,
// in order of time, are written side by side rather than all over the index;
// 7 marks the receive times the epochs wait around, so that the epoch pass
// reads only the runs there, through frame(received_ms).
// Writers take the advisory lock WriteLock for each transaction, so several
// machines may write at once, one after the other.
#pragma once

#include <cstdint>
#include <string>

#include "pg.h"

namespace quorvat::sync {

inline constexpr int ServerSchemaVersion = 7;
inline constexpr std::int64_t WriteLock = 0x51565241;

// The statements that make the schema's tables, indexes and view (the schema
// itself may exist already, empty).
std::string serverSchemaSql();
// The statements that bring a schema of an older `version` up to date.
std::string serverUpgradeSql(int version);
// The statements that make the indexes only readers need (dashboards, the
// view's stations), with the one the epoch pass reads a span of receive
// times through, where they are missing, and those that drop them: a push
// into an empty server, or of more receptions than it holds, drops them and
// makes them once after its load; every push makes any a killed one left
// missing.
std::string readerIndexesSql();
std::string dropReaderIndexesSql();

enum class SchemaState {
    Missing,  // no schema quorvat, or an empty one
    Current,  // this program's, of this version or an older one
    Foreign,  // it holds something else
    Newer,    // this program's, of a newer version
};

struct SchemaCheck {
    SchemaState state = SchemaState::Missing;
    int version = 0;  // the version found, for Current and Newer
};

// Looks at the schema without changing anything.
SchemaCheck inspectSchema(PgConnection& server);

// The sentence that refuses a Foreign or Newer schema.
std::string refusal(const SchemaCheck& check);

}  // namespace quorvat::sync

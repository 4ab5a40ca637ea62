// The mission archive's SQLite schema, in one place with its version. One
// file is one archive; any SQLite client can read it without this program.
//
//   PRAGMA application_id = 0x51565241   -- marks the file as this program's archive
//   PRAGMA user_version   = SchemaVersion
//
//   meta(key TEXT PRIMARY KEY, value)
//       'schema_version'       SchemaVersion
//       'calibration_version'  the calibrations the stored values were made with;
//                              an archive opened with other calibrations has its
//                              values recomputed from the stored digits
//       'epochs_stale'         1 while the epoch numbers wait for their next update
//       'epoch_rule'           the rule the epochs were made by (EpochRule); epochs
//                              of another rule wait for their next update too
//   station(id INTEGER PRIMARY KEY, name TEXT UNIQUE,     -- receiving ground stations
//           clock,       -- the zone ("Europe/Berlin") or offset ("+03:00") its log
//                        -- times without an offset were given in; NULL: UTC
//           latitude, longitude,  -- where it stands, degrees north and east, as it
//                                 -- last said (a network submission); NULL: not told
//           grid)        -- its Maidenhead grid square, as it last said; NULL: not told
//   source(id INTEGER PRIMARY KEY, name TEXT UNIQUE)      -- imported logs, absolute paths
//   outbox(id INTEGER PRIMARY KEY,  -- receptions to share with a SiDS server (outbox.h)
//          url, station, received_ms, frame,  -- where to, and what: the frame as the hex
//                                             -- of the line from the frame marker on
//          latitude, longitude, norad,        -- what the submission tells besides
//          state,            -- 'waiting', 'sent' or 'refused'
//          tries, next_ms,   -- tries so far and a waiting one's next try (UTC ms)
//          answer)           -- the server's last answer
//          UNIQUE (url, station, received_ms, frame): each reception goes to a server once
//   epoch(id INTEGER PRIMARY KEY,   -- 1, 2, ... in order of start_ms
//         start_ms,                 -- UTC (ms since 1970) at bus time 0 of this clock run
//         first_ms, last_ms,        -- earliest and latest receive time of its frames
//         frames)                   -- frames with a receive time in it
//   frame(id INTEGER PRIMARY KEY,
//         digits,          -- the 52 frame digits: 26 bytes (BLOB) for a complete frame
//                          -- of hex digits, else the characters as received (TEXT,
//                          -- hex letters upper case, fewer when the line was short)
//         digits_hash,     -- 64-bit FNV-1a of the digits as stored (keyHash): the index
//                          -- that finds a frame by its digits
//         received_ms,     -- earliest receive time, UTC ms; NULL when no reception has one
//         bus_time,        -- on-board clock, s; NULL when not a reading
//         page,            -- page byte mod 4; NULL when not a reading
//         epoch,           -- epoch(id); NULL when unknown
//         quality,         -- NULL, 'short' or 'not hex'
//         solar_current_solar_panel_1 ... counters_taos_blue_led)
//                          -- the 30 calibrated channels (channelColumn), NULL where the
//                          -- frame does not carry the channel or the field is not a reading
//   reception(source, line, frame, station, received_ms)
//                          -- every time a station heard a frame: the log and line it was
//                          -- read from, station(id), and the receive time, UTC ms (NULL
//                          -- when the log line has none); kept in (source, line) order
//   reception_report(source, line, station,  -- a reception's (see reception), when told
//         azimuth, elevation,  -- where the station's antenna pointed, degrees
//         f_down,              -- the downlink frequency it heard on, Hz
//         tnc_port,            -- its TNC's port
//         version)             -- its software's version
//                          -- what a SiDS submission told besides the frame; NULL where it
//                          -- told nothing of it. A submission's line is its receive time
//                          -- (UTC ms), so a station's report is one per millisecond
//   alarm_action(id INTEGER PRIMARY KEY,  -- in the order they were done
//         at_ms, user,     -- when (UTC ms) and by whom (the login name)
//         action,          -- 'acknowledge', 'shelve' or 'unshelve'
//         channel, kind,   -- the channel as the CSV names it; 'limit' or 'change'
//         first_frame,     -- digits_hash of the first frame of the acknowledged alarm's run
//         severity,        -- 'yellow' or 'red': the severity acknowledged
//         shelf)           -- '15 minutes', '1 hour' or 'end of pass'; NULL unless shelved
//   summary, summary_stale: the channels' min/max summaries (summaries.h)
//   VIEW frames: frame with satellite_ms (epoch start + bus time) and satellite_time (the
//                same as export writes it, "2017-11-24T10:12:00.123Z"), digits as hex text,
//                the quality as text ('' when good) and, after the channels, stations
//                (the names of the stations that heard it, sorted, joined by ';')
//
// Indexes: frame(digits_hash), frame(received_ms), frame(epoch, bus_time), reception(frame). An
// import into an empty archive makes the two that only look-ups need (frame_digits,
// reception_frame) once at its end rather than row by row; an archive left
// without them (the import was killed) gets them back when next opened.
// A frame's satellite time is epoch.start_ms + 1000 * bus_time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sqlitedb.h"

namespace quorvat::archive {

// 2: the frames view gains satellite_time and stations. 3: station.clock.
// 4: station.latitude, longitude and grid; the outbox. 5: the table alarm_action.
// 6: the table reception_report.
// 7: the channels' min/max summaries (summaries.h).
inline constexpr int SchemaVersion = 7;

// The table of alarm actions (made by schemaSql, and by upgradeSql from 4).
std::string alarmActionSql();
inline constexpr int ApplicationId = 0x51565241;

// The channel's column in the frame table: its CSV name in lower case with
// every run of other characters turned into "_" ("health_2_battery_voltage").
std::string channelColumn(int channel);

// The statements that make an empty archive of the current schema.
std::string schemaSql();

// The statements that bring an archive of schema `version` to the current
// one, to be run in one transaction by a program that writes it.
std::string upgradeSql(int version);

// A reader that computes what lags for itself copies these tables into
// temporary ones of the same names, made by standInSql() (with their indexes
// and the view over them), never from the schema text the file holds.
const std::vector<std::string>& standInTables();
std::string standInSql();
// The columns of a stood-in table, comma-separated, for the copy.
std::string tableColumns(const std::string& table);

// The indexes that only look-ups need (frame_digits, reception_frame):
// whether the archive lacks one, making them, and leaving them out.
bool lookupIndexesMissing(Database& db);
void makeLookupIndexes(Database& db);
void dropLookupIndexes(Database& db);

}  // namespace quorvat::archive

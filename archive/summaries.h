// Min/max summaries of the stored channels, so that a chart of the whole
// mission reads about as many rows as it has pixel columns. For each channel,
// epoch and level k (SummaryLevels), the bus seconds of the epoch fall into
// buckets of 2^k seconds; each bucket holds one row per piece: a stretch of
// the channel's samples in the bucket without two neighbours
// SummaryBreakSeconds or more apart. A row keeps the first, smallest, largest
// and last sample of its piece, each with its bus time (ties of bus time in
// frame id order, the first smallest and first largest).
//
// Rows are made from the frames and never edited by hand: every change of a
// frame's epoch, bus time or values (an import, a forget, epochs made again,
// values recalibrated) marks, by triggers in the file, its epoch and top
// bucket (2^SummaryTopLevel seconds) as stale, and refreshSummaries() makes
// the rows of the stale buckets again inside the writer's transaction. A
// bucket still marked stale holds rows not to be trusted. An epoch's start
// moving changes no row: rows keep bus times, not UTC.
//
//   summary(channel, level, epoch, bucket, first_bus,  -- the key
//           last_bus, min_bus, max_bus,                -- bus times, s
//           first_v, min_v, max_v, last_v)             -- calibrated values
//   summary_stale(epoch, bucket)                       -- top buckets to make again
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sqlitedb.h"

namespace quorvat::archive {

inline constexpr std::array<int, 3> SummaryLevels = {8, 10, 12};
inline constexpr int SummaryTopLevel = SummaryLevels.back();
inline constexpr std::int64_t SummaryBreakSeconds = 600;

// The tables, the bus-time index (frame_bus: epoch, bus_time) and the
// triggers, each made only where missing.
std::string summarySql();

// The statement that marks every top bucket holding a frame as stale (for an
// archive that had no summaries).
std::string allSummariesStaleSql();

// Makes the rows of the stale buckets again and clears the marks, inside the
// caller's transaction. Memory is bounded by a bucket's rows, not the
// archive's.
void refreshSummaries(Database& db);

// Whether the archive keeps summaries and none waits to be made again.
bool summariesCurrent(Database& db);

}  // namespace quorvat::archive

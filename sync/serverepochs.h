// The server's epochs and satellite times, by the archive's epoch rule, made
// on the server itself. A writer marks the span of receive times whose
// frames it changed; the pass then makes again only the clock runs (epochs)
// around that span, renumbers the others where their order by start moved,
// and gives the frames without a receive time the epoch of their log's
// nearest timed frame. Without a marked span it makes every run again.
#pragma once

#include <cstdint>
#include <optional>

#include "pg.h"
#include "sqlitedb.h"

namespace quorvat::sync {

// Inside a writer's transaction (holding the write lock): the epochs wait for
// updateServerEpochs, around the frames whose receive times lie within
// [fromMs, toMs] (none: only frames without a receive time changed), adding
// to what waits already.
void markServerEpochsTouched(PgConnection& server, std::optional<std::int64_t> fromMs,
                             std::optional<std::int64_t> toMs);
// The same for every frame.
void markServerEpochsStale(PgConnection& server);
// The epochs are up to date, by this program's rule.
void markServerEpochsCurrent(PgConnection& server);

// When a write left them waiting, brings the epochs and the frames' epoch
// and satellite_time up to date, inside the caller's transaction (which holds
// the write lock). Throws PgError.
void updateServerEpochs(PgConnection& server);

// Replaces the server's epoch table with the archive's `from`, inside the
// caller's transaction; frames keep their epoch ids.
void replaceServerEpochTable(PgConnection& server, archive::Database& from);

}  // namespace quorvat::sync

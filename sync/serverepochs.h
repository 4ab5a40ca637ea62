// The server's epochs and satellite times, computed by the archive's own
// epoch pass: the frames' receive times and bus times (and, for frames
// without a receive time, their logs' lines) are read into an archive in
// memory, the pass runs there, and what changed is written back.
#pragma once

#include "pg.h"
#include "sqlitedb.h"

namespace quorvat::sync {

// When a write left them waiting, brings the epochs and every frame's epoch
// and satellite_time up to date, inside the caller's transaction (which holds
// the write lock). Throws PgError or the archive's SqlError.
void updateServerEpochs(PgConnection& server);

// Replaces the server's epoch table with the archive's `from`, inside the
// caller's transaction; frames keep their epoch ids.
void replaceServerEpochTable(PgConnection& server, archive::Database& from);

}  // namespace quorvat::sync

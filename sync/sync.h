// Push and pull between this machine's archive (SQLite) and the team's
// archive on a PostgreSQL server. A push sends the receptions the server
// lacks; the server makes frames of them by the archive's own rules (the
// two-minute chains, epochs over every reception it holds). A pull brings the
// server's receptions the local archive lacks through the local import road.
// Operators' actions on alarms (acknowledgements, shelves) travel with the
// receptions, each stored once on either side.
// Both compare the two sides log by log and move only what differs, in
// batches of one transaction each: a second run moves nothing, and a run
// killed at any moment and run again ends as one uninterrupted run would.
#pragma once

#include <cstdint>
#include <string>

#include "archive.h"
#include "importer.h"

namespace quorvat::sync {

struct SyncOptions {
    // Receptions per transaction; 0: DefaultBatchRows, or QUORVAT_SYNC_BATCH_ROWS
    // when set (for tests).
    std::size_t batchRows = 0;
    // Ends the run after its next commit (nullptr: never).
    const archive::ImportStop* stop = nullptr;
};

inline constexpr std::size_t DefaultBatchRows = 100000;

struct SyncResult {
    std::string error;                  // empty on success
    bool refused = false;               // the server's schema quorvat is another program's or newer
    bool stopped = false;               // a stop request ended it after a commit
    bool noArchive = false;             // pull: the server holds no shared archive yet
    std::uint64_t receptionsSent = 0;   // receptions read from the giving side
    std::uint64_t receptionsAdded = 0;  // of them, new to the taking side
    std::uint64_t logs = 0;             // logs that differed
    std::uint64_t actionsSent = 0;      // alarm actions the taking side lacked
    std::uint64_t actionsAdded = 0;     // of them, stored there
};

// Sends the local archive's receptions that the server at `url` (a libpq
// connection string or URL) lacks, making the schema on the first push.
SyncResult push(archive::Archive& local, const std::string& url, const SyncOptions& options = {});

// Brings the server's receptions that `local` lacks into it.
SyncResult pull(archive::Archive& local, const std::string& url, const SyncOptions& options = {});

// The receptions per transaction that `options` ask for.
std::size_t batchRowsFor(const SyncOptions& options);

// The kill hook of the tests: when QUORVAT_SYNC_KILL_AFTER_BATCH holds N, the
// process kills itself (as kill -9 would) right after committing batch N.
void syncKillHook(std::uint64_t batchesCommitted);

}  // namespace quorvat::sync

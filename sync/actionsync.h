// Operators' acknowledgements, shelves and unshelves of alarms (the
// archive's alarm_action rows) carried between the local archive and the
// server. An action is known by when, who, what and which alarm (channel,
// kind and the digits' hash of the alarm's first frame), so that each side
// takes only the actions it lacks and never stores one twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "pg.h"
#include "sqlitedb.h"

namespace quorvat::sync {

struct ActionRow {
    std::int64_t atMs = 0;
    std::string user, action, channel, kind;
    std::int64_t firstFrame = 0;
    std::string severity;
    std::optional<std::string> shelf;
    // The fields that tell one action from another.
    auto key() const { return std::tie(atMs, user, action, channel, kind, firstFrame); }
};

struct ActionCounts {
    std::uint64_t sent = 0;   // actions the taking side lacked, sent to it
    std::uint64_t added = 0;  // of them, stored (another writer may have been first)
};

// The local archive's actions, in the order they were done; none when its
// schema is older than the table.
std::vector<ActionRow> localActions(archive::Database& local);
// The server's actions, in the order they were done.
std::vector<ActionRow> serverActions(PgConnection& server);

// Sends the local actions the server lacks, in a transaction of its own
// under the write lock.
ActionCounts pushActions(PgConnection& server, archive::Database& local);
// Stores the server's actions `local` lacks, in a transaction of its own.
ActionCounts pullActions(const std::vector<ActionRow>& server, archive::Database& local);

}  // namespace quorvat::sync

// Epochs and satellite time. The frames with a receive time, in order of
// their earliest reception, each have an offset (receive UTC minus bus
// time); neighbours whose offsets differ by at most EpochGapMs share an
// epoch, a larger step (a reset, the 24-bit wrap) begins the next. An
// epoch starts at the median offset of every reception of its frames (the
// lower middle one of an even count), so that no one station's clock sets
// it; epochs are numbered from 1 in order of their start. A frame without a
// receive time takes the epoch of the nearest frame before it, in the log of
// its first reception by (path, line), that has a receive time and a
// readable bus time, else the nearest such frame after it, else none.
#pragma once

#include <cstdint>
#include <vector>

#include "sqlitedb.h"

namespace quorvat::archive {

inline constexpr std::int64_t EpochGapMs = 60000;
// The rule the stored epochs were made by (meta 'epoch_rule'): epochs made by
// an earlier rule are made again as if an import had left them waiting.
inline constexpr int EpochRule = 2;

// The offset of a frame's clock: receive UTC minus bus time, in ms.
inline std::int64_t clockOffsetMs(std::int64_t receivedMs, std::int64_t busTime) {
    return receivedMs - busTime * 1000;
}

// The lower median of `offsets` (reordered); 0 for none.
std::int64_t medianOffset(std::vector<std::int64_t>& offsets);

// Recomputes every frame's epoch and the epoch table inside the caller's
// transaction, writing only what changed, and marks the epochs current.
void recomputeEpochs(Database& db);

// Marks the epochs as waiting for recomputeEpochs (inside a transaction).
void markEpochsStale(Database& db);
bool epochsStale(Database& db);

}  // namespace quorvat::archive

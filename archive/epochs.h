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
#include <map>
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

// The exact lower median of a long run of offsets in bounded memory: each
// offset is counted at 1 ms (while at most `fineLimit` distinct values came)
// and in buckets of 2^16 ms. A run whose offsets spread too widely for the
// fine counts is read a second time, counting at 1 ms only the bucket that
// holds the median.
class OffsetMedian {
  public:
    static constexpr std::size_t DefaultFineLimit = std::size_t{1} << 16;
    explicit OffsetMedian(std::size_t fineLimit = DefaultFineLimit) : fineLimit_(fineLimit) {}

    void add(std::int64_t offset);
    // Whether median() needs every offset given again to addAgain().
    bool needsSecondRead() const { return overflowed_; }
    void addAgain(std::int64_t offset);
    // The lower median (0 for none).
    std::int64_t median() const;

  private:
    static constexpr int BucketBits = 16;
    // The bucket holding the median and the median's rank in it.
    std::pair<std::int64_t, std::uint64_t> medianBucket() const;

    std::size_t fineLimit_;
    std::uint64_t count_ = 0;
    bool overflowed_ = false;
    std::map<std::int64_t, std::uint64_t> fine_, coarse_;
    std::map<std::int64_t, std::uint64_t> again_;  // the median's bucket at 1 ms
};

// Recomputes every frame's epoch and the epoch table inside the caller's
// transaction, writing only what changed, and marks the epochs current. The
// frames with a receive time are read in order, twice (three times where an
// epoch's offsets spread over more than OffsetMedian's fine counts), holding
// no more than one run of equal receive times at once.
void recomputeEpochs(Database& db);

// Marks the epochs as waiting for recomputeEpochs (inside a transaction).
void markEpochsStale(Database& db);
bool epochsStale(Database& db);

}  // namespace quorvat::archive

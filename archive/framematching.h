// Which receptions of the same frame digits are one frame: those whose
// receive times form a chain with gaps of at most MergeGapMs; receptions
// without a receive time join the earliest such frame, or are one frame of
// their own when there is none. The grouping depends only on the set of
// receptions, so the archive comes out the same in any import order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlitedb.h"
#include "storedframe.h"

namespace quorvat::archive {

inline constexpr std::int64_t MergeGapMs = 120000;

// Groups receptions given by their receive times (nothing: none); returns a
// group number for each, groups numbered in order of their earliest time.
std::vector<int> groupReceptions(const std::vector<std::optional<std::int64_t>>& times);

struct RegroupResult {
    bool changed = false;  // a frame was made, merged, split, removed or got another time
    std::vector<std::int64_t> newFrames;       // frame ids made by the regroup
    std::optional<std::int64_t> watchedFrame;  // the frame the watched reception is in
};

// A reception's place: the log and line it came from and its station.
struct ReceptionPlace {
    std::int64_t source, line, station;
    bool operator==(const ReceptionPlace&) const = default;
};

// Makes the frames and receptions of the digits `key` match the grouping:
// receptions move between frames, frames are made (with `record`'s values),
// given their earliest receive time, or removed when left empty.
class Regrouper {
  public:
    explicit Regrouper(Database& db);
    // `watch`: a reception whose frame the result tells.
    RegroupResult regroup(const StoredFrame& record,
                          const std::optional<ReceptionPlace>& watch = {});
    // Inserts a frame of `record` with the given time and epoch; returns its id.
    std::int64_t insertFrame(const StoredFrame& record, std::optional<std::int64_t> receivedMs,
                             std::optional<std::int64_t> epoch);

  private:
    Database& db_;
    Statement load_, moveReception_, setTime_, remove_, insert_;
};

// Binds a frame key to a statement parameter as BLOB or TEXT.
void bindKey(Statement& statement, int index, const StoredFrame& record);
// Binds ?1 to the key's hash and ?2 to the key, for "digits_hash = ?1 AND digits = ?2".
void bindKeyLookup(Statement& statement, const StoredFrame& record);

// Orders each run of neighbours in items[0, end) that `tie` says are equal by
// their frames' digits (as text), read only for those. `id(item)` is the
// item's frame id, `digits(item)` the std::string the digits are read into.
template <typename T, typename Tie, typename Id, typename Digits>
void orderTiesByDigits(Database& db, std::vector<T>& items, std::size_t end, Tie tie, Id id,
                       Digits digits) {
    // Prepared at the first tie: most calls have none.
    std::optional<Statement> read;
    for (std::size_t i = 0; i < end;) {
        std::size_t j = i + 1;
        while (j < end && tie(items[i], items[j])) ++j;
        if (j - i > 1) {
            if (!read) read.emplace(db, "SELECT digits FROM frame WHERE id = ?1");
            for (std::size_t k = i; k < j; ++k) {
                read->bind(1, id(items[k]));
                if (read->step()) digits(items[k]) = digitsText(read->blob(0), read->isBlob(0));
                read->reset();
            }
            std::sort(items.begin() + static_cast<std::ptrdiff_t>(i),
                      items.begin() + static_cast<std::ptrdiff_t>(j),
                      [&](T& a, T& b) { return digits(a) < digits(b); });
        }
        i = j;
    }
}

}  // namespace quorvat::archive

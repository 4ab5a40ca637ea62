// The epoch pass: one read of the frames in time order, the runs of close
// clock offsets, and updates where a frame's epoch number changed.
#include "epochs.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "framematching.h"
#include "storedframe.h"

namespace quorvat::archive {

void markEpochsStale(Database& db) {
    db.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('epochs_stale', 1)");
}

bool epochsStale(Database& db) {
    Statement q(db,
                "SELECT (SELECT value FROM meta WHERE key = 'epochs_stale'), "
                "(SELECT value FROM meta WHERE key = 'epoch_rule')");
    q.step();
    const bool stale = (!q.isNull(0) && q.integer(0) != 0) || q.optionalInteger(1) != EpochRule;
    q.reset();
    return stale;
}

namespace {

void markEpochsCurrent(Database& db) {
    db.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('epochs_stale', 0), ('epoch_rule', " +
            std::to_string(EpochRule) + ")");
}

}  // namespace

void OffsetMedian::add(std::int64_t offset) {
    ++count_;
    ++coarse_[offset >> BucketBits];
    if (overflowed_) return;
    ++fine_[offset];
    if (fine_.size() > fineLimit_) {
        overflowed_ = true;
        fine_.clear();
    }
}

std::pair<std::int64_t, std::uint64_t> OffsetMedian::medianBucket() const {
    std::uint64_t rank = (count_ - 1) / 2;
    for (const auto& [bucket, n] : coarse_) {
        if (rank < n) return {bucket, rank};
        rank -= n;
    }
    return {0, 0};
}

void OffsetMedian::addAgain(std::int64_t offset) {
    if (overflowed_ && (offset >> BucketBits) == medianBucket().first) ++again_[offset];
}

std::int64_t OffsetMedian::median() const {
    if (count_ == 0) return 0;
    std::uint64_t rank = (count_ - 1) / 2;
    if (overflowed_) rank = medianBucket().second;
    for (const auto& [offset, n] : overflowed_ ? again_ : fine_) {
        if (rank < n) return offset;
        rank -= n;
    }
    return 0;
}

namespace {

// A frame with a receive time, as the epoch pass reads it.
struct Timed {
    std::int64_t id;
    std::int64_t ms;
    std::optional<std::int64_t> bus;
    std::optional<std::int64_t> epoch;
    std::string digits;                 // read only where receive times tie
    std::vector<std::int64_t> offsets;  // of its receptions, when asked for
};

// Calls `visit` with each frame that has a receive time, in order of it,
// ties ordered by digits; with `offsets`, each comes with the clock offsets
// of its receptions.
template <typename Visit>
void forEachTimedFrame(Database& db, bool offsets, Visit visit) {
    Statement q(db, offsets ? "SELECT f.id, f.received_ms, f.bus_time, f.epoch, "
                              "r.received_ms - 1000 * f.bus_time FROM frame f "
                              "LEFT JOIN reception r ON r.frame = f.id AND r.received_ms IS NOT "
                              "NULL AND f.bus_time IS NOT NULL "
                              "WHERE f.received_ms IS NOT NULL ORDER BY f.received_ms, f.id"
                            : "SELECT id, received_ms, bus_time, epoch FROM frame "
                              "WHERE received_ms IS NOT NULL ORDER BY received_ms, id");
    std::vector<Timed> tied;
    const auto flush = [&] {
        orderTiesByDigits(
            db, tied, tied.size(), [](const Timed&, const Timed&) { return true; },
            [](const Timed& t) { return t.id; }, [](Timed& t) -> std::string& { return t.digits; });
        for (const Timed& t : tied) visit(t);
        tied.clear();
    };
    while (q.step()) {
        const std::int64_t id = q.integer(0);
        if (tied.empty() || tied.back().id != id) {
            const std::int64_t ms = q.integer(1);
            if (!tied.empty() && tied.back().ms != ms) flush();
            tied.push_back({id, ms, q.optionalInteger(2), q.optionalInteger(3), {}, {}});
        }
        if (offsets && !q.isNull(4)) tied.back().offsets.push_back(q.integer(4));
    }
    flush();
}

// Cuts the frames, in the order forEachTimedFrame gives them, into runs of
// close clock offsets; frames without a bus time are in none.
class RunCutter {
  public:
    // The run of `frame` (counting from 0), and whether it begins there; -1 for none.
    std::pair<int, bool> next(const Timed& frame) {
        if (!frame.bus) return {-1, false};
        const std::int64_t offset = clockOffsetMs(frame.ms, *frame.bus);
        const bool begins = !previous_ || std::llabs(offset - *previous_) > EpochGapMs;
        if (begins) ++run_;
        previous_ = offset;
        return {run_, begins};
    }

  private:
    std::optional<std::int64_t> previous_;
    int run_ = -1;
};

}  // namespace

void recomputeEpochs(Database& db) {
    struct Run {
        std::int64_t first, last, count = 0;
        // Of every reception of its frames: the epoch starts at their median,
        // so that no one station's clock sets it.
        OffsetMedian offsets;
    };
    std::vector<Run> runs;
    {
        RunCutter cutter;
        forEachTimedFrame(db, true, [&](const Timed& frame) {
            const auto [run, begins] = cutter.next(frame);
            if (run < 0) return;
            if (begins) runs.push_back({frame.ms, frame.ms, 0, OffsetMedian()});
            Run& r = runs.back();
            r.last = frame.ms;
            ++r.count;
            for (const std::int64_t offset : frame.offsets) r.offsets.add(offset);
        });
    }
    if (std::any_of(runs.begin(), runs.end(),
                    [](const Run& r) { return r.offsets.needsSecondRead(); })) {
        RunCutter cutter;
        forEachTimedFrame(db, true, [&](const Timed& frame) {
            const int run = cutter.next(frame).first;
            if (run < 0) return;
            for (const std::int64_t offset : frame.offsets) runs[run].offsets.addAgain(offset);
        });
    }
    std::vector<std::int64_t> starts(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) starts[r] = runs[r].offsets.median();
    std::vector<int> order(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) order[r] = static_cast<int>(r);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return starts[a] < starts[b]; });
    std::vector<std::int64_t> number(runs.size());
    for (std::size_t n = 0; n < order.size(); ++n)
        number[order[n]] = static_cast<std::int64_t>(n) + 1;

    // The epoch column is no part of the order read, so it is set as the frames go by.
    Statement set(db, "UPDATE frame SET epoch = ?1 WHERE id = ?2");
    {
        RunCutter cutter;
        forEachTimedFrame(db, false, [&](const Timed& frame) {
            const int run = cutter.next(frame).first;
            const std::optional<std::int64_t> epoch =
                run < 0 ? std::nullopt : std::optional<std::int64_t>(number[run]);
            if (epoch != frame.epoch) set.bind(1, epoch).bind(2, frame.id).run();
        });
    }

    db.exec("DELETE FROM epoch");
    Statement add(db,
                  "INSERT INTO epoch (id, start_ms, first_ms, last_ms, frames) "
                  "VALUES (?1, ?2, ?3, ?4, ?5)");
    for (std::size_t r = 0; r < runs.size(); ++r)
        add.bind(1, number[r])
            .bind(2, starts[r])
            .bind(3, runs[r].first)
            .bind(4, runs[r].last)
            .bind(5, runs[r].count)
            .run();

    // Frames without a receive time: the epoch of the nearest frame before
    // them in the log of their first reception (by path and line) that has a
    // receive time and a readable bus time, else the nearest after them.
    // Each log holding such a frame is read once in line order.
    struct Untimed {
        std::int64_t id;
        std::optional<std::int64_t> epoch;
    };
    std::unordered_map<std::int64_t, Untimed> untimed;
    std::map<std::int64_t, bool> sources;
    {
        Statement q(db,
                    "SELECT f.id, f.epoch, r.source FROM frame f JOIN reception r "
                    "ON r.frame = f.id WHERE f.received_ms IS NULL");
        while (q.step()) {
            untimed.emplace(q.integer(0), Untimed{q.integer(0), q.optionalInteger(1)});
            sources[q.integer(2)] = true;
        }
    }
    if (untimed.empty()) {
        markEpochsCurrent(db);
        return;
    }
    // The epoch each untimed frame gets: from the first (by source name, line) of its receptions.
    std::unordered_map<std::int64_t, std::optional<std::int64_t>> chosen;
    std::unordered_map<std::int64_t, std::pair<std::string, std::int64_t>> chosenAt;
    Statement lines(db,
                    "SELECT r.frame, r.line, f.received_ms IS NOT NULL AND f.bus_time IS NOT NULL, "
                    "f.epoch, s.name "
                    "FROM reception r JOIN frame f ON f.id = r.frame "
                    "JOIN source s ON s.id = r.source WHERE r.source = ?1 ORDER BY r.line");
    for (const auto& [source, unused] : sources) {
        struct Line {
            std::int64_t frame, line;
            bool timed;
            std::optional<std::int64_t> epoch;
        };
        std::vector<Line> log;
        std::string name;
        lines.bind(1, source);
        while (lines.step()) {
            log.push_back({lines.integer(0), lines.integer(1), lines.integer(2) != 0,
                           lines.optionalInteger(3)});
            if (name.empty()) name = std::string(lines.text(4));
        }
        std::vector<std::optional<std::int64_t>> before(log.size()), after(log.size());
        std::optional<std::int64_t> last;
        for (std::size_t i = 0; i < log.size(); ++i) {
            if (log[i].timed) last = log[i].epoch;
            before[i] = last;
        }
        last.reset();
        for (std::size_t i = log.size(); i-- > 0;) {
            if (log[i].timed) last = log[i].epoch;
            after[i] = last;
        }
        for (std::size_t i = 0; i < log.size(); ++i) {
            if (log[i].timed || !untimed.count(log[i].frame)) continue;
            const std::pair<std::string, std::int64_t> at{name, log[i].line};
            const auto seen = chosenAt.find(log[i].frame);
            if (seen != chosenAt.end() && seen->second <= at) continue;
            chosenAt[log[i].frame] = at;
            chosen[log[i].frame] = before[i] ? before[i] : after[i];
        }
    }
    for (const auto& [id, frame] : untimed) {
        const std::optional<std::int64_t> epoch = chosen[id];
        if (epoch != frame.epoch) set.bind(1, epoch).bind(2, id).run();
    }
    markEpochsCurrent(db);
}

}  // namespace quorvat::archive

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

std::int64_t medianOffset(std::vector<std::int64_t>& offsets) {
    if (offsets.empty()) return 0;
    const auto middle = offsets.begin() + static_cast<std::ptrdiff_t>((offsets.size() - 1) / 2);
    std::nth_element(offsets.begin(), middle, offsets.end());
    return *middle;
}

void recomputeEpochs(Database& db) {
    struct Timed {
        std::int64_t id;
        std::int64_t ms;
        std::optional<std::int64_t> bus;
        std::optional<std::int64_t> epoch;
        std::string digits;  // read only where receive times tie
    };
    std::vector<Timed> frames;
    {
        Statement q(db,
                    "SELECT id, received_ms, bus_time, epoch FROM frame "
                    "WHERE received_ms IS NOT NULL ORDER BY received_ms");
        while (q.step())
            frames.push_back(
                {q.integer(0), q.integer(1), q.optionalInteger(2), q.optionalInteger(3), {}});
    }
    // Ties of receive time are ordered by digits.
    orderTiesByDigits(
        db, frames, frames.size(), [](const Timed& a, const Timed& b) { return a.ms == b.ms; },
        [](const Timed& t) { return t.id; }, [](Timed& t) -> std::string& { return t.digits; });

    struct Run {
        std::int64_t start, first, last, count = 0;
        std::vector<std::int64_t> offsets;  // of every reception of its frames
    };
    std::vector<Run> runs;
    std::vector<int> runOf(frames.size(), -1);
    std::unordered_map<std::int64_t, int> runOfFrame;
    std::optional<std::int64_t> previous;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!frames[i].bus) continue;
        const std::int64_t offset = clockOffsetMs(frames[i].ms, *frames[i].bus);
        if (!previous || std::llabs(offset - *previous) > EpochGapMs)
            runs.push_back({offset, frames[i].ms, frames[i].ms, 0, {}});
        Run& run = runs.back();
        run.last = frames[i].ms;
        ++run.count;
        runOf[i] = static_cast<int>(runs.size()) - 1;
        runOfFrame.emplace(frames[i].id, runOf[i]);
        previous = offset;
    }
    // Each run starts at the median offset of its frames' receptions, so that
    // no one station's clock sets it.
    {
        Statement q(db,
                    "SELECT r.frame, r.received_ms - 1000 * f.bus_time FROM reception r "
                    "JOIN frame f ON f.id = r.frame "
                    "WHERE r.received_ms IS NOT NULL AND f.bus_time IS NOT NULL");
        while (q.step()) {
            const auto run = runOfFrame.find(q.integer(0));
            if (run != runOfFrame.end()) runs[run->second].offsets.push_back(q.integer(1));
        }
    }
    for (Run& run : runs) {
        run.start = medianOffset(run.offsets);
        run.offsets = {};
    }
    std::vector<int> order(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) order[r] = static_cast<int>(r);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return runs[a].start < runs[b].start; });
    std::vector<std::int64_t> number(runs.size());
    for (std::size_t n = 0; n < order.size(); ++n)
        number[order[n]] = static_cast<std::int64_t>(n) + 1;

    Statement set(db, "UPDATE frame SET epoch = ?1 WHERE id = ?2");
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::optional<std::int64_t> epoch =
            runOf[i] < 0 ? std::nullopt : std::optional<std::int64_t>(number[runOf[i]]);
        if (epoch != frames[i].epoch) set.bind(1, epoch).bind(2, frames[i].id).run();
    }

    db.exec("DELETE FROM epoch");
    Statement add(db,
                  "INSERT INTO epoch (id, start_ms, first_ms, last_ms, frames) "
                  "VALUES (?1, ?2, ?3, ?4, ?5)");
    for (std::size_t r = 0; r < runs.size(); ++r)
        add.bind(1, number[r])
            .bind(2, runs[r].start)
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

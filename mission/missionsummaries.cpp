// Reading summary rows and samples by epoch and bus time, refining the rows
// that cross a column edge, and putting the pieces in satellite-time order.
#include "missionsummaries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "schema.h"
#include "summaries.h"

namespace quorvat {

// Row pieces are checked for a line break only before their first point (see gapAfter in points).
// The assert keeps a row from spanning a gap where the line should break.
static_assert(archive::SummaryBreakSeconds <= PassGapSeconds,
              "a summary row must never hold a break of the drawn line");

namespace summaryreading {

// One summary row, in the column order rowAt reads: its bucket, the bus times of its first, last,
// lowest and highest samples, then those four values.
struct Row {
    std::int64_t bucket, firstBus, lastBus, minBus, maxBus;
    double first, min, max, last;
};

// An epoch's id and its start in UTC milliseconds; bus time b in it lies at (start + 1000 b) /
// 1000 seconds on the axis.
struct Epoch {
    std::int64_t id, start;
};

// One channel's rows of the top level, by epoch, in key order.
struct TopRows {
    std::vector<Row> rows;
    // Maps each epoch id to the [begin, end) of its rows in `rows`, ordered by id because the top
    // query orders by epoch.
    std::vector<std::pair<std::int64_t, std::pair<std::size_t, std::size_t>>> epochs;

    // Binary search over epochs. An epoch without top rows gives two null pointers, which callers
    // treat as an empty range and which tells readRows to read from the file instead.
    std::pair<const Row*, const Row*> ofEpoch(std::int64_t epoch) const {
        const auto at =
            std::lower_bound(epochs.begin(), epochs.end(), epoch,
                             [](const auto& e, std::int64_t id) { return e.first < id; });
        if (at == epochs.end() || at->first != epoch) return {nullptr, nullptr};
        return {rows.data() + at->second.first, rows.data() + at->second.second};
    }
};

}  // namespace summaryreading

namespace {

using archive::Statement;
using summaryreading::Epoch;
using summaryreading::Row;
using summaryreading::TopRows;

// Columns narrower than this many rows of a level read the next finer one.
constexpr double RowsPerColumn = 2.0;
// The largest bus time, 2^24 - 1; each epoch's bus span is clamped to [0, LastBus].
constexpr std::int64_t LastBus = (std::int64_t{1} << 24) - 1;
constexpr int TopLevel = archive::SummaryTopLevel;
// Channels whose top rows are kept at once (a channel at ten years: about a
// megabyte).
constexpr std::size_t KeptChannels = 8;

struct Point {
    double x, y;
};

// A stretch of one epoch's samples in order, points [begin, end) of the
// reader's: a summary row's points, or samples read one by one (which may
// hold breaks of the line).
struct Piece {
    std::size_t begin, end;
    bool samples;
};

// c is the first row column: 0 for the rows statement, and 1 for the top statement, whose column 0
// is the epoch.
Row rowAt(const Statement& q, int c) {
    return {q.integer(c),  q.integer(c + 1), q.integer(c + 2), q.integer(c + 3), q.integer(c + 4),
            q.real(c + 5), q.real(c + 6),    q.real(c + 7),    q.real(c + 8)};
}

}  // namespace

// Kept across the reads of one SummaryReader: the prepared statements, the epochs and the cached
// top rows, all tied to the database's data version.
struct SummaryReader::State {
    State(archive::Archive& a, bool keep) : archive(a), keepTopRows(keep) {}

    archive::Archive& archive;
    const bool keepTopRows;
    std::optional<std::int64_t> version;  // the data version what is kept was read at
    bool current = false;
    std::vector<Epoch> epochs;  // by start
    std::optional<Statement> rows, before, after, first, last, top;
    std::map<int, Statement> samples;           // by channel
    // Least recently used first: topRows moves a hit to the back and evicts from the front.
    std::vector<std::pair<int, TopRows>> kept;  // the latest drawn last

    // Whether the archive keeps current summaries; drops what was kept when
    // another connection committed since.
    bool check() {
        // When standingIn is set there are no summaries. The version is reset before the checks,
        // so if one throws, the next call checks again instead of reusing a stale answer.
        if (archive.standingIn()) return false;
        archive::Database& db = archive.db();
        const std::int64_t now = db.dataVersion();
        if (version == now) return current;
        version.reset();
        kept.clear();
        epochs.clear();
        current = archive::summariesCurrent(db);
        if (current) {
            // Statements are prepared once and reused at later data versions.
            if (!rows) prepare();
            Statement q(db, "SELECT id, start_ms FROM epoch ORDER BY start_ms, id");
            while (q.step()) epochs.push_back({q.integer(0), q.integer(1)});
        }
        version = now;
        return current;
    }

    // The bucket of bus time b at level k is b >> k. rows takes the rows of a bucket range that
    // lie wholly in [from, to]. before and after give the nearest row edge outside that range.
    // first and last bound an epoch's rows, and top reads a channel's whole level epoch by epoch.
    void prepare() {
        archive::Database& db = archive.db();
        const std::string columns =
            "bucket, first_bus, last_bus, min_bus, max_bus, first_v, min_v, max_v, last_v";
        rows.emplace(db, "SELECT " + columns +
                             " FROM summary WHERE channel = ?1 AND level = ?2 AND epoch = ?3 AND "
                             "bucket BETWEEN ?4 AND ?5 AND first_bus >= ?6 AND last_bus <= ?7 "
                             "ORDER BY bucket, first_bus");
        before.emplace(db,
                       "SELECT first_bus FROM summary WHERE channel = ?1 AND level = ?2 AND "
                       "epoch = ?3 AND bucket <= ?4 AND first_bus < ?5 ORDER BY bucket DESC, "
                       "first_bus DESC LIMIT 1");
        after.emplace(db,
                      "SELECT last_bus FROM summary WHERE channel = ?1 AND level = ?2 AND "
                      "epoch = ?3 AND bucket >= ?4 AND last_bus > ?5 ORDER BY bucket, first_bus "
                      "LIMIT 1");
        first.emplace(db,
                      "SELECT first_bus FROM summary WHERE channel = ?1 AND level = ?2 AND "
                      "epoch = ?3 ORDER BY bucket, first_bus LIMIT 1");
        last.emplace(db,
                     "SELECT last_bus FROM summary WHERE channel = ?1 AND level = ?2 AND "
                     "epoch = ?3 ORDER BY bucket DESC, first_bus DESC LIMIT 1");
        top.emplace(db, "SELECT epoch, " + columns +
                            " FROM summary WHERE channel = ?1 AND level = ?2 "
                            "ORDER BY epoch, bucket, first_bus");
    }

    // One statement per channel, because the column name is part of its text; it skips null
    // readings and orders by bus time, then id.
    Statement& samplesOf(int channel) {
        const auto known = samples.find(channel);
        if (known != samples.end()) return known->second;
        const std::string column = archive::channelColumn(channel);
        return samples
            .emplace(channel,
                     Statement(archive.db(), "SELECT bus_time, " + column +
                                                 " FROM frame WHERE epoch = ?1 AND bus_time "
                                                 "BETWEEN ?2 AND ?3 AND " +
                                                 column + " IS NOT NULL ORDER BY bus_time, id"))
            .first->second;
    }

    // The channel's top rows, read from the file the first time.
    const TopRows& topRows(int channel, SummaryReadCounts& counts) {
        // A hit is rotated to the back. The returned reference points into kept and stays valid
        // until kept changes again. Rows are counted only when read from the file.
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (kept[i].first != channel) continue;
            std::rotate(kept.begin() + static_cast<std::ptrdiff_t>(i),
                        kept.begin() + static_cast<std::ptrdiff_t>(i) + 1, kept.end());
            return kept.back().second;
        }
        if (kept.size() >= KeptChannels) kept.erase(kept.begin());
        TopRows made;
        Statement& q = *top;
        q.reset();
        q.bind(1, channel).bind(2, TopLevel);
        while (q.step()) {
            const std::int64_t epoch = q.integer(0);
            // A new epoch's entry starts empty, and each row then moves its end up.
            if (made.epochs.empty() || made.epochs.back().first != epoch)
                made.epochs.push_back({epoch, {made.rows.size(), made.rows.size()}});
            made.rows.push_back(rowAt(q, 1));
            made.epochs.back().second.second = made.rows.size();
        }
        counts.rows += static_cast<std::int64_t>(made.rows.size());
        kept.emplace_back(channel, std::move(made));
        return kept.back().second;
    }
};

namespace {

// Gathers one channel's points over the shown columns, epoch by epoch. left_ and right_ are the
// pixel range on show, and every piece indexes into points_.
class Reader {
  public:
    Reader(SummaryReader::State& state, int channel, const PixelScale& columns,
           SummaryReadCounts& counts)
        : state_(state),
          columns_(columns),
          left_(columns.pixel(columns.lower)),
          right_(left_ + columns.pixels),
          channel_(channel),
          counts_(counts),
          samples_(state.samplesOf(channel)) {}

    // The pieces of one epoch from bus time `from` to `to` (the shown span),
    // with the samples next to it on either side; `top` the channel's top
    // rows when `level` is the top level.
    void readEpoch(std::int64_t epoch, std::int64_t start, std::int64_t from, std::int64_t to,
                   int level, const TopRows* top) {
        // lo and hi widen the span to take in the rows that reach past each end, so the line runs
        // on to the edges of the view.
        epoch_ = epoch;
        start_ = start;
        top_ = top ? top->ofEpoch(epoch) : std::pair<const Row*, const Row*>{nullptr, nullptr};
        // Widened to the whole rows of the finest level (or of `level`) that
        // hold the neighbours.
        const int edgeLevel = level < 0 ? archive::SummaryLevels.front() : level;
        std::int64_t lo = from, hi = to;
        // In memory: upper_bound finds the first row with a bucket later than from's, and the walk
        // back stops at the first row starting before from. The forward walk from to's bucket
        // stops at the first row ending after to.
        if (edgeLevel == TopLevel && top) {
            // The last row before `from`, the first after `to`, in key order.
            const Row* b = top_.first;
            const Row* e = top_.second;
            const Row* at =
                std::upper_bound(b, e, from >> TopLevel,
                                 [](std::int64_t k, const Row& row) { return k < row.bucket; });
            for (const Row* r = at; r != b;) {
                if ((--r)->firstBus < from) {
                    lo = std::min(lo, r->firstBus);
                    break;
                }
            }
            const Row* next =
                std::lower_bound(b, e, to >> TopLevel,
                                 [](const Row& row, std::int64_t k) { return row.bucket < k; });
            for (const Row* r = next; r != e; ++r) {
                if (r->lastBus > to) {
                    hi = std::max(hi, r->lastBus);
                    break;
                }
            }
        } else {
            // The same search in the file, at edgeLevel; each statement is reset after use so it
            // can be bound again.
            Statement& before = *state_.before;
            before.reset();
            before.bind(1, channel_).bind(2, edgeLevel).bind(3, epoch).bind(4, from >> edgeLevel);
            before.bind(5, from);
            if (before.step()) lo = std::min(lo, before.integer(0));
            before.reset();
            Statement& after = *state_.after;
            after.reset();
            after.bind(1, channel_).bind(2, edgeLevel).bind(3, epoch).bind(4, to >> edgeLevel);
            after.bind(5, to);
            if (after.step()) hi = std::max(hi, after.integer(0));
            after.reset();
        }
        // Example: a view wholly before the epoch gives from 0 and to -1. The after query then
        // lifts hi to the end of the epoch's first row, so that row is still read as the
        // neighbour. With no row on either side, nothing is read.
        if (lo > hi) return;
        if (level < 0)
            readSamples(lo, hi);
        else
            readRows(level, lo, hi);
    }

    std::vector<Point>& points() { return points_; }
    std::vector<Piece>& pieces() { return pieces_; }

  private:
    // Seconds on the UTC axis: a start of 1000000 ms and bus 5 give 1005.0.
    double xOf(std::int64_t bus) const { return (start_ + 1000 * bus) / 1000.0; }

    // Marked as samples, so points() checks for a line break before each of these points, not only
    // the first.
    void readSamples(std::int64_t from, std::int64_t to) {
        const std::size_t begin = points_.size();
        samples_.reset();
        samples_.bind(1, epoch_).bind(2, from).bind(3, to);
        while (samples_.step()) points_.push_back({xOf(samples_.integer(0)), samples_.real(1)});
        samples_.reset();
        counts_.samples += static_cast<std::int64_t>(points_.size() - begin);
        if (points_.size() > begin) pieces_.push_back({begin, points_.size(), true});
    }

    // The rows of `level` whose samples lie in [from, to], each refined
    // where it crosses a column edge on show.
    void readRows(int level, std::int64_t from, std::int64_t to) {
        // Example: from 5000 and to 9000 at level 10 give buckets 4 to 8.
        const std::int64_t lowBucket = from >> level, highBucket = to >> level;
        // Cached top rows: the same filter as the rows statement, applied in memory.
        if (level == TopLevel && top_.first) {
            const Row* r =
                std::lower_bound(top_.first, top_.second, lowBucket,
                                 [](const Row& row, std::int64_t k) { return row.bucket < k; });
            for (; r != top_.second && r->bucket <= highBucket; ++r)
                if (r->firstBus >= from && r->lastBus <= to) takeRow(level, *r);
            return;
        }
        // Read whole before refining: the statement serves the finer levels.
        std::vector<Row> rows;
        Statement& q = *state_.rows;
        q.reset();
        q.bind(1, channel_)
            .bind(2, level)
            .bind(3, epoch_)
            .bind(4, lowBucket)
            .bind(5, highBucket)
            .bind(6, from)
            .bind(7, to);
        while (q.step()) rows.push_back(rowAt(q, 0));
        counts_.rows += static_cast<std::int64_t>(rows.size());
        for (const Row& row : rows) takeRow(level, row);
    }

    // A row whose first and last samples fall in different columns, and that touches the view, is
    // replaced over its bus span by the next finer level's rows, or by its samples at the finest
    // level. Otherwise it becomes up to four points.
    void takeRow(int level, const Row& row) {
        const std::int64_t first = columns_.pixel(xOf(row.firstBus));
        const std::int64_t last = columns_.pixel(xOf(row.lastBus));
        if (first != last && last >= left_ && first < right_) {
            // SummaryLevels runs finest first, so the finer level is the one before `level`, and
            // an index of -1 means samples.
            const auto finer =
                std::find(archive::SummaryLevels.begin(), archive::SummaryLevels.end(), level) -
                archive::SummaryLevels.begin() - 1;
            if (finer < 0)
                readSamples(row.firstBus, row.lastBus);
            else
                readRows(archive::SummaryLevels[finer], row.firstBus, row.lastBus);
            return;
        }
        // In order of bus time; frames of one bus second may hold different
        // values, so only a point equal in both is left out.
        const bool lowFirst = row.minBus <= row.maxBus;
        const std::pair<std::int64_t, double> points[4] = {
            {row.firstBus, row.first},
            lowFirst ? std::pair{row.minBus, row.min} : std::pair{row.maxBus, row.max},
            lowFirst ? std::pair{row.maxBus, row.max} : std::pair{row.minBus, row.min},
            {row.lastBus, row.last}};
        const std::size_t begin = points_.size();
        for (int k = 0; k < 4; ++k) {
            if (k > 0 && points[k] == points[k - 1]) continue;
            points_.push_back({xOf(points[k].first), points[k].second});
        }
        pieces_.push_back({begin, points_.size(), false});
    }

    SummaryReader::State& state_;
    PixelScale columns_;
    std::int64_t left_, right_;
    int channel_;
    SummaryReadCounts& counts_;
    Statement& samples_;
    std::int64_t epoch_ = 0, start_ = 0;
    std::pair<const Row*, const Row*> top_{nullptr, nullptr};
    std::vector<Point> points_;
    std::vector<Piece> pieces_;
};

}  // namespace

SummaryReader::SummaryReader(archive::Archive& archive, bool keepTopRows)
    : state_(std::make_unique<State>(archive, keepTopRows)) {}

SummaryReader::~SummaryReader() = default;

// Returns nothing when summaries are not current, when clock runs overlap on the axis, or on an
// SQL error.
std::optional<ReducedSeries> SummaryReader::points(int channel, const PixelScale& columns,
                                                   SummaryReadCounts* counts) {
    SummaryReadCounts own;
    SummaryReadCounts& read = counts ? *counts : own;
    State& state = *state_;
    try {
        if (!state.check()) return std::nullopt;
        // The coarsest level that gives each column several rows; none: samples.
        const double columnSeconds = (columns.upper - columns.lower) / columns.pixels;
        int level = -1;
        // A bucket at level k spans 2^k bus seconds, so k qualifies when 2 * 2^k seconds fit in
        // one column. Levels ascend, so the last qualifying one, the coarsest, is kept. Example:
        // 3000 s per column takes level 10 (2048) but not level 11 (4096).
        for (const int k : archive::SummaryLevels)
            if (std::ldexp(RowsPerColumn, k) <= columnSeconds) level = k;
        // Top rows are cached only when this reader keeps them and the top level is drawn.
        const TopRows* top =
            level == TopLevel && state.keepTopRows ? &state.topRows(channel, read) : nullptr;
        Reader reader(state, channel, columns, read);
        for (const Epoch& epoch : state.epochs) {
            const std::int64_t start = epoch.start;
            // The bus second of an axis time in this epoch, plus a margin, clamped to [-1, LastBus
            // + 1] before the cast. Example: a start of 1000000 ms and a lower edge of 1005.7 s
            // give 5, so from is 4; an upper edge of 1010.2 s gives to 12.
            const auto bus = [&](double seconds, double margin) {
                const double b = std::floor((seconds * 1000.0 - start) / 1000.0) + margin;
                return static_cast<std::int64_t>(std::clamp(b, -1.0, double(LastBus + 1)));
            };
            const std::int64_t from = std::max<std::int64_t>(bus(columns.lower, -1), 0);
            const std::int64_t to = std::min(bus(columns.upper, 2), LastBus);
            reader.readEpoch(epoch.id, start, from, to, level, top);
        }
        const std::vector<Point>& points = reader.points();
        std::vector<Piece>& pieces = reader.pieces();
        const auto byFirst = [&](const Piece& a, const Piece& b) {
            return points[a.begin].x < points[b.begin].x;
        };
        // Epochs are read in order of their starts: in order unless they overlap.
        if (!std::is_sorted(pieces.begin(), pieces.end(), byFirst))
            std::stable_sort(pieces.begin(), pieces.end(), byFirst);
        ReducedSeries out;
        out.x.reserve(points.size() + pieces.size());
        out.y.reserve(points.size() + pieces.size());
        out.index.reserve(points.size() + pieces.size());
        const auto add = [&](double x, double y) {
            out.x.push_back(x);
            out.y.push_back(y);
            out.index.push_back(-1);
        };
        // Puts a NaN point midway across any gap longer than PassGapSeconds, which breaks the
        // drawn line there.
        const auto gapAfter = [&](double x) {
            if (!out.x.empty() && x - out.x.back() > PassGapSeconds)
                add(out.x.back() + (x - out.x.back()) / 2,
                    std::numeric_limits<double>::quiet_NaN());
        };
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const Piece& piece = pieces[i];
            // Clock runs that overlap here: their samples interleave.
            if (i > 0 && points[piece.begin].x <= points[pieces[i - 1].end - 1].x)
                return std::nullopt;
            for (std::size_t k = piece.begin; k < piece.end; ++k) {
                // Row pieces are checked for a gap only at their first point; sample pieces at
                // every point.
                if (k == piece.begin || piece.samples) gapAfter(points[k].x);
                add(points[k].x, points[k].y);
            }
        }
        return out;
    } catch (const archive::SqlError&) {
        return std::nullopt;
    }
}

// Takes the first and last bus time of each epoch's top-level rows as axis seconds, skipping
// epochs without rows. Returns nothing when no epoch has rows, when two spans touch or overlap, or
// on an SQL error.
std::optional<std::pair<double, double>> SummaryReader::span(int channel) {
    State& state = *state_;
    try {
        if (!state.check()) return std::nullopt;
        std::vector<std::pair<double, double>> spans;  // of each epoch
        for (const Epoch& epoch : state.epochs) {
            Statement& first = *state.first;
            Statement& last = *state.last;
            first.reset();
            last.reset();
            first.bind(1, channel).bind(2, TopLevel).bind(3, epoch.id);
            last.bind(1, channel).bind(2, TopLevel).bind(3, epoch.id);
            if (!first.step() || !last.step()) continue;
            const double from = (epoch.start + 1000 * first.integer(0)) / 1000.0;
            const double to = (epoch.start + 1000 * last.integer(0)) / 1000.0;
            first.reset();
            last.reset();
            spans.emplace_back(from, to);
        }
        if (spans.empty()) return std::nullopt;
        // Clock runs that overlap on the axis are not drawn from summaries.
        std::sort(spans.begin(), spans.end());
        for (std::size_t i = 1; i < spans.size(); ++i)
            if (spans[i].first <= spans[i - 1].second) return std::nullopt;
        return std::pair{spans.front().first, spans.back().second};
    } catch (const archive::SqlError&) {
        return std::nullopt;
    }
}

// One-off reads: a fresh reader prepares its statements on each call and keeps no top rows.
std::optional<ReducedSeries> summaryPoints(archive::Archive& archive, int channel,
                                           const PixelScale& columns, SummaryReadCounts* counts) {
    return SummaryReader(archive, false).points(channel, columns, counts);
}

std::optional<std::pair<double, double>> summarySpan(archive::Archive& archive, int channel) {
    return SummaryReader(archive, false).span(channel);
}

}  // namespace quorvat

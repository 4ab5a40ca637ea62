// Reading summary rows and samples by epoch and bus time, refining the rows
// that cross a column edge, and putting the pieces in satellite-time order.
#include "missionsummaries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "schema.h"
#include "summaries.h"

namespace quorvat {

static_assert(archive::SummaryBreakSeconds <= PassGapSeconds,
              "a summary row must never hold a break of the drawn line");

namespace {

using archive::Statement;

// Columns narrower than this many rows of a level read the next finer one.
constexpr double RowsPerColumn = 2.0;
constexpr std::int64_t LastBus = (std::int64_t{1} << 24) - 1;

struct Point {
    double x, y;
};

// A stretch of one epoch's samples in order: a summary row's points, or
// samples read one by one (which may hold breaks of the line).
struct Piece {
    std::vector<Point> points;
    bool samples = false;
};

struct Row {
    std::int64_t firstBus, lastBus, minBus, maxBus;
    double first, min, max, last;
};

class Reader {
  public:
    Reader(archive::Database& db, int channel, const PixelScale& columns, SummaryReadCounts& counts)
        : columns_(columns),
          left_(columns.pixel(columns.lower)),
          right_(left_ + columns.pixels),
          channel_(channel),
          counts_(counts),
          rows_(db,
                "SELECT first_bus, last_bus, min_bus, max_bus, first_v, min_v, max_v, last_v "
                "FROM summary WHERE channel = ?1 AND level = ?2 AND epoch = ?3 AND bucket "
                "BETWEEN ?4 AND ?5 AND first_bus >= ?6 AND last_bus <= ?7 "
                "ORDER BY bucket, first_bus"),
          before_(db,
                  "SELECT first_bus FROM summary WHERE channel = ?1 AND level = ?2 AND epoch = ?3 "
                  "AND bucket <= ?4 AND first_bus < ?5 ORDER BY bucket DESC, first_bus DESC "
                  "LIMIT 1"),
          after_(db,
                 "SELECT last_bus FROM summary WHERE channel = ?1 AND level = ?2 AND epoch = ?3 "
                 "AND bucket >= ?4 AND last_bus > ?5 ORDER BY bucket, first_bus LIMIT 1"),
          samples_(db, "SELECT bus_time, " + archive::channelColumn(channel) +
                           " FROM frame WHERE epoch = ?1 AND bus_time BETWEEN ?2 AND ?3 AND " +
                           archive::channelColumn(channel) + " IS NOT NULL ORDER BY bus_time, id") {
    }

    // The pieces of one epoch from bus time `from` to `to` (the shown span),
    // with the samples next to it on either side.
    void readEpoch(std::int64_t epoch, std::int64_t start, std::int64_t from, std::int64_t to,
                   int level) {
        epoch_ = epoch;
        start_ = start;
        // Widened to the whole rows of the finest level (or of `level`) that
        // hold the neighbours.
        const int edgeLevel = level < 0 ? archive::SummaryLevels.front() : level;
        std::int64_t lo = from, hi = to;
        before_.bind(1, channel_).bind(2, edgeLevel).bind(3, epoch).bind(4, from >> edgeLevel);
        before_.bind(5, from);
        if (before_.step()) lo = std::min(lo, before_.integer(0));
        before_.reset();
        after_.bind(1, channel_).bind(2, edgeLevel).bind(3, epoch).bind(4, to >> edgeLevel);
        after_.bind(5, to);
        if (after_.step()) hi = std::max(hi, after_.integer(0));
        after_.reset();
        if (lo > hi) return;
        if (level < 0)
            readSamples(lo, hi);
        else
            readRows(level, lo, hi);
    }

    std::vector<Piece>& pieces() { return pieces_; }

  private:
    double xOf(std::int64_t bus) const { return (start_ + 1000 * bus) / 1000.0; }

    void readSamples(std::int64_t from, std::int64_t to) {
        Piece piece;
        piece.samples = true;
        samples_.bind(1, epoch_).bind(2, from).bind(3, to);
        while (samples_.step())
            piece.points.push_back({xOf(samples_.integer(0)), samples_.real(1)});
        samples_.reset();
        counts_.samples += static_cast<std::int64_t>(piece.points.size());
        if (!piece.points.empty()) pieces_.push_back(std::move(piece));
    }

    // The rows of `level` whose samples lie in [from, to], each refined
    // where it crosses a column edge on show.
    void readRows(int level, std::int64_t from, std::int64_t to) {
        std::vector<Row> rows;
        rows_.bind(1, channel_)
            .bind(2, level)
            .bind(3, epoch_)
            .bind(4, from >> level)
            .bind(5, to >> level)
            .bind(6, from)
            .bind(7, to);
        while (rows_.step())
            rows.push_back({rows_.integer(0), rows_.integer(1), rows_.integer(2), rows_.integer(3),
                            rows_.real(4), rows_.real(5), rows_.real(6), rows_.real(7)});
        rows_.reset();
        counts_.rows += static_cast<std::int64_t>(rows.size());
        const auto finer =
            std::find(archive::SummaryLevels.begin(), archive::SummaryLevels.end(), level) -
            archive::SummaryLevels.begin() - 1;
        for (const Row& row : rows) {
            const std::int64_t first = columns_.pixel(xOf(row.firstBus));
            const std::int64_t last = columns_.pixel(xOf(row.lastBus));
            if (first != last && last >= left_ && first < right_) {
                if (finer < 0)
                    readSamples(row.firstBus, row.lastBus);
                else
                    readRows(archive::SummaryLevels[finer], row.firstBus, row.lastBus);
                continue;
            }
            // In order of bus time; frames of one bus second may hold
            // different values, so only a point equal in both is left out.
            const bool lowFirst = row.minBus <= row.maxBus;
            const std::pair<std::int64_t, double> points[4] = {
                {row.firstBus, row.first},
                lowFirst ? std::pair{row.minBus, row.min} : std::pair{row.maxBus, row.max},
                lowFirst ? std::pair{row.maxBus, row.max} : std::pair{row.minBus, row.min},
                {row.lastBus, row.last}};
            Piece piece;
            for (int k = 0; k < 4; ++k) {
                if (k > 0 && points[k] == points[k - 1]) continue;
                piece.points.push_back({xOf(points[k].first), points[k].second});
            }
            pieces_.push_back(std::move(piece));
        }
    }

    PixelScale columns_;
    std::int64_t left_, right_;
    int channel_;
    SummaryReadCounts& counts_;
    Statement rows_, before_, after_, samples_;
    std::int64_t epoch_ = 0, start_ = 0;
    std::vector<Piece> pieces_;
};

bool keepsSummaries(archive::Archive& archive) {
    if (archive.standingIn()) return false;
    return archive::summariesCurrent(archive.db());
}

}  // namespace

std::optional<ReducedSeries> summaryPoints(archive::Archive& archive, int channel,
                                           const PixelScale& columns, SummaryReadCounts* counts) {
    SummaryReadCounts own;
    SummaryReadCounts& read = counts ? *counts : own;
    try {
        if (!keepsSummaries(archive)) return std::nullopt;
        archive::Database& db = archive.db();
        // The coarsest level that gives each column several rows; none: samples.
        const double columnSeconds = (columns.upper - columns.lower) / columns.pixels;
        int level = -1;
        for (const int k : archive::SummaryLevels)
            if (std::ldexp(RowsPerColumn, k) <= columnSeconds) level = k;
        Reader reader(db, channel, columns, read);
        Statement epochs(db, "SELECT id, start_ms FROM epoch ORDER BY id");
        while (epochs.step()) {
            const std::int64_t start = epochs.integer(1);
            const auto bus = [&](double seconds, double margin) {
                const double b = std::floor((seconds * 1000.0 - start) / 1000.0) + margin;
                return static_cast<std::int64_t>(std::clamp(b, -1.0, double(LastBus + 1)));
            };
            const std::int64_t from = std::max<std::int64_t>(bus(columns.lower, -1), 0);
            const std::int64_t to = std::min(bus(columns.upper, 2), LastBus);
            reader.readEpoch(epochs.integer(0), start, from, to, level);
        }
        std::vector<Piece>& pieces = reader.pieces();
        std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
            return a.points.front().x < b.points.front().x;
        });
        ReducedSeries out;
        const auto add = [&](double x, double y) {
            out.x.push_back(x);
            out.y.push_back(y);
            out.index.push_back(-1);
        };
        const auto gapAfter = [&](double x) {
            if (!out.x.empty() && x - out.x.back() > PassGapSeconds)
                add(out.x.back() + (x - out.x.back()) / 2,
                    std::numeric_limits<double>::quiet_NaN());
        };
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const Piece& piece = pieces[i];
            // Clock runs that overlap here: their samples interleave.
            if (i > 0 && piece.points.front().x <= pieces[i - 1].points.back().x)
                return std::nullopt;
            for (std::size_t k = 0; k < piece.points.size(); ++k) {
                if (k == 0 || piece.samples) gapAfter(piece.points[k].x);
                add(piece.points[k].x, piece.points[k].y);
            }
        }
        return out;
    } catch (const archive::SqlError&) {
        return std::nullopt;
    }
}

std::optional<std::pair<double, double>> summarySpan(archive::Archive& archive, int channel) {
    try {
        if (!keepsSummaries(archive)) return std::nullopt;
        Statement q(archive.db(),
                    "SELECT e.start_ms, min(s.first_bus), max(s.last_bus) FROM summary s JOIN "
                    "epoch e ON e.id = s.epoch WHERE s.channel = ?1 AND s.level = ?2 "
                    "GROUP BY s.epoch ORDER BY e.start_ms");
        q.bind(1, channel).bind(2, archive::SummaryTopLevel);
        std::optional<std::pair<double, double>> span;
        while (q.step()) {
            const std::int64_t start = q.integer(0);
            const double first = (start + 1000 * q.integer(1)) / 1000.0;
            const double last = (start + 1000 * q.integer(2)) / 1000.0;
            // Clock runs that overlap on the axis are not drawn from summaries.
            if (span && first <= span->second) return std::nullopt;
            span = span ? std::pair{span->first, last} : std::pair{first, last};
        }
        return span;
    } catch (const archive::SqlError&) {
        return std::nullopt;
    }
}

}  // namespace quorvat

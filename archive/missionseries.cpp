/*
 * Reduces one channel's time-ordered samples to the points a line chart draws. visibleSamples
 * binary-searches the index range that covers a window and adds one neighbour on each side.
 * withGaps then copies every sample in that range, while reduceToColumns keeps at most six per
 * pixel column and run. Both insert a point with NaN value and index -1 wherever two consecutive
 * samples lie more than gapSeconds apart. x must be ascending for the searches, and y must be at
 * least as long as x for the indexing.
 */
#include "missionseries.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

namespace quorvat {

namespace {

constexpr double Gap = std::numeric_limits<double>::quiet_NaN();

void addPoint(ReducedSeries& out, const std::vector<double>& x, const std::vector<double>& y,
              std::size_t i) {
    out.x.push_back(x[i]);
    out.y.push_back(y[i]);
    out.index.push_back(static_cast<std::int64_t>(i));
}

void addGap(ReducedSeries& out, double before, double after) {
    // The gap point sits halfway between the two samples it separates, for example before 100 and
    // after 1300 give x 700.
    out.x.push_back(before + (after - before) / 2);
    out.y.push_back(Gap);
    out.index.push_back(-1);
}

}  // namespace

std::int64_t PixelColumns::column(double x) const {
    const double scale = columns / (upper - lower);
    // Worked example: lower 0, upper 100, columns 50 and offset 10 give x 37 → 37 * 0.5 + 10 =
    // 28.5 → column 28. floor, not truncation, keeps positions left of column 0 negative.
    return static_cast<std::int64_t>(std::floor((x - lower) * scale + offset));
}

SampleRange visibleSamples(const std::vector<double>& x, double lower, double upper) {
    const auto begin = std::lower_bound(x.begin(), x.end(), lower);
    const auto end = std::upper_bound(begin, x.end(), upper);
    SampleRange range{static_cast<std::size_t>(begin - x.begin()),
                      static_cast<std::size_t>(end - x.begin())};
    // Both ends widen by one, so the line runs to the sample just outside the window, and they
    // stop at the series' ends.
    if (range.first > 0) --range.first;
    if (range.last < x.size()) ++range.last;
    return range;
}

ReducedSeries withGaps(const std::vector<double>& x, const std::vector<double>& y,
                       SampleRange range, double gapSeconds) {
    ReducedSeries out;
    out.x.reserve(range.size() + 16);
    out.y.reserve(range.size() + 16);
    out.index.reserve(range.size() + 16);
    for (std::size_t i = range.first; i < range.last; ++i) {
        // A gap is tested only between samples inside the range, never before its first sample.
        if (i > range.first && x[i] - x[i - 1] > gapSeconds) addGap(out, x[i - 1], x[i]);
        addPoint(out, x, y, i);
    }
    return out;
}

ReducedSeries reduceToColumns(const std::vector<double>& x, const std::vector<double>& y,
                              SampleRange range, const PixelColumns& columns, double gapSeconds) {
    ReducedSeries out;
    if (range.size() == 0) return out;
    // Six points per column is the bound per run. Gap points can add more, so this is only a
    // reservation guess, capped by the sample count.
    const std::size_t guess = std::min<std::size_t>(range.size(), 6 * columns.columns + 64);
    out.x.reserve(guess);
    out.y.reserve(guess);
    out.index.reserve(guess);
    const double scale = columns.columns / (columns.upper - columns.lower);

    // The run of samples in one column and one pass: its first, smallest,
    // largest and last sample, and the first at or after the column's centre
    // with the one before it (the segment between them is where the line
    // crosses the centre, which is what a raster lights for a flat stretch).
    const auto position = [&](std::size_t i) {
        return (x[i] - columns.lower) * scale + columns.offset;
    };
    std::size_t first = range.first;
    std::size_t low = first;
    std::size_t high = first;
    std::size_t centre = SIZE_MAX;
    double v = position(first);
    std::int64_t column = static_cast<std::int64_t>(std::floor(v));
    // centre marks the first sample of the run at or past the column's middle (position ≥ column +
    // 0.5).
    if (v >= column + 0.5) centre = first;
    const auto flush = [&](std::size_t last) {
        // Slots 4 and 5 default to last, so when there is no centre they duplicate last and are
        // dropped after the sort.
        std::size_t keep[6] = {first, low, high, last, last, last};
        if (centre != SIZE_MAX) {
            keep[4] = centre;
            // The sample before centre is kept only if it belongs to this run. When centre is the
            // run's first sample, its predecessor lies in the previous column or pass.
            if (centre > first) keep[5] = centre - 1;
        }
        // Sorting puts the points in time order and brings equal indices together for the skip
        // below. For example, first = low = 3, high = 5, last = 7 and no centre give
        // {3,3,5,7,7,7}, which emits 3, 5, 7.
        std::sort(std::begin(keep), std::end(keep));
        for (int k = 0; k < 6; ++k) {
            if (k > 0 && keep[k] == keep[k - 1]) continue;
            addPoint(out, x, y, keep[k]);
        }
    };
    for (std::size_t i = range.first + 1; i < range.last; ++i) {
        const bool gap = x[i] - x[i - 1] > gapSeconds;
        v = position(i);
        const auto c = static_cast<std::int64_t>(std::floor(v));
        // The run ends at a column change or a gap. It is flushed before the gap point, so the NaN
        // lands between the two passes.
        if (gap || c != column) {
            flush(i - 1);
            if (gap) addGap(out, x[i - 1], x[i]);
            first = low = high = i;
            column = c;
            centre = v >= column + 0.5 ? i : SIZE_MAX;
            continue;
        }
        if (centre == SIZE_MAX && v >= column + 0.5) centre = i;
        // The strict comparisons keep the earliest sample when values tie.
        if (y[i] < y[low]) low = i;
        if (y[i] > y[high]) high = i;
    }
    // The last run is always flushed. It exists because an empty range returned early.
    flush(range.last - 1);
    return out;
}

}  // namespace quorvat

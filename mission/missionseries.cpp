#include "missionseries.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace quorvat {

namespace {

constexpr double Gap = std::numeric_limits<double>::quiet_NaN();
// Far beyond any raster, small enough for an integer.
constexpr double PixelLimit = 1e15;

// The pixel a position falls in (NaN lands far left).
std::int64_t pixelAt(double position) {
    if (!(position >= -PixelLimit)) position = -PixelLimit;
    if (position > PixelLimit) position = PixelLimit;
    const auto truncated = static_cast<std::int64_t>(position);
    return truncated - (static_cast<double>(truncated) > position ? 1 : 0);
}

void addPoint(ReducedSeries& out, const MissionSeries& s, std::size_t i) {
    out.x.push_back(s.x[i]);
    out.y.push_back(s.y[i]);
    out.index.push_back(static_cast<std::int64_t>(i));
}

void addGap(ReducedSeries& out, double before, double after) {
    out.x.push_back(before + (after - before) / 2);
    out.y.push_back(Gap);
    out.index.push_back(-1);
}

void reserve(ReducedSeries& out, std::size_t n) {
    out.x.reserve(n);
    out.y.reserve(n);
    out.index.reserve(n);
}

// The points of `ranges`: `stretch(out, first, last)` adds those of each
// stretch without a pass gap, and a gap goes between stretches and ranges.
template <class OnStretch>
ReducedSeries byStretches(const MissionSeries& s, const std::vector<SampleRange>& ranges,
                          double gapSeconds, std::size_t reserveAtMost, OnStretch stretch) {
    ReducedSeries out;
    std::size_t samples = 0;
    for (const SampleRange& range : ranges) samples += range.size();
    reserve(out, std::min(samples, reserveAtMost) + 2 * ranges.size());
    const SampleRange* previous = nullptr;
    for (const SampleRange& range : ranges) {
        if (range.size() == 0) continue;
        if (previous) addGap(out, s.x[previous->last - 1], s.x[range.first]);
        previous = &range;
        std::size_t first = range.first;
        for (std::size_t i = range.first + 1; i < range.last; ++i) {
            if (s.x[i] - s.x[i - 1] <= gapSeconds) continue;
            stretch(out, first, i);
            addGap(out, s.x[i - 1], s.x[i]);
            first = i;
        }
        stretch(out, first, range.last);
    }
    return out;
}

}  // namespace

std::vector<SampleRange> MissionSeries::runs() const {
    std::vector<SampleRange> out;
    std::size_t first = 0;
    for (std::size_t start : runStarts) {
        start = std::min(start, size());
        if (start > first) out.push_back({first, start});
        first = std::max(first, start);
    }
    if (size() > first) out.push_back({first, size()});
    return out;
}

void appendSamples(MissionSeries& series, const MissionSeries& more) {
    const std::vector<SampleRange> runs = more.runs();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        std::size_t k = runs[r].first;
        if (r == 0) {
            while (k < runs[r].last && !series.x.empty() && more.x[k] <= series.x.back()) ++k;
        } else if (series.size() > 0) {
            if (series.runStarts.empty()) series.runStarts.push_back(0);
            series.runStarts.push_back(series.size());
        }
        for (; k < runs[r].last; ++k) {
            series.x.push_back(more.x[k]);
            series.y.push_back(more.y[k]);
            series.frame.push_back(more.frame[k]);
        }
    }
}

std::int64_t PixelScale::pixel(double v) const {
    return pixelAt(position(v));
}

std::vector<SampleRange> visibleSamples(const MissionSeries& series, const PixelScale& columns) {
    // Pixels are monotonic in x, so each run splits into the samples left of
    // the columns, those in them and those right of them.
    const std::int64_t left = columns.pixel(columns.lower);
    const std::int64_t right = left + columns.pixels;
    std::vector<SampleRange> visible;
    for (const SampleRange& run : series.runs()) {
        const auto begin = series.x.begin();
        const auto from = std::partition_point(begin + run.first, begin + run.last,
                                               [&](double x) { return columns.pixel(x) < left; });
        const auto to = std::partition_point(from, begin + run.last,
                                             [&](double x) { return columns.pixel(x) < right; });
        SampleRange range{static_cast<std::size_t>(from - begin),
                          static_cast<std::size_t>(to - begin)};
        if (range.first > run.first) --range.first;
        if (range.last < run.last) ++range.last;
        // On show: samples in the columns, or a segment across all of them.
        const bool crosses = from != begin + run.first && to != begin + run.last;
        if (from != to || crosses) visible.push_back(range);
    }
    return visible;
}

ReducedSeries withGaps(const MissionSeries& series, const std::vector<SampleRange>& ranges,
                       double gapSeconds) {
    return byStretches(series, ranges, gapSeconds, SIZE_MAX,
                       [&](ReducedSeries& out, std::size_t first, std::size_t last) {
                           for (std::size_t i = first; i < last; ++i) addPoint(out, series, i);
                       });
}

ReducedSeries reduceToColumns(const MissionSeries& series, const std::vector<SampleRange>& ranges,
                              const PixelScale& columns, double gapSeconds) {
    const auto& x = series.x;
    const auto& y = series.y;
    // Within one stretch, each column's first, smallest, largest and last
    // sample, in the order they come.
    const auto reduce = [&](ReducedSeries& out, std::size_t first, std::size_t last) {
        for (std::size_t start = first; start < last;) {
            // The column's samples end at the first sample of a later column,
            // found by galloping: a dense column takes a few steps, a sparse
            // stretch one per sample.
            const std::int64_t column = columns.pixel(x[start]);
            const auto beyond = [&](std::size_t i) { return columns.pixel(x[i]) != column; };
            std::size_t inside = start;
            std::size_t step = 1;
            while (inside + step < last && !beyond(inside + step)) {
                inside += step;
                step *= 2;
            }
            std::size_t end = std::min(inside + step, last);
            while (end - inside > 1) {
                const std::size_t middle = inside + (end - inside) / 2;
                (beyond(middle) ? end : inside) = middle;
            }
            std::size_t low = start;
            std::size_t high = start;
            for (std::size_t i = start + 1; i < end; ++i) {
                if (y[i] < y[low]) low = i;
                if (y[i] > y[high]) high = i;
            }
            const std::size_t keep[4] = {start, std::min(low, high), std::max(low, high), end - 1};
            for (int k = 0; k < 4; ++k)
                if (k == 0 || keep[k] != keep[k - 1]) addPoint(out, series, keep[k]);
            start = end;
        }
    };
    return byStretches(series, ranges, gapSeconds, 4 * static_cast<std::size_t>(columns.pixels),
                       reduce);
}

std::vector<ColumnRun> lineRuns(const ReducedSeries& points, const PixelScale& columns,
                                const PixelScale& rows, const PixelBox& box) {
    std::vector<ColumnRun> runs;
    // Lights the rows between positions a and b in a column of the box.
    const auto light = [&](std::int64_t column, double a, double b) {
        if (column < box.left || column >= box.right || std::isnan(a) || std::isnan(b)) return;
        const double low = std::clamp(std::min(a, b), box.top - 1.0, double(box.bottom));
        const double high = std::clamp(std::max(a, b), box.top - 1.0, double(box.bottom));
        const auto top = std::max(static_cast<std::int64_t>(std::floor(low)), box.top);
        const auto bottom = std::min(static_cast<std::int64_t>(std::floor(high)), box.bottom - 1);
        if (top <= bottom) runs.push_back({column, top, bottom});
    };
    const std::size_t n = points.size();
    std::size_t i = 0;
    while (i < n) {
        if (std::isnan(points.y[i])) {
            ++i;
            continue;
        }
        // One stretch: the column being walked, the span of the line in it so
        // far, and the last point.
        double xa = columns.position(points.x[i]);
        double ya = rows.position(points.y[i]);
        std::int64_t column = pixelAt(xa);
        double low = ya;
        double high = ya;
        for (++i; i < n && !std::isnan(points.y[i]); ++i) {
            const double xb = columns.position(points.x[i]);
            const double yb = rows.position(points.y[i]);
            const std::int64_t next = pixelAt(xb);
            if (next != column) {
                // Where the segment a-b meets a column edge.
                const auto at = [&](std::int64_t edge) {
                    return ya + (yb - ya) * ((double(edge) - xa) / (xb - xa));
                };
                const double leave = at(column + 1);
                light(column, std::min(low, leave), std::max(high, leave));
                // The columns the segment crosses whole, as far as the box shows them.
                const std::int64_t from = std::max(column + 1, box.left);
                const std::int64_t to = std::min(next, box.right);
                for (std::int64_t c = from; c < to; ++c) light(c, at(c), at(c + 1));
                low = high = at(next);
                column = next;
            }
            low = std::min(low, yb);
            high = std::max(high, yb);
            xa = xb;
            ya = yb;
        }
        light(column, low, high);
    }
    return runs;
}

}  // namespace quorvat

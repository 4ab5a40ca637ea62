// The mission view's series: one channel's readings along a time axis, and the
// min/max reduction that lets a line chart draw a series of any length from a
// few points per pixel column. For every run of samples without a pass gap, a
// pixel column keeps its first, smallest, largest and last sample (M4), since
// within one column the full line covers the span from the smallest to the
// largest value and enters and leaves at the first and last sample; it also
// keeps the two samples on either side of the column's centre, where a raster
// lights the pixel of a flat stretch. So at most six points per column and
// pass. Where samples lie more than PassGapSeconds apart the line breaks: the
// reduction puts a point with a NaN value between them, which the chart draws
// as a gap. Plain C++, no Qt, no SQLite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvat {

// Samples further apart than this on the time axis belong to different passes.
inline constexpr double PassGapSeconds = 600.0;

// A channel's readings in order of the time axis: x in seconds (ascending),
// the value, and the frame each reading belongs to (an id of the source).
struct MissionSeries {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<std::int64_t> frame;
    std::size_t size() const { return x.size(); }
};

// Which pixel column an x falls in: columns of equal width over [lower, upper],
// numbered from `offset` at `lower` (the plot area's left pixel, so that column
// c is the raster's pixel column c: pixels [c, c + 1), centre c + 0.5).
struct PixelColumns {
    double lower = 0.0;
    double upper = 1.0;
    int columns = 1;
    double offset = 0.0;
    std::int64_t column(double x) const;
};

// The points a line chart draws: x, y (NaN for a gap) and the index of the
// sample in the full series (-1 for a gap).
struct ReducedSeries {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<std::int64_t> index;
    std::size_t size() const { return x.size(); }
};

// The range of samples a chart over [lower, upper] shows, with the one
// neighbour on each side that its line runs to: [first, last).
struct SampleRange {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t size() const { return last - first; }
};
SampleRange visibleSamples(const std::vector<double>& x, double lower, double upper);

// Every sample of `range`, with a gap point between samples more than
// `gapSeconds` apart.
ReducedSeries withGaps(const std::vector<double>& x, const std::vector<double>& y,
                       SampleRange range, double gapSeconds = PassGapSeconds);

// The min/max reduction of `range` over `columns` (see above), with gap points.
ReducedSeries reduceToColumns(const std::vector<double>& x, const std::vector<double>& y,
                              SampleRange range, const PixelColumns& columns,
                              double gapSeconds = PassGapSeconds);

}  // namespace quorvat

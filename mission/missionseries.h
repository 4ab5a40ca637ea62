// The mission view's series: one channel's readings along a time axis, the
// min/max reduction that lets a chart draw a series of any length from a few
// points per pixel column, and the raster that draws a line column by column.
//
// The raster lights, in each pixel column, one vertical run of pixels: the
// rows from the lowest to the highest point of the line inside that column,
// that is the samples in the column and the points where the line enters and
// leaves it (interpolated at the column's edges between the samples on either
// side of the edge). So what a column shows depends only on the first,
// smallest, largest and last sample in it and on the samples next to it, and
// the reduction keeps exactly those: for every run of samples without a pass
// gap, the first, smallest, largest and last sample of each column (M4, at
// most four points per column and pass). The reduced line lights the same
// pixels as the full one. Where samples lie more than PassGapSeconds apart,
// and between runs, the line breaks: the points carry a gap (NaN value)
// there. Plain C++, no Qt, no SQLite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvat {

// Samples further apart than this on the time axis belong to different passes.
inline constexpr double PassGapSeconds = 600.0;

// A range of sample indices: [first, last).
struct SampleRange {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t size() const { return last - first; }
    bool operator==(const SampleRange&) const = default;
};

// A channel's readings in order of the time axis: x in seconds, the value, and
// the frame each reading belongs to (an id of the source).
struct MissionSeries {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<std::int64_t> frame;
    // Where each run of samples starts. Each run is sorted by x on its own and is
    // drawn as a line of its own; runs may overlap on the axis (the raw bus seconds
    // of different clock runs). Empty means one run.
    std::vector<std::size_t> runStarts;
    std::size_t size() const { return x.size(); }
    // The runs as ranges of samples, the empty ones left out.
    std::vector<SampleRange> runs() const;
};

// Appends what `more` adds to `series`: its first run continues the last run
// of `series` with the samples after that run's last x (what came before it is
// already there), every further run of `more` becomes a run of its own.
void appendSamples(MissionSeries& series, const MissionSeries& more);

// A linear map from values to pixel positions: `lower` lands on `offset`,
// `upper` on `offset + pixels` (`upper` may lie below `lower`, as on a value
// axis whose pixels count downwards). Pixel p covers positions [p, p + 1).
struct PixelScale {
    PixelScale() = default;
    PixelScale(double lower, double upper, int pixels, double offset)
        : lower(lower),
          upper(upper),
          pixels(pixels),
          offset(offset),
          scale(pixels / (upper - lower)) {}
    double lower = 0.0;
    double upper = 1.0;
    int pixels = 1;
    double offset = 0.0;
    double scale = 1.0;
    double position(double v) const { return (v - lower) * scale + offset; }
    // The pixel a value falls in, held to a range an integer can take.
    std::int64_t pixel(double v) const;
    bool operator==(const PixelScale&) const = default;
};

// The points a chart draws: x, y (NaN for a gap) and the index of the sample
// in the full series (-1 for a gap).
struct ReducedSeries {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<std::int64_t> index;
    std::size_t size() const { return x.size(); }
};

// For each run of `series`, the samples in the columns of `columns`, with
// the one neighbour on each side that the line runs to from there; runs with
// nothing on show are left out.
std::vector<SampleRange> visibleSamples(const MissionSeries& series, const PixelScale& columns);

// Every sample of `ranges`, with a gap between ranges and between samples more
// than `gapSeconds` apart.
ReducedSeries withGaps(const MissionSeries& series, const std::vector<SampleRange>& ranges,
                       double gapSeconds = PassGapSeconds);

// The min/max reduction of `ranges` over `columns` (see above), with gaps as
// in withGaps.
ReducedSeries reduceToColumns(const MissionSeries& series, const std::vector<SampleRange>& ranges,
                              const PixelScale& columns, double gapSeconds = PassGapSeconds);

// The pixels of a raster a line may light: columns [left, right), rows [top, bottom).
struct PixelBox {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
};

// The rows [top, bottom] a line lights in one column.
struct ColumnRun {
    std::int64_t column = 0;
    std::int64_t top = 0;
    std::int64_t bottom = 0;
    bool operator==(const ColumnRun&) const = default;
};

// The runs a line through `points` (x along `columns`, y along `rows`, broken
// at gaps; each stretch between gaps sorted by x) lights inside `box`: at most
// one per column for each stretch. Every position it rounds to a row comes
// from one point, or from the two points on either side of a column edge,
// by the same arithmetic whatever other points there are; so the reduced
// points give bit for bit the rows of every sample.
std::vector<ColumnRun> lineRuns(const ReducedSeries& points, const PixelScale& columns,
                                const PixelScale& rows, const PixelBox& box);

}  // namespace quorvat

// A stored channel drawn from the archive's min/max summaries: for the pixel
// columns of a chart, the rows of the coarsest level that still gives each
// column several rows, each row reduced to its first, smallest, largest and
// last sample. A row whose first and last sample fall in different columns
// (one per column edge at most) is replaced by the rows of the next finer
// level inside it, and at the finest level by its samples; where a column is
// narrower than a few rows of the finest level, the samples themselves are
// read. Every sample next to a column edge is then one of the points, and
// every column's smallest and largest sample is one: the points light the
// same pixels as every sample (see lineRuns), and a chart of any span reads
// about as many rows as it has columns. Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "archive.h"
#include "missionseries.h"

namespace quorvat {

// What a read took from the archive.
struct SummaryReadCounts {
    std::int64_t rows = 0;     // summary rows
    std::int64_t samples = 0;  // samples read from frames
};

// Reads summaries for one connection that does not write the archive itself
// (other connections may): its statements are prepared once and, with
// `keepTopRows`, the rows of the top level of each channel it drew last are
// kept in memory, so that a chart of the whole mission, which reads a row per
// pass, reads them from the file once. What it keeps is dropped when another
// connection commits.
class SummaryReader {
  public:
    explicit SummaryReader(archive::Archive& archive, bool keepTopRows = true);
    ~SummaryReader();
    SummaryReader(const SummaryReader&) = delete;
    SummaryReader& operator=(const SummaryReader&) = delete;

    // The points of channel `channel` on the satellite-time axis (x in
    // seconds) over `columns`, with the neighbours on either side, gaps where
    // samples lie more than PassGapSeconds apart; nothing when the archive
    // keeps no summaries that describe what this reader reads (an older
    // schema, summaries waiting to be made again, epochs computed for the
    // reader alone, or clock runs that overlap on the axis where shown): then
    // read the series. `counts` tells what was read from the file.
    std::optional<ReducedSeries> points(int channel, const PixelScale& columns,
                                        SummaryReadCounts* counts = nullptr);
    // The satellite times (s) of channel `channel`'s first and last sample,
    // read from the coarsest summaries; nothing where points() would give
    // nothing for the whole mission, or the channel has no samples.
    std::optional<std::pair<double, double>> span(int channel);

    struct State;

  private:
    std::unique_ptr<State> state_;
};

// The same, read once with a reader of its own that keeps nothing.
std::optional<ReducedSeries> summaryPoints(archive::Archive& archive, int channel,
                                           const PixelScale& columns,
                                           SummaryReadCounts* counts = nullptr);
std::optional<std::pair<double, double>> summarySpan(archive::Archive& archive, int channel);

}  // namespace quorvat

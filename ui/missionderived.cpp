// Every pass hands the frames to a ClockRunsFeed over the whole definitions
// file, since a derived channel may take another one as its input.
#include "missionderived.h"

#include <algorithm>
#include <limits>

#include "bytesink.h"
#include "clockruns.h"
#include "csv.h"
#include "export.h"

namespace quorvat {

namespace {

// Feeds one frame to the feed: its clock run and its bus time and readings. Each pass calls it for
// every row before asking the feed for values, so the values it gives are for this frame.
void advance(derived::ClockRunsFeed& feed, const archive::ExportRow& row) {
    feed.advance(row.epoch, derived::FrameReadings{row.busTime, row.values});
}

// A row's time on `axis`, in the unit of the export's range: milliseconds
// on the UTC axes, seconds of bus time.
std::optional<std::int64_t> rowTime(const archive::ExportRow& row, TimeAxis axis) {
    switch (axis) {
        case TimeAxis::ReceiveUtc:
            return row.receivedMs;
        case TimeAxis::SatelliteTime:
            return row.satelliteMs;
        case TimeAxis::BusSeconds:
            return row.busTime;
    }
    return std::nullopt;
}

}  // namespace

std::vector<MissionSeries> derivedSeries(MissionSource& source, const derived::DerivedFile& file,
                                         const std::vector<int>& indices, TimeAxis axis,
                                         std::string* error) {
    // Sized before anything is read, so that an empty `indices` still gets one series per
    // requested index.
    std::vector<MissionSeries> series(indices.size());
    // For each series, the clock run of each of its samples; filled only on the bus seconds axis.
    std::vector<std::vector<std::int64_t>> runOf(indices.size());
    if (indices.empty()) return series;
    derived::ClockRunsFeed feed(file);
    const std::string failed = source.frameRows(
        file.storedInputs(), MissionSource::RowDetail::Readings,
        [&](const archive::ExportRow& row) {
            advance(feed, row);
            const std::optional<std::int64_t> at = rowTime(row, axis);
            // A row without a time on this axis adds no sample, but it has already fed the feed,
            // so derived channels that take earlier frames as input still see it.
            if (!at) return true;
            // The UTC axes are in milliseconds and become seconds, so 1500 ms gives x 1.5; bus
            // time is already in seconds.
            const double x = axis == TimeAxis::BusSeconds ? static_cast<double>(*at) : *at / 1000.0;
            for (std::size_t i = 0; i < indices.size(); ++i) {
                const int index = indices[i];
                // An index that is negative or past the file's channels is skipped, which leaves
                // that series empty.
                if (index < 0 || index >= feed.size()) continue;
                const std::optional<double> value = feed.value(index);
                if (!value) continue;
                series[i].x.push_back(x);
                series[i].y.push_back(*value);
                series[i].frame.push_back(row.id);
                // On the bus seconds each clock run is a run of its own, the
                // frames of an unknown one last.
                if (axis == TimeAxis::BusSeconds)
                    runOf[i].push_back(
                        row.epoch.value_or(std::numeric_limits<std::int64_t>::max()));
            }
            return true;
        });
    if (!failed.empty()) {
        if (error) *error = failed;
        // On a read failure every series comes back empty, and whatever was gathered before the
        // failure is discarded.
        return std::vector<MissionSeries>(indices.size());
    }
    // On the UTC axes runOf[i] is empty, so orderSamples gets the series without runs.
    for (std::size_t i = 0; i < indices.size(); ++i) orderSamples(series[i], std::move(runOf[i]));
    return series;
}

std::vector<MissionSeries> readLines(MissionSource& source, const derived::DerivedFile& file,
                                     TimeAxis axis, const std::vector<int>& channels,
                                     std::int64_t endFrame) {
    std::vector<MissionSeries> lines(channels.size());
    std::vector<int> derivedIndices;
    std::vector<std::size_t> derivedAt;
    // Stored channels are read one by one. Derived ones are collected with their positions so that
    // a single derivedSeries pass computes all of them. For example, channels {3, FirstDerivedLine
    // + 1, 7} give derivedIndices {1} and derivedAt {1}.
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (isDerivedLine(channels[i])) {
            derivedIndices.push_back(channels[i] - FirstDerivedLine);
            derivedAt.push_back(i);
        } else {
            lines[i] = source.series(channels[i], axis, 0, endFrame);
        }
    }
    // No error is asked for, so if the frames cannot be read the derived lines stay empty.
    std::vector<MissionSeries> derived = derivedSeries(source, file, derivedIndices, axis);
    for (std::size_t k = 0; k < derived.size(); ++k) lines[derivedAt[k]] = std::move(derived[k]);
    return lines;
}

MissionSource::Csv exportLines(MissionSource& source, const derived::DerivedFile& file,
                               TimeAxis axis, std::optional<std::int64_t> from,
                               std::optional<std::int64_t> to, const std::vector<int>& channels) {
    std::vector<int> stored;
    std::vector<int> derivedIndices;
    // A derived channel that the file does not define is left out of the CSV altogether.
    for (int ch : channels) {
        if (!isDerivedLine(ch))
            stored.push_back(ch);
        else if (ch - FirstDerivedLine < static_cast<int>(file.channels.size()))
            derivedIndices.push_back(ch - FirstDerivedLine);
    }
    // Without derived columns, the source's own export writes the CSV.
    if (derivedIndices.empty()) return source.exportCsv(axis, from, to, stored);

    std::vector<std::string> headers;
    for (int index : derivedIndices) headers.push_back(file.channels[index].columnHeader());
    // No stored channel chosen: all 30, as `quorvat-archive export` writes
    // them when --channels names derived channels only.
    std::vector<int> read;
    if (!stored.empty()) {
        // The inputs of the derived channels are read as well as the chosen stored channels, each
        // only once; only the chosen ones get columns of their own.
        read = file.storedInputs();
        for (int ch : stored)
            if (std::find(read.begin(), read.end(), ch) == read.end()) read.push_back(ch);
    }
    StringSink sink;
    CsvWriter writer(sink);
    archive::writeExportHeader(writer, stored, false, headers);
    derived::ClockRunsFeed feed(file);
    archive::ExtraCells cells;
    MissionSource::Csv csv;
    csv.error =
        source.frameRows(read, MissionSource::RowDetail::Full, [&](const archive::ExportRow& row) {
            // Every frame feeds the derived channels, those outside the range too.
            advance(feed, row);
            const std::optional<std::int64_t> at = rowTime(row, axis);
            // When a range is given, a row without a time on this axis is left out. When no range
            // is given, every row is written.
            if ((from || to) && !at) return true;
            if ((from && *at < *from) || (to && *at > *to)) return true;
            cells.values.clear();
            for (int index : derivedIndices) cells.values.push_back(feed.value(index));
            archive::writeExportRow(writer, row, stored, nullptr, &cells);
            // Once the writer has failed, the callback returns false.
            return !writer.failed();
        });
    writer.flush();
    // An error from reading the frames takes precedence over the writer's error.
    if (csv.error.empty() && writer.failed()) csv.error = writer.error();
    csv.text = std::move(sink.text);
    return csv;
}

}  // namespace quorvat

// What the mission sources share: the window of frames around a moment, and
// the CSV text of an export.
#include "missionsource.h"

#include <algorithm>

#include "bytesink.h"
#include "export.h"

namespace quorvat {

// A lower-bound binary search, which needs satelliteMs(i) non-decreasing in i, stops at the first
// frame whose time is at least ms, or at total when every frame lies before it. A tie in distance
// keeps the later frame. Example: times 0, 10, 20 and ms 14 give low 2, and 14 - 10 < 20 - 14
// picks frame 1. With total 10, count 4 and nearest 1, first is clamp(-1, 0, 6) = 0, so the window
// is [0, 4); nearest 9 gives [6, 10).
FramesWindow framesWindow(std::int64_t total, std::int64_t ms, int count,
                          const std::function<std::int64_t(std::int64_t)>& satelliteMs) {
    // No frames gives an empty window with nearest -1.
    if (total <= 0) return {};
    // The first frame at or after the moment, then the nearer of it and the one before.
    std::int64_t low = 0, high = total;
    while (low < high) {
        const std::int64_t mid = low + (high - low) / 2;
        if (satelliteMs(mid) < ms)
            low = mid + 1;
        else
            high = mid;
    }
    std::int64_t nearest = low;
    if (nearest == total ||
        (nearest > 0 && ms - satelliteMs(nearest - 1) < satelliteMs(nearest) - ms))
        --nearest;
    const std::int64_t size = std::min<std::int64_t>(count, total);
    const std::int64_t first = std::clamp<std::int64_t>(nearest - size / 2, 0, total - size);
    return {first, first + size, nearest};
}

// runOf is taken by value because it is reordered along with the samples. `run` reads it by
// reference, so the runStarts pass below sees the reordered keys. A non-empty runOf needs one key
// per sample. The reordered copy is made only when some sample sorts before the one stored ahead
// of it.
void orderSamples(MissionSeries& series, std::vector<std::int64_t> runOf) {
    const std::size_t n = series.size();
    const bool oneRun = runOf.empty();
    const auto run = [&](std::size_t i) { return oneRun ? 0 : runOf[i]; };
    const auto before = [&](std::size_t a, std::size_t b) {
        return run(a) != run(b) ? run(a) < run(b) : series.x[a] < series.x[b];
    };
    bool sorted = true;
    for (std::size_t i = 1; i < n && sorted; ++i) sorted = !before(i, i - 1);
    if (!sorted) {
        // Frames are stored in the order they were first heard.
        std::vector<std::size_t> index(n);
        for (std::size_t i = 0; i < n; ++i) index[i] = i;
        // Stable, so samples with equal run and x keep the order they were stored in.
        std::stable_sort(index.begin(), index.end(), before);
        MissionSeries ordered;
        ordered.x.reserve(n);
        ordered.y.reserve(n);
        ordered.frame.reserve(n);
        std::vector<std::int64_t> runs;
        for (std::size_t i : index) {
            ordered.x.push_back(series.x[i]);
            ordered.y.push_back(series.y[i]);
            ordered.frame.push_back(series.frame[i]);
            if (!oneRun) runs.push_back(runOf[i]);
        }
        series = std::move(ordered);
        runOf = std::move(runs);
    }
    // runStarts stays empty for a single run; otherwise it begins with 0 and adds each index where
    // the key changes, so keys 5, 5, 7 give {0, 2}.
    series.runStarts.clear();
    for (std::size_t i = 1; i < n; ++i) {
        if (run(i) == run(i - 1)) continue;
        if (series.runStarts.empty()) series.runStarts.push_back(0);
        series.runStarts.push_back(i);
    }
}

// The mark is taken first, and every read ends at its nextFrame, so frames added during the update
// wait for the next one. Each held series gets exactly one change. When only additions happened
// since a known mark, it reads the frames from since.nextFrame on, as an append when they continue
// the series or as a reload when the held series was empty. Otherwise the series is read again
// from frame 0 with reload left true.
MissionUpdate MissionSource::update(const MissionMark& since, TimeAxis axis,
                                    const std::vector<HeldSeries>& held) {
    MissionUpdate update;
    update.mark = mark();
    const bool added = since.known() && onlyAddedSince(since);
    // Whether the added samples come after a held series: after its last
    // sample, and on the bus seconds in the same epoch as it.
    const auto continues = [&](const HeldSeries& h, const MissionSeries& more) {
        // Nothing added counts as continuing. On bus seconds each epoch is its own run, so the
        // held last frame and the first added frame must both be found and share an epoch.
        if (more.size() == 0) return true;
        if (more.x.front() <= h.lastX) return false;
        if (axis != TimeAxis::BusSeconds) return true;
        const auto last = frame(h.lastFrame);
        const auto next = frame(more.frame.front());
        return last && next && last->epoch == next->epoch;
    };
    for (const HeldSeries& h : held) {
        SeriesChange change;
        if (added) {
            change.series = series(h.channel, axis, since.nextFrame, update.mark.nextFrame);
            // An empty series becomes what was added.
            change.reload = h.size == 0;
            if (change.reload || continues(h, change.series)) {
                update.series.push_back(std::move(change));
                continue;
            }
            change.reload = true;
        }
        change.series = series(h.channel, axis, 0, update.mark.nextFrame);
        update.series.push_back(std::move(change));
    }
    return update;
}

// The default reads nothing and returns its reason as the error text.
std::string MissionSource::frameRows(const std::vector<int>&, RowDetail,
                                     const std::function<bool(const archive::ExportRow&)>&) {
    return "this mission cannot read its frames in order";
}

// The error from rows is kept beside the text, which still holds the header and any rows written
// before the failure. The writer is flushed before the sink's text is moved out.
MissionSource::Csv exportText(const std::vector<int>& channels, const ExportRows& rows) {
    StringSink sink;
    CsvWriter writer(sink);
    archive::writeExportHeader(writer, channels, false);
    MissionSource::Csv csv;
    csv.error = rows([&](const archive::ExportRow& row) {
        archive::writeExportRow(writer, row, channels, nullptr);
    });
    writer.flush();
    csv.text = std::move(sink.text);
    return csv;
}

}  // namespace quorvat

// What the mission view reads: a small interface over a mission's frames, so
// that the window can be shown and tested over frames held in memory as well
// as over a mission archive. Times are UTC milliseconds since 1970; the series
// give them in seconds along the chosen axis. Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "intake.h"
#include "missionseries.h"

namespace quorvat {

namespace archive {
struct ExportRow;
}

// The time axes a mission can be drawn against: the earliest reception of each
// frame, the satellite's clock placed in UTC (its epoch's start plus bus time),
// and the raw bus seconds.
enum class TimeAxis { ReceiveUtc, SatelliteTime, BusSeconds };

struct MissionSummary {
    std::int64_t frames = 0;
    std::vector<std::pair<std::string, std::int64_t>> stations;  // name, frames heard
    std::optional<std::int64_t> firstMs;  // earliest and latest satellite time
    std::optional<std::int64_t> lastMs;
    int epochs = 0;
    std::int64_t badFrames = 0;  // short or not hex
};

// One frame as the hover and the frame loader need it.
struct MissionFrame {
    std::int64_t id = 0;
    std::optional<std::int64_t> receivedMs;   // earliest reception
    std::optional<std::int64_t> satelliteMs;  // satellite time, when its epoch is known
    std::int32_t busTime = 0;
    std::optional<std::int64_t> epoch;  // its clock run, numbered in order of start; when known
    std::string stations;               // sorted, joined by ';'
    std::string digits;                 // the frame digits after the marker
};

// Frame ids of a source count up as frames are added: a range of them.
inline constexpr std::int64_t NoFrameLimit = std::numeric_limits<std::int64_t>::max();

// Frames in satellite-time order around a moment, and which of them lies
// nearest to it (-1 when there are none), with its id and satellite time.
struct FramesAround {
    std::vector<ReceivedFrame> frames;
    int nearest = -1;
    std::int64_t nearestId = -1;
    std::optional<std::int64_t> nearestMs;
};

// What a mission held when it was looked at, so that a later look can tell
// whether the frames it held then are all still there as they were (the same
// frames, times and epochs). Frame ids count up: the frames added since have
// ids from `nextFrame` on. `record` is the source's own (epoch starts, a
// digest of the frames' times); an empty one compares with nothing.
struct MissionMark {
    std::int64_t nextFrame = 0;
    std::vector<std::int64_t> record;
    bool known() const { return !record.empty(); }
};

// What an update needs of a series the view holds: its channel and its last
// sample (that of its last run).
struct HeldSeries {
    int channel = 0;
    std::size_t size = 0;
    double lastX = 0;
    std::int64_t lastFrame = 0;
};

// How a held series changes: `series` replaces it (reload), or its samples
// come after it, the first run continuing the held series' last run (see
// appendSamples).
struct SeriesChange {
    bool reload = true;
    MissionSeries series;
};

struct MissionUpdate {
    MissionMark mark;                  // what the series now hold
    std::vector<SeriesChange> series;  // one per held series
};

class MissionSource {
  public:
    virtual ~MissionSource() = default;
    // The file the frames come from, for the window's file name.
    virtual std::string fileName() const = 0;
    virtual MissionSummary summary() = 0;
    // Another connection to the same mission for work on another thread (the
    // summary, which counts the whole mission), or null when there is none
    // and the work is done here.
    virtual std::unique_ptr<MissionSource> reopen() const { return nullptr; }
    // Whether reopen() gives one (told without opening it).
    virtual bool reopens() const { return false; }
    // Brings this connection up to date with what other programs wrote to the
    // mission (which can take seconds: for a worker thread), and tells whether
    // they wrote anything since it last looked, or since it was opened. A
    // source that learns of changes only through the view says no.
    virtual bool catchUp() { return false; }
    // Every reading of channel `channel` in order of the axis, of the frames
    // with ids in [firstFrame, endFrame); frames without a time on that axis
    // are left out. On the raw bus seconds, whose clock runs overlap, each
    // epoch is a run of its own, in epoch order, and the frames whose epoch is
    // unknown are one last run; the other axes are one run.
    virtual MissionSeries series(int channel, TimeAxis axis, std::int64_t firstFrame = 0,
                                 std::int64_t endFrame = NoFrameLimit) = 0;
    virtual std::optional<MissionFrame> frame(std::int64_t id) = 0;
    // Points of channel `channel` on `axis` over `columns` that light the
    // pixels its whole series would (see lineRuns), read without the series,
    // or nothing where the source cannot: then the series is reduced.
    virtual std::optional<ReducedSeries> columnPoints(int /*channel*/, TimeAxis /*axis*/,
                                                      const PixelScale& /*columns*/) {
        return std::nullopt;
    }
    // The first and last x of channel `channel`'s series on `axis`, told
    // without reading it, where columnPoints can draw its whole series; else
    // nothing.
    virtual std::optional<std::pair<double, double>> columnSpan(int /*channel*/,
                                                                TimeAxis /*axis*/) {
        return std::nullopt;
    }

    // The mark of what the mission holds now (a read of every frame's time:
    // a tenth of a second for a million frames).
    virtual MissionMark mark() = 0;
    // Whether the frames held at `mark` are all still there as they were.
    virtual bool onlyAddedSince(const MissionMark& mark) = 0;
    // Brings the series `held`, read on `axis` when the mission was at
    // `since`, up to what it holds now: when frames were only added and each
    // series only grows after its last sample (in its last run), only the
    // added frames are read; otherwise the series is read again.
    virtual MissionUpdate update(const MissionMark& since, TimeAxis axis,
                                 const std::vector<HeldSeries>& held);
    // Up to `count` frames in satellite-time order centred on the frame whose
    // satellite time lies nearest to `ms` (the first or last frame for a
    // moment outside the mission).
    virtual FramesAround framesAround(std::int64_t ms, int count) = 0;
    // The frames whose time on `axis` lies in [from, to] (either end open
    // when not given) as CSV, as the archive's export writes them, with only
    // `channels`; the text, or a reason in `error`. On the UTC axes the ends
    // are satellite times in milliseconds (a receive time lies within seconds
    // of it); on the bus seconds they are bus seconds, and the frames of every
    // clock run within them are written.
    struct Csv {
        std::string text;
        std::string error;
    };
    virtual Csv exportCsv(TimeAxis axis, std::optional<std::int64_t> from,
                          std::optional<std::int64_t> to, const std::vector<int>& channels) = 0;
    // Every frame as the archive's export reads it, in the export's order (by
    // satellite time; the frames without one last, by log and line), with
    // the readings of `channels` only; `row` returns false to stop. With
    // `RowDetail::Readings` a row may leave out its stations and digits. An
    // error text, empty on success; a source that cannot read its frames so
    // says why.
    enum class RowDetail { Readings, Full };
    virtual std::string frameRows(const std::vector<int>& channels, RowDetail detail,
                                  const std::function<bool(const archive::ExportRow&)>& row);
};

// The frames a window around a moment takes from `total` frames in
// satellite-time order (whose times `satelliteMs(i)` gives): [first, last),
// up to `count` of them centred on the one nearest the moment, kept inside
// the frames.
struct FramesWindow {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t nearest = -1;
};
FramesWindow framesWindow(std::int64_t total, std::int64_t ms, int count,
                          const std::function<std::int64_t(std::int64_t)>& satelliteMs);

// Puts a series read in any order in order of its axis: by run (`runOf`, one
// key per sample, runs in order of their keys; empty: one run), then by x,
// keeping the order of equal samples; sets runStarts where a run begins.
void orderSamples(MissionSeries& series, std::vector<std::int64_t> runOf = {});

// The CSV text of an export with only `channels`: the header, then the rows
// `rows` hands to the function it is given; `rows` returns an error text,
// empty on success.
using ExportRows =
    std::function<std::string(const std::function<void(const archive::ExportRow&)>&)>;
MissionSource::Csv exportText(const std::vector<int>& channels, const ExportRows& rows);

}  // namespace quorvat

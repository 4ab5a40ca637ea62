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
    std::string stations;  // sorted, joined by ';'
    std::string digits;    // the frame digits after the marker
};

// Frames in satellite-time order around a moment, and which of them lies
// nearest to it (-1 when there are none).
struct FramesAround {
    std::vector<std::string> digits;
    int nearest = -1;
    std::optional<std::int64_t> nearestMs;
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
    // Every reading of channel `channel` in order of the axis, from after
    // `after` on it; frames without a time on that axis are left out.
    virtual MissionSeries series(int channel, TimeAxis axis,
                                 double after = -std::numeric_limits<double>::infinity()) = 0;
    virtual std::optional<MissionFrame> frame(std::int64_t id) = 0;
    // Up to `count` frames in satellite-time order centred on the frame whose
    // satellite time lies nearest to `ms` (the first or last frame for a
    // moment outside the mission).
    virtual FramesAround framesAround(std::int64_t ms, int count) = 0;
    // The frames whose satellite time lies in [fromMs, toMs] (either end open
    // when not given) as CSV, as the archive's export writes them, with only
    // `channels`; the text, or a reason in `error`.
    struct Csv {
        std::string text;
        std::string error;
    };
    virtual Csv exportCsv(std::optional<std::int64_t> fromMs, std::optional<std::int64_t> toMs,
                          const std::vector<int>& channels) = 0;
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

// The CSV text of an export with only `channels`: the header, then the rows
// `rows` hands to the function it is given; `rows` returns an error text,
// empty on success.
using ExportRows =
    std::function<std::string(const std::function<void(const archive::ExportRow&)>&)>;
MissionSource::Csv exportText(const std::vector<int>& channels, const ExportRows& rows);

}  // namespace quorvat

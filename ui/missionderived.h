// The mission view's derived channels: their series on a time axis and their
// columns in the view's CSV, computed from the mission's frames as the
// archive's export reads them (by satellite time, each clock run a sequence
// of its own) by the feed that the command line's export uses, so that both
// give the same values; nothing of them is stored. A pass reads every frame
// of the mission: for worker threads. No widgets.
//
// The view numbers its lines by channel: the 30 stored channels, then
// derived channel i of the definitions as FirstDerivedLine + i.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "channeltable.h"
#include "definitions.h"
#include "missionsource.h"

namespace quorvat {

inline constexpr int FirstDerivedLine = ChannelCount;
inline bool isDerivedLine(int channel) {
    return channel >= FirstDerivedLine;
}

// The series of derived channels `indices` of `file` on `axis`, in that
// order, and why the frames could not be read in `error` (then every series
// is empty).
std::vector<MissionSeries> derivedSeries(MissionSource& source, const derived::DerivedFile& file,
                                         const std::vector<int>& indices, TimeAxis axis,
                                         std::string* error = nullptr);

// The lines `channels` (as the view numbers them) on `axis`: a stored
// channel's series of the frames before `endFrame`, a derived channel's
// computed over every frame (empty when `file` has no such channel).
std::vector<MissionSeries> readLines(MissionSource& source, const derived::DerivedFile& file,
                                     TimeAxis axis, const std::vector<int>& channels,
                                     std::int64_t endFrame = NoFrameLimit);

// The view's CSV of `channels` (as the view numbers them) over the frames
// whose time on `axis` lies in [from, to], as MissionSource::exportCsv
// writes the stored ones, with a column "Derived: <name> [<unit>]" for each
// derived one after them, as `quorvat-archive export --derived` heads it.
MissionSource::Csv exportLines(MissionSource& source, const derived::DerivedFile& file,
                               TimeAxis axis, std::optional<std::int64_t> from,
                               std::optional<std::int64_t> to, const std::vector<int>& channels);

}  // namespace quorvat

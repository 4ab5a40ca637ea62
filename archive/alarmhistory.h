// The archive's alarm history: the alarm engine run over every frame of the
// archive in the order the export writes them, so that the same frames give
// the same alarms as a log read in that order. Serves `quorvat-archive alarms`
// and the mission view.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "alarms.h"
#include "archive.h"
#include "export.h"

namespace quorvat::archive {

struct AlarmHistory {
    std::vector<Alarm> alarms;  // in order of triggering
    // The stations of a frame, as the export writes them, by AlarmPlace::stations.
    std::vector<std::string> stations;
    std::string stationsOf(const AlarmPlace& place) const {
        return place.stations >= 0 ? stations[static_cast<std::size_t>(place.stations)]
                                   : std::string();
    }
};

// The derived channels' values, which the caller computes row by row: the
// channels their formulas read, and the values at each row in the export's
// order, by LimitsTable::derived's index (none where a channel has no value).
struct AlarmDerivedValues {
    std::vector<int> inputs;
    std::function<void(const ExportRow&, std::vector<std::optional<double>>& values)> values;
};

struct AlarmHistoryOptions {
    // The alarm channels to judge (derivedAlarmChannel for derived ones);
    // empty: all the rules name.
    std::vector<int> channels;
    AlarmDerivedValues derived;  // none when values is empty
    // Keeps the alarms whose run overlaps this span of satellite time (both
    // ends included; an active alarm lasts until the newest frame).
    std::optional<std::int64_t> fromMs, toMs;
};

// Frames are known by their digits' hash (AlarmPlace::frame), so that an
// alarm is found again in another archive that holds the same frames. Times
// are satellite times, else receive times. Returns an error text, empty on
// success.
std::string alarmHistory(Archive& archive, const LimitsTable& rules,
                         const AlarmHistoryOptions& options, AlarmHistory& out);

}  // namespace quorvat::archive

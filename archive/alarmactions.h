// What operators did to alarms, kept in the mission archive: one row per
// acknowledgement, shelf and unshelve, with who did it and when (the audit
// table alarm_action). Every window on the archive reads them back and
// applies them in order, so that each sees the others' acknowledgements. An
// archive of an older schema has no such table: a reader finds nothing there,
// and a writer adds the table when it opens the archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "alarmboard.h"
#include "archive.h"

namespace quorvat::archive {

struct AlarmAction {
    std::int64_t id = 0;  // the row's number; later rows have larger ones
    std::int64_t atMs = 0;
    std::string user;
    enum class What : std::uint8_t { Acknowledge, Shelve, Unshelve } what = What::Acknowledge;
    int channel = 0;
    AlarmKind kind = AlarmKind::Limit;
    std::int64_t firstFrame = 0;  // the alarm's first frame (digits hash); acknowledgements
    AlarmSeverity severity = AlarmSeverity::Yellow;  // acknowledged
    ShelfLength shelf = ShelfLength::Minutes15;
};

// A row names its channel as the CSV does; a derived channel's name
// ("Derived: Battery Power") comes from `derivedNames`, by its alarm channel.

// Adds an action; an error text, empty on success.
std::string recordAlarmAction(Archive& archive, const AlarmAction& action,
                              const std::vector<std::string>& derivedNames = {});

// The actions after row `afterId`, in order; an error text, empty on success.
// A row naming a channel that is neither one of the 30 nor in `derivedNames`
// is passed over.
std::string readAlarmActions(Archive& archive, std::int64_t afterId,
                             std::vector<AlarmAction>& actions,
                             const std::vector<std::string>& derivedNames = {});

// Applies actions to a board.
void applyAlarmActions(const std::vector<AlarmAction>& actions, AlarmBoard& board);

}  // namespace quorvat::archive

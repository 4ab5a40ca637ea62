// The operators' side of alarms: acknowledgements and shelves, and the state
// each alarm is in because of them and of its own course (the ISA-18.2
// states). Time is read from an injected clock (milliseconds since 1970 UTC),
// so that a shelf's end can be tested without waiting for it.
//
// An acknowledgement holds for the alarm it names (its channel, kind and first
// frame) at the severity it saw: an alarm that turns red after a yellow one was
// acknowledged is unacknowledged again. A shelf holds for a channel's alarms
// of one kind, those that are on and those that trigger while it lasts: 15
// minutes, an hour, or until the end of the pass, that is until 10 minutes of
// wall-clock time have passed without a frame.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "alarms.h"

namespace quorvat {

enum class AlarmState : std::uint8_t {
    ActiveUnacknowledged,
    ActiveAcknowledged,
    ReturnedUnacknowledged,
    Normal,  // returned and acknowledged: no longer listed
    Shelved,
};

enum class ShelfLength : std::uint8_t { Minutes15, Hour, Pass };

inline constexpr std::int64_t PassEndsAfterMs = 10 * 60 * 1000;

struct Acknowledgement {
    std::string by;
    std::int64_t atMs = 0;
    AlarmSeverity severity = AlarmSeverity::Yellow;  // the severity acknowledged
};

struct Shelf {
    std::string by;
    std::int64_t atMs = 0;
    ShelfLength length = ShelfLength::Minutes15;
};

// "Active, unacknowledged", ...
std::string_view alarmStateText(AlarmState state);
// "15 minutes", "1 hour", "end of pass".
std::string_view shelfLengthText(ShelfLength length);

class AlarmBoard {
  public:
    using Clock = std::function<std::int64_t()>;
    using Point = std::pair<int, AlarmKind>;  // a channel's alarms of one kind

    explicit AlarmBoard(Clock clock) : clock_(std::move(clock)) {}

    std::int64_t now() const { return clock_(); }

    // Records who acknowledged the alarm, now; what was recorded.
    Acknowledgement acknowledge(const Alarm& alarm, std::string user);
    Shelf shelve(Point point, ShelfLength length, std::string user);
    void unshelve(Point point);
    // A frame arrived now: the pass goes on.
    void frameArrived() { lastFrameMs_ = now(); }

    // Takes in what another program recorded (a newer acknowledgement of the
    // same alarm replaces an older one).
    void restoreAcknowledgement(const AlarmKey& key, const Acknowledgement& ack);
    void restoreShelf(Point point, const Shelf& shelf);
    void restoreUnshelve(Point point, std::int64_t atMs);

    const Acknowledgement* acknowledgement(const AlarmKey& key) const;
    // The shelf in force for the point now, or null.
    const Shelf* shelf(Point point) const;
    // When a shelf ends, as far as known now.
    std::int64_t shelfEndMs(const Shelf& shelf) const;

    AlarmState state(const Alarm& alarm) const;
    // Listed: active or unacknowledged; shelved ones only when asked.
    bool listed(const Alarm& alarm, bool shelvedToo = false) const;

    // The indices of the listed alarms, red first, then the newest first.
    std::vector<std::size_t> listedAlarms(const std::vector<Alarm>& alarms,
                                          bool shelvedToo = false) const;

    struct Unacknowledged {
        int alarms = 0;
        int red = 0;
    };
    // The unacknowledged alarms that are not shelved.
    Unacknowledged unacknowledged(const std::vector<Alarm>& alarms) const;

  private:
    Clock clock_;
    std::int64_t lastFrameMs_ = 0;
    std::map<AlarmKey, Acknowledgement> acks_;
    std::map<Point, Shelf> shelves_;
};

// "2 alarms (1 red) unacknowledged", empty when there are none.
std::string unacknowledgedAlarmsText(const AlarmBoard::Unacknowledged& count);

}  // namespace quorvat

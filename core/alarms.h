// Alarms: a channel's readings beyond its limits turned into events with a
// life of their own. One engine takes the readings of a sequence of frames (a
// followed pass, a loaded log, the archive in its frames' order) and gives the
// same alarms for the same frames, wherever they come from:
//  - a limits line with persistence n triggers an alarm at the n-th
//    consecutive reading beyond a yellow or red limit; a reading within the
//    limits before that ends the run. The alarm's severity is the worst of its
//    readings, so a red reading makes a yellow alarm red. It returns at the
//    n-th consecutive reading within the limits; a reading beyond them in
//    between starts that count again.
//  - a `change` line triggers a yellow alarm at every reading that differs from
//    the channel's previous reading; it returns at once.
// Values that are no readings are passed over: they neither count nor break a
// run. Derived channels are judged by their limits too: the caller computes
// their values and hands each in as channel derivedAlarmChannel(index). This
// file also holds the alarms' CSV table.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "csv.h"
#include "decoder.h"
#include "limitstable.h"

namespace quorvat {

enum class AlarmSeverity : std::uint8_t { Yellow, Red };

// The alarm channel of derived channel `index` (LimitsTable::derived's order):
// alarm channels past the 30 are derived ones.
constexpr int derivedAlarmChannel(int index) {
    return ChannelCount + index;
}
constexpr bool isDerivedAlarmChannel(int channel) {
    return channel >= ChannelCount;
}
enum class AlarmKind : std::uint8_t { Limit, Change };

// What the caller knows of a frame's time: satellite or receive time in
// milliseconds since 1970 UTC, or the bus time in seconds.
enum class AlarmTimeKind : std::uint8_t { None, Satellite, Receive, Bus };

// Where a reading was taken: the caller's number for the frame (its place in
// a log, its id in the archive), its time, and the caller's index of the
// stations that heard it (-1: none).
struct AlarmPlace {
    std::int64_t frame = 0;
    std::int64_t time = 0;
    AlarmTimeKind timeKind = AlarmTimeKind::None;
    std::int32_t stations = -1;
};

struct AlarmReading {
    AlarmPlace place;
    double value = 0.0;
};

// An alarm is known by its channel, its kind and the frame of its run's first
// reading, so that an acknowledgement finds it again in a later computation.
struct AlarmKey {
    int channel = 0;
    AlarmKind kind = AlarmKind::Limit;
    std::int64_t firstFrame = 0;
    auto operator<=>(const AlarmKey&) const = default;
};

struct Alarm {
    int channel = 0;
    AlarmKind kind = AlarmKind::Limit;
    AlarmSeverity severity = AlarmSeverity::Yellow;
    AlarmReading first;               // the first reading of the run
    AlarmReading triggered;           // the reading at which it triggered
    AlarmReading worst;               // furthest beyond, red before yellow
    LimitCheck worstLimit;            // the limit the worst reading broke (Limit alarms)
    double previous = 0.0;            // the reading before the change (Change alarms)
    std::int64_t readingsBeyond = 0;  // from the first reading until it returned
    bool returnedYet = false;
    AlarmReading returned;  // the reading at which it returned, when it has

    bool active() const { return !returnedYet; }
    AlarmKey key() const { return {channel, kind, first.place.frame}; }
};

class AlarmEngine {
  public:
    enum class Event : std::uint8_t { Triggered, Escalated, Returned };
    // Told of every change of an alarm, with its index in alarms().
    using Listener = std::function<void(const Alarm&, std::size_t index, Event)>;

    explicit AlarmEngine(const LimitsTable& rules);

    void setListener(Listener listener) { listener_ = std::move(listener); }

    // Whether the rules judge any channel at all.
    bool judgesAny() const { return !judged_.empty(); }
    // The channels the rules judge, in channel order, derived ones last.
    const std::vector<int>& judgedChannels() const { return judged_; }

    // Whether the rules judge any derived channel.
    bool judgesDerived() const { return !judged_.empty() && judged_.back() >= ChannelCount; }

    // One reading of a channel (or of a derived channel, see
    // derivedAlarmChannel), in the sequence's order.
    void addReading(int channel, double value, const AlarmPlace& place);
    // Every reading a decoded frame carries.
    void addFrame(const DecodedFrame& frame, const AlarmPlace& place);

    // Every alarm so far, in order of triggering.
    const std::vector<Alarm>& alarms() const { return alarms_; }

    // Forgets every alarm and run: a new sequence starts.
    void clear();

  private:
    struct Run {
        int beyond = 0;           // consecutive readings beyond, before the trigger
        int within = 0;           // consecutive readings within, after the trigger
        std::int64_t alarm = -1;  // index into alarms_ once triggered
        Alarm pending;            // the run before it triggered
        bool hasPrevious = false;
        double previous = 0.0;
    };

    void judgeLimits(int channel, double value, const AlarmPlace& place);
    void judgeChange(int channel, double value, const AlarmPlace& place);
    void tell(std::size_t index, Event event) {
        if (listener_) listener_(alarms_[index], index, event);
    }

    LimitsTable rules_;
    std::vector<int> judged_;
    std::vector<Run> runs_;  // by alarm channel
    std::vector<Alarm> alarms_;
    Listener listener_;
};

// "yellow" or "red".
std::string_view severityName(AlarmSeverity severity);
// The limit an alarm broke as the CSV writes it: "red low 3.3", "change from 5".
std::string alarmLimitText(const Alarm& alarm);

// The alarms' table, one row per alarm:
//   channel, severity, start_utc, triggered_utc, end_utc, readings_beyond,
//   worst, limit, stations, acknowledged_by, acknowledged_utc
// The times and stations are the caller's texts.
struct AlarmRowTexts {
    std::string channel;  // the channel's name where the caller gives one (a derived channel's)
    std::string start, triggered, end, stations, acknowledgedBy, acknowledgedAt;
};
void writeAlarmCsvHeader(CsvWriter& csv);
void writeAlarmCsvRow(CsvWriter& csv, const Alarm& alarm, const AlarmRowTexts& texts);

// An alarm channel's name as the CSV writes it: the channel's column name
// without the unit, or that of the derived channel, from `derivedNames`
// ("Derived: Battery Power", LimitsTable::derived's order).
std::string alarmChannelName(int channel, const std::vector<std::string>& derivedNames);

// A log's frame: its number in file order and its bus time where that is a reading.
AlarmPlace logFramePlace(std::int64_t frameNumber, const DecodedFrame& frame);
// A place's time as the CSV writes it: satellite and receive times as UTC
// ("2017-11-24T10:12:00.000Z"), bus times as "DDd HH:MM:SS"; empty without one.
std::string alarmTimeText(const AlarmPlace& place);
// An alarm row's times; stations and acknowledgement left empty.
AlarmRowTexts alarmTimeTexts(const Alarm& alarm);

}  // namespace quorvat

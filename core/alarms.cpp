// The alarm engine's runs and the alarms' CSV rows.
#include "alarms.h"

#include "reception.h"
#include "valuetext.h"

namespace quorvat {

namespace {

AlarmSeverity severityOf(LimitLevel level) {
    // Any level other than Red gives a yellow alarm.
    return level == LimitLevel::Red ? AlarmSeverity::Red : AlarmSeverity::Yellow;
}

// How far a value lies beyond the limit it broke.
double distanceBeyond(const LimitCheck& check, double value) {
    // Positive for a value past the limit on its side: a low limit of 3.3 and a value of 3.1 give
    // 0.2.
    return check.side == LimitSide::Low ? check.limit - value : value - check.limit;
}

// Whether a reading beyond `check` is worse than the worst so far: red before
// yellow, then the one further beyond.
bool worse(const LimitCheck& check, double value, const Alarm& alarm) {
    // Levels compare by their enum order; at an equal level an equally distant reading is not
    // worse, so the earlier one stays the worst.
    if (check.level != alarm.worstLimit.level) return check.level > alarm.worstLimit.level;
    return distanceBeyond(check, value) > distanceBeyond(alarm.worstLimit, alarm.worst.value);
}

}  // namespace

AlarmEngine::AlarmEngine(const LimitsTable& rules)
    : rules_(rules), runs_(ChannelCount + rules.derived.size()) {
    // One run per real channel and per derived channel, indexed by alarm channel; judged_ takes
    // real channels first, which judgesDerived relies on when it looks only at the last entry.
    for (int ch = 0; ch < ChannelCount; ++ch)
        if (rules_.channels[ch].any() || rules_.change[ch]) judged_.push_back(ch);
    for (std::size_t i = 0; i < rules_.derived.size(); ++i)
        if (rules_.derived[i].any()) judged_.push_back(derivedAlarmChannel(static_cast<int>(i)));
}

void AlarmEngine::clear() {
    // Rules and listener stay; the runs' previous values go too, so change alarms start afresh
    // with the next reading.
    runs_.assign(runs_.size(), Run{});
    alarms_.clear();
}

void AlarmEngine::addFrame(const DecodedFrame& frame, const AlarmPlace& place) {
    // Only real channels are taken from the frame, and only where the value is a reading; derived
    // values come in from the caller through addReading.
    for (int ch : judged_)
        if (ch < ChannelCount && frame.isReading(ch)) addReading(ch, frame.value(ch), place);
}

void AlarmEngine::addReading(int channel, double value, const AlarmPlace& place) {
    if (isDerivedAlarmChannel(channel)) {
        const auto index = static_cast<std::size_t>(channel - ChannelCount);
        // A derived index without limits is passed over, as is one past the table.
        if (index < rules_.derived.size() && rules_.derived[index].any())
            judgeLimits(channel, value, place);
        return;
    }
    // A channel may have both rules, so one reading can feed a change alarm and a limit alarm.
    if (rules_.change[channel]) judgeChange(channel, value, place);
    if (rules_.channels[channel].any()) judgeLimits(channel, value, place);
}

void AlarmEngine::judgeChange(int channel, double value, const AlarmPlace& place) {
    Run& run = runs_[channel];
    // The first reading only sets previous: readings 5, 5, 7 give one alarm, at 7, with previous
    // 5.
    const bool changed = run.hasPrevious && value != run.previous;
    const double previous = run.previous;
    run.hasPrevious = true;
    run.previous = value;
    if (!changed) return;
    Alarm alarm;
    alarm.channel = channel;
    alarm.kind = AlarmKind::Change;
    alarm.first = alarm.triggered = alarm.worst = alarm.returned = {place, value};
    alarm.previous = previous;
    alarm.readingsBeyond = 1;
    // A change alarm is born returned, so the listener hears Triggered and Returned together and
    // it is never active.
    alarm.returnedYet = true;
    alarms_.push_back(alarm);
    tell(alarms_.size() - 1, Event::Triggered);
    tell(alarms_.size() - 1, Event::Returned);
}

void AlarmEngine::judgeLimits(int channel, double value, const AlarmPlace& place) {
    const ChannelLimits& limits =
        isDerivedAlarmChannel(channel)
            ? rules_.derived[static_cast<std::size_t>(channel - ChannelCount)]
            : rules_.channels[channel];
    const LimitCheck check = limits.check(value);
    Run& run = runs_[channel];

    if (run.alarm < 0) {
        // Before triggering, a reading within the limits ends the run: with persistence 3, beyond,
        // beyond, within, beyond gives no alarm yet.
        if (check.within()) {
            run.beyond = 0;
            return;
        }
        Alarm& pending = run.pending;
        // A fresh run starts the pending alarm at its first reading, which also becomes the first
        // frame of its key.
        if (run.beyond == 0) {
            pending = {};
            pending.channel = channel;
            pending.first = pending.worst = {place, value};
            pending.worstLimit = check;
        } else if (worse(check, value, pending)) {
            pending.worst = {place, value};
            pending.worstLimit = check;
        }
        ++pending.readingsBeyond;
        // With persistence 1 the first reading beyond triggers at once; pending is copied into
        // alarms_, and its readings before the trigger stay counted.
        if (++run.beyond < limits.persistence) return;
        pending.triggered = {place, value};
        // The severity comes from the worst reading so far, so a red reading before the trigger
        // gives a red alarm outright.
        pending.severity = severityOf(pending.worstLimit.level);
        run.alarm = static_cast<std::int64_t>(alarms_.size());
        run.within = 0;
        alarms_.push_back(pending);
        tell(alarms_.size() - 1, Event::Triggered);
        return;
    }

    const auto index = static_cast<std::size_t>(run.alarm);
    Alarm& alarm = alarms_[index];
    if (check.within()) {
        // After the trigger, persistence consecutive readings within return it; with 2, within,
        // beyond, within, within returns at the last one.
        if (++run.within < limits.persistence) return;
        alarm.returned = {place, value};
        alarm.returnedYet = true;
        // The run is freed, so the next reading beyond starts a new pending alarm.
        run.alarm = -1;
        run.beyond = 0;
        tell(index, Event::Returned);
        return;
    }
    run.within = 0;
    ++alarm.readingsBeyond;
    if (worse(check, value, alarm)) {
        alarm.worst = {place, value};
        alarm.worstLimit = check;
    }
    // Severity only goes up: a yellow reading after a red one leaves the alarm red and tells
    // nothing.
    if (alarm.severity == AlarmSeverity::Yellow && check.level == LimitLevel::Red) {
        alarm.severity = AlarmSeverity::Red;
        tell(index, Event::Escalated);
    }
}

std::string_view severityName(AlarmSeverity severity) {
    return severity == AlarmSeverity::Red ? "red" : "yellow";
}

std::string alarmLimitText(const Alarm& alarm) {
    if (alarm.kind == AlarmKind::Change) return "change from " + shortestText(alarm.previous);
    return std::string(limitName(alarm.worstLimit)) + " " + shortestText(alarm.worstLimit.limit);
}

void writeAlarmCsvHeader(CsvWriter& csv) {
    for (const char* name :
         {"channel", "severity", "start_utc", "triggered_utc", "end_utc", "readings_beyond",
          "worst", "limit", "stations", "acknowledged_by", "acknowledged_utc"})
        csv.field(name);
    csv.endRow();
}

void writeAlarmCsvRow(CsvWriter& csv, const Alarm& alarm, const AlarmRowTexts& texts) {
    // A derived channel without a name from the caller gets an empty channel field.
    csv.field(texts.channel.empty() ? alarmChannelName(alarm.channel, {}) : texts.channel);
    csv.field(severityName(alarm.severity));
    csv.field(texts.start);
    csv.field(texts.triggered);
    csv.field(texts.end);
    csv.integer(alarm.readingsBeyond);
    csv.number(alarm.worst.value);
    csv.field(alarmLimitText(alarm));
    csv.field(texts.stations);
    csv.field(texts.acknowledgedBy);
    csv.field(texts.acknowledgedAt);
    csv.endRow();
}

std::string alarmChannelName(int channel, const std::vector<std::string>& derivedNames) {
    if (!isDerivedAlarmChannel(channel)) return csvColumnName(channel);
    const auto index = static_cast<std::size_t>(channel - ChannelCount);
    // A derived index beyond the names also gives an empty name.
    return index < derivedNames.size() ? derivedNames[index] : std::string();
}

AlarmPlace logFramePlace(std::int64_t frameNumber, const DecodedFrame& frame) {
    AlarmPlace place{frameNumber};
    // A faulty bus time leaves the place without a time, which alarmTimeText writes as empty.
    if (frame.busTimeFault == FieldFault::None) {
        place.time = frame.busTime;
        place.timeKind = AlarmTimeKind::Bus;
    }
    return place;
}

std::string alarmTimeText(const AlarmPlace& place) {
    switch (place.timeKind) {
        case AlarmTimeKind::None:
            return {};
        case AlarmTimeKind::Satellite:
        case AlarmTimeKind::Receive:
            return formatUtcMs(place.time);
        case AlarmTimeKind::Bus:
            // Bus times are seconds, narrowed to 32 bits for the formatter.
            return FormatBusTime(static_cast<std::int32_t>(place.time));
    }
    return {};
}

AlarmRowTexts alarmTimeTexts(const Alarm& alarm) {
    AlarmRowTexts texts;
    texts.start = alarmTimeText(alarm.first.place);
    texts.triggered = alarmTimeText(alarm.triggered.place);
    // An active alarm keeps its end time empty.
    if (!alarm.active()) texts.end = alarmTimeText(alarm.returned.place);
    return texts;
}

}  // namespace quorvat

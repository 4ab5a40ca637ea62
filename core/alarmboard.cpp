// Acknowledgements, shelves and the states they give.
#include "alarmboard.h"

#include <algorithm>

namespace quorvat {

std::string_view alarmStateText(AlarmState state) {
    switch (state) {
        case AlarmState::ActiveUnacknowledged:
            return "Active, unacknowledged";
        case AlarmState::ActiveAcknowledged:
            return "Active, acknowledged";
        case AlarmState::ReturnedUnacknowledged:
            return "Returned, unacknowledged";
        case AlarmState::Normal:
            return "Normal";
        case AlarmState::Shelved:
            return "Shelved";
    }
    return {};
}

std::string_view shelfLengthText(ShelfLength length) {
    switch (length) {
        case ShelfLength::Minutes15:
            return "15 minutes";
        case ShelfLength::Hour:
            return "1 hour";
        case ShelfLength::Pass:
            return "end of pass";
    }
    return {};
}

// Stored under the alarm's key (channel, kind, first frame), so a recomputed alarm list finds it
// again; acknowledging again replaces the earlier record, and the severity kept lets state()
// notice a later turn to red.
Acknowledgement AlarmBoard::acknowledge(const Alarm& alarm, std::string user) {
    Acknowledgement ack{std::move(user), now(), alarm.severity};
    acks_[alarm.key()] = ack;
    return ack;
}

// One shelf per channel and kind: shelving again replaces the shelf and restarts its time from
// now.
Shelf AlarmBoard::shelve(Point point, ShelfLength length, std::string user) {
    Shelf shelf{std::move(user), now(), length};
    shelves_[point] = shelf;
    return shelf;
}

void AlarmBoard::unshelve(Point point) {
    shelves_.erase(point);
}

void AlarmBoard::restoreAcknowledgement(const AlarmKey& key, const Acknowledgement& ack) {
    auto it = acks_.find(key);
    // The newer record wins by atMs, and a tie goes to the incoming one: with an acknowledgement
    // stored at 1000, one at 900 is ignored and one at 1000 or later replaces it.
    if (it == acks_.end() || it->second.atMs <= ack.atMs) acks_[key] = ack;
}

void AlarmBoard::restoreShelf(Point point, const Shelf& shelf) {
    auto it = shelves_.find(point);
    if (it == shelves_.end() || it->second.atMs <= shelf.atMs) shelves_[point] = shelf;
}

void AlarmBoard::restoreUnshelve(Point point, std::int64_t atMs) {
    auto it = shelves_.find(point);
    // An unshelve removes only a shelf not newer than itself, so a shelf set at 2000 survives an
    // unshelve recorded at 1500.
    if (it != shelves_.end() && it->second.atMs <= atMs) shelves_.erase(it);
}

const Acknowledgement* AlarmBoard::acknowledgement(const AlarmKey& key) const {
    const auto it = acks_.find(key);
    return it == acks_.end() ? nullptr : &it->second;
}

std::int64_t AlarmBoard::shelfEndMs(const Shelf& shelf) const {
    switch (shelf.length) {
        case ShelfLength::Minutes15:
            return shelf.atMs + 15 * 60 * 1000;
        case ShelfLength::Hour:
            return shelf.atMs + 60 * 60 * 1000;
        case ShelfLength::Pass:
            // The end is counted from the later of shelving and the last frame, so it moves as
            // frames arrive: shelved at 0 with the last frame at 300000, it ends at 900000.
            return std::max(shelf.atMs, lastFrameMs_) + PassEndsAfterMs;
    }
    return shelf.atMs;
}

const Shelf* AlarmBoard::shelf(Point point) const {
    const auto it = shelves_.find(point);
    // Expired shelves stay in the map and count as absent; the end is worked out again on each
    // call.
    if (it == shelves_.end() || now() >= shelfEndMs(it->second)) return nullptr;
    return &it->second;
}

AlarmState AlarmBoard::state(const Alarm& alarm) const {
    if (shelf({alarm.channel, alarm.kind})) return AlarmState::Shelved;
    const Acknowledgement* ack = acknowledgement(alarm.key());
    // An acknowledgement counts only at or above the alarm's severity: a yellow one leaves a red
    // alarm unacknowledged.
    const bool acknowledged = ack && ack->severity >= alarm.severity;
    if (alarm.active())
        return acknowledged ? AlarmState::ActiveAcknowledged : AlarmState::ActiveUnacknowledged;
    return acknowledged ? AlarmState::Normal : AlarmState::ReturnedUnacknowledged;
}

bool AlarmBoard::listed(const Alarm& alarm, bool shelvedToo) const {
    const AlarmState s = state(alarm);
    if (s == AlarmState::Shelved) return shelvedToo;
    return s != AlarmState::Normal;
}

std::vector<std::size_t> AlarmBoard::listedAlarms(const std::vector<Alarm>& alarms,
                                                  bool shelvedToo) const {
    std::vector<std::size_t> indices;
    // Walking backwards puts the newest first, as alarms come in triggering order; the stable sort
    // then moves red ahead and keeps that order within each severity: red at 0 and 2 and yellow at
    // 1 give 2, 0, 1.
    for (std::size_t i = alarms.size(); i-- > 0;)
        if (listed(alarms[i], shelvedToo)) indices.push_back(i);
    std::stable_sort(indices.begin(), indices.end(), [&alarms](std::size_t a, std::size_t b) {
        return alarms[a].severity > alarms[b].severity;
    });
    return indices;
}

AlarmBoard::Unacknowledged AlarmBoard::unacknowledged(const std::vector<Alarm>& alarms) const {
    Unacknowledged count;
    for (const Alarm& alarm : alarms) {
        const AlarmState s = state(alarm);
        // Shelved alarms drop out here, as state() reports Shelved before any acknowledgement is
        // looked at.
        if (s != AlarmState::ActiveUnacknowledged && s != AlarmState::ReturnedUnacknowledged)
            continue;
        ++count.alarms;
        count.red += alarm.severity == AlarmSeverity::Red;
    }
    return count;
}

std::string unacknowledgedAlarmsText(const AlarmBoard::Unacknowledged& count) {
    // With none the text is empty; one alarm is singular: "1 alarm (0 red) unacknowledged".
    if (count.alarms == 0) return {};
    return std::to_string(count.alarms) + (count.alarms == 1 ? " alarm" : " alarms") + " (" +
           std::to_string(count.red) + " red) unacknowledged";
}

}  // namespace quorvat

/*
 * Formats a station's clock verdict as readable text, suggests a UTC offset, and keeps per-station
 * receive-time differences for ClockCheck to judge. addPair stores each difference inside the
 * window in a ring of at most MaxPairs per station. countPairedFrame and noteNew keep a frame
 * count and a held flag. judge uses off() on stations with enough pairs to set Agrees or Off, and
 * holdsUndecided and committed read and clear the held flags.
 */
#include "clockcheck.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace quorvat::archive {

namespace {

// "1,412"
std::string grouped(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit whose remaining count is a multiple of three: for "1412",
        // i=1 leaves 3 digits, giving "1,412".
        if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

// "3 h 00 min 01 s", "4 min 05 s", to the nearest second.
std::string duration(std::int64_t ms) {
    // Rounds half up to whole seconds for non-negative input: 10801499 ms becomes 10801 s, "3 h 00
    // min 01 s".
    const std::int64_t s = (ms + 500) / 1000;
    char text[64];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld h %02lld min %02lld s",
                      static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                      static_cast<long long>(s % 60));
    else
        std::snprintf(text, sizeof text, "%lld min %02lld s", static_cast<long long>(s / 60),
                      static_cast<long long>(s % 60));
    return text;
}

}  // namespace

std::string clockVerdictText(const ClockVerdict& verdict, const std::string& whose) {
    std::string others;
    for (const std::string& name : verdict.others) others += (others.empty() ? "" : ", ") + name;
    // The sign picks the word; a median of exactly 0 reads "before".
    return whose + " receive times lie " + duration(std::llabs(verdict.medianMs)) +
           (verdict.medianMs > 0 ? " after" : " before") + " those of " + others + " for the " +
           grouped(verdict.frames) + (verdict.frames == 1 ? " frame" : " frames") +
           " they also heard";
}

std::string suggestedUtcOffset(std::int64_t medianMs) {
    constexpr std::int64_t Quarter = 15 * 60 * 1000;
    // Rounds the magnitude to the nearest quarter hour, then restores the sign: -10800499 ms gives
    // (10800499+450000)/900000 = 12 quarters, so -12 and "-03:00".
    const std::int64_t quarters =
        (std::llabs(medianMs) + Quarter / 2) / Quarter * (medianMs < 0 ? -1 : 1);
    // Under 7.5 minutes rounds to zero quarters; beyond 14 hours either way is also refused.
    if (quarters == 0 || std::llabs(quarters) > 14 * 4) return {};
    const std::int64_t minutes = std::llabs(quarters) * 15;
    char text[16];
    std::snprintf(text, sizeof text, "%c%02lld:%02lld", quarters < 0 ? '-' : '+',
                  static_cast<long long>(minutes / 60), static_cast<long long>(minutes % 60));
    return text;
}

bool ClockCheck::addPair(const std::string& station, std::int64_t receivedMs, std::int64_t other,
                         std::int64_t otherMs) {
    const std::int64_t difference = receivedMs - otherMs;
    // Rejected pairs create no station entry.
    if (std::llabs(difference) >= ClockPairWindowMs) return false;
    Station& s = stations_[station];
    // Once full, each new difference overwrites the oldest, with next cycling through
    // 0..MaxPairs-1.
    if (s.pairs.size() < MaxPairs) {
        s.pairs.push_back(difference);
    } else {
        s.pairs[s.next] = difference;
        s.next = (s.next + 1) % MaxPairs;
    }
    s.others.insert(other);
    return true;
}

void ClockCheck::countPairedFrame(const std::string& station) {
    ++stations_[station].frames;
}

void ClockCheck::noteNew(const std::string& station) {
    Station& s = stations_[station];
    // Only a still-undecided station holds receptions; the flag is cleared when judged Agrees or
    // on committed().
    if (s.state == State::Undecided) s.heldNew = true;
}

bool ClockCheck::off(const Station& s, std::int64_t& median) {
    // A copy, since nth_element reorders; pairs must be non-empty or size()-1 wraps.
    std::vector<std::int64_t> pairs = s.pairs;
    // Lower median at index (n-1)/2: 20 pairs use index 9.
    const auto middle = pairs.begin() + static_cast<std::ptrdiff_t>((pairs.size() - 1) / 2);
    std::nth_element(pairs.begin(), middle, pairs.end());
    median = *middle;
    if (std::llabs(median) <= ClockToleranceMs) return false;
    const auto near = std::count_if(pairs.begin(), pairs.end(), [&](std::int64_t d) {
        return std::llabs(d - median) <= ClockSpreadMs;
    });
    // Off only when at least 90 % lie within ClockSpreadMs of the median: 18 of 20 pairs.
    return static_cast<std::size_t>(near) * 10 >= pairs.size() * 9;
}

std::optional<std::string> ClockCheck::judge(bool again) {
    std::optional<std::string> found;
    for (auto& [name, s] : stations_) {
        // Without again, a decided station keeps its state even as pairs grow.
        if (s.pairs.size() < ClockPairsNeeded || (!again && s.state != State::Undecided)) continue;
        std::int64_t median = 0;
        s.state = off(s, median) ? State::Off : State::Agrees;
        if (s.state == State::Agrees) s.heldNew = false;
        // The map's name order makes found the alphabetically first Off station; later ones are
        // still marked.
        if (s.state == State::Off && !found) found = name;
    }
    return found;
}

bool ClockCheck::holdsUndecided() const {
    return std::any_of(stations_.begin(), stations_.end(), [](const auto& entry) {
        return entry.second.heldNew && entry.second.state == State::Undecided;
    });
}

void ClockCheck::committed() {
    for (auto& entry : stations_) entry.second.heldNew = false;
}

ClockCheck::State ClockCheck::state(const std::string& station) const {
    const auto s = stations_.find(station);
    // An unknown station reads Undecided without being inserted.
    return s == stations_.end() ? State::Undecided : s->second.state;
}

ClockVerdict ClockCheck::verdict(const std::string& station) const {
    ClockVerdict v;
    v.station = station;
    const auto s = stations_.find(station);
    // An unknown or pairless station yields medianMs and frames of 0; others is never filled here.
    if (s == stations_.end() || s->second.pairs.empty()) return v;
    off(s->second, v.medianMs);
    v.frames = s->second.frames;
    return v;
}

const std::set<std::int64_t>& ClockCheck::others(const std::string& station) const {
    // A static empty set keeps the returned reference valid for unknown stations.
    static const std::set<std::int64_t> none;
    const auto s = stations_.find(station);
    return s == stations_.end() ? none : s->second.others;
}

}  // namespace quorvat::archive

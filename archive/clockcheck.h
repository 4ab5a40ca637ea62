// Whether a station's clock agrees with the other stations': the receive
// times of frames it heard are paired with other stations' receive times of
// the same digits less than 26 hours apart. A station with at least 20 pairs
// whose median difference lies more than 120 s off, with 90 % of its pairs
// within 2 s of that median, keeps a clock set wrong (most often local time
// taken for UTC) and is refused until its zone or offset is given.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvat::archive {

inline constexpr std::size_t ClockPairsNeeded = 20;
inline constexpr std::int64_t ClockPairWindowMs = 26LL * 3600 * 1000;
inline constexpr std::int64_t ClockToleranceMs = 120000;
inline constexpr std::int64_t ClockSpreadMs = 2000;

// What was seen of a station found off.
struct ClockVerdict {
    std::string station;
    std::int64_t medianMs = 0;        // its receive times minus the others' (positive: later)
    std::vector<std::string> others;  // the stations it was compared with, by name
    std::uint64_t frames = 0;         // its receptions that had a pair
};

// "its receive times lie 3 h 00 min 01 s after those of KV-1, OZ-2 for the
// 1,412 frames they also heard" (`whose` names the receive times: "its").
std::string clockVerdictText(const ClockVerdict& verdict, const std::string& whose = "its");

// The offset that would set the station's times right, to the quarter hour
// ("+03:00"); empty when that is no offset at all (a clock a few minutes off).
std::string suggestedUtcOffset(std::int64_t medianMs);

// The pairs of every station checked, kept per station by name.
class ClockCheck {
  public:
    enum class State { Undecided, Agrees, Off };

    // One reception of `station` at `receivedMs` whose digits `other` heard
    // at `otherMs`; pairs further apart than ClockPairWindowMs are not kept.
    // Returns whether it was kept.
    bool addPair(const std::string& station, std::int64_t receivedMs, std::int64_t other,
                 std::int64_t otherMs);
    // Counts one reception of `station` that had at least one pair.
    void countPairedFrame(const std::string& station);
    // A reception of `station` that the archive would store.
    void noteNew(const std::string& station);

    // Judges every station with enough pairs (all of them when `again`,
    // else only those still undecided); the first found off, by name.
    std::optional<std::string> judge(bool again);
    // Whether a reception noted new since the last call to committed() belongs
    // to a station still undecided.
    bool holdsUndecided() const;
    void committed();

    State state(const std::string& station) const;
    // What was seen of the station: the median, the others' ids and the count.
    ClockVerdict verdict(const std::string& station) const;
    const std::set<std::int64_t>& others(const std::string& station) const;
    void clear() { stations_.clear(); }

  private:
    struct Station {
        State state = State::Undecided;
        std::vector<std::int64_t> pairs;  // differences in ms; the newest MaxPairs
        std::size_t next = 0;             // where the next pair goes once full
        std::set<std::int64_t> others;
        std::uint64_t frames = 0;
        bool heldNew = false;
    };
    static constexpr std::size_t MaxPairs = 100000;
    static bool off(const Station& s, std::int64_t& median);

    std::map<std::string, Station> stations_;
};

}  // namespace quorvat::archive

// Channel limits: the table of red and yellow limits per channel, the parser
// of the limits file, the judgement of a value against its channel's limits
// and the texts that name a passed limit. The window and the command-line
// decoder both read the same file through parseLimits().
//
// A line of the file is `<channel> = <red low>, <yellow low>, <yellow high>,
// <red high>[, <persistence>]`: the channel as the CSV names its column,
// without the unit, four numbers with "." as the decimal separator, any of
// them empty, and optionally the whole number of consecutive readings (at
// least 1, by default 1) that makes or ends an alarm. A line `<channel> =
// change` asks for an alarm whenever the channel's reading changes; programs
// that judge no alarms pass over it. A channel may have one line of each kind.
// Blank lines and lines starting with "#" are comments. A bad line is ignored
// and reported with its number and reason; the other lines still count.
//
// A line may name a derived channel as `Derived: Battery Power` (with or
// without its unit); the caller hands over the names of the derived channels
// it defined, and a line naming none of them is a bad line.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "channeltable.h"
#include "decoder.h"

namespace quorvat {

enum class LimitLevel : std::uint8_t { Within, Yellow, Red };
enum class LimitSide : std::uint8_t { Low, High };

// The outcome of judging one value: the worst limit it passes.
struct LimitCheck {
    LimitLevel level = LimitLevel::Within;
    LimitSide side = LimitSide::Low;
    double limit = 0.0;  // the limit passed; meaningless when within
    bool within() const { return level == LimitLevel::Within; }
};

// One channel's limits. A limit that is not set is minus infinity for the low
// ones and plus infinity for the high ones, so a check needs no test for it.
struct ChannelLimits {
    static constexpr double Unset = std::numeric_limits<double>::infinity();
    double redLow = -Unset;
    double yellowLow = -Unset;
    double yellowHigh = Unset;
    double redHigh = Unset;
    // Consecutive readings beyond the limits that trigger an alarm, and within
    // them that end it.
    int persistence = 1;

    bool any() const;
    bool operator==(const ChannelLimits&) const = default;
    // Red below red low or above red high, otherwise yellow below yellow low or
    // above yellow high. A value equal to a limit is within it; NaN is within.
    LimitCheck check(double value) const {
        if (value < redLow) return {LimitLevel::Red, LimitSide::Low, redLow};
        if (value > redHigh) return {LimitLevel::Red, LimitSide::High, redHigh};
        if (value < yellowLow) return {LimitLevel::Yellow, LimitSide::Low, yellowLow};
        if (value > yellowHigh) return {LimitLevel::Yellow, LimitSide::High, yellowHigh};
        return {};
    }
};

struct LimitsTable {
    std::array<ChannelLimits, ChannelCount> channels{};
    // Channels with a `change` line: each change of reading is an alarm.
    std::array<bool, ChannelCount> change{};
    // The derived channels' limits, in the order of the names given to parseLimits().
    std::vector<ChannelLimits> derived;

    // True when no channel has a limit.
    bool empty() const;
    bool operator==(const LimitsTable&) const = default;
    LimitCheck check(int channel, double value) const { return channels[channel].check(value); }
};

struct IgnoredLimitsLine {
    int line = 0;  // 1-based
    std::string reason;
};

struct LimitsFile {
    LimitsTable table;
    std::vector<IgnoredLimitsLine> ignored;  // in line order
    int channelsGiven = 0;                   // limits lines taken
    int changesGiven = 0;                    // `change` lines taken
    std::string error;  // why the file could not be read, e.g. "there is no such file"
};

// Lines end in LF, CR LF or CR; a leading UTF-8 byte-order mark is skipped.
LimitsFile parseLimits(std::string_view text, const std::vector<std::string>& derivedNames = {});

// Reads and parses a limits file. A missing file gives an empty table and an
// error, as does one that cannot be read.
LimitsFile readLimitsFile(const std::filesystem::path& path,
                          const std::vector<std::string>& derivedNames = {});

// The channel whose CSV column name is `name` (with or without its unit), or -1.
int channelForColumnName(std::string_view name);

// "red low", "yellow high", ...; empty when within.
std::string_view limitName(const LimitCheck& check);

// A limit as the window shows it: fixed-format channels with two decimals
// unless the limit has more, the others as the shortest decimal text.
std::string limitText(int channel, double limit, std::string_view decimalSeparator = ".");

// "below red low 3.30 V", "above yellow high 45.00 C"; empty when within.
std::string limitDescription(int channel, const LimitCheck& check,
                             std::string_view decimalSeparator = ".");
// The same for a value shown in format F with `unit` (a derived channel's).
std::string limitDescription(const LimitCheck& check, std::string_view unit,
                             std::string_view decimalSeparator = ".");

// How many channels are red and yellow at their newest sample in the store.
struct LimitCounts {
    int red = 0;
    int yellow = 0;
};
LimitCounts countNewest(const LimitsTable& table, const TelemetryState& state);
// "limits: 1 red, 2 yellow at the newest frame"; empty when the table has no
// limit or the store no sample.
std::string newestLimitsText(const LimitsTable& table, const TelemetryState& state);

// Judges decoded frames against a table for the CSV's limits column and counts,
// per channel, the rows in which it was red or yellow.
class LimitsTally {
  public:
    explicit LimitsTally(const LimitsTable& table);

    // Appends "<column name>=<red|yellow> <low|high>" for every reading of the
    // frame beyond a limit, joined by "; "; nothing when all are within.
    void judge(const DecodedFrame& frame, std::string& field);
    // The same for the value of derived channel `index`, named `columnName`
    // ("Derived: Battery Power").
    void judgeDerived(int index, std::string_view columnName, double value, std::string& field);
    // From now on judges only these channels (all when the list is empty).
    void judgeOnly(const std::vector<int>& channels);

    std::int64_t redRows(int channel) const { return red_[channel]; }
    std::int64_t yellowRows(int channel) const { return yellow_[channel]; }
    // "limits <column name>: <n> red, <m> yellow" and LF for every channel that
    // left its limits, in channel order, then every derived channel judged.
    std::string summary() const;

  private:
    const LimitsTable& table_;
    std::array<std::string, ChannelCount> names_;  // the column names, made once
    std::array<bool, ChannelCount> judged_;
    std::array<std::int64_t, ChannelCount> red_{};
    std::array<std::int64_t, ChannelCount> yellow_{};
    struct DerivedCount {
        std::string name;
        std::int64_t red = 0, yellow = 0;
    };
    std::vector<DerivedCount> derived_;
};

}  // namespace quorvat

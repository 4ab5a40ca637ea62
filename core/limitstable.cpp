// The limits file parser and the texts that name a limit.
#include "limitstable.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "inputfile.h"
#include "valuetext.h"

namespace quorvat {

namespace {

// Index 0 to 3 follows the order of the four limits on a line (red low, yellow low, yellow high,
// red high), so parse errors and limitName can both name a limit by its position.
constexpr std::array<std::string_view, 4> FieldNames = {"red low", "yellow low", "yellow high",
                                                        "red high"};

// Only spaces and tabs are stripped, from both ends; an all-blank text gives an empty view. For
// example, "  4.5\t" becomes "4.5".
std::string_view trimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The whole text must be one number: "2.5V" fails because from_chars stops before the end, and
// "+-2" fails on the sign check. Non-finite results are also rejected, so a limit is always a
// finite number.
bool parseNumber(std::string_view text, double& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // A plus sign is allowed; from_chars takes only the minus.
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && *begin == '-') return false;
    }
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

std::string inQuotes(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(1, '\'').append(text).append(1, '\'');
    return quoted;
}

// One leading plus is dropped. A minus is rejected by the front check, 0 by the lower bound, and
// "3x" by the end pointer. An empty text, such as a lone "+", fails because of the emptiness test.
bool parsePersistence(std::string_view text, int& persistence) {
    if (text.starts_with('+')) text.remove_prefix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), persistence);
    return !text.empty() && text.front() != '-' && result.ec == std::errc() &&
           result.ptr == text.data() + text.size() && persistence >= 1;
}

// The prefix ends in a space, so "Derived:Power" does not match it.
constexpr std::string_view DerivedPrefix = "Derived: ";

// The derived channel named `name` ("Derived: <name>", with or without a
// unit in brackets) as ChannelCount + its index, or -1.
int derivedChannel(std::string_view name, const std::vector<std::string>& derivedNames) {
    if (!name.starts_with(DerivedPrefix)) return -1;
    name.remove_prefix(DerivedPrefix.size());
    for (std::size_t i = 0; i < derivedNames.size(); ++i) {
        const std::string_view known = derivedNames[i];
        if (name == known ||
            (name.starts_with(known) && name.size() > known.size() &&
             trimBlanks(name.substr(known.size())).starts_with('[') && name.back() == ']'))
            return ChannelCount + static_cast<int>(i);
    }
    return -1;
}

// Why a line's channel is unknown; where the name is that of channels
// without their group ("Battery Voltage"), it names them with it.
std::string unknownChannelText(std::string_view name) {
    // This is an ASCII case-insensitive equality, and it holds only for texts of equal length.
    const auto sameLetters = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    std::string text = "unknown channel " + inQuotes(name);
    bool first = true;
    // Every column whose part after ": " equals the name, ignoring case, is listed and joined by "
    // or ". A name that matches no column gets only the "unknown channel" text.
    for (int ch = 0; ch < ChannelCount; ++ch) {
        const std::string column = csvColumnName(ch);
        const std::size_t colon = column.find(": ");
        if (colon == std::string::npos || !sameLetters(column.substr(colon + 2), name)) continue;
        text += first ? "; name it with its group: " : " or ";
        text += inQuotes(column);
        first = false;
    }
    return text;
}

// The reason a line is bad, or an empty text when it is taken: into `limits`,
// or as a `change` line.
std::string parseLine(std::string_view line, const std::vector<std::string>& derivedNames,
                      int& channel, ChannelLimits& limits, bool& change) {
    // Only the first '=' splits the line. Column names and headers are tried before derived names,
    // so a derived name never hides a column.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return "no '=' after the channel name";
    const std::string_view name = trimBlanks(line.substr(0, eq));
    channel = channelForColumnName(name);
    // A name with the derived prefix that matches no derived channel gets its own message instead
    // of the column hint.
    if (channel < 0 && name.starts_with(DerivedPrefix)) {
        channel = derivedChannel(name, derivedNames);
        if (channel < 0) return "no derived channel " + inQuotes(name.substr(DerivedPrefix.size()));
    }
    if (channel < 0) return unknownChannelText(name);

    std::string_view rest = line.substr(eq + 1);
    // A "change" line leaves `limits` untouched. Rejecting it for a derived channel is left to
    // parseLimits.
    change = trimBlanks(rest) == "change";
    if (change) return {};

    // Every comma-separated field is counted, but only the first five are stored. A line with
    // seven fields therefore reports "7 given" without writing past the array. A trailing comma
    // adds an empty field: "1,2,3,4," counts five, with an empty persistence.
    std::array<std::string_view, 5> fields;
    std::size_t count = 0;
    while (true) {
        const std::size_t comma = rest.find(',');
        if (count < fields.size()) fields[count] = trimBlanks(rest.substr(0, comma));
        ++count;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (count != 4 && count != 5) {
        return "four limits expected (red low, yellow low, yellow high, red high) and the "
               "persistence if any, " +
               std::to_string(count) + " given";
    }
    // Persistence stays 1 when the fifth field is absent or empty.
    int persistence = 1;
    if (count == 5 && !fields[4].empty() && !parsePersistence(fields[4], persistence))
        return "persistence " + inQuotes(fields[4]) + " is not a whole number of at least 1";

    // An empty field keeps its unset value: the lows start at -Unset and the highs at Unset.
    std::array<double, 4> values = {-ChannelLimits::Unset, -ChannelLimits::Unset,
                                    ChannelLimits::Unset, ChannelLimits::Unset};
    // `previous` is the last field that was given, so the order is checked only among given
    // limits. Equal values pass. For "1,,0.5,2", yellow high 0.5 is compared with red low 1 and
    // the line is refused.
    int previous = -1;
    for (std::size_t i = 0; i < 4; ++i) {
        if (fields[i].empty()) continue;
        if (!parseNumber(fields[i], values[i]))
            return std::string(FieldNames[i]) + " " + inQuotes(fields[i]) + " is not a number";
        if (previous >= 0 && values[i] < values[previous]) {
            return std::string(FieldNames[i]) + " " + shortestText(values[i]) + " is below " +
                   std::string(FieldNames[previous]) + " " + shortestText(values[previous]);
        }
        previous = static_cast<int>(i);
    }
    limits = {values[0], values[1], values[2], values[3], persistence};
    return {};
}

}  // namespace

// Only the four bounds decide this; persistence plays no part.
bool ChannelLimits::any() const {
    return std::isfinite(redLow) || std::isfinite(yellowLow) || std::isfinite(yellowHigh) ||
           std::isfinite(redHigh);
}

// The change flags are not consulted, so a table with only change lines counts as empty.
bool LimitsTable::empty() const {
    for (const ChannelLimits& limits : channels)
        if (limits.any()) return false;
    for (const ChannelLimits& limits : derived)
        if (limits.any()) return false;
    return true;
}

// A name may match either the column name or the column header; the lowest channel that matches
// wins.
int channelForColumnName(std::string_view name) {
    for (int ch = 0; ch < ChannelCount; ++ch) {
        if (name == csvColumnName(ch) || name == csvColumnHeader(ch)) return ch;
    }
    return -1;
}

// A UTF-8 byte order mark is skipped. Lines end at CR, LF or CR LF, and CR LF counts as one line,
// so line numbers match what an editor shows. Blank lines and lines starting with '#' are skipped
// but still numbered.
LimitsFile parseLimits(std::string_view text, const std::vector<std::string>& derivedNames) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    LimitsFile file;
    file.table.derived.resize(derivedNames.size());
    // These hold, per channel, the line that gave it (0 when none yet). They are kept apart so
    // that one channel may have both a limits line and a change line.
    std::vector<int> givenOnLine(ChannelCount + derivedNames.size(), 0);
    std::vector<int> changeOnLine(ChannelCount + derivedNames.size(), 0);
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trimBlanks(text.substr(start, end - start));
        ++lineNumber;
        start = end + 1;
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++start;
        if (line.empty() || line.front() == '#') continue;

        int channel = -1;
        ChannelLimits limits;
        bool change = false;
        std::string reason = parseLine(line, derivedNames, channel, limits, change);
        // When parseLine fails, `channel` may be -1. Both checks below test that `reason` is still
        // empty before indexing, and the derived test comes before `given` is read.
        std::vector<int>& given = change ? changeOnLine : givenOnLine;
        if (reason.empty() && change && channel >= ChannelCount)
            reason = "a derived channel has no 'change' line";
        // For a duplicate, the first line is kept and the later one is ignored with a reason that
        // points back to the first.
        if (reason.empty() && given[channel] != 0) {
            const std::string name =
                channel < ChannelCount
                    ? csvColumnName(channel)
                    : std::string(DerivedPrefix) + derivedNames[channel - ChannelCount];
            reason = "channel " + inQuotes(name) + " already given on line " +
                     std::to_string(given[channel]);
        }
        // A bad line is recorded with its number and reason, and parsing goes on with the next
        // line.
        if (!reason.empty()) {
            file.ignored.push_back({lineNumber, std::move(reason)});
            continue;
        }
        given[channel] = lineNumber;
        if (change) {
            file.table.change[channel] = true;
            ++file.changesGiven;
        } else {
            if (channel < ChannelCount)
                file.table.channels[channel] = limits;
            else
                file.table.derived[channel - ChannelCount] = limits;
            ++file.channelsGiven;
        }
    }
    return file;
}

// A failed read returns a file that carries only the input's error; nothing is parsed.
LimitsFile readLimitsFile(const std::filesystem::path& path,
                          const std::vector<std::string>& derivedNames) {
    const WholeInput input = readWholeInput(path);
    if (!input.ok()) {
        LimitsFile file;
        file.error = input.error;
        return file;
    }
    return parseLimits(input.text, derivedNames);
}

// Level and side pick the field name, and Within gives an empty name. The return after the switch
// covers enum values outside the listed cases.
std::string_view limitName(const LimitCheck& check) {
    switch (check.level) {
        case LimitLevel::Within:
            return {};
        case LimitLevel::Yellow:
            return check.side == LimitSide::Low ? FieldNames[1] : FieldNames[2];
        case LimitLevel::Red:
            return check.side == LimitSide::Low ? FieldNames[0] : FieldNames[3];
    }
    return {};
}

namespace {

// Fixed formatting is used only when the shortest text has no exponent and at most two decimals. A
// limit such as 3.125 is shown as its shortest text, "3.125", with the point replaced by the
// separator, so its last digit is kept.
std::string limitTextIn(ValueFormat format, double limit, std::string_view decimalSeparator) {
    std::string text = shortestText(limit);
    const std::size_t point = text.find('.');
    if (format == ValueFormat::Fixed && text.find('e') == std::string::npos &&
        (point == std::string::npos || text.size() - point - 1 <= 2)) {
        return valueText(ValueFormat::Fixed, limit, decimalSeparator);
    }
    if (point != std::string::npos) text.replace(point, 1, decimalSeparator);
    return text;
}

// This gives texts such as "below red low 3.3 V", or "above yellow high 12" when there is no unit.
// It is empty when the value is within its limits.
std::string describe(const LimitCheck& check, ValueFormat format, std::string_view unit,
                     std::string_view decimalSeparator) {
    if (check.within()) return {};
    std::string text = check.side == LimitSide::Low ? "below " : "above ";
    text.append(limitName(check)).append(" ");
    text.append(limitTextIn(format, check.limit, decimalSeparator));
    if (!unit.empty()) text.append(" ").append(unit);
    return text;
}

}  // namespace

std::string limitText(int channel, double limit, std::string_view decimalSeparator) {
    return limitTextIn(ChannelTable.at(channel).format, limit, decimalSeparator);
}

std::string limitDescription(int channel, const LimitCheck& check,
                             std::string_view decimalSeparator) {
    return describe(check, ChannelTable.at(channel).format, ChannelTable.at(channel).unit,
                    decimalSeparator);
}

// Derived values have no table entry, so they use the fixed format with the unit the caller
// passes.
std::string limitDescription(const LimitCheck& check, std::string_view unit,
                             std::string_view decimalSeparator) {
    return describe(check, ValueFormat::Fixed, unit, decimalSeparator);
}

// Only each channel's newest sample, at index count(ch), is checked. Channels with no samples, or
// whose newest sample is not a reading, are skipped, and derived channels are not counted.
LimitCounts countNewest(const LimitsTable& table, const TelemetryState& state) {
    LimitCounts counts;
    for (int ch = 0; ch < ChannelCount; ++ch) {
        const int newest = state.count(ch);
        if (newest < 1 || !state.isReading(ch, newest)) continue;
        const LimitLevel level = table.check(ch, state.value(ch, newest)).level;
        counts.red += level == LimitLevel::Red;
        counts.yellow += level == LimitLevel::Yellow;
    }
    return counts;
}

// The text is empty when the table has no bounds or no frame is loaded.
std::string newestLimitsText(const LimitsTable& table, const TelemetryState& state) {
    if (table.empty() || state.FrameCount < 1) return {};
    const LimitCounts counts = countNewest(table, state);
    return "limits: " + std::to_string(counts.red) + " red, " + std::to_string(counts.yellow) +
           " yellow at the newest frame";
}

// Column names are built once here instead of once per frame, and every channel is judged until
// judgeOnly narrows the set.
LimitsTally::LimitsTally(const LimitsTable& table) : table_(table) {
    for (int ch = 0; ch < ChannelCount; ++ch) names_[ch] = csvColumnName(ch);
    judged_.fill(true);
}

// An empty list judges all channels; otherwise only the listed ones are judged.
void LimitsTally::judgeOnly(const std::vector<int>& channels) {
    judged_.fill(channels.empty());
    for (int ch : channels) judged_[ch] = true;
}

// Each reading outside its limits adds one to its channel's red or yellow count and appends
// "name=limit name" to `field`, separated by "; " from anything already there.
void LimitsTally::judge(const DecodedFrame& frame, std::string& field) {
    for (int ch = 0; ch < ChannelCount; ++ch) {
        if (!judged_[ch] || !frame.isReading(ch)) continue;
        const LimitCheck check = table_.check(ch, frame.value(ch));
        if (check.within()) continue;
        ++(check.level == LimitLevel::Red ? red_ : yellow_)[ch];
        if (!field.empty()) field.append("; ");
        field.append(names_[ch]).append("=").append(limitName(check));
    }
}

// An index outside the table is ignored. derived_ grows only as far as the highest index that was
// ever out of limits, and each count takes its name from the latest call.
void LimitsTally::judgeDerived(int index, std::string_view columnName, double value,
                               std::string& field) {
    if (index < 0 || static_cast<std::size_t>(index) >= table_.derived.size()) return;
    const LimitCheck check = table_.derived[index].check(value);
    if (check.within()) return;
    if (derived_.size() <= static_cast<std::size_t>(index)) derived_.resize(index + 1);
    DerivedCount& count = derived_[index];
    count.name = columnName;
    ++(check.level == LimitLevel::Red ? count.red : count.yellow);
    if (!field.empty()) field.append("; ");
    field.append(columnName).append("=").append(limitName(check));
}

// The result has one line per channel with any hits, first the raw channels in order and then the
// derived ones by index; it is empty when nothing was out of limits.
std::string LimitsTally::summary() const {
    std::string text;
    for (int ch = 0; ch < ChannelCount; ++ch) {
        if (red_[ch] == 0 && yellow_[ch] == 0) continue;
        text.append("limits ").append(csvColumnName(ch)).append(": ");
        text.append(std::to_string(red_[ch])).append(" red, ");
        text.append(std::to_string(yellow_[ch])).append(" yellow\n");
    }
    for (const DerivedCount& count : derived_) {
        if (count.red == 0 && count.yellow == 0) continue;
        text.append("limits ").append(count.name).append(": ");
        text.append(std::to_string(count.red)).append(" red, ");
        text.append(std::to_string(count.yellow)).append(" yellow\n");
    }
    return text;
}

}  // namespace quorvat

// Derived channels: the team's own formulas over the 30 channels, read from
// derived.ini. This file owns the definitions and their parser; engine.h
// computes their values frame by frame.
//
// A line of the file is `<name> [<unit>] = <expression> [; max age <seconds>]`.
// The expression is muparser's language over the channels, named as the
// archive names their columns (`health_2_battery_voltage`), and over the other
// derived channels of the file, named the same way (`Battery Power` is
// `battery_power`). Blank lines and lines starting with "#" are comments. A
// bad line is left out and reported with its number and reason; the other
// lines still count, in file order.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvat::derived {

inline constexpr int MaxDerivedChannels = 64;
// Seconds of bus time an input's reading stays usable when a line sets none.
inline constexpr double DefaultMaxAge = 60.0;

// An input of a formula: one of the 30 channels or another derived channel
// (an index into DerivedFile::channels).
struct DerivedInput {
    bool derived = false;
    int index = 0;
    std::string identifier;  // as the formula names it
    bool operator==(const DerivedInput&) const = default;
};

struct DerivedChannel {
    std::string name;        // as written, blanks trimmed: "Battery Power"
    std::string unit;        // may be empty
    std::string expression;  // muparser's text
    double maxAge = DefaultMaxAge;
    std::string identifier;            // "battery_power"
    int line = 0;                      // 1-based line of the file
    std::vector<DerivedInput> inputs;  // each once, in the order the formula names them

    // "Derived: Battery Power", as tables and the limits file name it.
    std::string columnName() const;
    // The column name with " [<unit>]" where there is a unit.
    std::string columnHeader() const;
};

struct IgnoredDerivedLine {
    int line = 0;  // 1-based
    std::string reason;
};

struct DerivedFile {
    std::vector<DerivedChannel> channels;  // in file order
    // The indices of `channels` in an order that computes every derived
    // input before the channels that use it.
    std::vector<int> order;
    std::vector<IgnoredDerivedLine> ignored;  // in line order
    std::string error;  // why the file could not be read, e.g. "there is no such file"

    // The channel whose name (or column name, with or without its unit) is
    // `name`, or -1.
    int find(std::string_view name) const;
    // The channels' names, in file order.
    std::vector<std::string> names() const;
    // The stored channels some derived channel reads, in channel order.
    std::vector<int> storedInputs() const;
};

// Lines end in LF, CR LF or CR; a leading UTF-8 byte-order mark is skipped.
DerivedFile parseDerived(std::string_view text);

// Reads and parses a definitions file. A missing file gives no channels and
// an error, as does one that cannot be read.
DerivedFile readDerivedFile(const std::filesystem::path& path);

// "2 lines left out of derived.ini; line 3: unknown name 'x' at column 7";
// empty when no line was left out.
std::string ignoredLinesText(const DerivedFile& file, std::string_view fileName);

}  // namespace quorvat::derived

// The channel table: every channel's captions, unit, page and display format.
#include "channeltable.h"

#include <cctype>

namespace quorvat {

namespace {
// Short aliases of the three formats, kept in this file only, so that every table row fits on one
// line.
constexpr auto F = ValueFormat::Fixed;
constexpr auto H = ValueFormat::Hex;
constexpr auto I = ValueFormat::Integer;
}  // namespace

// Indexed by channel number. Channels 0 to 23 come in groups of four whose rows hold pages 0 to 3
// in order; channels 24 to 29 have page -1. Row 26 is the frame clock channel. The blanks inside
// the names are kept and are removed only where trimmedName is used.
const std::array<ChannelInfo, ChannelCount> ChannelTable = {{
    {"Solar Current", "Solar Panel 1   ", "mA", 0, F},
    {"Solar Current", "Solar Panel 2   ", "mA", 1, F},
    {"Solar Current", "Solar Panel 3   ", "mA", 2, F},
    {"Solar Current", "Solar Panel 4   ", "mA", 3, F},
    {"Solar Temp", "Solar Panel 1   ", "C", 0, F},
    {"Solar Temp", "Solar Panel 2   ", "C", 1, F},
    {"Solar Temp", "Solar Panel 3   ", "C", 2, F},
    {"Solar Temp", "Solar Panel 4   ", "C", 3, F},
    {"Health 0", "Bus Power Stat", "", 0, H},
    {"Health 0", "Startup Counter", "", 1, I},
    {"Health 0", "SC/Ground ID", "", 2, I},
    {"Health 0", "Experiment Phase", "", 3, I},
    {"Health 1", "Payload 1 Temp  ", "C", 0, F},
    {"Health 1", "Gamma Radiation", "\u00B5Rad", 1, F},
    {"Health 1", "COMM Current   ", "mA", 2, F},
    {"Health 1", "COMM Voltage   ", "V", 3, F},
    {"Health 2", "Battery Voltage", "V", 0, F},
    {"Health 2", "COMM Voltage   ", "V", 1, F},
    {"Health 2", "Sensor Voltage ", "V", 2, F},
    {"Health 2", "Bus Voltage    ", "V", 3, F},
    {"Health 4", "Payload Heater I", "mA", 0, F},
    {"Health 4", "Payload Curr   ", "mA", 1, F},
    {"Health 4", "Bus Data Page  ", "", 2, I},
    {"Health 4", "RegFile Wrap Cnt", "", 3, I},
    {"Counters", "Payload Dat Page", "", -1, I},
    {"Counters", "Median Crd Temp", "C", -1, F},
    {"Counters", "Well Number    ", "", -1, I},
    {"Counters", "TAOS Red LED   ", "", -1, I},
    {"Counters", "TAOS Green LED ", "", -1, I},
    {"Counters", "TAOS Blue LED  ", "", -1, I},
}};

// Each group starts where the previous one ends (0, 4, 8, 12, 16, 20, 24), and 24 + 6 = 30, so the
// groups cover every channel exactly once, in table order.
const std::array<GroupInfo, 7> ChannelGroups = {{
    {"Solar Current", 0, 4},
    {"Solar Temp", 4, 4},
    {"Health 0", 8, 4},
    {"Health 1", 12, 4},
    {"Health 2", 16, 4},
    {"Health 4", 20, 4},
    {"Counters", 24, 6},
}};

std::string_view trimmedName(int channel) {
    // at() throws std::out_of_range for a channel outside 0 to 29.
    std::string_view name = ChannelTable.at(channel).name;
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return name;
}

std::string csvColumnName(int channel) {
    std::string column(ChannelTable.at(channel).group);
    column.append(": ").append(trimmedName(channel));
    return column;
}

std::string identifierName(std::string_view text) {
    std::string name;
    // Set by any character that is not a letter or digit; an underscore is written only when the
    // next letter or digit arrives and something is already written, so runs at either end leave
    // none: "  a--b " gives "a_b".
    bool gap = false;
    for (char c : text) {
        // The cast to unsigned char keeps bytes of UTF-8 text, which are negative as char, out of
        // the undefined range of these functions.
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (gap && !name.empty()) name.push_back('_');
            name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

std::string csvColumnHeader(int channel) {
    std::string column = csvColumnName(channel);
    // The unchecked index is reached only after csvColumnName's at() has accepted the channel.
    const std::string_view unit = ChannelTable[channel].unit;
    // Channel 16 gives "Health 2: Battery Voltage [V]"; channel 8, whose unit is empty, stays
    // "Health 0: Bus Power Stat".
    if (!unit.empty()) column.append(" [").append(unit).append("]");
    return column;
}

}  // namespace quorvat

// The fixed table of the 30 telemetry channels: group caption, selector name
// (trailing blanks included, they align the snapshot file), unit, source group,
// page and display format, and the names tables give the channels. Strings
// are UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvat {

inline constexpr int ChannelCount = 30;
inline constexpr int HistorySize = 1000;  // entries per channel, index 1 to 1000
inline constexpr int FirstPerFrameChannel = 24;
// The channel that serves as the frame clock: carried by every frame, so that
// its sample k belongs to frame k, its times are the frames' bus times and its
// lines the frame lines. The window selects it after a load.
inline constexpr int FrameClockChannel = 26;

enum class ValueFormat { Fixed, Hex, Integer };  // F, H, I

struct ChannelInfo {
    std::string_view group;  // caption of the group box
    std::string_view name;   // caption of the selector
    std::string_view unit;   // caption of the unit label, may be empty
    int page;                // 0 to 3, or -1 for a channel carried by every frame
    ValueFormat format;
};

extern const std::array<ChannelInfo, ChannelCount> ChannelTable;

// The seven group boxes in channel order: caption, first channel, channel count.
struct GroupInfo {
    std::string_view caption;
    int firstChannel;
    int channelCount;
};
extern const std::array<GroupInfo, 7> ChannelGroups;

// The channel's name without its trailing blanks.
std::string_view trimmedName(int channel);

// A channel as tables name it (the CSV column, the limits file):
// "<group>: <name>" with the name's trailing blanks trimmed. The header adds
// " [<unit>]" where the channel has a unit.
std::string csvColumnName(int channel);
std::string csvColumnHeader(int channel);

// A name as a database column or a formula names it: lower case, with every
// run of other characters than ASCII letters and digits made one "_", none at
// either end ("Health 2: Battery Voltage" is "health_2_battery_voltage").
std::string identifierName(std::string_view text);

}  // namespace quorvat

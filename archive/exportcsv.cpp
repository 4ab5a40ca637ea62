// Export rows as CSV through the core's writer.
#include "exportcsv.h"

#include "channeltable.h"
#include "decoder.h"
#include "reception.h"

namespace quorvat::archive {

namespace {

// Calls f once per channel, either for the listed channels in their given order (a repeated
// channel is visited again) or for every channel from 0 to ChannelCount-1 when the list is empty.
// The header and the rows both go through this, so their columns line up only when both get the
// same list.
template <typename F>
void forChannels(const std::vector<int>& channels, F f) {
    if (channels.empty()) {
        for (int ch = 0; ch < ChannelCount; ++ch) f(ch);
    } else {
        for (int ch : channels) f(ch);
    }
}

void optionalInteger(CsvWriter& csv, const std::optional<std::int64_t>& value) {
    if (value)
        csv.integer(*value);
    else
        csv.emptyField();
}

void optionalTime(CsvWriter& csv, const std::optional<std::int64_t>& ms) {
    if (ms)
        csv.field(formatUtcMs(*ms));
    else
        csv.emptyField();
}

}  // namespace

void writeExportHeader(CsvWriter& csv, const std::vector<int>& channels, bool limitsColumn) {
    for (const char* name : {"utc", "satellite_time", "bus_time_s", "epoch", "page"})
        csv.field(name);
    forChannels(channels, [&](int ch) { csv.field(csvColumnHeader(ch)); });
    for (const char* name : {"stations", "quality", "digits"}) csv.field(name);
    // Give limitsColumn exactly when writeExportRow gets a non-null LimitsTally, or the rows carry
    // one more or one fewer cell than the header.
    if (limitsColumn) csv.field("limits");
    csv.endRow();
}

void writeExportRow(CsvWriter& csv, const ExportRow& row, const std::vector<int>& channels,
                    LimitsTally* limits) {
    optionalTime(csv, row.receivedMs);
    optionalTime(csv, row.satelliteMs);
    optionalInteger(csv, row.busTime);
    optionalInteger(csv, row.epoch);
    optionalInteger(csv, row.page);
    forChannels(channels, [&](int ch) {
        // row.values is indexed by channel number, so every listed channel must be below
        // ChannelCount. A channel with no reading gets an empty cell, not zero.
        if (row.values[ch])
            csv.number(*row.values[ch]);
        else
            csv.emptyField();
    });
    csv.field(row.stations);
    csv.field(qualityText(row.quality));
    csv.field(row.digits);
    if (limits) {
        std::string field;
        // The limits cell is judged on a frame decoded anew from the marker plus the row's digit
        // text, not on row.values, so it needs the digits even when no channel was asked.
        limits->judge(decodeFrame(std::string(FrameMarker) + row.digits), field);
        csv.field(field);
    }
    csv.endRow();
}

}  // namespace quorvat::archive

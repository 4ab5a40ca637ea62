// Export rows as CSV text (RFC 4180 quoting, LF line ends).
#include "exportcsv.h"

#include <charconv>

#include "csv.h"
#include "decoder.h"
#include "reception.h"

namespace quorvat::archive {

namespace {

void appendField(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out.push_back('"');
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void appendInteger(std::string& out, const std::optional<std::int64_t>& value) {
    if (!value) return;
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, *value).ptr);
}

template <typename F>
void forChannels(const std::vector<int>& channels, F f) {
    if (channels.empty()) {
        for (int ch = 0; ch < ChannelCount; ++ch) f(ch);
    } else {
        for (int ch : channels) f(ch);
    }
}

}  // namespace

void appendExportHeader(std::string& out, const std::vector<int>& channels, bool limitsColumn) {
    out += "utc,satellite_time,bus_time_s,epoch,page";
    forChannels(channels, [&](int ch) {
        out.push_back(',');
        appendField(out, csvColumnHeader(ch));
    });
    out += limitsColumn ? ",stations,quality,digits,limits\n" : ",stations,quality,digits\n";
}

void appendExportRow(std::string& out, const ExportRow& row, const std::vector<int>& channels,
                     LimitsTally* limits) {
    if (row.receivedMs) out += formatUtcMs(*row.receivedMs);
    out.push_back(',');
    if (row.satelliteMs) out += formatUtcMs(*row.satelliteMs);
    out.push_back(',');
    appendInteger(out, row.busTime);
    out.push_back(',');
    appendInteger(out, row.epoch);
    out.push_back(',');
    appendInteger(out, row.page);
    forChannels(channels, [&](int ch) {
        out.push_back(',');
        if (row.values[ch]) appendCsvNumber(out, *row.values[ch]);
    });
    out.push_back(',');
    appendField(out, row.stations);
    out.push_back(',');
    out += qualityText(row.quality);
    out.push_back(',');
    appendField(out, row.digits);
    if (limits) {
        std::string field;
        limits->judge(decodeFrame(std::string(FrameMarker) + row.digits), field);
        out.push_back(',');
        appendField(out, field);
    }
    out.push_back('\n');
}

}  // namespace quorvat::archive

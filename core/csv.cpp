// CSV rows of decoded frames (RFC 4180 quoting, LF line ends).
#include "csv.h"

#include <charconv>

#include "valuetext.h"

namespace quorvat {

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

template <typename T>
void appendNumber(std::string& out, T value) {
    char buf[32];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

}  // namespace

void appendShortestDouble(std::string& out, double value) { appendNumber(out, value); }

void appendCsvHeader(std::string& out) {
    out.append("frame,bus_time_s,bus_time,page");
    for (int ch = 0; ch < ChannelCount; ++ch) {
        const ChannelInfo& info = ChannelTable[ch];
        std::string column(info.group);
        column.append(": ").append(trimmedName(ch));
        if (!info.unit.empty()) column.append(" [").append(info.unit).append("]");
        out.push_back(',');
        appendField(out, column);
    }
    out.append(",line\n");
}

void appendCsvRow(std::string& out, std::int64_t frameNumber, const DecodedFrame& frame,
                  std::string_view line) {
    appendNumber(out, frameNumber);
    out.push_back(',');
    appendNumber(out, frame.busTime);
    out.push_back(',');
    out.append(FormatBusTime(frame.busTime));
    out.push_back(',');
    appendNumber(out, frame.page);
    for (int ch = 0; ch < ChannelCount; ++ch) {
        out.push_back(',');
        if (ch >= FirstPerFrameChannel) {
            appendShortestDouble(out, frame.perFrameValues[ch - FirstPerFrameChannel]);
        } else if (ch % 4 == frame.page) {
            appendShortestDouble(out, frame.groupValues[ch / 4]);
        }
    }
    out.push_back(',');
    appendField(out, line);
    out.push_back('\n');
}

}  // namespace quorvat

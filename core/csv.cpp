// CSV rows of decoded frames (RFC 4180 quoting, LF line ends).
#include "csv.h"

#include <charconv>
#include <cmath>

#include "limitstable.h"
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

void appendCsvNumber(std::string& out, double value) {
    constexpr int SignificantDigits = 15;
    if (std::isfinite(value)) {
        char buf[40];
        const auto rounded = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general,
                                           SignificantDigits);
        std::from_chars(buf, rounded.ptr, value);
    }
    appendNumber(out, value);
}

void appendCsvHeader(std::string& out, bool limitsColumn) {
    out.append("frame,bus_time_s,bus_time,page");
    for (int ch = 0; ch < ChannelCount; ++ch) {
        out.push_back(',');
        appendField(out, csvColumnHeader(ch));
    }
    out.append(limitsColumn ? ",line,limits\n" : ",line\n");
}

void appendCsvRow(std::string& out, std::int64_t frameNumber, const DecodedFrame& frame,
                  std::string_view line, LimitsTally* limits) {
    appendNumber(out, frameNumber);
    out.push_back(',');
    appendNumber(out, frame.busTime);
    out.push_back(',');
    out.append(FormatBusTime(frame.busTime));
    out.push_back(',');
    appendNumber(out, frame.page);
    for (int ch = 0; ch < ChannelCount; ++ch) {
        out.push_back(',');
        if (frame.carries(ch)) appendCsvNumber(out, frame.value(ch));
    }
    out.push_back(',');
    appendField(out, line);
    if (limits) {
        std::string field;
        limits->judge(frame, field);
        out.push_back(',');
        appendField(out, field);
    }
    out.push_back('\n');
}

}  // namespace quorvat

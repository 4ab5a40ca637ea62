// The CSV writer and the decoder's table.
#include "csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "channeltable.h"
#include "decoder.h"
#include "limitstable.h"
#include "valuetext.h"

namespace quorvat {

namespace {

void appendField(std::string& out, std::string_view text) {
    // One pass over the text (find_first_of calls memchr for each of its characters).
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
        return c == ',' || c == '"' || c == '\r' || c == '\n';
    });
    if (plain) {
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

void writeFrameHeader(CsvWriter& csv, bool limitsColumn, ExtraCsvColumns* extra = nullptr) {
    for (const char* column : {"frame", "bus_time_s", "bus_time", "page"}) csv.field(column);
    for (int ch = 0; ch < ChannelCount; ++ch) csv.field(csvColumnHeader(ch));
    if (extra) extra->writeHeader(csv);
    csv.field("quality");
    csv.field("line");
    if (limitsColumn) csv.field("limits");
    csv.endRow();
}

void writeFrameRow(CsvWriter& csv, std::int64_t frameNumber, const DecodedFrame& frame,
                   std::string_view line, LimitsTally* limits, ExtraCsvColumns* extra = nullptr) {
    csv.integer(frameNumber);
    if (frame.busTimeFault == FieldFault::None) {
        csv.integer(frame.busTime);
        csv.field(FormatBusTime(frame.busTime));
    } else {
        csv.emptyField();
        csv.emptyField();
    }
    if (frame.pageFault == FieldFault::None)
        csv.integer(frame.page);
    else
        csv.emptyField();
    for (int ch = 0; ch < ChannelCount; ++ch) {
        if (frame.isReading(ch))
            csv.number(frame.value(ch));
        else
            csv.emptyField();
    }
    if (extra) extra->writeRow(csv, frameNumber, frame);
    csv.field(qualityText(frame.quality));
    csv.field(line);
    if (limits) {
        std::string field;
        limits->judge(frame, field);
        if (extra) extra->judgeLimits(*limits, field);
        csv.field(field);
    }
    csv.endRow();
}

}  // namespace

CsvWriter::CsvWriter(ByteSink& sink, std::size_t bufferSize)
    : sink_(sink), bufferSize_(bufferSize) {
    out_.reserve(bufferSize_ + bufferSize_ / 2);
}

void CsvWriter::separate() {
    if (rowOpen_) out_.push_back(',');
    rowOpen_ = true;
}

void CsvWriter::field(std::string_view text) {
    separate();
    appendField(out_, text);
}

void CsvWriter::number(double value) {
    separate();
    appendCsvNumber(out_, value);
}

void CsvWriter::integer(std::int64_t value) {
    separate();
    appendNumber(out_, value);
}

void CsvWriter::emptyField() {
    separate();
}

void CsvWriter::endRow() {
    out_.push_back('\n');
    rowOpen_ = false;
    if (out_.size() >= bufferSize_) writeHeld();
}

void CsvWriter::writeHeld() {
    if (!failed() && !out_.empty()) sink_.write(out_);
    out_.clear();
}

bool CsvWriter::flush() {
    writeHeld();
    return !failed() && sink_.flush();
}

namespace {

// The significant digits of a number's text: its mantissa's digits without
// the leading zeros (trailing zeros of a whole number count, which errs on
// the side of too many).
int significantDigits(const char* begin, const char* end) {
    int digits = 0;
    bool leading = true;
    for (const char* p = begin; p != end && *p != 'e'; ++p) {
        if (*p < '0' || *p > '9') continue;
        if (leading && *p == '0') continue;
        leading = false;
        ++digits;
    }
    return digits;
}

// The double nearest to a decimal of at most 15 significant digits. Where the
// digits and the power of ten are both exact doubles, one multiplication or
// division rounds correctly (Clinger's fast path); else from_chars, and
// `original` where the text lies beyond the doubles.
double readShortDecimal(const char* begin, const char* end, double original) {
    std::int64_t mantissa = 0;
    int exponent = 0;
    bool negative = false;
    const char* p = begin;
    if (p != end && *p == '-') {
        negative = true;
        ++p;
    }
    bool fraction = false;
    for (; p != end && *p != 'e'; ++p) {
        if (*p == '.') {
            fraction = true;
            continue;
        }
        mantissa = mantissa * 10 + (*p - '0');
        if (fraction) --exponent;
    }
    if (p != end) {
        int written = 0;
        std::from_chars(p + 1 + (p[1] == '+'), end, written);
        exponent += written;
    }
    static constexpr double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (mantissa < (std::int64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
        double value = static_cast<double>(mantissa);
        value = exponent < 0 ? value / Powers[-exponent] : value * Powers[exponent];
        return negative ? -value : value;
    }
    double value = original;
    std::from_chars(begin, end, value);
    return value;
}

}  // namespace

void appendCsvNumber(std::string& out, double value) {
    constexpr int SignificantDigits = 15;
    char buf[40];
    const char* end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    // A shortest text of 15 digits or fewer is already the rounded value's.
    if (!std::isfinite(value) || significantDigits(buf, end) <= SignificantDigits) {
        out.append(buf, static_cast<std::size_t>(end - buf));
        return;
    }
    end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, SignificantDigits)
              .ptr;
    appendNumber(out, readShortDecimal(buf, end, value));
}

FrameCsvTable::FrameCsvTable(CsvWriter& csv, LimitsTally* limits, ExtraCsvColumns* extra)
    : csv_(csv), limits_(limits), extra_(extra) {
    writeFrameHeader(csv_, limits_ != nullptr, extra_);
}

FrameQuality FrameCsvTable::add(std::string_view line) {
    const DecodedFrame frame = decodeFrame(line);
    writeFrameRow(csv_, ++frames_, frame, line, limits_, extra_);
    return frame.quality;
}

void appendCsvHeader(std::string& out, bool limitsColumn) {
    StringSink sink;
    CsvWriter csv(sink);
    writeFrameHeader(csv, limitsColumn);
    csv.flush();
    out.append(sink.text);
}

void appendCsvRow(std::string& out, std::int64_t frameNumber, const DecodedFrame& frame,
                  std::string_view line, LimitsTally* limits) {
    StringSink sink;
    CsvWriter csv(sink);
    writeFrameRow(csv, frameNumber, frame, line, limits);
    csv.flush();
    out.append(sink.text);
}

}  // namespace quorvat

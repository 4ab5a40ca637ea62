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

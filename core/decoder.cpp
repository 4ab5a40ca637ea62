// The beacon frame format and its calibrations. Positions below count from 0
// at the first character of the frame marker; byte k of the frame is the two
// hexadecimal characters at 12 + 2k and 13 + 2k, most significant digit first.
#include "decoder.h"

#include <algorithm>
#include <charconv>

namespace quorvat {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// The characters of byte k, or fewer (down to none) where the line ends early.
std::string_view byteText(std::string_view line, int k) {
    const std::size_t pos = 12 + 2 * static_cast<std::size_t>(k);
    if (pos >= line.size()) return {};
    return line.substr(pos, 2);
}

// Little-endian multi-byte field: the most significant byte's characters first.
// Read as HexToLong reads the digits of those bytes put side by side.
std::int32_t fieldValue(std::string_view line, FrameField field) {
    std::uint32_t sum = 0;
    for (int k = field.firstByte + field.byteCount - 1; k >= field.firstByte; --k) {
        const std::size_t pos = 12 + 2 * static_cast<std::size_t>(k);
        if (pos >= line.size()) continue;
        sum = (sum << 4) | static_cast<std::uint32_t>(hexDigit(line[pos]));
        if (pos + 1 < line.size())
            sum = (sum << 4) | static_cast<std::uint32_t>(hexDigit(line[pos + 1]));
    }
    return static_cast<std::int32_t>(sum);
}

// NotHex outranks Missing: a field cut short after a bad digit is told by the digit.
FieldFault fieldFault(std::string_view line, FrameField field) {
    FieldFault fault = FieldFault::None;
    for (int k = field.firstByte; k < field.firstByte + field.byteCount; ++k) {
        const std::string_view part = byteText(line, k);
        for (char c : part)
            if (!isHexDigit(c)) return FieldFault::NotHex;
        if (part.size() < 2) fault = FieldFault::Missing;
    }
    return fault;
}

struct Calibration {
    double factor;
    double offset;
};

// [page][group]: value = factor * x + offset, multiplication first.
constexpr Calibration Calibrations[4][6] = {
    {{1.8678, 3.41}, {0.0557, -15.37}, {1, 0}, {0.0554, -15.75}, {0.0119, -0.05}, {3.2922, 8.04}},
    {{0.9542, -1.07}, {0.0563, -15.85}, {1, 0}, {1, 0}, {0.0119, 0.01}, {3.4281, -22.69}},
    {{1.8785, -0.41}, {0.0559, -14.56}, {1, 0}, {4.333, 16.27}, {0.013, -0.48}, {1, 0}},
    {{0.9562, -1.04}, {0.056, -15.75}, {1, 0}, {0.0119, 0.01}, {0.0059, 0}, {1, 0}},
};

// First byte and width of each group's field.
constexpr FrameField GroupFields[6] = {{4, 2}, {6, 2}, {8, 1}, {9, 2}, {11, 2}, {13, 2}};
// The same for the per-frame channels 24 to 29; channel 26 is the page byte.
constexpr FrameField PerFrameFields[6] = {{15, 2}, {17, 2}, PageByteField,
                                          {20, 2}, {22, 2}, {24, 2}};

}  // namespace

FrameField channelField(int ch) {
    return ch >= FirstPerFrameChannel ? PerFrameFields[ch - FirstPerFrameChannel]
                                      : GroupFields[ch / 4];
}

std::string_view qualityText(FrameQuality quality) {
    switch (quality) {
        case FrameQuality::Good:
            return "";
        case FrameQuality::Short:
            return "short";
        case FrameQuality::NotHex:
            return "not hex";
    }
    return "";
}

FrameQuality frameQuality(std::string_view line) {
    const std::string_view digits = line.substr(std::min(line.size(), FrameMarker.size()),
                                                FullFrameLength - FrameMarker.size());
    for (char c : digits)
        if (!isHexDigit(c)) return FrameQuality::NotHex;
    return line.size() < FullFrameLength ? FrameQuality::Short : FrameQuality::Good;
}

std::int32_t HexToLong(std::string_view text) {
    if (text.size() > 12) return 0;
    std::uint64_t sum = 0;
    for (char c : text) sum = (sum << 4) | static_cast<std::uint64_t>(hexDigit(c));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum));
}

DecodedFrame decodeFrame(std::string_view line) {
    DecodedFrame frame;
    frame.pageByte = static_cast<std::int16_t>(fieldValue(line, PageByteField));
    frame.page = frame.pageByte % 4;
    frame.busTime = fieldValue(line, BusTimeField);

    for (int group = 0; group < 6; ++group) {
        const double x = fieldValue(line, GroupFields[group]);
        const Calibration& cal = Calibrations[frame.page][group];
        frame.groupValues[group] = cal.factor * x + cal.offset;
    }
    for (int i = 0; i < 6; ++i) frame.perFrameValues[i] = fieldValue(line, PerFrameFields[i]);
    frame.perFrameValues[1] /= 100.0;  // hundredths

    frame.quality = frameQuality(line);
    if (frame.quality == FrameQuality::Good) return frame;
    frame.busTimeFault = fieldFault(line, BusTimeField);
    frame.pageFault = fieldFault(line, PageByteField);
    for (int group = 0; group < 6; ++group)
        frame.groupFaults[group] = fieldFault(line, GroupFields[group]);
    for (int i = 0; i < 6; ++i) frame.perFrameFaults[i] = fieldFault(line, PerFrameFields[i]);
    return frame;
}

FrameQuality DecodeFrameLine(TelemetryState& state) {
    if (state.FrameCount >= HistorySize) return frameQuality(state.CurrentLine);
    const DecodedFrame frame = decodeFrame(state.CurrentLine);
    const int n = ++state.FrameCount;

    state.PageByte = frame.pageByte;
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, frame.busTime).ptr;
    state.BusTimeText.assign(digits, end);

    // Frames are numbered by their place in FrameLines, as LineRefs are.
    state.FrameLines.push_back(state.CurrentLine);
    state.Frames.push_back({frame.busTime, frame.busTimeFault, std::nullopt});
    const auto frameNumber = static_cast<std::uint16_t>(state.FrameLines.size());
    for (int i = 0; i < 6; ++i) {
        const int ch = FirstPerFrameChannel + i;
        ChannelSeries& series = state.Channels[ch];
        series.Count = n;
        series.Values[n] = frame.perFrameValues[i];
        series.Carriers[n] = frameNumber;
        series.Faults[n] = frame.fault(ch);
    }
    for (int group = 0; group < 6; ++group) {
        const int ch = frame.groupChannel(group);
        ChannelSeries& series = state.Channels[ch];
        if (series.Count >= HistorySize) continue;
        series.Values[++series.Count] = frame.groupValues[group];
        series.Carriers[series.Count] = frameNumber;
        series.Faults[series.Count] = frame.fault(ch);
    }

    for (ChannelSeries& series : state.Channels) {
        if (series.Count < 1 || series.Count > HistorySize) continue;
        series.Times[series.Count] = frame.busTime;
        series.LineRefs[series.Count] = frameNumber;
    }
    return frame.quality;
}

}  // namespace quorvat

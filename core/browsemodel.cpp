// What a position of the browser shows, in either view.
#include "browsemodel.h"

#include "decoder.h"
#include "valuetext.h"

namespace quorvat {

namespace {

// The characters of the field's bytes that hold a non-hex character, in line order.
std::string badDigits(std::string_view line, FrameField field) {
    std::string digits;
    for (int k = field.firstByte; k < field.firstByte + field.byteCount; ++k) {
        const std::size_t at = FrameMarker.size() + 2 * static_cast<std::size_t>(k);
        if (at >= line.size()) break;
        const std::string_view part = line.substr(at, 2);
        for (char c : part) {
            if (isHexDigit(c)) continue;
            digits.append(part);
            break;
        }
    }
    return digits;
}

std::string busTimeText(const TelemetryState& state, int frame, std::int32_t busTime) {
    const FrameBusTime* record = state.frame(frame);
    if (record != nullptr && record->busTimeFault != FieldFault::None)
        return std::string(UnknownBusTimeText);
    return busTimeLine(busTime);
}

std::string noSampleText(int position, int count) {
    return "No sample at #" + std::to_string(position) + ": this channel holds " +
           std::to_string(count) + (count == 1 ? " sample" : " samples");
}

void showSamplePosition(const TelemetryState& state, int p, ShownPosition& shown) {
    shown.frame = state.Channels[FrameClockChannel].LineRefs[p];
    shown.busTime = busTimeText(state, shown.frame, state.time(FrameClockChannel, p));
    shown.line = state.line(FrameClockChannel, p);
    for (int ch = 0; ch < ChannelCount; ++ch) {
        ShownValue& value = shown.values[ch];
        const int count = state.count(ch);
        // A paged channel holds fewer samples than there are frames: an entry
        // past its count was never written and is no reading.
        if (p > count) {
            value.note = noSampleText(p, count);
            continue;
        }
        value.carrier = state.carrier(ch, p);
        if (!state.isReading(ch, p)) {
            value.note = notReadingText(state.frameLine(value.carrier), ch);
            continue;
        }
        value.index = p;
    }
}

void showFrame(const TelemetryState& state, int f, ShownPosition& shown) {
    shown.frame = f;
    const FrameBusTime* record = state.frame(f);
    shown.busTime = busTimeText(state, f, record != nullptr ? record->busTime : 0);
    shown.line = state.frameLine(f);
    for (int ch = 0; ch < ChannelCount; ++ch) {
        ShownValue& value = shown.values[ch];
        const int newest = state.sampleAtFrame(ch, f);
        // This frame's own field, when it carried the channel and is no reading.
        std::string why;
        if (newest > 0 && state.carrier(ch, newest) == f && !state.isReading(ch, newest))
            why = notReadingText(shown.line, ch);
        // The newest sample may be an earlier frame's non-reading: look past it too.
        const int index =
            newest > 0 && !state.isReading(ch, newest) ? state.sampleAtFrame(ch, f, true) : newest;
        if (index == 0) {
            value.note =
                !why.empty() ? why : "No reading of this channel up to frame " + std::to_string(f);
            continue;
        }
        value.index = index;
        value.carrier = state.carrier(ch, index);
        value.earlier = value.carrier != f;
        if (!value.earlier) continue;
        value.note = carriedByText(state, value.carrier, f);
        if (!why.empty()) value.note += "; in this frame " + why;
    }
}

// The frames of the store: those of the last load that found any, since a
// load that finds none sets FrameCount to 0 and keeps the histories.
int framesHeld(const TelemetryState& state) {
    return static_cast<int>(state.FrameLines.size());
}

}  // namespace

int positionCount(const TelemetryState& state, BrowseView view, int channel) {
    return view == BrowseView::ByFrame ? framesHeld(state) : state.count(channel);
}

ShownPosition shownAt(const TelemetryState& state, BrowseView view, int position) {
    ShownPosition shown;
    if (position < 1 || position > HistorySize) return shown;
    if (view == BrowseView::ByFrame) {
        if (position <= framesHeld(state)) showFrame(state, position, shown);
    } else {
        showSamplePosition(state, position, shown);
    }
    return shown;
}

std::string notReadingText(std::string_view line, int ch) {
    if (ch < 0 || ch >= ChannelCount) return {};
    const DecodedFrame frame = decodeFrame(line);
    if (!frame.carries(ch)) return {};
    const FieldFault own = ch >= FirstPerFrameChannel
                               ? frame.perFrameFaults[ch - FirstPerFrameChannel]
                               : frame.groupFaults[ch / 4];
    if (own == FieldFault::Missing) return "the frame line ends before this field";
    if (own == FieldFault::NotHex) {
// GCC 12 warns of overlapping copies in this concatenation of a literal and a
// temporary string (a known false positive of its string inlining).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
        return "'" + badDigits(line, channelField(ch)) + "' is no hex number";
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif
    }
    if (frame.pageFault == FieldFault::Missing)
        return "the frame line ends before the page byte, so the channel of this field is unknown";
    if (frame.pageFault == FieldFault::NotHex)
        return "the page byte '" + badDigits(line, PageByteField) +
               "' is no hex number, so the channel of this field is unknown";
    return {};
}

std::string carriedByText(const TelemetryState& state, int carrier, int shownFrame) {
    std::string text = "carried by frame " + std::to_string(carrier);
    const FrameBusTime* earlier = state.frame(carrier);
    const FrameBusTime* shown = state.frame(shownFrame);
    if (earlier != nullptr && shown != nullptr && earlier->busTimeFault == FieldFault::None &&
        shown->busTimeFault == FieldFault::None && shown->busTime >= earlier->busTime)
        text += ", " + std::to_string(shown->busTime - earlier->busTime) + " s before this one";
    return text;
}

std::string snapshotNote(const ShownValue& value) {
    return value.earlier ? "   (frame " + std::to_string(value.carrier) + ")" : std::string();
}

}  // namespace quorvat

// Arbitrary bytes as the limits file: parsing never fails, every ignored line
// lies within the text and in order, and the limits taken for a channel never
// run backwards from red low through yellow low and yellow high to red high.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "limitstable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const quorvat::LimitsFile file = quorvat::parseLimits(text);
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n' || c == '\r';
    int previous = 0;
    for (const quorvat::IgnoredLimitsLine& bad : file.ignored) {
        if (bad.line <= previous || static_cast<std::size_t>(bad.line) > lines ||
            bad.reason.empty())
            __builtin_trap();
        previous = bad.line;
    }
    if (file.channelsGiven < 0 || file.channelsGiven > quorvat::ChannelCount) __builtin_trap();
    for (int ch = 0; ch < quorvat::ChannelCount; ++ch) {
        const quorvat::ChannelLimits& l = file.table.channels[ch];
        double last = -INFINITY;
        for (double limit : {l.redLow, l.yellowLow, l.yellowHigh, l.redHigh}) {
            if (!std::isfinite(limit)) continue;
            if (limit < last) __builtin_trap();
            last = limit;
            // A value on a limit is within that limit; the texts never fail.
            const quorvat::LimitCheck on = l.check(limit);
            if (!on.within() && on.limit == limit) __builtin_trap();
            (void)quorvat::limitDescription(ch, l.check(std::nextafter(limit, INFINITY)), ",");
        }
    }
    return 0;
}

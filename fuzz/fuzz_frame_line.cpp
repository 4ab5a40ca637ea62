// One frame line of arbitrary bytes: decoding, appending to the store and
// every text the window and the CSV make of it.
#include <cstdint>
#include <memory>
#include <string>

#include "csv.h"
#include "decoder.h"
#include "valuetext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The store is static, so each input appends to what earlier inputs left; a fresh store
    // replaces it once FrameCount reaches HistorySize.
    static auto state = std::make_unique<quorvat::TelemetryState>();
    if (state->FrameCount >= quorvat::HistorySize)
        state = std::make_unique<quorvat::TelemetryState>();

    // Every input begins with FrameMarker, and the fuzzed bytes follow it as the rest of the frame
    // line.
    const std::string line =
        std::string(quorvat::FrameMarker) + std::string(reinterpret_cast<const char*>(data), size);
    const quorvat::DecodedFrame frame = quorvat::decodeFrame(line);
    // Whatever the bytes, the page must lie in 0 to 3 and the bus time in 0 to 0xFFFFFF; anything
    // else stops the run.
    if (frame.page < 0 || frame.page > 3 || frame.busTime < 0 || frame.busTime > 0xFFFFFF)
        __builtin_trap();

    state->CurrentLine = line;
    quorvat::DecodeFrameLine(*state);
    for (int ch = 0; ch < quorvat::ChannelCount; ++ch) {
        // Each channel's count must stay within 0 to HistorySize after the append; the value text
        // is built only to exercise formatting.
        const int n = state->count(ch);
        if (n < 0 || n > quorvat::HistorySize) __builtin_trap();
        (void)quorvat::valueText(quorvat::ChannelTable[ch].format, state->value(ch, n), ",");
    }
    (void)quorvat::busTimeLine(frame.busTime);
    std::string csv;
    // The CSV row is built and then discarded; only a crash or trap counts.
    quorvat::appendCsvRow(csv, state->FrameCount, frame, line);
    return 0;
}

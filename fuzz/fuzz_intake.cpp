// Arbitrary bytes through both intake roads. The file road (read in blocks)
// and the text road must find the same frame lines and build the same store;
// the scanner fed in small pieces must agree with the whole text.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "intake.h"

namespace {

std::vector<std::string> scan(std::string_view text, std::size_t piece) {
    std::vector<std::string> lines;
    quorvat::FrameLineScanner scanner([&](std::string_view l) { lines.emplace_back(l); }, true);
    for (std::size_t pos = 0; pos < text.size(); pos += piece)
        scanner.feed(text.data() + pos, std::min(piece, text.size() - pos));
    scanner.finish();
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 17;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    if (scan(text, piece) != scan(text, text.size() + 1)) __builtin_trap();

    auto viaText = std::make_unique<quorvat::TelemetryState>();
    const quorvat::LoadResult a = quorvat::LoadTelemetryText(*viaText, text);

    static const int fd = memfd_create("intake", 0);
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        return 0;
    auto viaFile = std::make_unique<quorvat::TelemetryState>();
    const quorvat::LoadResult b =
        quorvat::LoadTelemetryFile(*viaFile, "/proc/self/fd/" + std::to_string(fd));
    if (!b.ok()) __builtin_trap();

    if (a.framesDecoded != b.framesDecoded || a.faultyFrameLines != b.faultyFrameLines ||
        a.framesPassedOver != b.framesPassedOver || viaText->FrameCount != viaFile->FrameCount)
        __builtin_trap();
    for (int ch = 0; ch < quorvat::ChannelCount; ++ch) {
        const int n = viaText->count(ch);
        if (n != viaFile->count(ch)) __builtin_trap();
        for (int i = 1; i <= n; ++i) {
            if (viaText->line(ch, i) != viaFile->line(ch, i) ||
                viaText->time(ch, i) != viaFile->time(ch, i))
                __builtin_trap();
        }
    }
    return 0;
}

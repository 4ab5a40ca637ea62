// The receiver logs the archive benchmarks import: one station's frames at a
// steady spacing, bus time counting with the receive time, all frames
// distinct, so that every line is a new frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "reception.h"

namespace quorvat::bench {

struct StationLog {
    std::string station = "KV-1";
    int spacingSeconds = 1;    // between frames, of receive and of bus time
    std::int64_t delayMs = 0;  // from the frame's sending to its receive time
    bool milliseconds = true;  // receive times with ".123", else to the second
};

// Writes `frames` lines to `path`, the first received at 2026-01-01 00:00:00 UTC.
inline void writeStationLog(const std::filesystem::path& path, long frames,
                            const StationLog& shape = {}) {
    std::ofstream out(path, std::ios::binary);
    const std::int64_t start = *parseUtcTime("2026-01-01 00:00:00");
    std::string text;
    char hex[3];
    for (long i = 0; i < frames; ++i) {
        const std::string time =
            formatUtcMs(start + 1000LL * shape.spacingSeconds * i + shape.delayMs);
        text += time.substr(0, 10) + " " + time.substr(11, shape.milliseconds ? 12 : 8) + " " +
                shape.station + " quorvat.org ";
        const unsigned bus = 100000 + static_cast<unsigned>(shape.spacingSeconds * i);
        for (int k = 0; k < 26; ++k) {
            unsigned b = static_cast<unsigned>(i * 31 + k * 7) & 0xFF;
            if (k >= 1 && k <= 3) b = (bus >> (8 * (k - 1))) & 0xFF;
            std::snprintf(hex, sizeof hex, "%02X", b);
            text += hex;
        }
        text += '\n';
        if (text.size() > (1 << 20)) {
            out << text;
            text.clear();
        }
    }
    out << text;
}

}  // namespace quorvat::bench

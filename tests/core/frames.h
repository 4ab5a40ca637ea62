// Builders of beacon frame lines for the tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "decoder.h"

namespace testframes {

// A frame line: the marker, then the 26 bytes in hex (52 digits).
inline std::string frameLine(const std::array<std::uint8_t, 26>& bytes) {
    std::string line(quorvat::FrameMarker);
    char buf[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
    }
    return line;
}

// A frame with the given page byte and bus time; other fields derive from `seed`.
inline std::string frameLine(int pageByte, std::uint32_t busTime, int seed = 0) {
    std::array<std::uint8_t, 26> b{};
    for (int k = 4; k < 26; ++k) b[k] = static_cast<std::uint8_t>(seed * 7 + k);
    b[1] = busTime & 0xFF;
    b[2] = (busTime >> 8) & 0xFF;
    b[3] = (busTime >> 16) & 0xFF;
    b[19] = static_cast<std::uint8_t>(pageByte);
    return frameLine(b);
}

// The worked frame: bus time 60 s, page byte 5.
inline const std::string WorkedFrame =
    std::string(quorvat::FrameMarker) + "003C000064002A031F000290010A0003008E0305000100020003";

}  // namespace testframes

// The decimal digits of 0 to 99 as pairs of characters, for the writers that
// put numbers down two digits at a time (times and CSV numbers: exports
// write millions of them).
#pragma once

#include <array>

namespace quorvat {

inline constexpr std::array<char, 200> DigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

}  // namespace quorvat

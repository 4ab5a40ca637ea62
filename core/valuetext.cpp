// Texts of values and bus times as the window and the files show them.
#include "valuetext.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace quorvat {

namespace {

// Rounds toward negative infinity, where plain `/` truncates toward zero: floorDiv(-1, 86400) is
// -1, not 0. The remainders in FormatBusTime then stay in 0 to 86399, 0 to 3599 and 0 to 59.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Saturates at the int32 limits instead of casting an out-of-range double, and maps NaN to 0.
std::int32_t toInt32(double rounded) {
    if (std::isnan(rounded)) return 0;
    if (rounded >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (rounded <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rounded);
}

// Two decimals, rounded half away from zero on the value's 15-significant-digit
// decimal form, so that 2.675 reads 2.68 even though its double lies just below.
std::string fixedTwo(double value, std::string_view separator) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-Inf" : "Inf");
    char buf[32];
    // "%.14e" gives 15 significant digits: buf[0] is the first, buf[1] the point, buf[2..15] the
    // rest, buf[16] the 'e', and buf+17 the signed exponent that atoi reads.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));  // d.dddddddddddddde+XX
    char digits[15];
    digits[0] = buf[0];
    for (int i = 0; i < 14; ++i) digits[i + 1] = buf[2 + i];
    const int exponent = std::atoi(buf + 17);

    // Digits of |value| * 100 before the decimal point, then the first digit dropped.
    const int keep = exponent + 3;
    std::string hundredths;
    // Past the 15 digits, large values are padded with zeros instead of digits.
    for (int i = 0; i < keep; ++i) hundredths.push_back(i < 15 ? digits[i] : '0');
    // When keep is negative, for values below 0.001, the next digit counts as 0, so nothing rounds
    // up. For 0.005 keep is 0, hundredths is empty, and next is 5, which becomes "1" and then
    // "0.01".
    const int next = (keep >= 0 && keep < 15) ? digits[keep] - '0' : 0;
    if (hundredths.empty()) hundredths.push_back('0');
    // The carry runs through trailing 9s, and a carry past the first digit prepends a 1: "999"
    // becomes "1000".
    if (next >= 5) {
        int i = static_cast<int>(hundredths.size()) - 1;
        while (i >= 0 && hundredths[i] == '9') hundredths[i--] = '0';
        if (i < 0)
            hundredths.insert(hundredths.begin(), '1');
        else
            ++hundredths[i];
    }
    const std::size_t start = hundredths.find_first_not_of('0');
    const bool zero = start == std::string::npos;
    // Leading zeros are dropped. All zeros leaves the text empty, and the `zero` flag then keeps
    // -0.001 from reading "-0.00".
    hundredths.erase(0, zero ? hundredths.size() : start);
    while (hundredths.size() < 3) hundredths.insert(hundredths.begin(), '0');

    std::string text;
    if (value < 0 && !zero) text.push_back('-');
    text.append(hundredths, 0, hundredths.size() - 2);
    text.append(separator);
    text.append(hundredths, hundredths.size() - 2, 2);
    return text;
}

}  // namespace

std::string shortestText(double value) {
    char buf[32];
    // to_chars without a precision writes the shortest round-trip form, and 32 bytes is enough for
    // any double.
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

std::string TwoDigits(std::int32_t n) {
    // Pads 0 to 9 to two digits; larger numbers are left as they are, so days above 99 keep all
    // their digits.
    std::string text(n > 9 ? "" : "0");
    text.append(std::to_string(n));
    return text;
}

std::string FormatBusTime(std::int32_t t) {
    const std::int64_t s0 = t;
    // For example, 90061 seconds gives d 1, h 1, m 1 and s 1, read as "01d 01:01:01".
    const std::int64_t d = floorDiv(s0, 86400);
    const std::int64_t h = floorDiv(s0 - 86400 * d, 3600);
    const std::int64_t m = floorDiv(s0 - 86400 * d - 3600 * h, 60);
    const std::int64_t s = s0 - 86400 * d - 3600 * h - 60 * m;
    return TwoDigits(static_cast<std::int32_t>(d)) + "d " +
           TwoDigits(static_cast<std::int32_t>(h)) + ":" + TwoDigits(static_cast<std::int32_t>(m)) +
           ":" + TwoDigits(static_cast<std::int32_t>(s));
}

std::string busTimeLine(std::int32_t t) {
    return std::to_string(t) + " sec   [" + FormatBusTime(t) + "]";
}

std::string valueText(ValueFormat format, double value, std::string_view decimalSeparator) {
    switch (format) {
        case ValueFormat::Fixed:
            return fixedTwo(value, decimalSeparator);
        case ValueFormat::Hex: {
            char buf[16];
            std::snprintf(buf, sizeof buf, "&H%X",
                          static_cast<std::uint32_t>(toInt32(std::nearbyint(value))));
            return buf;
        }
        case ValueFormat::Integer:
            return std::to_string(toInt32(std::nearbyint(value)));
    }
    // This is reached only for a ValueFormat outside the three cases.
    return {};
}

}  // namespace quorvat

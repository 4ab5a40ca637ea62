// How values and bus times read on screen and in files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "channeltable.h"

namespace quorvat {

std::string TwoDigits(std::int32_t n);

// "DDd HH:MM:SS"; days are not limited to two digits.
std::string FormatBusTime(std::int32_t t);

// "<t> sec   [<FormatBusTime(t)>]"
std::string busTimeLine(std::int32_t t);

// The shortest text that reads back as exactly `value` ("3.5", "1e+20").
std::string shortestText(double value);

// F: two decimals with the given separator (rounded half away from zero on the
// value's 15-digit decimal form); H: "&H" and upper-case hex of the value
// rounded to an integer; I: the value rounded to a 32-bit integer, halves to even.
std::string valueText(ValueFormat format, double value, std::string_view decimalSeparator = ".");

}  // namespace quorvat

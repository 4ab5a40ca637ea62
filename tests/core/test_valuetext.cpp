/*
 * Checks the text forms of numbers: TwoDigits pads to two digits, FormatBusTime turns seconds into
 * days and a clock time, busTimeLine adds the seconds in front, and valueText renders a value as
 * Fixed, Hex or Integer with an optional decimal separator.
 */
#include <gtest/gtest.h>

#include <utility>

#include "valuetext.h"

using namespace quorvat;

TEST(ValueText, TwoDigitsAndBusTimes) {
    // A leading zero up to 9; from 10 on the digits alone.
    for (auto [n, text] :
         {std::pair{0, "00"}, {7, "07"}, {9, "09"}, {10, "10"}, {42, "42"}, {123, "123"}})
        EXPECT_EQ(TwoDigits(n), text) << n;
    // Bus times in seconds: 16777215 is 194 days (16761600 s) plus 15615 s, which is 4 h, 20 min
    // and 15 s; the day count takes a third digit when it needs one.
    struct Case {
        std::int32_t t;
        const char* text;
    } cases[] = {{0, "00d 00:00:00"},
                 {60, "00d 00:01:00"},
                 {59, "00d 00:00:59"},
                 {86400, "01d 00:00:00"},
                 {86399, "00d 23:59:59"},
                 {16777215, "194d 04:20:15"},
                 {3 * 86400 + 3661, "03d 01:01:01"}};
    for (const Case& c : cases) EXPECT_EQ(FormatBusTime(c.t), c.text) << c.t;
    // Seconds, the unit, three spaces, then the bracketed FormatBusTime text.
    EXPECT_EQ(busTimeLine(60), "60 sec   [00d 00:01:00]");
}

// Fixed rounds to two decimals, halves away from zero, on the decimal value as written rather than
// the binary double: 2.675 gives 2.68 and 0.9542 * 100 - 1.07 gives 94.35. A value that shows as
// zero loses its minus sign. Hex prints "&H" and uppercase digits, and it and Integer round halves
// to even, so 2.5 gives 2 and 3.5 gives 4.
TEST(ValueText, Formats) {
    struct Case {
        ValueFormat format;
        double value;
        const char* text;
    } cases[] = {
        {ValueFormat::Fixed, 94.35, "94.35"},
        {ValueFormat::Fixed, 0.9542 * 100 - 1.07, "94.35"},
        {ValueFormat::Fixed, 0, "0.00"},
        {ValueFormat::Fixed, -15.37, "-15.37"},
        {ValueFormat::Fixed, 29.753, "29.75"},
        {ValueFormat::Fixed, 11.591, "11.59"},
        {ValueFormat::Fixed, 0.125, "0.13"},  // halves away from zero
        {ValueFormat::Fixed, 2.675, "2.68"},  // the double lies just below 2.675
        {ValueFormat::Fixed, 1.005, "1.01"},
        {ValueFormat::Fixed, -2.675, "-2.68"},
        {ValueFormat::Fixed, 99.995, "100.00"},
        {ValueFormat::Fixed, 0.004, "0.00"},
        {ValueFormat::Fixed, -0.004, "0.00"},  // no minus sign on a value that shows as zero
        {ValueFormat::Fixed, -0.005, "-0.01"},
        {ValueFormat::Fixed, 0.07, "0.07"},
        {ValueFormat::Fixed, 215745.5, "215745.50"},
        {ValueFormat::Hex, 31, "&H1F"},
        {ValueFormat::Hex, 0, "&H0"},
        {ValueFormat::Hex, 255, "&HFF"},
        {ValueFormat::Hex, 2.5, "&H2"},  // halves to even
        {ValueFormat::Integer, 512, "512"},
        {ValueFormat::Integer, 0, "0"},
        {ValueFormat::Integer, 2.5, "2"},
        {ValueFormat::Integer, 3.5, "4"},
        {ValueFormat::Integer, -2.5, "-2"},
        {ValueFormat::Integer, 65535, "65535"},
    };
    for (const Case& c : cases) EXPECT_EQ(valueText(c.format, c.value), c.text) << c.value;
    // The third argument replaces the decimal point.
    EXPECT_EQ(valueText(ValueFormat::Fixed, -15.37, ","), "-15,37");
}

// The CSV writer (quoting, buffering, a failing sink) and the numbers in its
// rows: at most 15 significant digits, the shortest text of the rounded value.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bytesink.h"
#include "csv.h"
#include "decoder.h"

namespace {

std::string csvNumber(double value) {
    std::string out;
    quorvat::appendCsvNumber(out, value);
    return out;
}

TEST(CsvNumber, FifteenSignificantDigitsAtMost) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {42.633799999999994, "42.6338"},
        {94.35000000000001, "94.35"},
        {4.7700000000000005, "4.77"},
        {11.590999999999998, "11.591"},
        {0.1 + 0.2, "0.3"},
        {-3.7 + 0.1 * 7, "-3"},
        {1.0 / 3.0, "0.333333333333333"},
        {-2.0 / 3.0, "-0.666666666666667"},
        {123456789012.345678, "123456789012.346"},
        {0.0, "0"},
        {-0.0, "-0"},
        {250, "250"},
        {65535, "65535"},
        {1e-9, "1e-09"},
        {5e300, "5e+300"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(csvNumber(c.value), c.text) << c.value;
    EXPECT_EQ(csvNumber(std::nan("")), "nan");
}

// Rounding to 15 digits (ties to even), reading that back and writing the
// shortest text of what was read.
std::string reference(double value) {
    char buf[40];
    const auto rounded =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::from_chars(buf, rounded.ptr, value);
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

// The same text as the reference over values of every kind of magnitude.
TEST(CsvNumber, MatchesRoundingThroughText) {
    std::mt19937_64 random(27);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> power(-30, 30);
    for (int i = 0; i < 200000; ++i) {
        const double value = unit(random) * std::pow(10.0, power(random));
        ASSERT_EQ(csvNumber(value), reference(value)) << value;
        const double product = value * (i % 977) / 1000;  // a formula's result
        ASSERT_EQ(csvNumber(product), reference(product)) << product;
    }
    // Whole numbers of every length, with and without trailing zeros.
    for (std::int64_t i = -120000; i <= 120000; ++i)
        ASSERT_EQ(csvNumber(static_cast<double>(i)), reference(static_cast<double>(i))) << i;
    for (const double digits : {1.0, 7.0, 12.0, 120.0, 99999.0, 123456789.0, 900719925474099.0})
        for (double scale = 1; scale <= 1e17; scale *= 10)
            for (const double value : {digits * scale, -digits * scale, digits * scale + 1})
                EXPECT_EQ(csvNumber(value), reference(value)) << value;
    // Halfway cases, edges of a power of ten, and the ends of the usual range.
    for (double value : {1e22,
                         9007199254740993.0,
                         123456789012345678.0,
                         1e-300,
                         4.9e-324,
                         1.7976931348623157e308,
                         0.1 + 0.7,
                         1e23 / 3,
                         123456789012345.5,
                         -0.1234567890123455,
                         999999999999999.4,
                         999999999999999.6,
                         99999999999999.95,
                         9.9999999999999995e-8,
                         1.0000000000000002,
                         0.30000000000000004,
                         1.234567890123456e-13,
                         5e-14,
                         1e15,
                         1e14})
        EXPECT_EQ(csvNumber(value), reference(value)) << value;
}

// Doubles made of random bits: every exponent, and the exponents of the
// usual readings' magnitudes, whose whole digits are made in integers.
TEST(CsvNumber, MatchesRoundingThroughTextOnRandomBits) {
    std::mt19937_64 random(2027);
    std::uniform_int_distribution<int> usual(1023 - 30, 1023 + 55);
    for (int i = 0; i < 1'000'000; ++i) {
        const std::uint64_t bits = random();
        const double any = std::bit_cast<double>(bits);
        if (std::isfinite(any)) {
            ASSERT_EQ(csvNumber(any), reference(any)) << any;
        }
        const std::uint64_t biased = static_cast<std::uint64_t>(usual(random));
        const double value = std::bit_cast<double>((bits & 0x800F'FFFF'FFFF'FFFF) | biased << 52);
        ASSERT_EQ(csvNumber(value), reference(value)) << value;
    }
}

// Values whose 16th significant digit is a 5 with nothing after it: the
// rounding goes to the even 15th digit, at several places of the point.
TEST(CsvNumber, ExactHalvesRoundToEven) {
    EXPECT_EQ(csvNumber(100000000000000.5), "1e+14");
    EXPECT_EQ(csvNumber(100000000000001.5), "100000000000002");
    EXPECT_EQ(csvNumber(-999999999999999.5), "-1e+15");
    EXPECT_EQ(csvNumber(1234567890123.125), "1234567890123.12");
    EXPECT_EQ(csvNumber(1234567890123.375), "1234567890123.38");
    // The 16 digits d = odd 5^m end in a 5; d 10^-m = odd 2^-m is exact.
    std::mt19937_64 random(5);
    for (int m = 1; m <= 22; ++m) {
        const double fives = std::pow(5.0, m);
        const auto low = static_cast<std::uint64_t>(std::ceil(1e15 / fives));
        const auto high = static_cast<std::uint64_t>(1e16 / fives);
        for (int i = 0; i < 2000; ++i) {
            const std::uint64_t odd = (low + random() % (high - low)) | 1;
            const double value = std::ldexp(static_cast<double>(odd), -m);
            ASSERT_EQ(csvNumber(value), reference(value)) << value;
            ASSERT_EQ(csvNumber(-value), reference(-value)) << value;
        }
    }
}

TEST(CsvNumber, RowsCarryTheRoundedValues) {
    // The worked frame: channel 0 calibrates to 94.35000000000001 in binary.
    const std::string line = "quorvat.org 003C000064002A031F000290010A0003008E0305000100020003";
    const quorvat::DecodedFrame frame = quorvat::decodeFrame(line);
    ASSERT_NE(frame.value(0), 94.35);
    std::string row;
    quorvat::appendCsvRow(row, 1, frame, line);
    EXPECT_EQ(row.substr(0, 24), "1,60,00d 00:01:00,1,,94.");
    EXPECT_NE(row.find(",94.35,"), std::string::npos) << row;
    EXPECT_NE(row.find(",4.77,"), std::string::npos) << row;
    EXPECT_NE(row.find(",11.591,"), std::string::npos) << row;
    EXPECT_EQ(row.find("0000000"), std::string::npos) << row;
}

// A sink that takes `room` bytes, then fails.
class FullSink final : public quorvat::ByteSink {
  public:
    explicit FullSink(std::size_t room) : room_(room) {}
    bool write(std::string_view bytes) override {
        if (!error().empty()) return false;
        if (bytes.size() > room_) return fail("No space left on device");
        room_ -= bytes.size();
        text.append(bytes);
        return true;
    }
    std::string text;

  private:
    std::size_t room_;
};

TEST(CsvWriter, WritesACallersColumnsQuotedInPieces) {
    quorvat::StringSink sink;
    quorvat::CsvWriter csv(sink, 40);
    csv.field("utc");
    csv.field("a,b");
    csv.field("say \"hi\"");
    csv.field("two\nlines");
    csv.endRow();
    EXPECT_EQ(sink.text, "");  // held until the buffer is full
    csv.integer(-3);
    csv.number(0.1 + 0.2);
    csv.emptyField();
    csv.field("x");
    csv.endRow();
    const std::string twoRows = "utc,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\"\n-3,0.3,,x\n";
    EXPECT_EQ(sink.text, twoRows);
    csv.emptyField();
    csv.emptyField();
    csv.endRow();
    EXPECT_EQ(sink.text, twoRows);
    ASSERT_TRUE(csv.flush());
    EXPECT_EQ(sink.text, twoRows + ",\n");
}

// A kept number's text is written again while its value's bits stay, and
// made afresh when they change (-0 and 0 are different texts).
TEST(CsvWriter, AKeptNumberIsReusedOnlyForTheSameValue) {
    quorvat::StringSink sink;
    quorvat::CsvWriter csv(sink);
    quorvat::CsvWriter::KeptNumber kept;
    for (const double value : {1.0 / 3.0, 1.0 / 3.0, 42.633799999999994, -0.0, 0.0, 1.0 / 3.0})
        csv.number(value, kept);
    csv.endRow();
    EXPECT_EQ(std::string_view(kept.text, kept.size), "0.333333333333333");
    // Marked text shows that the kept text is what a same value writes.
    std::memcpy(kept.text, "marked", 6);
    kept.size = 6;
    csv.number(1.0 / 3.0, kept);
    csv.number(0.25, kept);
    csv.number(0.25, kept);
    csv.endRow();
    ASSERT_TRUE(csv.flush());
    EXPECT_EQ(sink.text,
              "0.333333333333333,0.333333333333333,42.6338,-0,0,0.333333333333333\n"
              "marked,0.25,0.25\n");
}

// A run of numbers with empty cells for the missing ones, first in a row or
// after other fields, each with its kept text.
TEST(CsvWriter, NumbersLeaveCellsEmptyForNone) {
    quorvat::StringSink sink;
    quorvat::CsvWriter csv(sink);
    std::vector<quorvat::CsvWriter::KeptNumber> kept(3);
    const std::vector<std::optional<double>> first{0.5, std::nullopt, 1.0 / 3.0};
    const std::vector<std::optional<double>> second{std::nullopt, std::nullopt, 1.0 / 3.0};
    csv.integer(1);
    csv.numbers(first, kept);
    csv.endRow();
    csv.numbers(second, kept);
    csv.field("x");
    csv.endRow();
    ASSERT_TRUE(csv.flush());
    EXPECT_EQ(sink.text, "1,0.5,,0.333333333333333\n,,0.333333333333333,x\n");
}

TEST(CsvWriter, AFailedWriteIsFinalAndSaysWhy) {
    FullSink sink(10);
    quorvat::CsvWriter csv(sink, 8);
    csv.field("12345");
    csv.endRow();  // 6 bytes held, under the buffer size
    csv.field("1234567");
    csv.endRow();  // 14 bytes: the write fails
    EXPECT_TRUE(csv.failed());
    EXPECT_EQ(csv.error(), "No space left on device");
    csv.field("1");
    csv.endRow();
    EXPECT_FALSE(csv.flush());
    EXPECT_EQ(sink.text, "");
}

}  // namespace

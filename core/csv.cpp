// The CSV writer and the decoder's table.
#include "csv.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "channeltable.h"
#include "decoder.h"
#include "digitpairs.h"
#include "limitstable.h"
#include "valuetext.h"

namespace quorvat {

namespace {

// The longest text writeCsvNumber writes: "-1.23456789012345e-308" and the like.
constexpr std::size_t MaxNumberText = 40;
char* writeCsvNumber(char* at, double value);

void writeFrameHeader(CsvWriter& csv, bool limitsColumn, ExtraCsvColumns* extra = nullptr) {
    for (const char* column : {"frame", "bus_time_s", "bus_time", "page"}) csv.field(column);
    for (int ch = 0; ch < ChannelCount; ++ch) csv.field(csvColumnHeader(ch));
    if (extra) extra->writeHeader(csv);
    csv.field("quality");
    csv.field("line");
    if (limitsColumn) csv.field("limits");
    csv.endRow();
}

void writeFrameRow(CsvWriter& csv, std::int64_t frameNumber, const DecodedFrame& frame,
                   std::string_view line, LimitsTally* limits, ExtraCsvColumns* extra = nullptr) {
    csv.integer(frameNumber);
    if (frame.busTimeFault == FieldFault::None) {
        csv.integer(frame.busTime);
        csv.field(FormatBusTime(frame.busTime));
    } else {
        csv.emptyField();
        csv.emptyField();
    }
    if (frame.pageFault == FieldFault::None)
        csv.integer(frame.page);
    else
        csv.emptyField();
    for (int ch = 0; ch < ChannelCount; ++ch) {
        if (frame.isReading(ch))
            csv.number(frame.value(ch));
        else
            csv.emptyField();
    }
    if (extra) extra->writeRow(csv, frameNumber, frame);
    csv.field(qualityText(frame.quality));
    csv.field(line);
    if (limits) {
        std::string field;
        limits->judge(frame, field);
        if (extra) extra->judgeLimits(*limits, field);
        csv.field(field);
    }
    csv.endRow();
}

}  // namespace

CsvWriter::CsvWriter(ByteSink& sink, std::size_t bufferSize)
    : sink_(sink), bufferSize_(bufferSize) {
    grow(bufferSize_ + bufferSize_ / 2);
}

void CsvWriter::grow(std::size_t bytes) {
    const std::size_t capacity = std::max(2 * capacity_, size_ + bytes);
    auto larger = std::make_unique<char[]>(capacity);
    if (size_ > 0) std::memcpy(larger.get(), out_.get(), size_);
    out_ = std::move(larger);
    capacity_ = capacity;
}

void CsvWriter::append(std::string_view text) {
    room(text.size());
    if (!text.empty()) std::memcpy(out_.get() + size_, text.data(), text.size());
    size_ += text.size();
}

void CsvWriter::separate() {
    room(1);
    if (rowOpen_) out_[size_++] = ',';
    rowOpen_ = true;
}

void CsvWriter::field(std::string_view text) {
    separate();
    // One pass over the text (find_first_of calls memchr for each of its characters).
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
        return c == ',' || c == '"' || c == '\r' || c == '\n';
    });
    if (plain) {
        append(text);
        return;
    }
    room(2 * text.size() + 2);
    char* p = out_.get() + size_;
    *p++ = '"';
    for (char c : text) {
        if (c == '"') *p++ = '"';
        *p++ = c;
    }
    *p++ = '"';
    size_ = static_cast<std::size_t>(p - out_.get());
}

void CsvWriter::plainField(std::string_view text) {
    separate();
    append(text);
}

void CsvWriter::number(double value) {
    separate();
    room(MaxNumberText);
    size_ = static_cast<std::size_t>(writeCsvNumber(out_.get() + size_, value) - out_.get());
}

void CsvWriter::number(double value, KeptNumber& kept) {
    separate();
    room(MaxNumberText);
    keptNumber(value, kept);
}

void CsvWriter::numbers(std::span<const std::optional<double>> values, std::span<KeptNumber> kept) {
    // Room for all of them at once, and the separators written in line.
    room(values.size() * (MaxNumberText + 1));
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (rowOpen_) out_[size_++] = ',';
        rowOpen_ = true;
        if (values[i]) keptNumber(*values[i], kept[i]);
    }
}

void CsvWriter::keptNumber(double value, KeptNumber& kept) {
    static_assert(MaxNumberText >= sizeof kept.text);
    char* at = out_.get() + size_;
    const auto bits = std::bit_cast<std::uint64_t>(value);
    // Whole copies of the kept text's room, which a fixed-size copy makes cheap.
    if (kept.size == 0 || kept.bits != bits) {
        const std::size_t size = static_cast<std::size_t>(writeCsvNumber(at, value) - at);
        kept.bits = bits;
        // None kept until the row ends.
        kept.size = 0;
        if (size < sizeof kept.text)
            keeping_.push_back({&kept, size_, static_cast<std::uint8_t>(size)});
        size_ += size;
        return;
    }
    std::memcpy(at, kept.text, sizeof kept.text);
    size_ += kept.size;
}

void CsvWriter::keepTexts() {
    for (const Keeping& k : keeping_) {
        std::memcpy(k.kept->text, out_.get() + k.at, sizeof k.kept->text);
        k.kept->size = k.size;
    }
    keeping_.clear();
}

void CsvWriter::integer(std::int64_t value) {
    separate();
    room(24);
    char* at = out_.get() + size_;
    size_ = static_cast<std::size_t>(std::to_chars(at, at + 24, value).ptr - out_.get());
}

void CsvWriter::emptyField() {
    separate();
}

void CsvWriter::endRow() {
    room(1);
    out_[size_++] = '\n';
    rowOpen_ = false;
    if (!keeping_.empty()) keepTexts();
    if (size_ >= bufferSize_) writeHeld();
}

void CsvWriter::writeHeld() {
    if (!keeping_.empty()) keepTexts();
    if (!failed() && size_ > 0) sink_.write(std::string_view(out_.get(), size_));
    size_ = 0;
}

bool CsvWriter::flush() {
    writeHeld();
    return !failed() && sink_.flush();
}

namespace {

// The significant digits of a number's text: its mantissa's digits without
// the leading zeros (trailing zeros of a whole number count, which errs on
// the side of too many).
int significantDigits(const char* begin, const char* end) {
    int digits = 0;
    bool leading = true;
    for (const char* p = begin; p != end && *p != 'e'; ++p) {
        if (*p < '0' || *p > '9') continue;
        if (leading && *p == '0') continue;
        leading = false;
        ++digits;
    }
    return digits;
}

// The double nearest to a decimal of at most 15 significant digits. Where the
// digits and the power of ten are both exact doubles, one multiplication or
// division rounds correctly (Clinger's fast path); else from_chars, and
// `original` where the text lies beyond the doubles.
double readShortDecimal(const char* begin, const char* end, double original) {
    std::int64_t mantissa = 0;
    int exponent = 0;
    bool negative = false;
    const char* p = begin;
    if (p != end && *p == '-') {
        negative = true;
        ++p;
    }
    bool fraction = false;
    for (; p != end && *p != 'e'; ++p) {
        if (*p == '.') {
            fraction = true;
            continue;
        }
        mantissa = mantissa * 10 + (*p - '0');
        if (fraction) --exponent;
    }
    if (p != end) {
        int written = 0;
        std::from_chars(p + 1 + (p[1] == '+'), end, written);
        exponent += written;
    }
    static constexpr double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (mantissa < (std::int64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
        double value = static_cast<double>(mantissa);
        value = exponent < 0 ? value / Powers[-exponent] : value * Powers[exponent];
        return negative ? -value : value;
    }
    double value = original;
    std::from_chars(begin, end, value);
    return value;
}

constexpr int SignificantDigits = 15;

// The value rounded to 15 significant digits, as `mantissa` (10^14 to
// 10^15 - 1) times 10^(exponent - 14). The value times a power of ten that
// a double holds exactly is made exactly as a sum of two doubles (the
// product and its rounding error, or the quotient and its remainder), so
// that it rounds to a whole number as the exact value does. False where the
// power is not exact, near a halfway case, and from 10^15 on.
bool roundFifteen(double value, std::int64_t& mantissa, int& exponent) {
    static constexpr double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double magnitude = std::fabs(value);
    const int binary =
        static_cast<int>((std::bit_cast<std::uint64_t>(magnitude) >> 52) & 0x7FF) - 1023;
    // |value| lies in [2^binary, 2^(binary + 1)): floor(log10 |value|) is
    // floor(binary log10 2) (as 78913 / 2^18 gives it) or one more, which
    // an exact power of ten tells where there is one.
    exponent = (binary * 78913) >> 18;
    if (exponent >= -1 && exponent < 22 && magnitude >= Powers[exponent + 1]) ++exponent;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int scale = 14 - exponent;
        if (scale > 22 || scale < -22) return false;
        double high = 0.0;
        double low = 0.0;
        if (scale >= 0) {
            high = magnitude * Powers[scale];
            low = std::fma(magnitude, Powers[scale], -high);
        } else {
            const double power = Powers[-scale];
            high = magnitude / power;
            low = std::fma(-high, power, magnitude) / power;
        }
        if (high >= 1e15) {
            ++exponent;
            continue;
        }
        if (high < 1e14) return false;
        const auto truncated = static_cast<std::int64_t>(high);  // high is positive
        const double part = (high - static_cast<double>(truncated)) + low;
        if (std::fabs(part - 0.5) < 1e-6) return false;
        mantissa = truncated + (part > 0.5 ? 1 : 0);
        if (mantissa == 1'000'000'000'000'000) {
            mantissa /= 10;
            ++exponent;
        }
        // From 10^15 on a double's whole digits are written out exactly.
        return exponent < 15;
    }
    return false;
}

#if defined(__SIZEOF_INT128__)
__extension__ using Wide = unsigned __int128;

constexpr std::array<Wide, 23> WidePowers = [] {
    std::array<Wide, 23> powers{};
    Wide power = 1;
    for (Wide& p : powers) {
        p = power;
        power *= 10;
    }
    return powers;
}();

// roundFifteen for 10^-8 <= |value| < 10^15, in whole numbers: the value is
// m 2^e with m below 2^53, so m 10^(14 - exponent) is held exactly in 128
// bits and its whole part and remainder after the shift by -e are exact.
// Ties go to the even digit, as std::to_chars rounds. False outside that range.
bool roundFifteenExactly(double magnitude, std::int64_t& mantissa, int& exponent) {
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const int biased = static_cast<int>(bits >> 52);
    // Below 2^-27 the power needed is beyond the table; from 2^52 on the
    // value has no fraction to shift out.
    if (biased < 1023 - 27 || biased >= 1023 + 52) return false;
    const Wide m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int shift = 1075 - biased;  // value = m 2^-shift
    // floor(log10 |value|), from floor(log2 |value| log10 2), which is it or
    // one less, and a comparison with the next power of ten (rounded where
    // it is below 1; a value it puts on the wrong side is caught below).
    static constexpr double Powers[] = {1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,
                                        1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                        1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
    exponent = ((biased - 1023) * 78913) >> 18;
    exponent += magnitude >= Powers[exponent + 9] ? 1 : 0;
    constexpr std::int64_t Low = 100'000'000'000'000;
    constexpr std::int64_t High = 1'000'000'000'000'000;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int scale = 14 - exponent;
        if (scale < 0 || scale > 22) return false;
        const Wide product = m * WidePowers[static_cast<std::size_t>(scale)];
        auto whole = static_cast<std::int64_t>(product >> shift);
        if (whole >= High || whole < Low) {
            exponent += whole >= High ? 1 : -1;
            continue;
        }
        const Wide rest = product & ((Wide{1} << shift) - 1);
        const Wide half = Wide{1} << (shift - 1);
        // Without a branch: the digit past the 15th is as good as random.
        whole += static_cast<std::int64_t>((rest > half) | ((rest == half) & (whole & 1)));
        if (whole == High) {
            whole = Low;
            ++exponent;
        }
        mantissa = whole;
        return exponent < 15;
    }
    return false;
}
#endif

// The eight decimal digits of v < 10^8 as byte values 0 to 9, the first in
// the most significant byte: v split into two lanes of four digits, each
// into two of two, each into two of one, the divisions by 10^4, 100 and 10
// made as multiplications that are exact in these ranges.
std::uint64_t eightDigits(std::uint64_t v) {
    const std::uint64_t fours = v + (0x1'0000'0000 - 10000) * ((v * 0x68DB8BB) >> 40);
    const std::uint64_t twos =
        fours + (0x1'0000 - 100) * (((fours * 0x147B) >> 19) & 0x7F'0000'007F);
    return twos + (0x100 - 10) * (((twos * 0x67) >> 10) & 0xF'000F'000F'000F);
}

// Up to 16 characters held in two words, the first character in the lowest
// byte of `first`: digits are laid out in registers and stored whole, never
// written to memory and read back at another offset (which stalls).
struct Characters {
    std::uint64_t first = 0;
    std::uint64_t second = 0;

    // The characters from the k-th on, 0 <= k < 16.
    Characters from(int k) const {
#if defined(__SIZEOF_INT128__)
        const Wide both = ((Wide{second} << 64) | first) >> (8 * k);
        return {static_cast<std::uint64_t>(both), static_cast<std::uint64_t>(both >> 64)};
#else
        if (k == 0) return *this;
        if (k >= 8) return {second >> (8 * (k - 8)), 0};
        return {(first >> (8 * k)) | (second << (64 - 8 * k)), second >> (8 * k)};
#endif
    }
    // Stores all 16 bytes at `at`.
    void store(char* at) const {
        storeWord(at, first);
        storeWord(at + 8, second);
    }
    static void storeWord(char* at, std::uint64_t word) {
        if constexpr (std::endian::native == std::endian::big) word = swapBytes(word);
        std::memcpy(at, &word, sizeof word);
    }
    static std::uint64_t swapBytes(std::uint64_t w) {
        // Compilers make this one instruction.
        w = ((w & 0x00FF'00FF'00FF'00FF) << 8) | ((w >> 8) & 0x00FF'00FF'00FF'00FF);
        w = ((w & 0x0000'FFFF'0000'FFFF) << 16) | ((w >> 16) & 0x0000'FFFF'0000'FFFF);
        return (w << 32) | (w >> 32);
    }
};

// Writes the decimal `mantissa` times 10^(exponent - 14), |exponent| < 100,
// as std::to_chars writes the shortest text of a double: in fixed or
// scientific notation, whichever is shorter, fixed on a tie. Digits go out
// in stores of 16 bytes, written past the text's end: `p` has room for 34.
char* writeDecimal(char* p, bool negative, std::int64_t mantissa, int exponent) {
    const std::uint64_t high = eightDigits(static_cast<std::uint64_t>(mantissa) / 100'000'000);
    const std::uint64_t low = eightDigits(static_cast<std::uint64_t>(mantissa) % 100'000'000);
    // Trailing zero digits are zero bytes at the low end; the mantissa is at
    // least 10^14, so high is not all zeros.
    const int zeros = low != 0 ? std::countr_zero(low) / 8 : 8 + std::countr_zero(high) / 8;
    const int n = 15 - zeros;
    // The 15 digits as characters (high's first digit is a 0, left out).
    constexpr std::uint64_t Zeros = 0x3030'3030'3030'3030;
    const std::uint64_t highText = Characters::swapBytes(high) + Zeros;
    const std::uint64_t lowText = Characters::swapBytes(low) + Zeros;
    const Characters digits{(highText >> 8) | (lowText << 56), lowText >> 8};
    if (negative) *p++ = '-';
    const auto put = [&p](const Characters& text, int count) {
        text.store(p);
        p += count;
    };
    const int scientific = n + (n > 1 ? 1 : 0) + 4;
    const int fixed =
        exponent >= 0 ? (n - 1 <= exponent ? exponent + 1 : n + 1) : 2 + (-exponent - 1) + n;
    if (fixed <= scientific) {
        if (exponent < 0) {
            // At most three zeros after the point, or scientific is shorter.
            std::memcpy(p, "0.000000", 8);
            p += 2 + (-exponent - 1);
            put(digits, n);
        } else if (n - 1 <= exponent) {
            // A whole number below 10^15: its digits with their zeros.
            put(digits, exponent + 1);
        } else {
            put(digits, exponent + 1);
            *p++ = '.';
            put(digits.from(exponent + 1), n - exponent - 1);
        }
    } else {
        *p++ = static_cast<char>('0' + (high >> 48));
        if (n > 1) {
            *p++ = '.';
            put(digits.from(1), n - 1);
        }
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        const int e = std::abs(exponent);
        *p++ = static_cast<char>('0' + e / 10);
        *p++ = static_cast<char>('0' + e % 10);
    }
    return p;
}

char* writeCsvNumber(char* at, double value) {
    // A whole number below 10^15 is its own rounding. Its shortest text is
    // its digits wherever they are no longer than the scientific form: below
    // 10^5, or when its last digit is not 0. Counters and states are such.
    const double magnitude = std::fabs(value);
    if (magnitude < 1e15 && value != 0.0) {
        const auto whole = static_cast<std::int64_t>(value);
        if (static_cast<double>(whole) == value && (magnitude < 1e5 || whole % 10 != 0)) {
            return std::to_chars(at, at + MaxNumberText, whole).ptr;
        }
    }
    // The text of the value rounded to 15 digits is the shortest text of the
    // double nearest that decimal (no other decimal of 15 digits or fewer
    // reads as it), and, where the value's own shortest text has 15 digits
    // or fewer, that text: so the rounded digits are written as they are.
    std::int64_t mantissa = 0;
    int exponent = 0;
#if defined(__SIZEOF_INT128__)
    if (roundFifteenExactly(magnitude, mantissa, exponent))
        return writeDecimal(at, std::signbit(value), mantissa, exponent);
#endif
    if (std::isfinite(value) && value != 0.0 && roundFifteen(value, mantissa, exponent))
        return writeDecimal(at, std::signbit(value), mantissa, exponent);
    char* end = std::to_chars(at, at + MaxNumberText, value).ptr;
    // A shortest text of 15 digits or fewer is already the rounded value's.
    if (!std::isfinite(value) || significantDigits(at, end) <= SignificantDigits) return end;
    end =
        std::to_chars(at, at + MaxNumberText, value, std::chars_format::general, SignificantDigits)
            .ptr;
    return std::to_chars(at, at + MaxNumberText, readShortDecimal(at, end, value)).ptr;
}

}  // namespace

void appendCsvNumber(std::string& out, double value) {
    char text[MaxNumberText];
    out.append(text, static_cast<std::size_t>(writeCsvNumber(text, value) - text));
}

FrameCsvTable::FrameCsvTable(CsvWriter& csv, LimitsTally* limits, ExtraCsvColumns* extra)
    : csv_(csv), limits_(limits), extra_(extra) {
    writeFrameHeader(csv_, limits_ != nullptr, extra_);
}

FrameQuality FrameCsvTable::add(std::string_view line) {
    const DecodedFrame frame = decodeFrame(line);
    writeFrameRow(csv_, ++frames_, frame, line, limits_, extra_);
    return frame.quality;
}

void appendCsvHeader(std::string& out, bool limitsColumn) {
    StringSink sink;
    CsvWriter csv(sink);
    writeFrameHeader(csv, limitsColumn);
    csv.flush();
    out.append(sink.text);
}

void appendCsvRow(std::string& out, std::int64_t frameNumber, const DecodedFrame& frame,
                  std::string_view line, LimitsTally* limits) {
    StringSink sink;
    CsvWriter csv(sink);
    writeFrameRow(csv, frameNumber, frame, line, limits);
    csv.flush();
    out.append(sink.text);
}

}  // namespace quorvat

// CSV output shared by every table the programs write: RFC 4180 quoting, LF
// line ends, numbers to 15 significant digits. A CsvWriter builds rows field
// by field and hands them to a byte sink (standard output, a file being
// saved, a string) in large pieces; it knows no columns, so each table writes
// its own header and rows with it.
//
// The decoder's table, written by FrameCsvTable (the command-line decoder and
// the window's export):
//   frame        frame number, from 1 in the order of the input
//   bus_time_s   the bus time in seconds
//   bus_time     the bus time as "DDDd HH:MM:SS"
//   page         the frame's page, 0 to 3
//   30 columns   one per channel in channel order, headed csvColumnHeader(ch)
//                ("Health 2: Battery Voltage [V]"); empty where the frame does
//                not carry the channel
//   derived      (only when derived channels are given) one per derived
//                channel, "Derived: Battery Power [W]"; empty where it has no value
//   quality      empty for a full frame of hex digits; "not hex" when one of
//                the 52 characters behind the marker is no hex digit, else
//                "short" when the line ends before the 52nd
//   line         the frame line, from the marker on
//   limits       (only when limits are given) every channel of the row beyond
//                a limit, "<channel>=<red|yellow> <low|high>" joined by "; "
// A field whose digits are not all there and hexadecimal is no reading, and
// its cell is empty: a channel's, the bus time's (both bus time columns) or
// the page byte's (page, and the paged channels, whose channel is then
// unknown).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bytesink.h"
#include "decoder.h"

namespace quorvat {

class LimitsTally;
class CsvWriter;

// Columns that a module above the core adds to the decoder's table after the
// 30 channels (the derived channels): their header cells, then their cells of
// each frame, handed the frames in order.
class ExtraCsvColumns {
  public:
    virtual ~ExtraCsvColumns() = default;
    virtual void writeHeader(CsvWriter& csv) = 0;
    virtual void writeRow(CsvWriter& csv, std::int64_t frameNumber, const DecodedFrame& frame) = 0;
    // Adds the row's judgements to the limits column (after the channels').
    virtual void judgeLimits(LimitsTally& limits, std::string& field) = 0;
};

class CsvWriter {
  public:
    static constexpr std::size_t DefaultBufferSize = std::size_t{1} << 16;

    // Rows are held until `bufferSize` bytes are, then written to `sink`.
    explicit CsvWriter(ByteSink& sink, std::size_t bufferSize = DefaultBufferSize);

    // A field of the current row, quoted when it holds a comma, a quote, CR or LF.
    void field(std::string_view text);
    // A field the caller knows holds none of those characters (a time, hex
    // digits), written without looking.
    void plainField(std::string_view text);
    void number(double value);  // as appendCsvNumber
    // A number's text kept from an earlier row: a value that stays is not
    // formatted again.
    struct KeptNumber {
        std::uint64_t bits = 0;
        std::uint8_t size = 0;  // 0: none kept
        char text[31];
    };
    // number(value), reusing `kept` when it holds the value's text, else
    // keeping the text written. The text is kept when the row ends (copied
    // then, long after its bytes were stored, where copying it at once would
    // stall on reading them back): `kept` lives until then.
    void number(double value, KeptNumber& kept);
    // number(value, kept[i]) for each value, an empty field for each none.
    void numbers(std::span<const std::optional<double>> values, std::span<KeptNumber> kept);
    void integer(std::int64_t value);
    void emptyField();
    // Ends the current row with LF.
    void endRow();

    // Writes the rows held to the sink and has it hand them on; false when a
    // write failed, now or before.
    bool flush();
    // A write to the sink failed: nothing more is written, and error() says why.
    bool failed() const { return !sink_.error().empty(); }
    const std::string& error() const { return sink_.error(); }

  private:
    void separate();
    void writeHeld();
    // Room for `bytes` more at out_ + size_.
    void room(std::size_t bytes) {
        if (capacity_ - size_ < bytes) grow(bytes);
    }
    void grow(std::size_t bytes);
    // number(value, kept) where the field's separator is written and there
    // is room for the text.
    void keptNumber(double value, KeptNumber& kept);
    void append(std::string_view text);

    // Copies the texts of the row's new kept numbers into them.
    void keepTexts();

    ByteSink& sink_;
    std::size_t bufferSize_;
    // The rows held, written in place: numbers straight into it.
    std::unique_ptr<char[]> out_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool rowOpen_ = false;
    struct Keeping {
        KeptNumber* kept;
        std::size_t at;  // the text's place in out_
        std::uint8_t size;
    };
    std::vector<Keeping> keeping_;
};

// A value rounded to 15 significant digits, in the shortest text that reads
// back to that rounded value, "." as separator: 42.633799999999994 is written
// 42.6338, since the digits past the 15th are the calibration's binary noise.
void appendCsvNumber(std::string& out, double value);

// The decoder's table (above): the header when made, then a row per frame line.
class FrameCsvTable {
  public:
    // With `limits` the table ends in the column "limits" that the tally judges;
    // `extra` columns follow the channels.
    explicit FrameCsvTable(CsvWriter& csv, LimitsTally* limits = nullptr,
                           ExtraCsvColumns* extra = nullptr);

    // Decodes a frame line as the next frame and writes its row; the frame's quality.
    FrameQuality add(std::string_view line);

    std::int64_t frames() const { return frames_; }

  private:
    CsvWriter& csv_;
    LimitsTally* limits_;
    ExtraCsvColumns* extra_;
    std::int64_t frames_ = 0;
};

// The decoder's header and one row, appended to a string.
void appendCsvHeader(std::string& out, bool limitsColumn = false);
void appendCsvRow(std::string& out, std::int64_t frameNumber, const DecodedFrame& frame,
                  std::string_view line, LimitsTally* limits = nullptr);

}  // namespace quorvat

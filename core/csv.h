// The CSV form of decoded frames, shared by the command-line decoder and the
// window's export: one row per frame, a column per channel, the frame line last.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "decoder.h"

namespace quorvat {

class LimitsTally;

// The channel columns are headed csvColumnHeader(channel) (channeltable.h).

// With `limitsColumn` the header ends in a column "limits".
void appendCsvHeader(std::string& out, bool limitsColumn = false);
// Appends one row ended by LF. frameNumber counts from 1 in file order. With
// `limits` the row ends in the limits field that the tally judges.
void appendCsvRow(std::string& out, std::int64_t frameNumber, const DecodedFrame& frame,
                  std::string_view line, LimitsTally* limits = nullptr);
// A value rounded to 15 significant digits, in the shortest text that reads
// back to that rounded value, "." as separator: 42.633799999999994 is written
// 42.6338, since the digits past the 15th are the calibration's binary noise.
void appendCsvNumber(std::string& out, double value);

}  // namespace quorvat

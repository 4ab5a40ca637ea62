// Reading the archive out in the frames' order: by satellite time, ties by
// digits; frames without a satellite time after all others, by the log and
// line of their first reception. Serves `quorvat-archive export`.
//
// The CSV form of the export, written with the core's CsvWriter:
//   utc             earliest reception, "2017-11-24T10:12:00.123Z"; empty if none
//   satellite_time  epoch start plus bus time, same form; empty if unknown
//   bus_time_s      the bus time in seconds
//   epoch           the epoch's number; empty if none
//   page            the frame's page
//   channels        named as quorvat-decode names them; empty where not a reading
//   extra           (only when given) columns a caller adds, the derived channels'
//   stations        the stations that heard the frame, sorted, joined by ";"
//   quality         "", "short" or "not hex"
//   digits          the frame digits
//   limits          (only with limits) every channel beyond a limit
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive.h"
#include "csv.h"
#include "limitstable.h"
#include "storedframe.h"

namespace quorvat::archive {

struct ExportRow {
    std::int64_t id = 0;                      // the frame's id in the archive
    std::int64_t digitsHash = 0;              // keyHash of the stored digits, where asked
    std::optional<std::int64_t> receivedMs;   // earliest reception
    std::optional<std::int64_t> satelliteMs;  // epoch start + bus time
    std::optional<std::int64_t> busTime;
    std::optional<std::int64_t> epoch;
    std::optional<std::int64_t> page;
    std::array<std::optional<double>, ChannelCount> values{};  // the asked channels only
    std::string stations;                                      // names sorted, joined by ';'
    FrameQuality quality = FrameQuality::Good;
    std::string digits;      // as text
    bool digitsHex = false;  // made from the stored bytes of a full frame: hex digits only
};

struct ExportOptions {
    std::optional<std::int64_t> fromMs, toMs;  // satellite time, both ends included
    // Bus time in seconds, both ends included, of every clock run (frames of
    // an unknown epoch too).
    std::optional<std::int64_t> fromBusTime, toBusTime;
    // Earliest receive time, both ends included (frames without a satellite time too).
    std::optional<std::int64_t> fromReceivedMs, toReceivedMs;
    std::vector<int> channels;   // the channels to read; empty: all
    bool withValues = false;     // only frames where one of the channels holds a reading
    bool withDigitsHash = true;  // fill ExportRow::digitsHash (the CSV form has no use for it)
    // Fill ExportRow::stations, and the digits with their quality. A reader of
    // times and readings alone leaves them out: the stations take a scan of
    // every reception.
    bool withStations = true;
    bool withDigits = true;
};

// Calls `row` for every frame in order; `row` returns false to stop. Returns
// an error text, empty on success.
std::string exportFrames(Archive& archive, const ExportOptions& options,
                         const std::function<bool(const ExportRow&)>& row);

// The CSV form.
// `channels` in their order; empty: all 30. `extraColumns` follow them.
void writeExportHeader(CsvWriter& csv, const std::vector<int>& channels, bool limitsColumn,
                       const std::vector<std::string>& extraColumns = {});
// The cells a caller adds to a row after the channels: a value or an empty
// cell each, and the text to add to the limits column.
struct ExtraCells {
    std::vector<std::optional<double>> values;
    std::string limits;
};
void writeExportRow(CsvWriter& csv, const ExportRow& row, const std::vector<int>& channels,
                    LimitsTally* limits, const ExtraCells* extra = nullptr);

}  // namespace quorvat::archive

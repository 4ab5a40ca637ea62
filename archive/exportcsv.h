// The CSV form of the archive's export, written with the core's CsvWriter:
//   utc             earliest reception, "2017-11-24T10:12:00.123Z"; empty if none
//   satellite_time  epoch start plus bus time, same form; empty if unknown
//   bus_time_s      the bus time in seconds
//   epoch           the epoch's number; empty if none
//   page            the frame's page
//   channels        named as quorvat-decode names them; empty where not a reading
//   stations        the stations that heard the frame, sorted, joined by ";"
//   quality         "", "short" or "not hex"
//   digits          the frame digits
//   limits          (only with limits) every channel beyond a limit
#pragma once

#include <vector>

#include "csv.h"
#include "exporter.h"
#include "limitstable.h"

namespace quorvat::archive {

// `channels` in their order; empty: all 30.
void writeExportHeader(CsvWriter& csv, const std::vector<int>& channels, bool limitsColumn);
void writeExportRow(CsvWriter& csv, const ExportRow& row, const std::vector<int>& channels,
                    LimitsTally* limits);

}  // namespace quorvat::archive

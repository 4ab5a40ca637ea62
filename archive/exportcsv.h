// The CSV form of the archive's export: utc, satellite_time, bus_time_s,
// epoch, page, the channels (named as quorvat-decode names them), stations,
// quality, digits and, with limits, a last column naming the channels beyond
// a limit.
#pragma once

#include <string>
#include <vector>

#include "exporter.h"
#include "limitstable.h"

namespace quorvat::archive {

// `channels` in their order; empty: all 30.
void appendExportHeader(std::string& out, const std::vector<int>& channels, bool limitsColumn);
void appendExportRow(std::string& out, const ExportRow& row, const std::vector<int>& channels,
                     LimitsTally* limits);

}  // namespace quorvat::archive

// Writing decoded frames as CSV (the form the command-line decoder prints): a
// header, then one row per frame in the order of the input. The export of a
// load decodes its input again whole, with the decoder's own scanner, so that
// it holds every frame and not only the ones the window keeps. With a limits
// table that has limits, the rows end in the decoder's "limits" column.
#pragma once

#include <QString>
#include <string_view>

#include "atomicwrite.h"
#include "limitstable.h"
#include "telemetry.h"

namespace quorvat {

// Writes frames 1 to FrameCount of the store; result.frameCount is the number written.
WriteResult writeCsvExport(const QString& path, const TelemetryState& state,
                           const LimitsTable& limits = {});

// Writes every frame line of the file `source`, read again to its end.
WriteResult writeCsvExportOfFile(const QString& path, const QString& source,
                                 const LimitsTable& limits = {});

// Writes every frame line of `text`.
WriteResult writeCsvExportOfText(const QString& path, std::string_view text,
                                 const LimitsTable& limits = {});

}  // namespace quorvat

// Writing the frames of the last load as CSV (the form the command-line
// decoder prints): a header, then one row per frame in file order.
#pragma once

#include <QString>

#include "atomicwrite.h"
#include "telemetry.h"

namespace quorvat {

// Writes frames 1 to FrameCount; result.frameCount is the number written.
WriteResult writeCsvExport(const QString& path, const TelemetryState& state);

}  // namespace quorvat

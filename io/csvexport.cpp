/*
 * Builds the whole CSV in memory, decoding each held frame line again, then writes it to the file
 * in one atomic write.
 */
#include "csvexport.h"

#include <algorithm>
#include <string>

#include "csv.h"
#include "decoder.h"

namespace quorvat {

WriteResult writeCsvExport(const QString& path, const TelemetryState& state) {
    // Clamped to the lines held: FrameCount 10 with 7 lines writes 7 rows, and a negative count
    // writes only the header.
    const int frames =
        std::clamp<int>(state.FrameCount, 0, static_cast<int>(state.FrameLines.size()));
    std::string out;
    appendCsvHeader(out);
    for (int n = 1; n <= frames; ++n) {
        const std::string& line = state.FrameLines[n - 1];
        appendCsvRow(out, n, decodeFrame(line), line);
    }
    WriteResult result =
        writeFileAtomically(path, QByteArrayView(out.data(), qsizetype(out.size())));
    if (result.ok) result.frameCount = frames;
    return result;
}

}  // namespace quorvat

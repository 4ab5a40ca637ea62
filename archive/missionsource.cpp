// What the mission sources share: the window of frames around a moment, and
// the CSV text of an export.
#include "missionsource.h"

#include <algorithm>

#include "bytesink.h"
#include "exportcsv.h"

namespace quorvat {

FramesWindow framesWindow(std::int64_t total, std::int64_t ms, int count,
                          const std::function<std::int64_t(std::int64_t)>& satelliteMs) {
    if (total <= 0) return {};
    // The first frame at or after the moment, then the nearer of it and the one before.
    std::int64_t low = 0, high = total;
    while (low < high) {
        const std::int64_t mid = low + (high - low) / 2;
        if (satelliteMs(mid) < ms)
            low = mid + 1;
        else
            high = mid;
    }
    std::int64_t nearest = low;
    if (nearest == total ||
        (nearest > 0 && ms - satelliteMs(nearest - 1) < satelliteMs(nearest) - ms))
        --nearest;
    const std::int64_t size = std::min<std::int64_t>(count, total);
    const std::int64_t first = std::clamp<std::int64_t>(nearest - size / 2, 0, total - size);
    return {first, first + size, nearest};
}

MissionSource::Csv exportText(const std::vector<int>& channels, const ExportRows& rows) {
    StringSink sink;
    CsvWriter writer(sink);
    archive::writeExportHeader(writer, channels, false);
    MissionSource::Csv csv;
    csv.error = rows([&](const archive::ExportRow& row) {
        archive::writeExportRow(writer, row, channels, nullptr);
    });
    writer.flush();
    csv.text = std::move(sink.text);
    return csv;
}

}  // namespace quorvat

// The mission view's source over a mission archive: a channel's series on a
// time axis, a frame's details for the hover, the frames around a moment in
// satellite-time order, the summary and the export, each read with one or two
// queries on the archive's own connection. Epoch starts are read once per
// series (there are a handful) so that satellite times need no join.
#pragma once

#include <memory>
#include <string>

#include "archive.h"
#include "missionsource.h"

namespace quorvat {

class ArchiveMission : public MissionSource {
  public:
    // Opens the archive at `path` to read it (archive::Archive::openForReading); null with the
    // reason in `error` when it cannot be opened.
    static std::shared_ptr<ArchiveMission> open(const std::string& path, std::string& error);

    std::string fileName() const override;
    // Counts the whole archive (a second for a million frames).
    MissionSummary summary() override;
    std::unique_ptr<MissionSource> reopen() const override;
    MissionSeries series(int channel, TimeAxis axis,
                         double after = -std::numeric_limits<double>::infinity()) override;
    std::optional<MissionFrame> frame(std::int64_t id) override;
    FramesAround framesAround(std::int64_t ms, int count) override;
    Csv exportCsv(std::optional<std::int64_t> fromMs, std::optional<std::int64_t> toMs,
                  const std::vector<int>& channels) override;

  private:
    explicit ArchiveMission(std::unique_ptr<archive::Archive> archive);

    std::unique_ptr<archive::Archive> archive_;
};

}  // namespace quorvat

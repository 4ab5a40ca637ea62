// A mission held in memory: frames with their times, stations and decoded
// values, behind the mission view's source interface. The tests use it to show
// the view a mission of their own, and it is the reference the archive's
// answers are checked against.
#pragma once

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "channeltable.h"
#include "missionsource.h"

namespace quorvat {

struct MemoryFrame {
    MissionFrame frame;
    // NaN where the frame holds no reading of the channel.
    std::array<double, ChannelCount> values;
    int epoch = 0;  // 0 when unknown
    bool bad = false;

    MemoryFrame() { values.fill(std::numeric_limits<double>::quiet_NaN()); }
};

class MemoryMission : public MissionSource {
  public:
    // Frames in any order; ids are their positions after sorting by satellite
    // time (frames without one last).
    explicit MemoryMission(std::vector<MemoryFrame> frames, std::string fileName = "memory");

    std::string fileName() const override { return fileName_; }
    MissionSummary summary() override;
    MissionSeries series(int channel, TimeAxis axis, std::int64_t firstFrame = 0,
                         std::int64_t endFrame = NoFrameLimit) override;
    std::optional<MissionFrame> frame(std::int64_t id) override;
    MissionMark mark() override;
    bool onlyAddedSince(const MissionMark& mark) override;
    FramesAround framesAround(std::int64_t ms, int count) override;
    // As the archive's export writes it (every frame good).
    Csv exportCsv(TimeAxis axis, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                  const std::vector<int>& channels) override;
    // Frames in order of satellite time, those without one last.
    std::string frameRows(const std::vector<int>& channels, RowDetail detail,
                          const std::function<bool(const archive::ExportRow&)>& row) override;

    // Adds frames, as an archive grows by an import. Ids are positions: when
    // an added frame sorts before one held, the ids of those after it change.
    void add(std::vector<MemoryFrame> frames);
    const std::vector<MemoryFrame>& frames() const { return frames_; }

  private:
    void order();

    std::vector<MemoryFrame> frames_;
    std::string fileName_;
    // Counts the adds that changed the ids of frames held.
    std::int64_t reordered_ = 0;
};

}  // namespace quorvat

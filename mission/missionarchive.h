// The mission view's source over a mission archive: a channel's series on a
// time axis, a frame's details for the hover, the frames around a moment in
// satellite-time order, the summary and the export, each read with one or two
// queries on the archive's own connection. Epoch starts are read once per
// series (there are a handful) so that satellite times need no join.
//
// Frames change only by imports, which add receptions. A mark records the
// latest receive time, the epoch starts, each log's latest line and a digest
// of the frames without a receive time (count, ids, epochs); each is read
// through an index. The frames held at a mark are as they were when the epoch
// starts then still come first, that digest is unchanged, the frames added
// with a receive time came after the latest one then, none of them has the
// digits of a frame held (a regrouping of those digits could move receptions
// between frames), and no line read since is a reception of a frame held:
// then no frame held lost a reception or got an earlier receive time, and the
// frames held kept their epochs (an epoch is a run of frames in receive-time
// order, and the added ones came after them). Every log then must still hold
// its latest line: a log forgotten (`quorvat-archive forget`) takes its
// receptions, and frames heard by it alone, away.
//
// Its reads do not catch up with what other programs wrote since it was
// opened (see archive::Archive::setCatchingUp): the window reads on its own
// thread, and catching up can take seconds. catchUp(), summary() and update(),
// which are meant for a worker thread, do.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive.h"
#include "missionsource.h"
#include "missionsummaries.h"

namespace quorvat {

class ArchiveMission : public MissionSource {
  public:
    // Opens the archive at `path` to read it (archive::Archive::openForReading); null with the
    // reason in `error` when it cannot be opened. With `computeLater` what a
    // reader computes for itself (epochs an import left waiting: seconds) is
    // left to the first catchUp(), and reads before it see the archive as
    // stored.
    static std::shared_ptr<ArchiveMission> open(const std::string& path, std::string& error,
                                                bool computeLater = false);

    std::string fileName() const override;
    // Counts the whole archive (a second for a million frames).
    MissionSummary summary() override;
    std::unique_ptr<MissionSource> reopen() const override;
    bool reopens() const override { return true; }
    bool catchUp() override;
    MissionSeries series(int channel, TimeAxis axis, std::int64_t firstFrame = 0,
                         std::int64_t endFrame = NoFrameLimit) override;
    std::optional<MissionFrame> frame(std::int64_t id) override;
    // From the archive's summaries, on the satellite-time axis.
    std::optional<ReducedSeries> columnPoints(int channel, TimeAxis axis,
                                              const PixelScale& columns) override;
    std::optional<std::pair<double, double>> columnSpan(int channel, TimeAxis axis) override;
    MissionMark mark() override;
    bool onlyAddedSince(const MissionMark& mark) override;
    // Reads in one transaction, so from one state of the archive.
    MissionUpdate update(const MissionMark& since, TimeAxis axis,
                         const std::vector<HeldSeries>& held) override;
    FramesAround framesAround(std::int64_t ms, int count) override;
    Csv exportCsv(TimeAxis axis, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                  const std::vector<int>& channels) override;
    std::string frameRows(const std::vector<int>& channels, RowDetail detail,
                          const std::function<bool(const archive::ExportRow&)>& row) override;

  private:
    friend class AwaitedMission;
    explicit ArchiveMission(std::unique_ptr<archive::Archive> archive, bool catchUpNow = true);

    std::unique_ptr<archive::Archive> archive_;
    SummaryReader summaries_{*archive_};
    // The data version when it last caught up.
    std::optional<std::int64_t> seen_;
};

// The mission at `path` before its archive exists: it holds no frame, and
// reopens as the archive once an import has made it. Opening it creates
// nothing.
class AwaitedMission : public MissionSource {
  public:
    explicit AwaitedMission(std::string path) : path_(std::move(path)) {}

    std::string fileName() const override { return path_; }
    MissionSummary summary() override { return {}; }
    // The archive once it exists, else null.
    std::unique_ptr<MissionSource> reopen() const override;
    bool reopens() const override { return true; }
    MissionSeries series(int, TimeAxis, std::int64_t = 0, std::int64_t = NoFrameLimit) override {
        return {};
    }
    std::optional<MissionFrame> frame(std::int64_t) override { return std::nullopt; }
    MissionMark mark() override { return {}; }
    bool onlyAddedSince(const MissionMark&) override { return true; }
    FramesAround framesAround(std::int64_t, int) override { return {}; }
    Csv exportCsv(TimeAxis, std::optional<std::int64_t>, std::optional<std::int64_t>,
                  const std::vector<int>&) override {
        return {{}, "the mission archive is empty"};
    }

  private:
    std::string path_;
};

// The archive at `path` to read, or, where no file is there yet, the mission
// awaiting it; null with the reason in `error` when it cannot be opened. For
// the window's thread: what a reader computes for itself is left to the
// connections it reopens.
std::shared_ptr<MissionSource> openMission(const std::string& path, std::string& error);

}  // namespace quorvat

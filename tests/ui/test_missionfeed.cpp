// The mission feed without a window: changes reported while an update is
// read on the worker are taken up by exactly one more update.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "missionfeed.h"

using namespace quorvat;

namespace {

constexpr int Deadline = 30000;  // ms

// What every connection to the gated mission shares: how many updates were
// read, the mission's newest frame, and a gate that holds updates until it
// opens.
struct GatedState {
    std::atomic<int> updates{0};
    std::atomic<std::int64_t> nextFrame{1};
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void openGate() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

class GatedMission : public MissionSource {
  public:
    explicit GatedMission(std::shared_ptr<GatedState> state) : state_(std::move(state)) {}
    std::string fileName() const override { return "gated"; }
    MissionSummary summary() override { return {}; }
    std::unique_ptr<MissionSource> reopen() const override {
        return std::make_unique<GatedMission>(state_);
    }
    bool reopens() const override { return true; }
    MissionSeries series(int, TimeAxis, std::int64_t, std::int64_t) override { return {}; }
    std::optional<MissionFrame> frame(std::int64_t) override { return std::nullopt; }
    MissionMark mark() override {
        const std::int64_t next = state_->nextFrame;
        return MissionMark{next, {next}};
    }
    bool onlyAddedSince(const MissionMark&) override { return true; }
    MissionUpdate update(const MissionMark&, TimeAxis,
                         const std::vector<HeldSeries>& held) override {
        MissionUpdate update{mark(), std::vector<SeriesChange>(held.size())};
        ++state_->updates;
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->opened.wait(lock, [this] { return state_->open; });
        return update;
    }
    FramesAround framesAround(std::int64_t, int) override { return {}; }
    Csv exportCsv(TimeAxis, std::optional<std::int64_t>, std::optional<std::int64_t>,
                  const std::vector<int>&) override {
        return {};
    }

  private:
    std::shared_ptr<GatedState> state_;
};

TEST(MissionFeed, ChangesReportedDuringAnUpdateCauseExactlyOneMoreUpdate) {
    const auto state = std::make_shared<GatedState>();
    // Whatever fails below, no worker is left waiting at the gate.
    const std::shared_ptr<void> gateOpensAtTheEnd(nullptr, [&](void*) { state->openGate(); });
    MissionFeed feed(std::make_shared<GatedMission>(state));
    feed.heldSeries = [] { return std::vector<HeldSeries>(2); };
    std::vector<std::int64_t> applied;  // the marks the lines were brought to
    feed.applyToLines = [&](MissionUpdate&& update) {
        EXPECT_EQ(update.series.size(), 2u);
        applied.push_back(update.mark.nextFrame);
    };
    EXPECT_EQ(feed.beginRead(TimeAxis::SatelliteTime), 1);

    state->nextFrame = 2;
    feed.missionChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->updates == 1; }, Deadline));
    EXPECT_TRUE(feed.updating());
    state->nextFrame = 3;
    feed.missionChanged();
    feed.missionChanged();
    feed.lookForChanges();
    state->openGate();

    ASSERT_TRUE(QTest::qWaitFor([&] { return applied.size() == 2 && !feed.updating(); }, Deadline));
    EXPECT_EQ(state->updates, 2);
    EXPECT_EQ(applied, (std::vector<std::int64_t>{2, 3}));
}

}  // namespace

// The mission feed: changes reported while an update is read on the worker
// are taken up by exactly one more update; a view over a mission that tells
// its lines' spans draws them from column points read on a worker before
// their series come, and a channel ticked while a read runs gives the lines
// of the channels chosen last.
#include <gtest/gtest.h>

#include <QTest>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include "missionfeed.h"
#include "missionview.h"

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

// A mission whose series are read only once a gate opens, and whose column
// points (each channel's value plus a half, at the ends of its span) come at
// once, or once a gate of their own opens where it was closed; it records the threads column points
// were read on, which read of which connection (its catch-ups so far) each channel's points came
// with, and the channels whose series were read.
struct SlowState {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> seriesWaiting{0};
    std::set<Qt::HANDLE> columnThreads;
    std::vector<quorvat::PixelScale> columnsAsked;
    std::vector<std::pair<int, std::pair<const void*, int>>> columnReads;
    std::vector<int> seriesRead;
    bool columnsOpen = true;
    std::atomic<int> columnsWaiting{0};
    void openGate() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            open = true;
            columnsOpen = true;
        }
        opened.notify_all();
    }
    void openColumnsGate() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            columnsOpen = true;
        }
        opened.notify_all();
    }
};

constexpr double SpanStart = 1500000000, SpanEnd = 1500086400;
constexpr int SeriesSteps = 20000;  // too many samples to draw one by one

class SlowMission : public MissionSource {
  public:
    explicit SlowMission(std::shared_ptr<SlowState> state) : state_(std::move(state)) {}
    std::string fileName() const override { return "slow"; }
    MissionSummary summary() override { return {}; }
    std::unique_ptr<MissionSource> reopen() const override {
        return std::make_unique<SlowMission>(state_);
    }
    bool reopens() const override { return true; }
    MissionSeries series(int channel, TimeAxis, std::int64_t, std::int64_t) override {
        ++state_->seriesWaiting;
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->opened.wait(lock, [this] { return state_->open; });
        --state_->seriesWaiting;
        state_->seriesRead.push_back(channel);
        MissionSeries s;
        for (int i = 0; i <= SeriesSteps; ++i) {
            s.x.push_back(SpanStart + i * (SpanEnd - SpanStart) / SeriesSteps);
            s.y.push_back(channel);
            s.frame.push_back(i);
        }
        return s;
    }
    std::optional<ReducedSeries> columnPoints(int channel, TimeAxis,
                                              const PixelScale& columns) override {
        {
            std::unique_lock<std::mutex> lock(state_->mutex);
            ++state_->columnsWaiting;
            state_->opened.wait(lock, [this] { return state_->columnsOpen; });
            --state_->columnsWaiting;
            state_->columnThreads.insert(QThread::currentThreadId());
            state_->columnsAsked.push_back(columns);
            state_->columnReads.push_back({channel, {this, catchUps_}});
        }
        return ReducedSeries{{SpanStart, SpanEnd}, {channel + 0.5, channel + 0.5}, {-1, -1}};
    }
    std::optional<std::pair<double, double>> columnSpan(int, TimeAxis) override {
        return std::pair{SpanStart, SpanEnd};
    }
    bool catchUp() override {
        ++catchUps_;
        return false;
    }
    std::optional<MissionFrame> frame(std::int64_t) override { return std::nullopt; }
    MissionMark mark() override { return MissionMark{11, {11}}; }
    bool onlyAddedSince(const MissionMark&) override { return true; }
    FramesAround framesAround(std::int64_t, int) override { return {}; }
    Csv exportCsv(TimeAxis, std::optional<std::int64_t>, std::optional<std::int64_t>,
                  const std::vector<int>&) override {
        return {};
    }

  private:
    std::shared_ptr<SlowState> state_;
    int catchUps_ = 0;
};

// The values line `line` of the chart draws.
std::set<double> drawnValues(MissionChart& chart, int line) {
    const auto& y = chart.line(line)->points().y;
    return {y.begin(), y.end()};
}

TEST(MissionFeedReads, LinesAreDrawnFromColumnPointsReadOnAWorkerBeforeTheirSeries) {
    const auto state = std::make_shared<SlowState>();
    const std::shared_ptr<void> gateOpensAtTheEnd(nullptr, [&](void*) { state->openGate(); });
    MissionView view(std::make_shared<SlowMission>(state), {});
    view.show();
    MissionChart& chart = *view.chart;
    // Drawn over the span from the points, while the series is still read.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return chart.lines().size() == 1 && chart.line(0)->drawnFromSource(); }, Deadline));
    EXPECT_EQ(drawnValues(chart, 0), std::set<double>{16.5});
    EXPECT_TRUE(view.updating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->seriesWaiting > 0; }, Deadline));
    EXPECT_TRUE(chart.busy());
    const auto [lower, upper] = chart.wholeSpan();
    EXPECT_LT(lower, SpanStart);
    EXPECT_GT(upper, SpanEnd);
    EXPECT_EQ(chart.shownSpan(), chart.wholeSpan());
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        ASSERT_FALSE(state->columnThreads.empty());
        EXPECT_EQ(state->columnThreads.count(QThread::currentThreadId()), 0u);
    }

    // A zoom keeps the last points on show until those for its columns come.
    const double middle = (SpanStart + SpanEnd) / 2;
    chart.showSpan(middle - 3600, middle + 3600);
    EXPECT_TRUE(chart.line(0)->awaitingSource());
    EXPECT_EQ(drawnValues(chart, 0), std::set<double>{16.5});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chart.line(0)->awaitingSource(); }, Deadline));
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        // Those of the columns on show.
        EXPECT_EQ(state->columnsAsked.back(), pixelScale(*chart.plot()->xAxis));
        EXPECT_EQ(state->columnThreads.count(QThread::currentThreadId()), 0u);
    }

    // The series comes without changing the span on show.
    state->openGate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.updating(); }, Deadline));
    EXPECT_EQ(chart.lines().at(0).series.size(), SeriesSteps + 1u);
    EXPECT_FALSE(chart.busy());
    EXPECT_NEAR(chart.shownSpan().first, middle - 3600, 1);
    EXPECT_NEAR(chart.shownSpan().second, middle + 3600, 1);
}

TEST(MissionFeedReads, AChannelTickedDuringAReadGivesTheLinesOfTheChannelsChosenLast) {
    const auto state = std::make_shared<SlowState>();
    const std::shared_ptr<void> gateOpensAtTheEnd(nullptr, [&](void*) { state->openGate(); });
    MissionView view(std::make_shared<SlowMission>(state), {});
    view.show();
    MissionChart& chart = *view.chart;
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->seriesWaiting > 0; }, Deadline));
    view.setChannelChosen(17, true);
    view.setChannelChosen(16, false);
    view.setChannelChosen(20, true);
    state->openGate();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !view.updating() && chart.lines().size() == 2 &&
                   chart.lines()[0].series.size() > 0 && !chart.line(0)->awaitingSource() &&
                   !chart.line(1)->awaitingSource();
        },
        Deadline));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const int channel = i == 0 ? 17 : 20;
        EXPECT_EQ(chart.lines()[i].channel, channel);
        const auto& y = chart.lines()[i].series.y;
        EXPECT_EQ(std::set<double>(y.begin(), y.end()), std::set<double>{double(channel)});
        EXPECT_EQ(drawnValues(chart, i), std::set<double>{channel + 0.5});
    }
}

// The lines of one redraw ask for their points one after another: they are
// read together, in one read of one connection.
TEST(MissionFeedReads, TheLinesOfOneRedrawReadTheirPointsTogether) {
    const auto state = std::make_shared<SlowState>();
    state->openGate();
    MissionView view(std::make_shared<SlowMission>(state), {});
    view.show();
    view.setChannelChosen(17, true);
    MissionChart& chart = *view.chart;
    const auto drawn = [&] {
        return !view.updating() && chart.lines().size() == 2 && chart.line(0)->drawnFromSource() &&
               chart.line(1)->drawnFromSource();
    };
    ASSERT_TRUE(QTest::qWaitFor(drawn, Deadline));
    // A zoom: both lines ask again, and are answered by one read.
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->columnReads.clear();
    }
    const double middle = (SpanStart + SpanEnd) / 2;
    chart.showSpan(middle - 3600, middle + 3600);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !chart.line(0)->awaitingSource() && !chart.line(1)->awaitingSource(); },
        Deadline));
    const std::lock_guard<std::mutex> lock(state->mutex);
    ASSERT_EQ(state->columnReads.size(), 2u);
    const auto& reads = state->columnReads;
    EXPECT_EQ((std::set<int>{reads[0].first, reads[1].first}), (std::set<int>{16, 17}));
    EXPECT_EQ(reads[0].second, reads[1].second);
}

// The series of new lines drawn from their spans are read once their column
// points are, not beside them.
TEST(MissionFeedReads, SeriesAreReadAfterTheColumnPointsOfNewLines) {
    const auto state = std::make_shared<SlowState>();
    state->columnsOpen = false;
    const std::shared_ptr<void> gateOpensAtTheEnd(nullptr, [&](void*) { state->openGate(); });
    MissionView view(std::make_shared<SlowMission>(state), {});
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->columnsWaiting > 0; }, Deadline));
    // A read begun beside them would have asked for the series by now.
    EXPECT_FALSE(QTest::qWaitFor([&] { return state->seriesWaiting > 0; }, 500));
    EXPECT_TRUE(view.chart->busy());
    state->openColumnsGate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->seriesWaiting > 0; }, Deadline));
    state->openGate();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !view.updating() && !view.chart->line(0)->awaitingSource(); }, Deadline));
    EXPECT_TRUE(view.chart->line(0)->drawnFromSource());
    EXPECT_EQ(view.chart->lines().at(0).series.size(), SeriesSteps + 1u);
}

}  // namespace

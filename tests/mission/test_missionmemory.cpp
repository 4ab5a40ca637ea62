// The mission held in memory: series on the three time axes, the summary, and
// the frames around a moment (middle, before the first, after the last).
#include <gtest/gtest.h>

#include "missionmemory.h"

namespace {

using quorvat::MemoryFrame;
using quorvat::MemoryMission;
using quorvat::TimeAxis;

constexpr std::int64_t Start = 1511518320000;  // 2017-11-24 10:12:00 UTC

// `n` frames a second apart; the bus clock restarts at frame `reset`, which
// begins epoch 2. Frame i carries channel 16 with value i; received 2 s late.
std::vector<MemoryFrame> frames(int n, int reset) {
    std::vector<MemoryFrame> all;
    for (int i = 0; i < n; ++i) {
        MemoryFrame f;
        f.frame.satelliteMs = Start + i * 1000;
        f.frame.receivedMs = Start + i * 1000 + 2000;
        f.frame.busTime = i < reset ? 5000 + i : i - reset;
        f.frame.stations = i % 2 ? "KV-1;OZ-2" : "KV-1";
        f.frame.digits = std::to_string(100000 + i);
        f.epoch = i < reset ? 1 : 2;
        f.values[16] = i;
        f.bad = i == 3;
        all.push_back(f);
    }
    return all;
}

TEST(MemoryMission, SeriesOnEachTimeAxis) {
    auto input = frames(10, 6);
    std::reverse(input.begin(), input.end());
    MemoryMission mission(input);
    const auto sat = mission.series(16, TimeAxis::SatelliteTime);
    ASSERT_EQ(sat.size(), 10u);
    EXPECT_DOUBLE_EQ(sat.x[0], Start / 1000.0);
    EXPECT_EQ(sat.y[9], 9);
    const auto utc = mission.series(16, TimeAxis::ReceiveUtc);
    EXPECT_DOUBLE_EQ(utc.x[0], Start / 1000.0 + 2);
    // On the bus clock each epoch is a run of its own, in epoch order: the
    // frames after the reset come second, though their bus seconds are smaller.
    const auto bus = mission.series(16, TimeAxis::BusSeconds);
    EXPECT_EQ(bus.x, (std::vector<double>{5000, 5001, 5002, 5003, 5004, 5005, 0, 1, 2, 3}));
    EXPECT_EQ(bus.runStarts, (std::vector<std::size_t>{0, 6}));
    EXPECT_EQ(bus.y[6], 6);
    EXPECT_EQ(mission.frame(bus.frame[6])->busTime, 0);
    EXPECT_EQ(mission.frame(bus.frame[6])->epoch, 2);
    EXPECT_TRUE(sat.runStarts.empty());
    // A channel the frames do not carry has no readings.
    EXPECT_EQ(mission.series(0, TimeAxis::SatelliteTime).size(), 0u);
}

TEST(MemoryMission, Summary) {
    MemoryMission mission(frames(10, 6));
    const auto s = mission.summary();
    EXPECT_EQ(s.frames, 10);
    EXPECT_EQ(s.epochs, 2);
    EXPECT_EQ(s.badFrames, 1);
    ASSERT_EQ(s.stations.size(), 2u);
    EXPECT_EQ(s.stations[0], std::make_pair(std::string("KV-1"), std::int64_t{10}));
    EXPECT_EQ(s.stations[1], std::make_pair(std::string("OZ-2"), std::int64_t{5}));
    EXPECT_EQ(*s.firstMs, Start);
    EXPECT_EQ(*s.lastMs, Start + 9000);
}

TEST(MemoryMission, FramesAroundAMoment) {
    MemoryMission mission(frames(3000, 2000));
    struct Case {
        std::int64_t ms;
        int nearestFrame;
        int first;
    };
    const Case cases[] = {
        {Start + 1500 * 1000 + 400, 1500, 1000},  // the middle: 500 before, 499 after
        {Start + 1500 * 1000 + 600, 1501, 1001},  // nearer the next frame
        {Start - 86400000, 0, 0},                 // before the first frame
        {Start + 99999999999, 2999, 2000},        // after the last
        {Start + 200 * 1000, 200, 0},             // near the start: kept inside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        const auto around = mission.framesAround(c.ms, 1000);
        ASSERT_EQ(around.frames.size(), 1000u);
        EXPECT_EQ(around.frames[0].digits, std::to_string(100000 + c.first));
        EXPECT_EQ(around.frames[around.nearest].digits, std::to_string(100000 + c.nearestFrame));
        EXPECT_EQ(*around.nearestMs, Start + c.nearestFrame * 1000);
    }
    const auto few = MemoryMission(frames(5, 5)).framesAround(Start, 1000);
    EXPECT_EQ(few.frames.size(), 5u);
    EXPECT_EQ(few.nearest, 0);
    EXPECT_EQ(MemoryMission({}).framesAround(Start, 1000).nearest, -1);
}

}  // namespace

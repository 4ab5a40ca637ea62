// The mission view's source over an archive against the same mission held in
// memory (made from the archive's own export): series on the three axes, the
// frames around a moment, a frame's details and the summary. The mission holds
// frames without a receive time too: some whose log gives them an epoch, and
// some of a log without any receive time, whose epoch is unknown.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "../core/frames.h"
#include "archivetest.h"
#include "missionarchive.h"
#include "missionmemory.h"

namespace {

using quorvat::TimeAxis;

constexpr std::int64_t Start = 1511518320000;  // 2017-11-24 10:12:00 UTC

// Frame k: the bus time, page byte 4 + page, channel 24 = k, group values from k.
std::string hexFrame(std::uint32_t busTime, int page, int k) {
    std::array<std::uint8_t, 26> b{};
    b[1] = busTime & 0xFF;
    b[2] = (busTime >> 8) & 0xFF;
    b[3] = (busTime >> 16) & 0xFF;
    for (int i = 4; i < 15; ++i) b[i] = static_cast<std::uint8_t>(k * 7 + i);
    b[15] = k & 0xFF;
    b[16] = (k >> 8) & 0xFF;
    b[17] = static_cast<std::uint8_t>(k % 90);
    b[19] = static_cast<std::uint8_t>(4 + page);
    return testframes::frameLine(b);
}

std::string utcText(std::int64_t ms) {
    std::string iso = quorvat::formatUtcMs(ms);  // 2017-11-24T10:12:00.123Z
    iso[10] = ' ';
    iso.pop_back();
    return iso;
}

class MissionArchiveTest : public archivetest::ArchiveTest {
  protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        // Three passes of 300 frames a second apart, an hour apart; the bus
        // clock restarts before the third. KV-1 hears all, OZ-2 the second
        // half of each pass, 0.4 s later.
        std::string kv, oz;
        int k = 0;
        for (int pass = 0; pass < 3; ++pass) {
            for (int i = 0; i < 300; ++i, ++k) {
                const std::int64_t t = Start + pass * 3600000 + i * 1000;
                const auto bus = static_cast<std::uint32_t>(pass < 2 ? 50000 + (t - Start) / 1000
                                                                     : (t - Start) / 1000 - 7000);
                const std::string frame = hexFrame(bus, k % 4, k);
                kv += utcText(t) + " KV-1 " + frame + "\n";
                if (i >= 150) oz += utcText(t + 400) + " OZ-2 " + frame + "\n";
            }
        }
        // A log that heard the last frame of the third pass with its time and
        // then 100 frames more without: they take the third pass's epoch.
        std::string late = utcText(Start + 2 * 3600000 + 299 * 1000 + 500) + " late " +
                           hexFrame(499, 899 % 4, 899) + "\n";
        for (int j = 0; j < 100; ++j, ++k) late += hexFrame(500 + j, k % 4, k) + "\n";
        // A log without receive times at all: 50 frames of an unknown epoch.
        std::string stray;
        for (int j = 0; j < 50; ++j, ++k) stray += hexFrame(90000 + j, k % 4, k) + "\n";
        logs = {writeLog("kv.log", kv), writeLog("oz.log", oz), writeLog("late.log", late),
                writeLog("stray.log", stray)};
        auto store = open();
        import(*store, logs);
        // The reference: the archive's export, held in memory.
        std::vector<quorvat::MemoryFrame> frames;
        quorvat::archive::exportFrames(*store, {}, [&](const quorvat::archive::ExportRow& row) {
            quorvat::MemoryFrame f;
            f.frame.receivedMs = row.receivedMs;
            f.frame.satelliteMs = row.satelliteMs;
            f.frame.busTime = static_cast<std::int32_t>(row.busTime.value_or(0));
            f.frame.stations = row.stations;
            f.frame.digits = row.digits;
            f.epoch = static_cast<int>(row.epoch.value_or(0));
            for (int ch = 0; ch < quorvat::ChannelCount; ++ch)
                if (row.values[ch]) f.values[ch] = *row.values[ch];
            frames.push_back(f);
            return true;
        });
        ASSERT_EQ(frames.size(), 1050u);
        memory = std::make_unique<quorvat::MemoryMission>(frames);
        std::string error;
        mission = quorvat::ArchiveMission::open((dir / "a.sqlite").string(), error);
        ASSERT_TRUE(mission) << error;
    }

    static std::vector<std::pair<double, double>> points(const quorvat::MissionSeries& s) {
        std::vector<std::pair<double, double>> p;
        for (std::size_t i = 0; i < s.size(); ++i) p.emplace_back(s.x[i], s.y[i]);
        return p;
    }

    std::vector<std::string> logs;
    std::unique_ptr<quorvat::MemoryMission> memory;
    std::shared_ptr<quorvat::ArchiveMission> mission;
};

TEST_F(MissionArchiveTest, SeriesOnEveryAxisAreTheExportsReadings) {
    for (TimeAxis axis : {TimeAxis::SatelliteTime, TimeAxis::ReceiveUtc, TimeAxis::BusSeconds}) {
        for (int ch : {0, 16, 24, 25}) {
            SCOPED_TRACE(ch);
            const auto fromArchive = mission->series(ch, axis);
            const auto reference = memory->series(ch, axis);
            EXPECT_TRUE(std::is_sorted(fromArchive.x.begin(), fromArchive.x.end()));
            auto a = points(fromArchive), b = points(reference);
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            EXPECT_EQ(a, b);
            if (ch == 24) {
                // Every frame with a time on the axis: the late log's frames
                // have a satellite time but no receive time, the stray log's
                // only a bus time.
                EXPECT_EQ(a.size(), axis == TimeAxis::SatelliteTime ? 1000u
                                    : axis == TimeAxis::ReceiveUtc  ? 900u
                                                                    : 1050u);
            }
        }
    }
    // From after a moment: only what is newer.
    const auto all = mission->series(24, TimeAxis::SatelliteTime);
    const auto newer = mission->series(24, TimeAxis::SatelliteTime, all.x[949]);
    ASSERT_EQ(newer.size(), 50u);
    EXPECT_EQ(newer.x[0], all.x[950]);
}

TEST_F(MissionArchiveTest, FramesAroundAMomentAndAFramesDetails) {
    const std::int64_t lateStart = Start + 7200000 + 300000;  // the late log's frames
    const struct {
        const char* what;
        std::int64_t ms;
        std::int64_t nearestMs;
    } cases[] = {
        {"the middle of a pass", Start + 3600000 + 120400, Start + 3600000 + 120000},
        {"nearer the next frame", Start + 3600000 + 120600, Start + 3600000 + 121000},
        {"before the first frame", Start - 86400000, Start},
        {"after the last frame, which has no receive time", Start + 86400000, lateStart + 99000},
        {"among frames without a receive time", lateStart + 50200, lateStart + 50000},
        {"where timed frames end and untimed ones begin", lateStart - 600, lateStart - 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int count : {1000, 101}) {
            const auto a = mission->framesAround(c.ms, count);
            const auto b = memory->framesAround(c.ms, count);
            EXPECT_EQ(a.nearestMs, c.nearestMs);
            EXPECT_EQ(a.digits.size(), static_cast<std::size_t>(count));
            EXPECT_TRUE(a.digits == b.digits);
            EXPECT_EQ(a.nearest, b.nearest);
        }
    }
    // The frame behind a sample: its times, bus time, stations.
    const auto s = mission->series(24, TimeAxis::SatelliteTime);
    const auto frame = mission->frame(s.frame[780]);  // the third pass, heard by both
    ASSERT_TRUE(frame);
    const quorvat::MissionFrame& expected = memory->frames()[780].frame;
    EXPECT_EQ(frame->digits, expected.digits);
    EXPECT_EQ(frame->stations, "KV-1;OZ-2");
    EXPECT_EQ(frame->receivedMs, expected.receivedMs);
    EXPECT_EQ(frame->satelliteMs, expected.satelliteMs);
    EXPECT_EQ(frame->busTime, expected.busTime);
    EXPECT_FALSE(mission->frame(999999));
}

TEST_F(MissionArchiveTest, SummaryAndExport) {
    const auto summary = mission->reopen()->summary();
    EXPECT_EQ(summary.frames, 1050);
    EXPECT_EQ(summary.epochs, 2);
    EXPECT_EQ(summary.badFrames, 0);
    ASSERT_EQ(summary.stations.size(), 4u);
    EXPECT_EQ(summary.stations[1], std::make_pair(std::string("OZ-2"), std::int64_t{450}));
    EXPECT_EQ(*summary.firstMs, Start);

    // The second pass only, two channels.
    const auto csv = mission->exportCsv(Start + 3600000, Start + 3600000 + 299000, {16, 24});
    EXPECT_EQ(csv.error, "");
    const auto rows = std::count(csv.text.begin(), csv.text.end(), '\n');
    EXPECT_EQ(rows, 301);
    EXPECT_EQ(csv.text.substr(0, csv.text.find('\n')),
              "utc,satellite_time,bus_time_s,epoch,page,Health 2: Battery Voltage [V],Counters: "
              "Payload Dat Page,stations,quality,digits");
}

}  // namespace

// The mission view's source over an archive against the same mission held in
// memory (made from the archive's own export): series on the three axes, the
// frames around a moment, a frame's details and the summary. The mission holds
// frames without a receive time too: some whose log gives them an epoch, and
// some of a log without any receive time, whose epoch is unknown.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "../archive/archivetest.h"
#include "../core/frames.h"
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
            const auto a = mission->series(ch, axis);
            const auto b = memory->series(ch, axis);
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.y, b.y);
            EXPECT_EQ(a.runStarts, b.runStarts);
            for (const auto& run : a.runs())
                EXPECT_TRUE(std::is_sorted(a.x.begin() + run.first, a.x.begin() + run.last));
        }
    }
    // Every frame with a time on the axis: the late log's frames have a
    // satellite time but no receive time, the stray log's only a bus time.
    EXPECT_EQ(mission->series(24, TimeAxis::SatelliteTime).size(), 1000u);
    EXPECT_EQ(mission->series(24, TimeAxis::ReceiveUtc).size(), 900u);
    // On the bus seconds one run per clock run in epoch order (the first two
    // passes, then the third with the late log's frames, whose bus seconds are
    // smaller), then the frames of an unknown epoch.
    const auto bus = mission->series(24, TimeAxis::BusSeconds);
    ASSERT_EQ(bus.size(), 1050u);
    EXPECT_EQ(bus.runStarts, (std::vector<std::size_t>{0, 600, 1000}));
    EXPECT_EQ(bus.x[0], 50000);
    EXPECT_EQ(bus.x[600], 200);
    EXPECT_EQ(bus.x[999], 599);
    EXPECT_EQ(bus.x[1000], 90000);
    EXPECT_EQ(mission->frame(bus.frame[0])->epoch, 1);
    EXPECT_EQ(mission->frame(bus.frame[999])->epoch, 2);
    EXPECT_EQ(mission->frame(bus.frame[1000])->epoch, std::nullopt);

    // A range of frame ids: the samples of those frames only.
    const std::int64_t from = bus.frame[700];
    const auto part = mission->series(24, TimeAxis::BusSeconds, from, from + 10);
    ASSERT_EQ(part.size(), 10u);
    for (std::size_t i = 0; i < part.size(); ++i) {
        EXPECT_GE(part.frame[i], from);
        EXPECT_LT(part.frame[i], from + 10);
    }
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
            // With each frame's first receive time and the station that heard it then.
            EXPECT_EQ(a.frames.size(), static_cast<std::size_t>(count));
            EXPECT_TRUE(a.frames == b.frames);
            EXPECT_EQ(a.nearest, b.nearest);
            // Its id names that frame.
            const auto nearest = mission->frame(a.nearestId);
            ASSERT_TRUE(nearest);
            EXPECT_EQ(nearest->digits, a.frames[a.nearest].digits);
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
    const auto csv = mission->exportCsv(TimeAxis::SatelliteTime, Start + 3600000,
                                        Start + 3600000 + 299000, {16, 24});
    EXPECT_EQ(csv.error, "");
    const auto rows = std::count(csv.text.begin(), csv.text.end(), '\n');
    EXPECT_EQ(rows, 301);
    EXPECT_EQ(csv.text.substr(0, csv.text.find('\n')),
              "utc,satellite_time,bus_time_s,epoch,page,Health 2: Battery Voltage [V],Counters: "
              "Payload Dat Page,stations,quality,digits");

    // Bus seconds 450 to 90010 of every clock run: the end of the third pass
    // (50) and the frames heard after it (100), the first two passes (600)
    // and the first 11 of unknown epoch.
    const auto bus = mission->exportCsv(TimeAxis::BusSeconds, 450, 90010, {16, 24});
    EXPECT_EQ(bus.error, "");
    EXPECT_EQ(std::count(bus.text.begin(), bus.text.end(), '\n'), 1 + 761);
    // (Compared whole, but not printed: a thousand rows.)
    EXPECT_TRUE(bus.text == memory->exportCsv(TimeAxis::BusSeconds, 450, 90010, {16, 24}).text);
}

// On the receive-time axis the export takes the frames received in the span,
// also one whose bus time is unreadable and so has no satellite time.
TEST_F(MissionArchiveTest, ExportOnTheReceiveTimeAxisTakesTheFramesReceivedInTheSpan) {
    std::string bad = hexFrame(50000 + 3600 + 100, 0, 5000);
    bad[quorvat::FrameMarker.size() + 3] = 'x';
    import(*open(),
           {writeLog("bad.log", utcText(Start + 3600000 + 100500) + " RX-9 " + bad + "\n")});
    mission->catchUp();
    // The second pass, as received: KV-1 heard each frame first.
    const auto csv =
        mission->exportCsv(TimeAxis::ReceiveUtc, Start + 3600000, Start + 3600000 + 299000, {16});
    EXPECT_EQ(csv.error, "");
    EXPECT_EQ(std::count(csv.text.begin(), csv.text.end(), '\n'), 1 + 301);
    EXPECT_NE(csv.text.find(quorvat::formatUtcMs(Start + 3600000 + 100500) + ",,,,"),
              std::string::npos);
}

// An import into the archive under a view's series: the update reads only the
// added frames where that is all that changed and they come after each
// series, else it reads the series again; either way the series it gives are
// those a fresh read gives.
struct UpdateCase {
    const char* name;
    const char* log;
    std::string (*text)();
    bool reload[3];  // satellite time, receive time, bus seconds
};

std::string framesAt(std::int64_t firstMs, std::uint32_t firstBus, int k, int n,
                     const char* station) {
    std::string text;
    for (int i = 0; i < n; ++i, ++k)
        text += utcText(firstMs + i * 1000) + " " + station + " " +
                hexFrame(firstBus + i, k % 4, k) + "\n";
    return text;
}

const UpdateCase updateCases[] = {
    // The third pass's clock, 40 frames after everything: appended, but on the
    // bus seconds the run of unknown epoch stays last.
    {"later frames of the same clock run",
     "next.log",
     [] { return framesAt(Start + 7200000 + 700000, 900, 2000, 40, "KV-1"); },
     {false, false, true}},
    // The first passes' clock an hour before the first pass: in the middle.
    {"an earlier pass of another station",
     "earlier.log",
     [] { return framesAt(Start - 3600000, 50000 - 3600, 2000, 40, "RX-9"); },
     {true, true, true}},
    // Known frames heard 0.3 s earlier by another station: their receive
    // times, and their epoch's start, move.
    {"known frames heard earlier",
     "early.log",
     [] {
         std::string text;
         for (int i = 0; i < 20; ++i)
             text +=
                 utcText(Start + i * 1000 - 300) + " RX-9 " + hexFrame(50000 + i, i % 4, i) + "\n";
         return text;
     },
     {true, true, true}},
    // A reset after everything: a new epoch, last in order of start.
    {"a new clock run after all others",
     "reset.log",
     [] { return framesAt(Start + 3 * 3600000, 10, 2000, 40, "KV-1"); },
     {false, false, true}},
    // A frame received in the very millisecond of the newest one, of a clock
    // started again: a new epoch.
    {"a frame tied with the newest receive time in a new epoch",
     "tie.log",
     [] {
         return utcText(Start + 2 * 3600000 + 299 * 1000) + " RX-9 " + hexFrame(5, 0, 2100) + "\n";
     },
     {true, true, true}},
    {"nothing new", "kv.log", [] { return std::string(); }, {false, false, false}},
    // More frames of an unknown epoch: on the bus seconds after the stray ones.
    {"frames of an unknown epoch",
     "stray2.log",
     [] {
         std::string text;
         for (int j = 0; j < 30; ++j) text += hexFrame(95000 + j, j % 4, 2000 + j) + "\n";
         return text;
     },
     {false, false, false}},
    // The stray log gains a timed line (of the first passes' clock, between
    // the passes): its frames take that line's epoch.
    {"frames without a receive time get an epoch",
     "stray.log",
     [] {
         std::string text;
         for (int j = 0; j < 50; ++j) text += hexFrame(90000 + j, (1000 + j) % 4, 1000 + j) + "\n";
         return text + utcText(Start + 5400000) + " KV-1 " + hexFrame(55400, 0, 2000) + "\n";
     },
     {true, true, true}},
};

// Each change of a frame held at a mark shows; a frame added after all does not.
TEST_F(MissionArchiveTest, AMarkTellsAFrameChangedFromFramesAdded) {
    const struct {
        const char* what;
        const char* sql;
        bool onlyAdded;
    } cases[] = {
        {"an epoch start 1 ms earlier", "UPDATE epoch SET start_ms = start_ms - 1 WHERE id = 2",
         false},
        {"an untimed frame's epoch known",
         "UPDATE frame SET epoch = 1 WHERE id = (SELECT max(id) FROM frame)", false},
        {"a frame added before the latest receive time",
         "INSERT INTO frame (digits, digits_hash, received_ms) VALUES (x'00', 1, "
         "1511518320500)",
         false},
        {"a frame held heard again", "INSERT INTO reception VALUES (1, 999999, 5, 1, NULL)", false},
        {"a frame added with the digits of one held",
         "INSERT INTO frame (digits, digits_hash, received_ms) SELECT digits, digits_hash, "
         "1611518320000 FROM frame WHERE id = 5",
         false},
        {"a frame of a new log added after all",
         "INSERT INTO frame (id, digits, digits_hash, received_ms, epoch) VALUES (5000, x'00', 1, "
         "1611518320000, 2); INSERT INTO source (id, name) VALUES (99, 'new.log'); "
         "INSERT INTO reception VALUES (99, 1, 5000, 1, 1611518320000)",
         true},
    };
    int copies = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "copy" + std::to_string(++copies) + ".sqlite";
        open()->db().exec("VACUUM INTO '" + (dir / name).string() + "'");
        std::string error;
        const auto copy = quorvat::ArchiveMission::open((dir / name).string(), error);
        ASSERT_TRUE(copy) << error;
        const quorvat::MissionMark mark = copy->mark();
        EXPECT_TRUE(copy->onlyAddedSince(mark));
        open(name)->db().exec(c.sql);
        EXPECT_EQ(copy->onlyAddedSince(mark), c.onlyAdded);
    }
}

// After a log is forgotten, the update reads every series again, and the
// forgotten frames are gone from them.
TEST_F(MissionArchiveTest, AForgottenLogIsNoticedByTheUpdate) {
    const TimeAxis axes[] = {TimeAxis::SatelliteTime, TimeAxis::ReceiveUtc, TimeAxis::BusSeconds};
    // A log of a station alone between the first two passes, on their clock.
    const std::string between =
        writeLog("between.log", framesAt(Start + 1800000, 50000 + 1800, 2000, 10, "RX-9"));
    import(*open(), {between});
    mission->catchUp();
    std::vector<quorvat::MissionSeries> before;
    for (TimeAxis axis : axes) before.push_back(mission->series(24, axis));
    const quorvat::MissionMark mark = mission->mark();
    ASSERT_TRUE(open()->forget(between).known);
    for (int a = 0; a < 3; ++a) {
        SCOPED_TRACE(a);
        const quorvat::MissionSeries& held = before[a];
        quorvat::HeldSeries h{24, held.size(), held.x.back(), held.frame.back()};
        const quorvat::MissionUpdate update = mission->update(mark, axes[a], {h});
        ASSERT_EQ(update.series.size(), 1u);
        EXPECT_TRUE(update.series[0].reload);
        const quorvat::MissionSeries fresh = mission->series(24, axes[a]);
        EXPECT_EQ(update.series[0].series.frame, fresh.frame);
        EXPECT_EQ(fresh.size(), held.size() - 10);
    }
}

// Two frames of one bus second, each arriving in an update of its own: the
// held series, updated twice, are what a fresh read gives.
TEST_F(MissionArchiveTest, FramesOfOneBusSecondInTwoUpdatesGiveWhatAFreshReadGives) {
    const TimeAxis axes[] = {TimeAxis::SatelliteTime, TimeAxis::ReceiveUtc, TimeAxis::BusSeconds};
    const std::int64_t t = Start + 2 * 3600000 + 700000;
    const auto bus = static_cast<std::uint32_t>((t - Start) / 1000 - 7000);
    const std::string logsAfter[] = {utcText(t) + " KV-1 " + hexFrame(bus, 0, 3000) + "\n",
                                     utcText(t + 500) + " KV-1 " + hexFrame(bus, 1, 3001) + "\n"};
    for (int a = 0; a < 3; ++a) {
        SCOPED_TRACE(a);
        // Each axis from the archive as the fixture made it.
        auto store = open("axis" + std::to_string(a) + ".sqlite");
        import(*store, logs);
        std::string error;
        const auto view = quorvat::ArchiveMission::open(
            (dir / ("axis" + std::to_string(a) + ".sqlite")).string(), error);
        ASSERT_TRUE(view) << error;
        quorvat::MissionSeries held = view->series(24, axes[a]);
        quorvat::MissionMark mark = view->mark();
        for (int n = 0; n < 2; ++n) {
            import(*store, {writeLog("after" + std::to_string(a) + std::to_string(n) + ".log",
                                     logsAfter[n])});
            view->catchUp();
            quorvat::HeldSeries h{24, held.size(), held.x.back(), held.frame.back()};
            quorvat::MissionUpdate update = view->update(mark, axes[a], {h});
            ASSERT_EQ(update.series.size(), 1u);
            if (update.series[0].reload)
                held = update.series[0].series;
            else
                quorvat::appendSamples(held, update.series[0].series);
            mark = update.mark;
            const quorvat::MissionSeries fresh = view->series(24, axes[a]);
            EXPECT_EQ(held.x, fresh.x) << n;
            EXPECT_EQ(held.frame, fresh.frame) << n;
            EXPECT_EQ(held.runs(), fresh.runs()) << n;
        }
    }
}

class MissionUpdateTest : public MissionArchiveTest,
                          public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(MissionUpdateTest, GivesTheSeriesAFreshReadGives) {
    const UpdateCase& c = GetParam();
    const TimeAxis axes[] = {TimeAxis::SatelliteTime, TimeAxis::ReceiveUtc, TimeAxis::BusSeconds};
    std::vector<quorvat::MissionSeries> before;
    for (TimeAxis axis : axes) before.push_back(mission->series(24, axis));
    const quorvat::MissionMark mark = mission->mark();
    ASSERT_TRUE(mark.known());

    const std::string text = c.text();
    const std::string log = text.empty() ? logs[0] : writeLog(c.log, text);
    import(*open(), {log});

    for (int a = 0; a < 3; ++a) {
        SCOPED_TRACE(a);
        quorvat::MissionSeries held = before[a];
        quorvat::HeldSeries h{24, held.size(), held.x.back(), held.frame.back()};
        quorvat::MissionUpdate update = mission->update(mark, axes[a], {h});
        ASSERT_EQ(update.series.size(), 1u);
        quorvat::SeriesChange& change = update.series[0];
        EXPECT_EQ(change.reload, c.reload[a]);
        if (change.reload)
            held = change.series;
        else
            quorvat::appendSamples(held, change.series);
        const quorvat::MissionSeries fresh = mission->series(24, axes[a]);
        EXPECT_EQ(held.x, fresh.x);
        EXPECT_EQ(held.y, fresh.y);
        EXPECT_EQ(held.frame, fresh.frame);
        EXPECT_EQ(held.runs(), fresh.runs());
        if (std::string(c.log) == "stray.log" && axes[a] == TimeAxis::SatelliteTime) {
            EXPECT_EQ(fresh.size(), before[a].size() + 51);
        }
        // The next update starts from the new mark.
        EXPECT_TRUE(mission->onlyAddedSince(update.mark));
    }
}

INSTANTIATE_TEST_SUITE_P(Imports, MissionUpdateTest, ::testing::ValuesIn(updateCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace

// A stored channel drawn from the archive's min/max summaries lights the
// pixels every sample lights, at every zoom, and the summaries stay right
// through imports that add earlier passes, logs forgotten and epochs made
// again; an older archive is read as it is and upgraded by a writer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "../archive/archivetest.h"
#include "../core/frames.h"
#include "epochs.h"
#include "missionarchive.h"
#include "missionsummaries.h"
#include "schema.h"
#include "summaries.h"

namespace {

namespace archive = quorvat::archive;
using quorvat::PixelScale;
using quorvat::TimeAxis;

constexpr int Width = 640;
constexpr int Height = 300;
constexpr std::int64_t Start = 1511518320000;  // 2017-11-24 10:12:00 UTC

// The rows every sample lights and the rows the summary points light, over
// `columns`; false (with nothing compared) when no summaries could be read.
bool sameRuns(quorvat::SummaryReader& reader, const quorvat::MissionSeries& series, int channel,
              const PixelScale& columns, quorvat::SummaryReadCounts* counts = nullptr) {
    const auto drawn = reader.points(channel, columns, counts);
    if (!drawn) return false;
    const auto [low, high] = std::minmax_element(series.y.begin(), series.y.end());
    const PixelScale rows(*high + 5, *low - 5, Height, 0);
    const quorvat::PixelBox box{3, 0, 3 + Width, Height};
    const auto full = quorvat::withGaps(series, quorvat::visibleSamples(series, columns));
    const auto expected = quorvat::lineRuns(full, columns, rows, box);
    const auto got = quorvat::lineRuns(*drawn, columns, rows, box);
    EXPECT_EQ(got, expected) << "span " << columns.lower << " to " << columns.upper;
    return true;
}

bool sameRuns(archive::Archive& store, const quorvat::MissionSeries& series, int channel,
              const PixelScale& columns, quorvat::SummaryReadCounts* counts = nullptr) {
    quorvat::SummaryReader once(store, false);
    return sameRuns(once, series, channel, columns, counts);
}

// Every summary row, as text.
std::vector<std::string> summaryRows(archive::Database& db) {
    std::vector<std::string> rows;
    archive::Statement q(db, "SELECT * FROM summary ORDER BY 1, 2, 3, 4, 5");
    while (q.step()) {
        std::string row;
        for (int c = 0; c < 12; ++c) row += std::to_string(q.real(c)) + " ";
        rows.push_back(row);
    }
    return rows;
}

// The rows kept, against rows made afresh from the frames (then let go).
void expectRowsAsMadeAfresh(archive::Archive& store) {
    archive::Database& db = store.db();
    const std::vector<std::string> kept = summaryRows(db);
    EXPECT_FALSE(kept.empty());
    archive::Transaction again(db);
    db.exec("DELETE FROM summary; " + archive::allSummariesStaleSql());
    archive::refreshSummaries(db);
    EXPECT_EQ(kept, summaryRows(db));
}

class Summaries : public archivetest::ArchiveTest {};

// Two clock runs of passes with steep, noisy values, spikes, a channel that
// skips frames, pauses of 599, 600 and 601 s inside passes, and two frames
// of one bus second; drawn over spans from the whole mission to a minute.
TEST_F(Summaries, PointsLightWhatEverySampleLightsAtEveryZoom) {
    auto store = open();
    archive::Database& db = store->db();
    {
        archive::Transaction t(db);
        db.exec("INSERT INTO epoch VALUES (1, " + std::to_string(Start) + ", 0, 0, 0), (2, " +
                std::to_string(Start + 40 * 86400000LL + 123) + ", 0, 0, 0)");
        archive::Statement add(db, "INSERT INTO frame (digits, digits_hash, bus_time, epoch, " +
                                       archive::channelColumn(16) + ", " +
                                       archive::channelColumn(24) +
                                       ") VALUES (x'00', ?1, ?2, ?3, ?4, ?5)");
        std::mt19937 random(11);
        std::normal_distribution<double> step(0.0, 3.0);
        double v = 0;
        std::int64_t id = 0;
        for (int epoch = 1; epoch <= 2; ++epoch) {
            std::int64_t bus = 500;
            for (int pass = 0; pass < 60; ++pass) {
                for (int i = 0; i < 400; ++i) {
                    v += step(random);
                    const double value = i == 123 && pass % 7 == 3 ? v + 900 : v;
                    const std::int64_t pause = i == 200 ? 599 + pass % 3 : 1 + (i * 7) % 3;
                    add.bind(1, ++id).bind(2, bus).bind(3, epoch).bind(4, value);
                    if (i % 4 == 0)
                        add.bind(5, value / 2);
                    else
                        add.bindNull(5);
                    add.run();
                    if (i == 50) {  // another frame of the same bus second
                        add.bind(1, ++id).bind(4, value + 40).run();
                    }
                    bus += pause;
                }
                bus += 3000 + (pass * 977) % 20000;
            }
        }
        archive::refreshSummaries(db);
        t.commit();
    }
    std::string error;
    auto mission = quorvat::ArchiveMission::open((dir / "a.sqlite").string(), error);
    ASSERT_TRUE(mission) << error;
    for (int channel : {16, 24}) {
        SCOPED_TRACE(channel);
        const quorvat::MissionSeries series = mission->series(channel, TimeAxis::SatelliteTime);
        ASSERT_GT(series.size(), 10000u);
        const double first = series.x.front(), last = series.x.back();
        // The span without the series, on the axis the summaries draw.
        EXPECT_EQ(mission->columnSpan(channel, TimeAxis::SatelliteTime), std::pair(first, last));
        EXPECT_FALSE(mission->columnSpan(channel, TimeAxis::ReceiveUtc));
        // The whole mission reads rows, and far fewer than the samples.
        quorvat::SummaryReadCounts whole;
        ASSERT_TRUE(sameRuns(*store, series, channel, PixelScale(first, last, Width, 3), &whole));
        EXPECT_GT(whole.rows, 0);
        EXPECT_LT(whole.rows + whole.samples, static_cast<std::int64_t>(series.size()) / 4);
        // A minute reads samples only.
        quorvat::SummaryReadCounts minute;
        const double at = series.x[series.size() / 3];
        ASSERT_TRUE(sameRuns(*store, series, channel, PixelScale(at, at + 60, Width, 3), &minute));
        EXPECT_EQ(minute.rows, 0);
        EXPECT_GT(minute.samples, 0);
        // Spans of every size at places of every kind, and beyond either end.
        std::mt19937 random(5);
        std::uniform_real_distribution<double> place(first - 5000, last + 5000);
        for (double span = last - first; span > 30; span /= 3.7) {
            for (int k = 0; k < 6; ++k) {
                const double lower = place(random);
                ASSERT_TRUE(
                    sameRuns(*store, series, channel, PixelScale(lower, lower + span, Width, 3)));
            }
        }
    }
    // Clock runs that overlap on the axis are drawn from the series, whose
    // span the summaries do not tell.
    db.exec("UPDATE epoch SET start_ms = " + std::to_string(Start + 86400000LL) + " WHERE id = 2");
    EXPECT_FALSE(mission->columnSpan(16, TimeAxis::SatelliteTime));
}

// A station's log of passes of 200 frames a second apart, `hours` after
// Start each, the bus clock at `bus0` at Start (a clock run); channel 24
// counts frames, channel 16 swings.
std::string passLog(const std::string& station, const std::vector<int>& hours, std::uint32_t bus0,
                    int seed) {
    std::string text;
    int k = seed;
    for (int hour : hours) {
        for (int i = 0; i < 200; ++i, ++k) {
            const std::int64_t t = Start + hour * 3600000LL + i * 1000;
            std::array<std::uint8_t, 26> b{};
            const auto bus = static_cast<std::uint32_t>(bus0 + (t - Start) / 1000);
            b[1] = bus & 0xFF;
            b[2] = (bus >> 8) & 0xFF;
            b[3] = (bus >> 16) & 0xFF;
            const int battery = 300 + static_cast<int>(40 * std::sin(k / 9.0));
            b[11] = battery & 0xFF;
            b[12] = static_cast<std::uint8_t>(battery >> 8);
            b[15] = k & 0xFF;
            b[16] = (k >> 8) & 0xFF;
            b[19] = static_cast<std::uint8_t>(4 + k % 4);
            std::string iso = quorvat::formatUtcMs(t + 300);
            iso[10] = ' ';
            iso.pop_back();
            text += iso + " " + station + " " + testframes::frameLine(b) + "\n";
        }
    }
    return text;
}

// After each change the rows kept are those made afresh, and the points
// drawn from them light what the samples light.
TEST_F(Summaries, StayRightThroughEarlierPassesForgottenLogsAndNewEpochs) {
    auto store = open();
    const auto check = [&](const char* after) {
        SCOPED_TRACE(after);
        ASSERT_TRUE(archive::summariesCurrent(store->db()));
        expectRowsAsMadeAfresh(*store);
        std::string error;
        auto mission = quorvat::ArchiveMission::open((dir / "a.sqlite").string(), error);
        ASSERT_TRUE(mission) << error;
        for (int channel : {16, 24}) {
            const auto series = mission->series(channel, TimeAxis::SatelliteTime);
            ASSERT_FALSE(series.x.empty());
            for (double share : {1.0, 0.3, 0.01}) {
                const double span = (series.x.back() - series.x.front()) * share;
                const double lower = series.x[series.size() / 2] - span / 2;
                EXPECT_TRUE(
                    sameRuns(*store, series, channel, PixelScale(lower, lower + span, Width, 3)));
            }
        }
    };
    import(*store, {writeLog("kv-late.log", passLog("KV-1", {30, 32, 35}, 90000, 0))});
    check("the first import");
    // Earlier passes of the same clock run, and another station hearing
    // some of the same frames a little later.
    import(*store, {writeLog("oz.log", passLog("OZ-2", {2, 5, 9, 32}, 90000, 5000))});
    check("earlier passes");
    // A clock run before all the others: every epoch is numbered anew.
    import(*store, {writeLog("kv-early.log", passLog("KV-1", {-40, -38}, 7, 9000))});
    check("an earlier clock run");
    // Imported with the epochs left waiting, then brought up to date.
    import(*store, {writeLog("pa.log", passLog("PA-3", {-20, 12}, 500000, 12000))}, "", 0, 150,
           false);
    ASSERT_TRUE(archive::epochsStale(store->db()));
    ASSERT_EQ(store->updateEpochs(), "");
    check("epochs made again");
    const archive::ForgetResult forgotten = store->forget((dir / "oz.log").string());
    ASSERT_TRUE(forgotten.known) << forgotten.error;
    EXPECT_GT(forgotten.frames, 0);
    check("a log forgotten");
}

// A reader that keeps the top rows reads them from the file once, and again
// after another connection's import: what it draws follows the archive.
TEST_F(Summaries, AReaderKeepsTopRowsUntilAnotherConnectionWrites) {
    auto store = open();
    import(*store, {writeLog("kv.log", passLog("KV-1", {0, 300, 900, 2000}, 90000, 0))});
    archive::OpenResult read = archive::Archive::openForReading(dir / "a.sqlite");
    ASSERT_TRUE(read.archive) << read.error;
    quorvat::SummaryReader reader(*read.archive);
    std::string error;
    auto mission = quorvat::ArchiveMission::open((dir / "a.sqlite").string(), error);
    ASSERT_TRUE(mission) << error;
    const auto whole = [&](const char* after, bool fromFile) {
        SCOPED_TRACE(after);
        mission->catchUp();
        const auto series = mission->series(16, TimeAxis::SatelliteTime);
        ASSERT_FALSE(series.x.empty());
        // Wide enough for the top level, with room beyond the last pass.
        const PixelScale columns(series.x.front() - 1e6, series.x.back() + 4e6, Width, 3);
        quorvat::SummaryReadCounts counts;
        ASSERT_TRUE(sameRuns(reader, series, 16, columns, &counts));
        EXPECT_EQ(counts.rows > 0, fromFile);
        EXPECT_EQ(reader.span(16), std::pair(series.x.front(), series.x.back()));
    };
    whole("the first read", true);
    whole("the second read", false);
    // Passes before and after the kept ones, and a new clock run.
    import(*store, {writeLog("oz.log", passLog("OZ-2", {-700, 1500, 2600}, 90000, 5000))});
    whole("passes added", true);
    import(*store, {writeLog("kv-early.log", passLog("KV-1", {-3000, -2990}, 7, 9000))});
    whole("an earlier clock run", true);
    whole("nothing changed", false);
}

// An archive of schema 6 (and of 5 and 4) keeps no summaries: a reader reads
// it as it is, without them; the first writer makes them once.
TEST_F(Summaries, AnOlderArchiveIsReadWithoutThemAndAWriterMakesThem) {
    const std::string dropSummaries =
        "DROP TRIGGER summary_frame_insert; DROP TRIGGER summary_frame_delete; "
        "DROP TRIGGER summary_frame_update; DROP TABLE summary; DROP TABLE summary_stale; "
        "DROP INDEX frame_bus; ";
    for (const auto& [version, file] :
         {std::pair{6, "v6.sqlite"}, std::pair{5, "v5.sqlite"}, std::pair{4, "v4.sqlite"}}) {
        SCOPED_TRACE(version);
        const std::string name = file;
        {
            auto made = open(name);
            import(*made, {writeLog("kv.log", passLog("KV-1", {1, 4}, 1000, 0))});
        }
        {
            archive::Database db((dir / name).string(), archive::OpenMode::ReadWrite);
            const std::string v = std::to_string(version);
            db.exec(dropSummaries + (version < 6 ? "DROP TABLE reception_report; " : "") +
                    (version < 5 ? "DROP TABLE alarm_action; " : "") + "PRAGMA user_version = " +
                    v + "; UPDATE meta SET value = " + v + " WHERE key = 'schema_version'");
        }
        std::string error;
        {
            auto reader = quorvat::ArchiveMission::open((dir / name).string(), error);
            ASSERT_TRUE(reader) << error;
            EXPECT_EQ(reader->series(24, TimeAxis::SatelliteTime).size(), 400u);
            archive::OpenResult read = archive::Archive::openForReading(dir / name);
            ASSERT_TRUE(read.archive) << read.error;
            EXPECT_FALSE(quorvat::summaryPoints(*read.archive, 24, PixelScale(0, 2e9, Width, 3)));
        }
        {
            archive::Database db((dir / name).string(), archive::OpenMode::ReadOnly);
            archive::Statement q(db, "PRAGMA user_version");
            q.step();
            EXPECT_EQ(q.integer(0), version);
        }
        auto writer = open(name);
        ASSERT_TRUE(archive::summariesCurrent(writer->db()));
        expectRowsAsMadeAfresh(*writer);
        auto mission = quorvat::ArchiveMission::open((dir / name).string(), error);
        const auto series = mission->series(24, TimeAxis::SatelliteTime);
        EXPECT_TRUE(
            sameRuns(*writer, series, 24, PixelScale(series.x.front(), series.x.back(), Width, 3)));
    }
}

}  // namespace

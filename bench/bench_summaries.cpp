// A stored channel drawn over a long mission from the archive's min/max
// summaries against today's way (the whole series read and reduced): the
// whole mission, and a zoom step at several spans; and the archive's bytes
// per frame with the summaries' share. The figures print beside their goals
// (goal_ms, goal_bytes). The mission is the archive named by
// QUORVAT_MISSION_ARCHIVE (scripts/make_mission_logs.py, then
// quorvat-archive import), opened to read; else a small archive of two
// months' passes made here.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "archive.h"
#include "missionarchive.h"
#include "missionlog.h"
#include "missionsummaries.h"

namespace {

constexpr int Channel = 16;  // Battery Voltage
constexpr int Columns = 1000;
constexpr int Rows = 500;
constexpr int SmallDays = 60;  // the archive made here: five passes a day

// A folder of its own, gone when the benchmark ends.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        path = std::filesystem::temp_directory_path() /
               ("bench_summaries." + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

struct Mission {
    std::unique_ptr<quorvat::archive::Archive> archive;
    std::shared_ptr<quorvat::ArchiveMission> source;
    double first = 0, last = 0;  // satellite time, s
    std::int64_t frames = 0;
};

Mission& mission() {
    static Mission m = [] {
        Mission made;
        const char* named = std::getenv("QUORVAT_MISSION_ARCHIVE");
        std::string madePath;
        if (!named || !*named) {
            static const TempFolder folder;
            madePath = quorvat::bench::smallMissionArchive(folder.path.string(), SmallDays,
                                                           "bench_summaries");
        }
        const char* path = named && *named ? named : madePath.c_str();
        auto opened = quorvat::archive::Archive::openForReading(path);
        std::string error;
        made.source = quorvat::ArchiveMission::open(path, error);
        if (!opened.archive || !made.source) {
            std::fprintf(stderr, "bench_summaries: %s: %s%s\n", path, opened.error.c_str(),
                         error.c_str());
            std::exit(2);
        }
        made.archive = std::move(opened.archive);
        quorvat::archive::Statement q(made.archive->db(),
                                      "SELECT min(e.start_ms + 1000 * f.bus_time), "
                                      "max(e.start_ms + 1000 * f.bus_time), count(*) FROM frame f "
                                      "JOIN epoch e ON e.id = f.epoch");
        q.step();
        made.first = q.integer(0) / 1000.0;
        made.last = q.integer(1) / 1000.0;
        q.reset();
        quorvat::archive::Statement all(made.archive->db(), "SELECT count(*) FROM frame");
        all.step();
        made.frames = all.integer(0);
        return made;
    }();
    return m;
}

std::size_t drawRuns(const quorvat::ReducedSeries& points, const quorvat::PixelScale& columns) {
    double low = 1e300, high = -1e300;
    for (double y : points.y)
        if (y == y) low = std::min(low, y), high = std::max(high, y);
    const quorvat::PixelScale rows(high, low, Rows, 0);
    return quorvat::lineRuns(points, columns, rows, {0, 0, Columns, Rows}).size();
}

// One drawing of the channel from the summaries; false, with the run marked
// skipped, where the archive keeps none that are current.
bool drawFromSummaries(benchmark::State& run, Mission& m, const quorvat::PixelScale& columns,
                       quorvat::SummaryReadCounts& counts) {
    counts = {};
    const auto points = quorvat::summaryPoints(*m.archive, Channel, columns, &counts);
    if (!points) {
        run.SkipWithError("the archive keeps no current summaries");
        return false;
    }
    benchmark::DoNotOptimize(drawRuns(*points, columns));
    return true;
}

void BM_DrawWholeMissionFromSummaries(benchmark::State& run) {
    Mission& m = mission();
    const quorvat::PixelScale columns(m.first, m.last, Columns, 0);
    quorvat::SummaryReadCounts counts;
    for (auto _ : run) {
        if (!drawFromSummaries(run, m, columns, counts)) return;
    }
    run.counters["rows"] = static_cast<double>(counts.rows);
    run.counters["samples"] = static_cast<double>(counts.samples);
    run.counters["frames"] = static_cast<double>(m.frames);
    run.counters["goal_ms"] = 300;
}
BENCHMARK(BM_DrawWholeMissionFromSummaries)->Unit(benchmark::kMillisecond);

// Today's way: the whole series read, then reduced to the columns.
void BM_DrawWholeMissionFromSeries(benchmark::State& run) {
    Mission& m = mission();
    const quorvat::PixelScale columns(m.first, m.last, Columns, 0);
    for (auto _ : run) {
        const quorvat::MissionSeries series =
            m.source->series(Channel, quorvat::TimeAxis::SatelliteTime);
        const auto reduced =
            quorvat::reduceToColumns(series, quorvat::visibleSamples(series, columns), columns);
        benchmark::DoNotOptimize(drawRuns(reduced, columns));
    }
    run.counters["frames"] = static_cast<double>(m.frames);
    run.counters["goal_ms"] = 300;
}
BENCHMARK(BM_DrawWholeMissionFromSeries)->Unit(benchmark::kMillisecond);

// One wheel step in and out again about a point at 37 % of the mission,
// with range(0) the shown share in thousandths, read from the summaries.
void BM_ZoomStepFromSummaries(benchmark::State& run) {
    Mission& m = mission();
    const double shown = (m.last - m.first) * run.range(0) / 1000.0;
    const double centre = m.first + (m.last - m.first) * 0.37;
    int step = 0;
    quorvat::SummaryReadCounts counts;
    for (auto _ : run) {
        const double half = (step++ % 2 ? shown : shown / 2) / 2;
        const quorvat::PixelScale columns(centre - half, centre + half, Columns, 0);
        if (!drawFromSummaries(run, m, columns, counts)) return;
    }
    run.counters["rows"] = static_cast<double>(counts.rows);
    run.counters["samples"] = static_cast<double>(counts.samples);
    run.counters["goal_ms"] = 16;
}
BENCHMARK(BM_ZoomStepFromSummaries)
    ->Arg(1000)
    ->Arg(100)
    ->Arg(10)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// The same steps as the mission view reads them: with one reader that keeps
// the top rows it read (read from the file before the first step).
void BM_ZoomStepFromKeptSummaries(benchmark::State& run) {
    Mission& m = mission();
    quorvat::SummaryReader reader(*m.archive);
    const double shown = (m.last - m.first) * run.range(0) / 1000.0;
    const double centre = m.first + (m.last - m.first) * 0.37;
    int step = 0;
    quorvat::SummaryReadCounts counts;
    for (auto _ : run) {
        const double half = (step++ % 2 ? shown : shown / 2) / 2;
        const quorvat::PixelScale columns(centre - half, centre + half, Columns, 0);
        counts = {};
        const auto points = reader.points(Channel, columns, &counts);
        if (!points) {
            run.SkipWithError("the archive keeps no current summaries");
            return;
        }
        benchmark::DoNotOptimize(drawRuns(*points, columns));
    }
    run.counters["rows"] = static_cast<double>(counts.rows);
    run.counters["samples"] = static_cast<double>(counts.samples);
    run.counters["goal_ms"] = 16;
}
BENCHMARK(BM_ZoomStepFromKeptSummaries)
    ->Arg(1000)
    ->Arg(100)
    ->Arg(10)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// The file's bytes per frame, and the summaries' share (SQLite's dbstat).
void BM_ArchiveBytesPerFrame(benchmark::State& run) {
    Mission& m = mission();
    std::uint64_t bytes = 0;
    std::int64_t summaryBytes = -1;
    for (auto _ : run) {
        const std::filesystem::path path = m.archive->path();
        bytes = std::filesystem::file_size(path);
        std::error_code ec;
        const auto wal = std::filesystem::file_size(path.string() + "-wal", ec);
        if (!ec) bytes += wal;
        try {
            quorvat::archive::Statement q(
                m.archive->db(),
                "SELECT sum(pgsize) FROM dbstat WHERE name IN ('summary', 'summary_stale', "
                "'frame_bus')");
            if (q.step()) summaryBytes = q.integer(0);
        } catch (const quorvat::archive::SqlError&) {
        }
    }
    const double frames = static_cast<double>(std::max<std::int64_t>(m.frames, 1));
    run.counters["bytes_per_frame"] = static_cast<double>(bytes) / frames;
    if (summaryBytes >= 0) run.counters["summary_bytes_per_frame"] = summaryBytes / frames;
    run.counters["goal_bytes"] = 300;
}
BENCHMARK(BM_ArchiveBytesPerFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

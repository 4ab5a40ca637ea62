// The team's archive on PostgreSQL: push and pull of a log of N frames next
// to importing the same log into a new SQLite archive (the goal: each within
// twice that), a push that finds nothing to move, and a dashboard's query
// (one channel in one-minute buckets over the whole year) on the server.
// The server is a private one this program starts, as the tests do.
// A push into an empty server copies the archive as it is; one into a server
// holding another station's frames compares the sides. Two such are timed:
// the archive pushed into a server holding another station's 1,000 frames,
// and a second station's log of the same N frames (heard 0.7 s later)
// pushed onto the server holding the first station's N, each beside the
// import of the log it pushes into a new SQLite archive.
//   bench_sync [FRAMES]     (1000000 frames, one every 31 s: about a year)
// With QUORVAT_BENCH_SYNC_STATEMENTS set, the server logs every statement
// with its duration, and the plan (EXPLAIN ANALYZE, BUFFERS) of each that
// took more than 200 ms.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive.h"
#include "importer.h"
#include "intake.h"
#include "pg.h"
#include "pgcluster.h"
#include "reception.h"
#include "stationlog.h"
#include "sync.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvat;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

template <typename F>
double measure(F step) {
    const auto start = Clock::now();
    step();
    return seconds(start);
}

constexpr int Spacing = 31;  // seconds between frames

void importLog(archive::Archive& store, const fs::path& log) {
    archive::Importer importer(store);
    importer.beginLog(log.string(), ReceptionContext{"KV-1", 0});
    FrameLineScanner scanner([&](const FrameLine& l) { importer.add(l.before, l.text, l.number); });
    std::FILE* file = std::fopen(log.c_str(), "rb");
    scanStream(file, scanner);
    std::fclose(file);
    scanner.finish();
    if (!importer.finish()) std::fprintf(stderr, "import failed: %s\n", importer.error().c_str());
}

std::unique_ptr<archive::Archive> openArchive(const fs::path& path) {
    archive::OpenResult opened = archive::Archive::open(path);
    if (!opened.archive) {
        std::fprintf(stderr, "%s\n", opened.error.c_str());
        std::exit(1);
    }
    return std::move(opened.archive);
}

void check(const sync::SyncResult& r, const char* what) {
    if (!r.error.empty()) {
        std::fprintf(stderr, "%s failed: %s\n", what, r.error.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::atol(argv[1]) : 1000000;
    const fs::path folder =
        fs::temp_directory_path() / ("quorvat-bench-sync-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path log = folder / "kv1.log";
    bench::StationLog shape;
    shape.spacingSeconds = Spacing;
    shape.milliseconds = false;
    bench::writeStationLog(log, frames, shape);

    std::vector<std::string> settings{"shared_buffers=256MB", "max_wal_size=4GB", "work_mem=64MB",
                                      "maintenance_work_mem=256MB",
                                      // as durable as the archive it is set against
                                      "fsync=on", "synchronous_commit=on", "full_page_writes=on"};
    // Where the time goes: every statement with its duration in the
    // server's log (kept with QUORVAT_KEEP_TEST_SERVER=1).
    const bool statements = std::getenv("QUORVAT_BENCH_SYNC_STATEMENTS") != nullptr;
    if (statements) {
        settings.push_back("log_min_duration_statement=0");
        settings.push_back("log_line_prefix=%m ");
        settings.push_back("session_preload_libraries=auto_explain");
        settings.push_back("auto_explain.log_min_duration=200");
        settings.push_back("auto_explain.log_analyze=on");
        settings.push_back("auto_explain.log_buffers=on");
        settings.push_back("auto_explain.log_nested_statements=on");
    }
    pgtest::Cluster server(QUORVAT_PG_BIN, settings);
    if (!server.error().empty()) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    if (statements)
        std::fprintf(stderr, "statements in %s\n", (server.dir() / "server.log").c_str());
    setenv("PGPASSWORD", pgtest::Password, 1);
    const std::string url = server.url();

    double importing = 0, pushing = 0, again = 0, pulling = 0;
    sync::SyncResult pushed, nothing, pulled;
    {
        auto local = openArchive(folder / "station.sqlite");
        importing = measure([&] { importLog(*local, log); });
        pushing = measure([&] { pushed = sync::push(*local, url); });
        check(pushed, "push");
        again = measure([&] { nothing = sync::push(*local, url); });
        check(nothing, "second push");
    }
    {
        auto desk = openArchive(folder / "desk.sqlite");
        pulling = measure([&] { pulled = sync::pull(*desk, url); });
        check(pulled, "pull");
    }

    // The dashboard's query over the whole span, three times; the best counts.
    sync::PgConnection db(url);
    db.exec("ANALYZE quorvat.frame");
    db.exec("RESET jit");  // as a dashboard's connection has it
    const std::string query =
        "SELECT date_bin('1 minute', satellite_time, timestamptz '2000-01-01') AS time, "
        "avg(health_2_battery_voltage) FROM quorvat.frames WHERE satellite_time BETWEEN "
        "timestamptz '2026-01-01' AND timestamptz '2027-01-01' AND health_2_battery_voltage IS NOT "
        "NULL GROUP BY 1 ORDER BY 1";
    std::vector<double> runs;
    int buckets = 0;
    for (int k = 0; k < 3; ++k) runs.push_back(measure([&] { buckets = db.exec(query).rows(); }));
    const double query1 = *std::min_element(runs.begin(), runs.end());
    // How the server answers it: the node that reads the rows, and how many
    // rows it had to fetch from the table besides its index.
    std::string scan;
    const sync::PgResult plan = db.exec("EXPLAIN (ANALYZE, BUFFERS) " + query);
    for (int r = 0; r < plan.rows(); ++r) {
        const std::string line(plan.text(r, 0));
        if (scan.empty() && line.find("Scan") != std::string::npos)
            scan = line.substr(line.find_first_not_of(" ->"),
                               line.find("  (") - line.find_first_not_of(" ->"));
        if (const auto at = line.find("Heap Fetches: "); at != std::string::npos)
            scan += " (heap fetches " + line.substr(at + 14) + ")";
    }

    // The same archive pushed into a server that already holds another
    // station's frames (some of them the same frames): no copy as it is, but
    // the comparison of the two sides, the chains and the epoch pass.
    double joining = 0;
    sync::SyncResult joined;
    {
        db.exec("CREATE DATABASE shared");
        const std::string shared = server.url("shared");
        const fs::path small = folder / "oz2.log";
        bench::StationLog other = shape;
        other.station = "OZ-2";
        other.delayMs = 700;
        bench::writeStationLog(small, 1000, other);
        auto theirs = openArchive(folder / "oz2.sqlite");
        importLog(*theirs, small);
        check(sync::push(*theirs, shared), "push of another station");
        auto local = openArchive(folder / "station.sqlite");
        joining = measure([&] { joined = sync::push(*local, shared); });
        check(joined, "push into a shared server");
    }

    // A second station heard the same frames: its push finds every one of
    // them on the server, so each frame gets a second reception and the
    // epochs are made over both stations' receptions.
    double importingSecond = 0, second = 0;
    sync::SyncResult seconded;
    {
        const fs::path log2 = folder / "oz2-all.log";
        bench::StationLog other = shape;
        other.station = "OZ-2";
        other.delayMs = 700;
        bench::writeStationLog(log2, frames, other);
        auto theirs = openArchive(folder / "oz2-all.sqlite");
        importingSecond = measure([&] { importLog(*theirs, log2); });
        second = measure([&] { seconded = sync::push(*theirs, url); });
        check(seconded, "push of a second station");
    }

    double load[3] = {0, 0, 0};
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
        std::fclose(f);
    }
    std::printf("frames: %ld, one every %d s (load average %.1f %.1f %.1f)\n", frames, Spacing,
                load[0], load[1], load[2]);
    std::printf("%-46s %7.2f s\n", "import of the log into a new SQLite archive:", importing);
    std::printf("%-46s %7.2f s  %.2fx the import (goal: 2x)\n", "push to an empty server:", pushing,
                pushing / importing);
    std::printf("%-46s %7.2f s  %.2fx the import (goal: 2x)\n",
                "push to a server holding 1,000 of another's:", joining, joining / importing);
    std::printf("%-46s %7.2f s\n",
                "import of a second station's log of the same:", importingSecond);
    std::printf("%-46s %7.2f s  %.2fx its import (goal: 2x)\n",
                "its push onto the server holding the first's:", second, second / importingSecond);
    std::printf("%-46s %7.2f s  (%llu receptions sent)\n", "push again, nothing to move:", again,
                static_cast<unsigned long long>(nothing.receptionsSent));
    std::printf("%-46s %7.2f s  %.2fx the import (goal: 2x)\n",
                "pull into an empty archive:", pulling, pulling / importing);
    std::printf("%-46s %7.3f s  (%d buckets; goal: 0.5 s)\n",
                "one channel, one-minute buckets, whole span:", query1, buckets);
    std::printf("%-46s %s\n", "the query reads:", scan.c_str());
    std::printf(
        "receptions pushed %llu, pulled %llu, pushed into the shared server %llu, pushed by the "
        "second station %llu\n",
        static_cast<unsigned long long>(pushed.receptionsAdded),
        static_cast<unsigned long long>(pulled.receptionsAdded),
        static_cast<unsigned long long>(joined.receptionsAdded),
        static_cast<unsigned long long>(seconded.receptionsAdded));
    fs::remove_all(folder);
    return 0;
}

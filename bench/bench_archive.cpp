// Mission archive speed and size: import of a log of N frame lines into a
// new archive next to SQLite's own `.import` of the same rows from CSV into
// a table with a unique index (the sqlite3 program, on the same machine in the same
// run), the same log imported again, a second station's log of the same
// frames with the station clock check and without it, the export of one
// channel over the whole archive, and bytes on disk per frame.
//   bench_archive [FRAMES] [FOLDER]     (1000000 frames, a temporary folder)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive.h"
#include "bytesink.h"
#include "csv.h"
#include "export.h"
#include "importer.h"
#include "intake.h"
#include "logimport.h"
#include "reception.h"
#include "schema.h"
#include "stationlog.h"
#include "storedframe.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace quorvat;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Processor time (user and system) of this process, or of its waited-for children.
double cpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    const auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

// What a step took: wall-clock and processor time (on a busy machine the second is steadier).
struct Took {
    double wall, cpu;
};

template <typename F>
Took measure(F step, int who = RUSAGE_SELF) {
    const auto start = Clock::now();
    const double cpu = cpuSeconds(who);
    step();
    return {seconds(start), cpuSeconds(who) - cpu};
}

// Bytes written to a file, for the export's output.
class FileSink final : public ByteSink {
  public:
    explicit FileSink(const char* path) : file_(std::fopen(path, "wb")) {}
    ~FileSink() override {
        if (file_) std::fclose(file_);
    }
    bool write(std::string_view bytes) override {
        return file_ && std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
    }

  private:
    std::FILE* file_;
};

// The rows the archive keeps, as CSV: the frame's columns and its reception's.
void writeCsv(const fs::path& log, const fs::path& csv) {
    std::ofstream out(csv, std::ios::binary);
    std::string text;
    std::ifstream in(log, std::ios::binary);
    std::string line;
    const ReceptionContext context{"KV-1", 0};
    long number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::size_t marker = line.find(FrameMarker);
        const Reception r = parseReception(std::string_view(line).substr(0, marker), context);
        const archive::StoredFrame f = archive::recordFrame(std::string_view(line).substr(marker));
        text += archive::digitsText(f.key, f.keyIsBlob) + "," + std::to_string(*r.receivedMs) +
                "," + std::to_string(*f.busTime) + "," + std::to_string(*f.page) + ",1,";
        for (int ch = 0; ch < ChannelCount; ++ch) {
            if (f.values[ch]) appendCsvNumber(text, *f.values[ch]);
            text += ',';
        }
        text += r.station + "," + log.string() + "," + std::to_string(number) + "\n";
        if (text.size() > (1 << 20)) {
            out << text;
            text.clear();
        }
    }
    out << text;
}

int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void importLog(archive::Archive& store, const fs::path& log, archive::ImportCounts& counts,
               archive::ClockCheckMode check = archive::ClockCheckMode::WholeLog) {
    archive::Importer importer(store);
    archive::LogImportOptions options;
    options.context = ReceptionContext{"KV-1", 0};
    options.clockCheck = check;
    const archive::LogImport read = archive::importLog(importer, log.string(), options);
    if (!read.ok() || !importer.finish())
        std::fprintf(stderr, "import failed: %s %s\n", read.reason.c_str(),
                     importer.error().c_str());
    counts = importer.counts();
}

}  // namespace

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::atol(argv[1]) : 1000000;
    const fs::path folder = argc > 2 ? fs::path(argv[2])
                                     : fs::temp_directory_path() /
                                           ("quorvat-bench-archive-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path log = folder / "kv1.log", csv = folder / "rows.csv";
    const fs::path ours = folder / "mission.sqlite", theirs = folder / "import.sqlite";
    fs::remove(ours);
    fs::remove(theirs);
    bench::writeStationLog(log, frames);
    writeCsv(log, csv);

    // SQLite's own bulk path: the same rows from CSV into a table indexed as the
    // archive is, its frames' digits unique.
    std::string columns = "digits, received_ms, bus_time, page, epoch";
    for (int ch = 0; ch < ChannelCount; ++ch) columns += ", " + archive::channelColumn(ch);
    columns += ", station, source, line";
    int rc = 0;
    const Took sqliteImport = measure(
        [&] {
            rc = run({"sqlite3", theirs.string(), "PRAGMA journal_mode = WAL",
                      "PRAGMA synchronous = NORMAL", "CREATE TABLE t (" + columns + ")",
                      "CREATE UNIQUE INDEX t_digits ON t (digits)",
                      "CREATE INDEX t_received ON t (received_ms)",
                      ".import --csv " + csv.string() + " t"});
        },
        RUSAGE_CHILDREN);
    if (rc != 0)
        std::fprintf(stderr, "sqlite3 failed (%d); is the sqlite3 package installed?\n", rc);

    archive::ImportCounts counts;
    Took importing{}, again{}, exporting{}, checked{}, unchecked{};
    std::size_t exported = 0;
    {
        archive::OpenResult opened = archive::Archive::open(ours);
        if (!opened.archive) {
            std::fprintf(stderr, "%s\n", opened.error.c_str());
            return 1;
        }
        importing = measure([&] { importLog(*opened.archive, log, counts); });
        const std::uint64_t added = counts.framesNew;
        again = measure([&] { importLog(*opened.archive, log, counts); });
        if (counts.framesNew != 0 || added != static_cast<std::uint64_t>(frames))
            std::fprintf(stderr, "unexpected counts: %llu new, then %llu\n",
                         static_cast<unsigned long long>(added),
                         static_cast<unsigned long long>(counts.framesNew));

        archive::ExportOptions options;
        options.channels = {16};
        options.withDigitsHash = false;  // as quorvat-archive export
        exporting = measure([&] {
            FileSink sink("/dev/null");
            CsvWriter csv(sink);
            archive::writeExportHeader(csv, options.channels, false);
            archive::exportFrames(*opened.archive, options, [&](const archive::ExportRow& row) {
                archive::writeExportRow(csv, row, options.channels, nullptr);
                ++exported;
                return true;
            });
            csv.flush();
        });
    }
    const double bytesPerFrame = static_cast<double>(fs::file_size(ours)) / frames;

    // A second station heard every frame 0.3 s later: every line is paired for the clock check.
    const fs::path second = folder / "oz2.log";
    bench::writeStationLog(second, frames, {"OZ-2", 1, 300});
    for (const bool check : {true, false}) {
        const fs::path file = folder / (check ? "checked.sqlite" : "unchecked.sqlite");
        fs::remove(file);
        archive::OpenResult opened = archive::Archive::open(file);
        if (!opened.archive) return 1;
        importLog(*opened.archive, log, counts);
        (check ? checked : unchecked) = measure([&] {
            importLog(*opened.archive, second, counts,
                      check ? archive::ClockCheckMode::WholeLog : archive::ClockCheckMode::Off);
        });
        if (counts.receptionsAdded != static_cast<std::uint64_t>(frames))
            std::fprintf(stderr, "unexpected counts: %llu receptions added\n",
                         static_cast<unsigned long long>(counts.receptionsAdded));
    }

    const auto line = [&](const char* what, const Took& took) {
        std::printf("%-58s %6.2f s wall %6.2f s cpu %9.0f frames/s (wall)\n", what, took.wall,
                    took.cpu, frames / took.wall);
    };
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("frames: %ld; load average %.2f %.2f %.2f (2 cores: above 2 the wall times wait)\n",
                frames, load[0], load[1], load[2]);
    line("sqlite3 .import of the same rows from CSV, unique index:", sqliteImport);
    line("import into a new archive:", importing);
    line("import of the same log again:", again);
    line("a second station's log, clock check on:", checked);
    line("a second station's log, clock check off (--trust-clock):", unchecked);
    std::printf(
        "import into a new archive / sqlite3 .import: %.2fx wall, %.2fx cpu "
        "(goal: at most 0.6x)\n",
        importing.wall / sqliteImport.wall, importing.cpu / sqliteImport.cpu);
    std::printf("export of one channel: %zu rows\n", exported);
    line("export of one channel:", exporting);
    std::printf("export of one channel over 1,000,000 frames: %.2f s cpu, goal under 0.5 s%s\n",
                exporting.cpu * 1000000.0 / frames,
                frames == 1000000 ? "" : " (scaled from the frames above)");
    std::printf("bytes on disk per frame: %.1f\n", bytesPerFrame);
    if (argc <= 2) fs::remove_all(folder);
    return 0;
}

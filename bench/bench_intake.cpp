// Intake speed: the file road over a 256 MiB receiver log with 1000 frame
// lines among noise, against a baseline that only finds the marker in the same
// bytes with the same search the intake uses; quorvat-decode's scan of that log
// beside ripgrep's count of its frame lines and a plain read by dd, in one
// run; and decoding 1000 frame lines into the store.
#include <benchmark/benchmark.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "decoder.h"
#include "intake.h"

namespace {

constexpr std::size_t LogSize = std::size_t{256} << 20;
constexpr int FrameLines = 1000;

std::string frameLine(int i) {
    std::string line = "2026-12-12 10:00:00 KV-1 ";
    line += quorvat::FrameMarker;
    char buf[3];
    for (int k = 0; k < 26; ++k) {
        std::snprintf(buf, sizeof buf, "%02X", (i * 31 + k * 7) & 0xFF);
        line += buf;
    }
    return line;
}

const std::string& logPath() {
    static const std::string path = [] {
        const auto p = std::filesystem::temp_directory_path() / "quorvat-bench-256mib.log";
        if (std::filesystem::exists(p) && std::filesystem::file_size(p) >= LogSize)
            return p.string();
        std::mt19937 rng(42);
        std::ofstream out(p, std::ios::binary);
        const char* words[] = {"rssi", "-112", "dBm", "doppler", "+4312", "Hz",   "lock",
                               "snr",  "11.8", "dB",  "AFC",     "sync",  "GMSK", "9k6"};
        std::size_t written = 0;
        const std::size_t frameEvery = LogSize / FrameLines;
        std::size_t nextFrame = frameEvery / 2;
        int frames = 0;
        std::string line;
        while (written < LogSize) {
            line = "2026-12-12 10:00:00 rx:";
            const int n = 6 + static_cast<int>(rng() % 10);
            for (int w = 0; w < n; ++w) (line += ' ') += words[rng() % 14];
            if (written >= nextFrame && frames < FrameLines) {
                line = frameLine(frames++);
                nextFrame += frameEvery;
            }
            line += "\r\n";
            out << line;
            written += line.size();
        }
        return p.string();
    }();
    return path;
}

void BM_SearchBaseline(benchmark::State& state) {
    const std::string& path = logPath();
    std::unique_ptr<char[]> block(new char[1 << 20]);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::size_t found = 0;
        for (std::size_t got; (got = std::fread(block.get(), 1, 1 << 20, f)) > 0;) {
            bytes += got;
            const std::string_view text(block.get(), got);
            for (std::size_t at = text.find(quorvat::FrameMarker); at != std::string_view::npos;
                 at = text.find(quorvat::FrameMarker, at + quorvat::FrameMarker.size()))
                ++found;
        }
        std::fclose(f);
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SearchBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileIntake(benchmark::State& state) {
    const std::string& path = logPath();
    auto store = std::make_unique<quorvat::TelemetryState>();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const quorvat::LoadResult r = quorvat::LoadTelemetryFile(*store, path);
        if (r.framesDecoded != FrameLines) state.SkipWithError("wrong frame count");
        bytes += std::filesystem::file_size(path);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_FileIntake)->Unit(benchmark::kMillisecond)->UseRealTime();

#if !defined(_WIN32)
struct Run {
    double wallSeconds = -1.0;  // negative: it could not be run, or failed
    double cpuSeconds = 0.0;    // its user and system time
};

// Runs `args` (the program looked up on the PATH), its output to /dev/null.
Run runProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (failed != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return {};
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// Each iteration runs the three one after another on the same cached file, so
// that a loaded machine weighs on them alike; the counters give each one's
// mean wall and CPU time and quorvat-decode's ratios to the others (goal: at
// most 1.0 of ripgrep's wall time). Without ripgrep on the PATH its columns
// are left out.
void BM_ScanBesideRipgrep(benchmark::State& state) {
    const std::string& path = logPath();
    const std::vector<std::vector<std::string>> programs = {
        {QUORVAT_DECODE_EXE, path},
        {"rg", "-c", "-F", std::string(quorvat::FrameMarker), path},
        {"dd", "if=" + path, "of=/dev/null", "bs=1M"},
    };
    const char* names[] = {"decode", "rg", "dd"};
    double wall[3] = {}, cpu[3] = {};
    bool ran[3] = {true, true, true};
    for (const auto& program : programs) runProgram(program);  // the file into the cache
    for (auto _ : state) {
        double decodeWall = 0;
        for (int p = 0; p < 3; ++p) {
            if (!ran[p]) continue;
            const Run run = runProgram(programs[p]);
            if (run.wallSeconds < 0) {
                if (p == 0) {
                    state.SkipWithError("quorvat-decode failed");
                    return;
                }
                ran[p] = false;
                continue;
            }
            if (p == 0) decodeWall = run.wallSeconds;
            wall[p] += run.wallSeconds;
            cpu[p] += run.cpuSeconds;
        }
        state.SetIterationTime(decodeWall);
    }
    const double n = double(state.iterations());
    for (int p = 0; p < 3; ++p) {
        if (!ran[p]) continue;
        state.counters[std::string(names[p]) + "_ms"] = 1000 * wall[p] / n;
        state.counters[std::string(names[p]) + "_cpu_ms"] = 1000 * cpu[p] / n;
    }
    if (ran[1]) state.counters["decode_vs_rg"] = wall[0] / wall[1];
    if (ran[2]) state.counters["decode_vs_dd"] = wall[0] / wall[2];
}
BENCHMARK(BM_ScanBesideRipgrep)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
#endif

void BM_Decode1000FrameLines(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < FrameLines; ++i) text += frameLine(i) + "\r\n";
    auto store = std::make_unique<quorvat::TelemetryState>();
    for (auto _ : state) {
        const quorvat::LoadResult r = quorvat::LoadTelemetryText(*store, text);
        benchmark::DoNotOptimize(r.framesDecoded);
    }
}
BENCHMARK(BM_Decode1000FrameLines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

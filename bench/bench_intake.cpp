// Intake speed: the file road over a 256 MiB receiver log with 1000 frame
// lines among noise, against a baseline that only finds the marker in the same
// bytes with the same search the intake uses; and decoding 1000 frame lines
// into the store.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>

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

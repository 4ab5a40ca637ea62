// The SiDS server under load: 8 clients on 127.0.0.1 send form POSTs of new
// frames as fast as their answers come back (each answered only after its
// commit), into an archive that grows as they go. Reports submissions a
// second (the goal: 2,000 on a 2-core machine) and the time from request to
// answer, median and 99th percentile.
//   bench_serve [--benchmark_...]   (SUBMISSIONS per client: QUORVAT_BENCH_SUBMISSIONS, 2000)
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "archive.h"
#include "reception.h"
#include "sidsfields.h"
#include "sidsserver.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvat;
using Clock = std::chrono::steady_clock;

constexpr int Clients = 8;
// The base time of every submitted timestamp; each frame k is stamped 4000 ms after frame k-1,
// matching the bus time that frameHex() advances by 4 per frame.
const std::int64_t Start = *parseUtcTime("2026-01-01 00:00:00");

// An unset, non-numeric, zero or negative setting gives 0 from atoi, so the count falls back to
// 2000 per client.
int submissionsPerClient() {
    const char* setting = std::getenv("QUORVAT_BENCH_SUBMISSIONS");
    const int n = setting ? std::atoi(setting) : 0;
    return n > 0 ? n : 2000;
}

// The k-th frame's 52 digits: a bus time counting with k, other bytes from k.
std::string frameHex(long k) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string hex;
    // Bytes 1 to 3 carry this bus time low byte first: for k = 0, 100000 is 0x0186A0, so those
    // bytes are A0 86 01, and the other bytes come from k and their index.
    const unsigned bus = 100000 + static_cast<unsigned>(4 * k);
    for (int i = 0; i < 26; ++i) {
        unsigned b = static_cast<unsigned>(k * 31 + i * 7) & 0xFF;
        if (i >= 1 && i <= 3) b = (bus >> (8 * (i - 1))) & 0xFF;
        hex.push_back(Digits[b >> 4]);
        hex.push_back(Digits[b & 15]);
    }
    return hex;
}

// Every iteration reopens the same archive file, so later rounds store into an archive already
// holding the earlier rounds' frames.
void BM_ServeEightClients(benchmark::State& state) {
    const fs::path dir =
        fs::temp_directory_path() / ("quorvat-bench-serve-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const int each = submissionsPerClient();
    // next carries on across iterations so that no frame number is sent twice.
    long next = 0;  // frames sent so far: every round sends new ones
    std::vector<double> latencies;
    std::uint64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Opening the archive and starting the server lie outside the timed region.
        archive::OpenResult opened = archive::Archive::open(dir / "serve.sqlite");
        if (!opened.archive) {
            state.SkipWithError(opened.error.c_str());
            return;
        }
        net::SidsServerOptions options;
        options.port = 0;
        net::SidsServer server(*opened.archive, options);
        std::string error;
        if (!server.bind(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // The server runs on its own thread until stop() at the end of the round; it must be
        // stopped before the join, or the join would not return.
        std::thread serving([&] { server.run(); });
        // Each client writes only its own vector, so the threads share no vector they push into.
        std::vector<std::vector<double>> took(Clients);
        const long first = next;
        next += static_cast<long>(Clients) * each;
        state.ResumeTiming();
        std::vector<std::thread> clients;
        for (int c = 0; c < Clients; ++c)
            clients.emplace_back([&, c] {
                httplib::Client client("127.0.0.1", server.port());
                const std::string station = "ST-" + std::to_string(c);
                for (int i = 0; i < each; ++i) {
                    // Clients interleave frame numbers: with first = 0, client 3 sends k = 3, 11,
                    // 19, and so on, so one round covers first to first + 8 × each - 1 once each.
                    const long k = first + static_cast<long>(i) * Clients + c;
                    const std::string body =
                        "source=" + station +
                        "&timestamp=" + net::formEncode(formatUtcMs(Start + 4000 * k + 10 * c)) +
                        "&frame=" + frameHex(k) + "&latitude=49.73145N&longitude=8.95564E";
                    const auto sent = Clock::now();
                    const httplib::Result r =
                        client.Post("/sids", body, "application/x-www-form-urlencoded");
                    took[c].push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                    // A failed or non-200 answer keeps its slot, marked -1, so the check after the
                    // round can skip the benchmark.
                    if (!r || r->status != 200) took[c].back() = -1;
                }
            });
        for (std::thread& t : clients) t.join();
        state.PauseTiming();
        server.stop();
        serving.join();
        for (const auto& t : took)
            for (const double ms : t) {
                if (ms < 0) {
                    state.SkipWithError("a submission was not stored");
                    return;
                }
                latencies.push_back(ms);
            }
        // With UseRealTime, kIsRate divides this total by the timed wall time, from which the
        // paused setup and checks are left out.
        total += static_cast<std::uint64_t>(Clients) * each;
        state.ResumeTiming();
    }
    std::sort(latencies.begin(), latencies.end());
    // Nearest rank by index: with 3 rounds of 16000, p99 takes the sorted entry at floor(0.99 ×
    // 47999) = 47519.
    const auto at = [&](double q) {
        return latencies.empty() ? 0.0
                                 : latencies[static_cast<std::size_t>(q * (latencies.size() - 1))];
    };
    state.counters["submissions/s"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    state.counters["median_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    fs::remove_all(dir);
}
BENCHMARK(BM_ServeEightClients)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

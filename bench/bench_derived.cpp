// quorvat-decode over a 1,000,000-frame log, without derived channels and
// with 20 of them (--derived), its output to /dev/null. The goal: the run
// with them takes at most 1.5 times the run without. The log and the
// definitions are made once in a folder of the benchmark's own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decoder.h"

// Passed to posix_spawn so the decoder runs with this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Lines in the generated log; the frames_per_s counter counts this many frames per iteration.
constexpr int Frames = 1'000'000;

// Twenty definitions, one per line, written as they stand to derived.ini; the benchmark name and
// the printed ratio both assume this count.
const char* const Definitions =
    "Battery Power [W] = health_2_battery_voltage * health_1_comm_current / 1000\n"
    "Solar Current Total [mA] = solar_current_solar_panel_1 + solar_current_solar_panel_2 + "
    "solar_current_solar_panel_3 + solar_current_solar_panel_4 ; max age 30\n"
    "Payload Temp [K] = health_1_payload_1_temp + 273.15\n"
    "Median Temp [K] = counters_median_crd_temp + 273.15\n"
    "Solar Temp Mean [C] = (solar_temp_solar_panel_1 + solar_temp_solar_panel_2 + "
    "solar_temp_solar_panel_3 + solar_temp_solar_panel_4) / 4\n"
    "Solar Temp Spread [C] = max(solar_temp_solar_panel_1, solar_temp_solar_panel_2, "
    "solar_temp_solar_panel_3, solar_temp_solar_panel_4) - min(solar_temp_solar_panel_1, "
    "solar_temp_solar_panel_2, solar_temp_solar_panel_3, solar_temp_solar_panel_4)\n"
    "Solar Power [W] = solar_current_total * health_2_bus_voltage / 1000\n"
    "Comm Power [W] = health_1_comm_current * health_1_comm_voltage / 1000\n"
    "Payload Power [W] = health_4_payload_curr * health_2_sensor_voltage / 1000\n"
    "Heater Power [W] = health_4_payload_heater_i * health_2_bus_voltage / 1000\n"
    "Net Power [W] = solar_power - comm_power - payload_power - heater_power\n"
    "Voltage Drop [V] = health_2_battery_voltage - health_2_bus_voltage\n"
    "Comm Voltage Gap [V] = abs(health_1_comm_voltage - health_2_comm_voltage)\n"
    "Light Total = counters_taos_red_led + counters_taos_green_led + counters_taos_blue_led\n"
    "Red Share = counters_taos_red_led / light_total\n"
    "Blue Share = counters_taos_blue_led / light_total\n"
    "Light Level = log10(light_total + 1)\n"
    "Radiation Dose = health_1_gamma_radiation * 0.01\n"
    "Battery Low = health_2_battery_voltage < 3.5 ? 1 : 0\n"
    "Temp Ratio = sqrt(abs(health_1_payload_1_temp - counters_median_crd_temp))\n";

// The log and the definitions both lie inside dir, so removing dir at the end removes them too.
struct Files {
    fs::path dir, log, derived;
};

// Built on first call and kept in a function-local static, so both benchmarks read the same files
// and the million lines are written only once; the process id in the folder name keeps concurrent
// runs apart.
const Files& files() {
    static const Files made = [] {
        Files f;
        f.dir = fs::temp_directory_path() / ("quorvat-bench-derived-" + std::to_string(getpid()));
        fs::create_directories(f.dir);
        f.log = f.dir / "beacon.log";
        f.derived = f.dir / "derived.ini";
        std::ofstream(f.derived, std::ios::binary) << Definitions;
        std::ofstream log(f.log, std::ios::binary);
        // Byte 0 is never written and stays zero in every frame.
        std::array<unsigned char, 26> b{};
        // Two hex digits for each of the 26 bytes, plus the terminating NUL at index 52.
        char digits[53];
        for (int i = 0; i < Frames; ++i) {
            // The pattern is truncated to a byte, so each frame's payload differs from the one
            // before it.
            for (int k = 4; k < 26; ++k) b[k] = static_cast<unsigned char>(i * 7 + k * 13);
            // Bus time advances by 4 per frame in three little-endian bytes; for example, i = 1000
            // gives 4000 = 0x000FA0, so b[1] = 0xA0, b[2] = 0x0F and b[3] = 0x00. The largest
            // value, 3,999,996, still fits in 24 bits.
            const unsigned busTime = static_cast<unsigned>(i) * 4;
            b[1] = busTime & 0xFF;
            b[2] = (busTime >> 8) & 0xFF;
            b[3] = (busTime >> 16) & 0xFF;
            // Overwrites the pattern at byte 19 with the low byte of the frame number.
            b[19] = static_cast<unsigned char>(i);
            // Each snprintf writes two digits and a NUL; the next pair overwrites that NUL, so
            // only the last one remains.
            for (int k = 0; k < 26; ++k) std::snprintf(digits + 2 * k, 3, "%02X", b[k]);
            // Every line has the same timestamp and ends in CRLF.
            log << "2024-01-01 00:00:00 " << quorvat::FrameMarker << digits << "\r\n";
        }
        return f;
    }();
    return made;
}

// A default-constructed Run is how runDecoder reports failure.
struct Run {
    double wallSeconds = -1.0;  // negative: the run failed
    double cpuSeconds = 0.0;    // user and system time of the decoder
};

// Runs quorvat-decode with `args`, its output to /dev/null. On a loaded
// machine the CPU time tells more than the wall time.
Run runDecoder(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(QUORVAT_DECODE_EXE)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to /dev/null, so the time measures decoding rather than
    // writing the CSV anywhere.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawn does not search PATH, so QUORVAT_DECODE_EXE must be a usable path.
    const int failed =
        posix_spawn(&pid, QUORVAT_DECODE_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // wait4 returns the usage of this one child only; a spawn failure, a signal or a nonzero exit
    // all give the failed Run.
    if (failed != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return {};
    }
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    // Wall time also covers spawning and waiting.
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// The mean of each benchmark's runs, for the ratio printed after them.
struct Mean {
    double wall = 0.0, cpu = 0.0;
};
// Left at zero when a benchmark fails or is filtered out, which makes main skip the ratio.
Mean measured[2];  // [0] without derived channels, [1] with them

void run(benchmark::State& state, bool derived) {
    const Files& f = files();
    std::vector<std::string> args;
    if (derived) args = {"--derived", f.derived.string()};
    args.push_back(f.log.string());
    double cpu = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        const Run run = runDecoder(args);
        // A failed run leaves measured untouched for this benchmark.
        if (run.wallSeconds < 0) {
            state.SkipWithError("quorvat-decode failed");
            return;
        }
        // With UseManualTime, the reported time is the child's wall time, not this loop's.
        state.SetIterationTime(run.wallSeconds);
        cpu += run.cpuSeconds;
        wall += run.wallSeconds;
    }
    // Sums divided by the iteration count; with Iterations(3), this is the mean of three runs.
    measured[derived ? 1 : 0] = {wall / double(state.iterations()),
                                 cpu / double(state.iterations())};
    state.counters["cpu_s"] = cpu / double(state.iterations());
    state.counters["frames_per_s"] = benchmark::Counter(double(Frames) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}

void BM_DecodeWithoutDerived(benchmark::State& state) {
    run(state, false);
}
void BM_DecodeWith20Derived(benchmark::State& state) {
    run(state, true);
}

// A fixed three iterations, because each one decodes the whole million-frame log.
BENCHMARK(BM_DecodeWithoutDerived)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_DecodeWith20Derived)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both means must be positive, which also keeps the divisions defined.
    if (measured[0].cpu > 0 && measured[1].cpu > 0) {
        double load[3] = {0, 0, 0};
        getloadavg(load, 3);
        std::printf(
            "with 20 derived channels / without: %.2fx cpu (%.2f s / %.2f s), %.2fx wall "
            "(goal: at most 1.5x); load average %.2f %.2f %.2f\n",
            measured[1].cpu / measured[0].cpu, measured[1].cpu, measured[0].cpu,
            measured[1].wall / measured[0].wall, load[0], load[1], load[2]);
    }
    std::error_code ignored;
    // Using the error_code form means a failed removal does not throw at exit.
    fs::remove_all(files().dir, ignored);
    return 0;
}

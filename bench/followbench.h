// Shared parts of the follow benchmarks: frame lines numbered through channel
// 24, a writer process that appends one line to a file on request and says
// when its write returned, percentiles, and the CPU time a process has used.
// Linux only, like the rest of the benchmarks' measuring tools.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decoder.h"

namespace followbench {

inline std::int64_t nowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// A receiver's line holding frame k: channel 24 reads k, bus time 60 k.
inline std::string frameLine(int k) {
    std::array<std::uint8_t, 26> b{};
    for (int i = 4; i < 26; ++i) b[i] = static_cast<std::uint8_t>(k * 13 + i * 7);
    const std::uint32_t t = 60u * static_cast<std::uint32_t>(k);
    b[1] = t & 0xFF;
    b[2] = (t >> 8) & 0xFF;
    b[3] = (t >> 16) & 0xFF;
    b[15] = k & 0xFF;
    b[16] = (k >> 8) & 0xFF;
    b[19] = static_cast<std::uint8_t>(k % 4);
    std::string line = "2026-12-13 02:00:00 rx: ";
    line += quorvat::FrameMarker;
    char digits[3];
    for (std::uint8_t x : b) {
        std::snprintf(digits, sizeof digits, "%02X", x);
        line += digits;
    }
    return line + "\r\n";
}

// Another process that appends frame k to `path` whenever it is asked to
// (with k), and answers with the monotonic time at which its write returned.
class Appender {
  public:
    explicit Appender(const std::string& path) {
        int ask[2], answer[2];
        if (pipe(ask) != 0 || pipe(answer) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ask[1]);
            close(answer[0]);
            const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
            int k = 0;
            while (read(ask[0], &k, sizeof k) == sizeof k) {
                const std::string line = frameLine(k);
                if (write(fd, line.data(), line.size()) < 0) _exit(1);
                const std::int64_t at = nowNs();
                if (write(answer[1], &at, sizeof at) < 0) _exit(1);
            }
            _exit(0);
        }
        close(ask[0]);
        close(answer[1]);
        ask_ = ask[1];
        answer_ = answer[0];
    }
    ~Appender() {
        close(ask_);
        close(answer_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    // Appends frame k; returns when the write returned.
    std::int64_t append(int k) {
        std::int64_t at = 0;
        if (write(ask_, &k, sizeof k) != sizeof k || read(answer_, &at, sizeof at) != sizeof at)
            return -1;
        return at;
    }

  private:
    pid_t pid_ = -1;
    int ask_ = -1, answer_ = -1;
};

// User and system CPU time of a process so far, in seconds.
inline double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Fields after the name: state is field 3; utime and stime are 14 and 15.
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t i = std::min(values.size() - 1, std::size_t(p * (values.size() - 1) + 0.5));
    return values[i];
}

inline void report(const char* what, const std::vector<double>& latenciesMs) {
    std::printf("%s: %zu appends, median %.2f ms, 95th percentile %.2f ms, max %.2f ms\n", what,
                latenciesMs.size(), percentile(latenciesMs, 0.5), percentile(latenciesMs, 0.95),
                percentile(latenciesMs, 1.0));
}

// The arguments both benchmarks take ([APPENDS] [IDLE_SECONDS]
// [FRAMES_AT_START]) and the log they follow: `initial` frames in a folder of
// its own.
struct Setup {
    int appends = 200;
    int idleSeconds = 60;
    int initial = 10;
    std::filesystem::path dir;
    std::string path;
};

inline Setup setUp(int argc, char** argv, const std::string& name) {
    Setup setup;
    if (argc > 1) setup.appends = std::atoi(argv[1]);
    if (argc > 2) setup.idleSeconds = std::atoi(argv[2]);
    if (argc > 3) setup.initial = std::max(1, std::atoi(argv[3]));
    setup.dir = std::filesystem::temp_directory_path() /
                ("quorvat-bench-" + name + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(setup.dir);
    setup.path = (setup.dir / "pass.log").string();
    std::ofstream log(setup.path, std::ios::binary);
    for (int k = 1; k <= setup.initial; ++k) log << frameLine(k);
    return setup;
}

// Pauses of 20 to 80 ms between appends, so that they fall at every phase of
// a polling interval; the same sequence on every run.
inline int pauseMs(int i) {
    return 20 + (i * 37) % 61;
}

}  // namespace followbench

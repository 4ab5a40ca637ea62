// quorvat-decode --follow: the time from a frame line appended by another
// process to its CSV row arriving on the decoder's output, over many appends;
// then the decoder's CPU time while the followed file does not change.
// Usage: bench_follow_cli [APPENDS] [IDLE_SECONDS] [FRAMES_AT_START]
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "followbench.h"

int main(int argc, char** argv) {
    const followbench::Setup setup = followbench::setUp(argc, argv, "follow-cli");
    const int appends = setup.appends;
    const int idleSeconds = setup.idleSeconds;
    const int initial = setup.initial;
    const std::string& path = setup.path;

    int out[2];
    if (pipe(out) != 0) return 1;
    const pid_t decoder = fork();
    if (decoder == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(QUORVAT_DECODE_EXE, QUORVAT_DECODE_EXE, "--follow", path.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string received;
    std::size_t rows = 0;  // complete lines received, header included
    // Reads the decoder's output until `wanted` lines have come; false after 10 s.
    const auto waitRows = [&](std::size_t wanted) {
        const std::int64_t deadline = followbench::nowNs() + 10'000'000'000;
        char buf[65536];
        while (rows < wanted) {
            pollfd fd{out[0], POLLIN, 0};
            if (followbench::nowNs() > deadline || poll(&fd, 1, 100) < 0) return false;
            if (!(fd.revents & POLLIN)) continue;
            const ssize_t got = read(out[0], buf, sizeof buf);
            if (got <= 0) return false;
            rows += static_cast<std::size_t>(std::count(buf, buf + got, '\n'));
        }
        return true;
    };
    if (!waitRows(static_cast<std::size_t>(initial) + 1)) {
        std::fprintf(stderr, "the decoder did not write the first rows\n");
        return 1;
    }

    std::vector<double> latencies;
    {
        followbench::Appender appender(path);
        for (int i = 0; i < appends; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(followbench::pauseMs(i)));
            const std::int64_t written = appender.append(initial + 1 + i);
            if (!waitRows(static_cast<std::size_t>(initial + 2 + i))) {
                std::fprintf(stderr, "row %d did not arrive\n", initial + 1 + i);
                return 1;
            }
            latencies.push_back(double(followbench::nowNs() - written) / 1e6);
        }
    }
    followbench::report("quorvat-decode --follow, append to row", latencies);

    if (idleSeconds > 0) {
        const double before = followbench::cpuSeconds(decoder);
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const double used = followbench::cpuSeconds(decoder) - before;
        std::printf(
            "quorvat-decode --follow, unchanged file: %.3f s CPU in %d s = %.3f %% of a core\n",
            used, idleSeconds, 100.0 * used / idleSeconds);
    }
    kill(decoder, SIGTERM);
    int status = 0;
    waitpid(decoder, &status, 0);
    std::filesystem::remove_all(setup.dir);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

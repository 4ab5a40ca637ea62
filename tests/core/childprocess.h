// A program started with pipes on its standard input, output and error, for
// tests that feed it slowly and watch what it writes while it runs.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testproc {

// How the program's standard output is set up.
struct OutputSetup {
    // The program's end of the output pipe does not block: a write to a full
    // pipe fails with EAGAIN instead of waiting, as when a parent set O_NONBLOCK.
    bool nonBlocking = false;
    // Standard output goes to this file instead of the pipe (e.g. /dev/full).
    std::string file;
};

class ChildProcess {
  public:
    explicit ChildProcess(const std::vector<std::string>& argv, const OutputSetup& setup = {}) {
        int in[2], out[2], err[2];
        if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
        if (setup.nonBlocking) fcntl(out[1], F_SETFL, O_NONBLOCK);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            if (!setup.file.empty()) {
                const int file = open(setup.file.c_str(), O_WRONLY);
                if (file < 0) _exit(126);
                dup2(file, 1);
                close(file);
            }
            dup2(err[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
        fcntl(out_, F_SETFL, O_NONBLOCK);
        fcntl(err_, F_SETFL, O_NONBLOCK);
    }
    ~ChildProcess() {
        closeInput();
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }

    bool started() const { return pid_ > 0; }
    void write(const std::string& text) {
        if (in_ >= 0 && ::write(in_, text.data(), text.size()) < 0) closeInput();
    }
    void closeInput() {
        if (in_ >= 0) close(in_);
        in_ = -1;
    }
    void signal(int sig) { kill(pid_, sig); }

    // Collects output until `done` holds or `seconds` pass; true when it held.
    bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            drain();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
            ::poll(fds, 2, 50);
        }
    }
    bool waitForOutput(const std::string& text, double seconds = 20) {
        return waitFor([&] { return out.find(text) != std::string::npos; }, seconds);
    }
    // Waits for the program to end; its exit status, or -1 when it did not end in time.
    int wait(double seconds = 20) {
        waitFor([&] { return ended(); }, seconds);
        drain();
        return status_;
    }

    // Reads at most `size` bytes of standard output that are there now, and
    // whatever standard error holds; the bytes of output read.
    std::size_t readOutput(std::size_t size) {
        char buf[65536];
        const ssize_t got = read(out_, buf, std::min(size, sizeof buf));
        if (got > 0) out.append(buf, static_cast<std::size_t>(got));
        for (ssize_t e; (e = read(err_, buf, sizeof buf)) > 0;) err.append(buf, e);
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    // Whether the program has ended (its status then comes from wait()).
    bool ended() {
        int raw = 0;
        if (status_ < 0 && waitpid(pid_, &raw, WNOHANG) == pid_)
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return status_ >= 0;
    }

    std::string out;
    std::string err;

  private:
    void drain() {
        char buf[65536];
        for (auto [fd, text] : {std::pair{out_, &out}, std::pair{err_, &err}}) {
            for (ssize_t got; (got = read(fd, buf, sizeof buf)) > 0;) text->append(buf, got);
        }
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    int status_ = -1;
};

}  // namespace testproc

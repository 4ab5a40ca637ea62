// A private PostgreSQL server for a test or a benchmark: a cluster made with
// initdb in a folder of its own, reached through a Unix socket in that
// folder only (no port), with password authentication, stopped and removed
// when the object goes (and stopped by the kernel if this process dies).
// Run as root, the server runs as "nobody", which owns the cluster's folder.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace pgtest {

namespace fs = std::filesystem;

inline constexpr const char* User = "quorvat";
inline constexpr const char* Password = "team-secret";

class Cluster {
  public:
    // `bin`: the server's programs (initdb, postgres). error() tells why not
    // started; a missing server is such an error, never a reason to skip.
    explicit Cluster(const std::string& bin, const std::vector<std::string>& settings = {}) {
        char pattern[] = "/tmp/qpgXXXXXX";  // short: a socket path has a small limit
        if (!mkdtemp(pattern)) {
            error_ = "cannot make a folder";
            return;
        }
        dir_ = pattern;
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        if (!fs::exists(fs::path(bin) / "initdb") || !fs::exists(fs::path(bin) / "postgres")) {
            error_ = "no PostgreSQL server programs in '" + bin +
                     "' (Debian package postgresql-15, installed by scripts/deps.sh)";
            return;
        }
        const fs::path data = dir_ / "data", pw = dir_ / "pw";
        fs::create_directory(data);
        std::ofstream(pw) << Password << "\n";
        if (geteuid() == 0)
            for (const fs::path& p : {dir_, data, pw})
                if (chown(p.c_str(), 65534, 65534) != 0) {
                    error_ = "cannot give " + p.string() + " to nobody";
                    return;
                }
        const int made =
            runAndWait({bin + "/initdb", "-D", data.string(), "-U", User, "--auth=scram-sha-256",
                        "--pwfile=" + pw.string(), "-E", "UTF8", "--no-sync", "--locale=C"},
                       dir_ / "initdb.log");
        if (made != 0) {
            error_ = "initdb failed (" + std::to_string(made) + "); see " +
                     (dir_ / "initdb.log").string();
            return;
        }
        std::vector<std::string> args{
            bin + "/postgres",        "-D", data.string(),       "-k", dir_.string(),          "-c",
            "listen_addresses=",      "-c", "fsync=off",         "-c", "full_page_writes=off", "-c",
            "synchronous_commit=off", "-c", "max_connections=30"};
        for (const std::string& s : settings) {
            args.push_back("-c");
            args.push_back(s);
        }
        server_ = spawn(args, dir_ / "server.log");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const std::string info = "host=" + dir_.string() + " dbname=postgres user=" + User;
        while (PQping(info.c_str()) != PQPING_OK) {
            int status = 0;
            if (waitpid(server_, &status, WNOHANG) == server_) {
                server_ = -1;
                error_ = "the server ended at start; see " + (dir_ / "server.log").string();
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                error_ = "the server did not answer within a minute";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    ~Cluster() {
        if (server_ > 0) {
            kill(server_, SIGINT);  // fast shutdown
            int status = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (waitpid(server_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(server_, SIGKILL);
                    waitpid(server_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (!dir_.empty() && !std::getenv("QUORVAT_KEEP_TEST_SERVER")) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    const std::string& error() const { return error_; }
    const fs::path& dir() const { return dir_; }

    // The URL of a database of this server (no password in it).
    std::string url(const std::string& database = "postgres") const {
        return "postgresql://" + std::string(User) + "@/" + database + "?host=" + dir_.string();
    }

  private:
    // Starts `args` as the server's user, output into `log`.
    static pid_t spawn(const std::vector<std::string>& args, const fs::path& log) {
        const pid_t pid = fork();
        if (pid != 0) return pid;
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        // Set after the change of user, which clears it: the server ends with us.
        prctl(PR_SET_PDEATHSIG, SIGQUIT);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }

    static int runAndWait(const std::vector<std::string>& args, const fs::path& log) {
        const pid_t pid = spawn(args, log);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    fs::path dir_;
    pid_t server_ = -1;
    std::string error_;
};

}  // namespace pgtest

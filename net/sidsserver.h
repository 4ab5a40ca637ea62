// The SiDS server behind `quorvat-archive serve`: stations send each frame
// they heard as an HTTP request (GET with a query, or a form POST) to / or
// /sids, and each becomes a reception of the archive through its one
// importer, station = source and receive time = timestamp. A request is
// answered 200 only once its reception is committed: the requests that
// arrive while one transaction commits are stored together in the next
// (group commit), so that many stations cost few transactions. The server
// bounds what a request may cost (body size, connections, and the time from
// taking a connection to the last byte of a request), answers GET /health, and writes a line per
// refused request and a summary now and then through its log callback.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvat::archive {
class Archive;
}

namespace quorvat::net {

inline constexpr std::size_t SidsBodyLimit = 64 * 1024;
inline constexpr int SidsConnectionLimit = 64;
// How long a connection may sit silent between requests, and an answer take to write.
inline constexpr int SidsIdleSeconds = 10;
// The whole time a request may take to arrive, from its connection taken (or
// its first byte, for a later request on the connection) to its last byte.
inline constexpr int SidsRequestSeconds = 10;
// The source name every submission's reception is kept under.
inline constexpr const char* SidsSourceName = "sids";

struct SidsServerOptions {
    std::string host = "127.0.0.1";
    int port = 8073;  // 0: any free port (see SidsServer::port())
    // The mission's NORAD number: submissions must name it.
    std::optional<std::string> norad;
    // A submission must carry it (Authorization: Bearer, or token=).
    std::optional<std::string> token;
    // A line for standard error: each refused request, and the summaries.
    std::function<void(const std::string&)> log;
    std::chrono::milliseconds summaryEvery{60000};
    // A client whose request is not whole by then is hung up on.
    std::chrono::milliseconds requestDeadline{SidsRequestSeconds * 1000};
};

struct SidsCounts {
    std::uint64_t stored = 0;           // submissions answered 200
    std::uint64_t receptionsAdded = 0;  // of them, receptions the archive did not hold
    std::uint64_t refused = 0;          // requests answered 4xx
    std::uint64_t failed = 0;           // answered 503: the archive could not be written
    std::uint64_t commits = 0;          // transactions
};

class SidsServer {
  public:
    // Serves into `archive`, which it writes from its own thread alone.
    SidsServer(archive::Archive& archive, SidsServerOptions options);
    ~SidsServer();

    // Takes the address; false with `error` when it cannot.
    bool bind(std::string& error);
    // The port taken (the one asked for, or the free one found for 0).
    int port() const;
    // Serves until stop(): the requests in hand are answered, what they
    // brought committed and the epochs brought up to date. False when the
    // archive could not be written at the end (see error()).
    bool run();
    // Asks run() to end; from another thread (not from a signal handler),
    // while run() runs or before it begins.
    void stop();

    SidsCounts counts() const;
    const std::string& error() const;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// The NORAD number the archive's meta keeps under 'norad_id', if any.
std::optional<std::string> archiveNorad(archive::Archive& archive);
// Makes `norad` the archive's mission number where it has none yet. The
// number the archive keeps, after that: another than `norad` is for the
// caller to refuse.
std::string keepArchiveNorad(archive::Archive& archive, const std::string& norad);

}  // namespace quorvat::net

// The outbox: the receptions this archive is to share with a SiDS server,
// kept in the archive until the server took them. Each reception goes to a
// server once: adding it again changes nothing. An entry waits (to be sent,
// or tried again at its next time), is sent (the server answered 2xx) or is
// refused (the server answered 400: final, kept with its answer). It holds
// what a submission carries, so that a later run can send it without the log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive.h"

namespace quorvat::archive {

struct OutboxEntry {
    std::int64_t id = 0;
    std::string url;
    std::string station;
    std::int64_t receivedMs = 0;
    std::string frameHex;  // the bytes of the line from the frame marker on, in hex
    std::optional<double> latitude, longitude;
    std::optional<std::string> norad;
    enum class State { Waiting, Sent, Refused };
    State state = State::Waiting;
    int tries = 0;
    std::int64_t nextMs = 0;  // a waiting entry's next try, UTC ms (0: at once)
    std::string answer;       // the server's last answer, or why it gave none
};

struct OutboxCounts {
    std::int64_t waiting = 0, sent = 0, refused = 0;
};

class Outbox {
  public:
    explicit Outbox(Archive& archive) : archive_(archive) {}

    // Adds the entries not there yet (same url, station, receive time and
    // frame), in one transaction; returns how many were new.
    std::int64_t add(const std::vector<OutboxEntry>& entries);
    // The waiting entries for `url`, by receive time; only those due at
    // `nowMs` unless `all`.
    std::vector<OutboxEntry> waiting(const std::string& url, std::int64_t nowMs, bool all);
    // The earliest next try of a waiting entry for `url`.
    std::optional<std::int64_t> nextTry(const std::string& url);
    void markSent(std::int64_t id, const std::string& answer);
    void markRefused(std::int64_t id, const std::string& answer);
    void markRetry(std::int64_t id, int tries, std::int64_t nextMs, const std::string& answer);
    OutboxCounts counts(const std::string& url);
    // Every waiting and refused entry, of every server, by url and receive time.
    std::vector<OutboxEntry> unsent();

  private:
    void setState(std::int64_t id, const char* state, const std::optional<int>& tries,
                  const std::optional<std::int64_t>& nextMs, const std::string& answer);

    Archive& archive_;
};

}  // namespace quorvat::archive

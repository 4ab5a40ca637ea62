// Sharing receptions with a SiDS server: the submission of one outbox entry
// as an HTTP request (a form POST with the fields repeated in the query
// string), and the run that sends what waits in the outbox, with backoff.
// Any 2xx answer is done, a 400 is final (kept with its answer), anything
// else, or no answer within 10 s, is tried again 1 s later, then 2 s, 4 s ...
// up to 5 min; a run waits for a retry while the wait is under 30 s, and
// leaves the rest to the next run, which tries them at once. The clock is
// handed in, so that tests need not wait real minutes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outbox.h"

namespace quorvat::net {

inline constexpr int SubmitTimeoutSeconds = 10;
inline constexpr std::int64_t FirstRetryMs = 1000;
inline constexpr std::int64_t LongestRetryMs = 5 * 60 * 1000;
// A run waits for retries due sooner than this; later ones wait for the next run.
inline constexpr std::int64_t LongestWaitInRunMs = 30 * 1000;

// The wait before the try after `tries` failed ones.
std::int64_t retryDelayMs(int tries);

struct SubmitAnswer {
    int status = 0;    // 0: no answer
    std::string text;  // the answer's body, or why there was none
};

// Sends one entry to `url`.
using Submitter =
    std::function<SubmitAnswer(const std::string& url, const archive::OutboxEntry& entry)>;
SubmitAnswer submitOverHttp(const std::string& url, const archive::OutboxEntry& entry);

// The form a submission's fields take, in the body and the query string.
std::string submissionForm(const archive::OutboxEntry& entry);

struct SendClock {
    std::function<std::int64_t()> nowMs;         // UTC ms
    std::function<void(std::int64_t ms)> sleep;  // may end early when a stop is asked for
};
// The real clock; its sleep ends early once `stopRequested` holds.
SendClock systemClock(std::function<bool()> stopRequested);

struct SendRun {
    std::int64_t sent = 0, refused = 0;
    std::vector<std::string> refusals;  // "KV-1 2017-11-24T10:12:00.000Z: 400 Error: ..."
    std::string error;                  // the archive could not be read or written
};

// One pass: sends the entries waiting for `url` that are due at `nowMs`
// (every waiting one when `all`), and sets the next try of those that fail.
void sendDue(archive::Outbox& outbox, const std::string& url, std::int64_t nowMs, bool all,
             const std::function<bool()>& stopRequested, const Submitter& submit, SendRun& run);

// Sends the entries waiting for `url`: all of them at once, then the
// retries due within the run, until none is due within LongestWaitInRunMs
// or `stopRequested` holds.
SendRun sendOutbox(archive::Outbox& outbox, const std::string& url, const SendClock& clock,
                   const std::function<bool()>& stopRequested,
                   const Submitter& submit = submitOverHttp);

// Who shares, and with whom: the server's URL and the station as submitted.
struct ShareTarget {
    std::string url;
    std::string station;  // the callsign
    double latitude = 0, longitude = 0;
    std::optional<std::string> norad;
};

// The outbox entry of a reception heard at `receivedMs`: `frameLine` from
// the frame marker on, its bytes in hex.
archive::OutboxEntry shareEntry(const ShareTarget& target, std::int64_t receivedMs,
                                std::string_view frameLine);

// Whether `url` is one submissions can go to: http:// or https://, a host.
bool submitUrlValid(const std::string& url);
// "http://host:port" (or https) and "/path?query" of a URL; false for a URL
// of another scheme or without a host.
bool splitHttpUrl(const std::string& url, std::string& base, std::string& path);

}  // namespace quorvat::net

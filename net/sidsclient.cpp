// Sending the outbox over HTTP with cpp-httplib.
#include "sidsclient.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "reception.h"
#include "sidsfields.h"

namespace quorvat::net {

// Doubles FirstRetryMs for each try after the first and stops at LongestRetryMs: tries of 1 or
// less give FirstRetryMs, 3 gives four times it, and the doubling stops once the cap is reached,
// so large counts cannot overflow.
std::int64_t retryDelayMs(int tries) {
    std::int64_t delay = FirstRetryMs;
    for (int i = 1; i < tries && delay < LongestRetryMs; ++i) delay *= 2;
    return std::min(delay, LongestRetryMs);
}

// Builds a form-encoded text with each value escaped by formEncode; noradID, longitude and
// latitude appear only when set, while locator is always "longLat".
std::string submissionForm(const archive::OutboxEntry& e) {
    std::string form;
    const auto add = [&](const char* name, const std::string& value) {
        if (!form.empty()) form.push_back('&');
        form.append(name).append("=").append(formEncode(value));
    };
    if (e.norad) add("noradID", *e.norad);
    add("source", e.station);
    add("timestamp", formatUtcMs(e.receivedMs));
    add("frame", e.frameHex);
    add("locator", "longLat");
    if (e.longitude) add("longitude", coordinateText(*e.longitude, false));
    if (e.latitude) add("latitude", coordinateText(*e.latitude, true));
    return form;
}

// Each byte of the frame line becomes two upper-case hex digits, high nibble first: byte 0x3C
// gives "3C".
archive::OutboxEntry shareEntry(const ShareTarget& target, std::int64_t receivedMs,
                                std::string_view frameLine) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    archive::OutboxEntry e;
    e.url = target.url;
    e.station = target.station;
    e.receivedMs = receivedMs;
    e.frameHex.reserve(2 * frameLine.size());
    for (const char b : frameLine) {
        e.frameHex.push_back(Digits[static_cast<unsigned char>(b) >> 4]);
        e.frameHex.push_back(Digits[static_cast<unsigned char>(b) & 15]);
    }
    e.latitude = target.latitude;
    e.longitude = target.longitude;
    e.norad = target.norad;
    return e;
}

bool splitHttpUrl(const std::string& url, std::string& base, std::string& path) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return false;
    const std::string name = url.substr(0, scheme);
    if (name != "http" && name != "https") return false;
    const std::size_t slash = url.find('/', scheme + 3);
    base = url.substr(0, slash);
    path = slash == std::string::npos ? "/" : url.substr(slash);
    return base.size() > scheme + 3;
}

bool submitUrlValid(const std::string& url) {
    std::string base, path;
    return splitHttpUrl(url, base, path);
}

SubmitAnswer submitOverHttp(const std::string& url, const archive::OutboxEntry& entry) {
    SubmitAnswer answer;
    std::string base, path;
    if (!splitHttpUrl(url, base, path)) {
        answer.text = "not an http:// or https:// URL";
        return answer;
    }
    httplib::Client client(base);
    client.set_connection_timeout(SubmitTimeoutSeconds, 0);
    client.set_read_timeout(SubmitTimeoutSeconds, 0);
    client.set_write_timeout(SubmitTimeoutSeconds, 0);
    const std::string form = submissionForm(entry);
    // The same form goes both into the query string and into the POST body; a URL with a query
    // already gets it after "&".
    const std::string target = path + (path.find('?') == std::string::npos ? "?" : "&") + form;
    const httplib::Result r = client.Post(target, form, "application/x-www-form-urlencoded");
    if (!r) {
        answer.text = "no answer: " + httplib::to_string(r.error());
        return answer;
    }
    answer.status = r->status;
    answer.text = r->body.substr(0, 500);
    while (!answer.text.empty() && (answer.text.back() == '\n' || answer.text.back() == '\r'))
        answer.text.pop_back();
    return answer;
}

// nowMs reads wall-clock milliseconds since the epoch. sleep measures on the steady clock, so a
// change of the wall clock does not stretch it, and it wakes every 50 ms to check the stop, ending
// within about that.
SendClock systemClock(std::function<bool()> stopRequested) {
    SendClock clock;
    clock.nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    clock.sleep = [stop = std::move(stopRequested)](std::int64_t ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    return clock;
}

// Each entry due is sent once per call, in the order waiting gives. A 2xx marks it sent, 400 marks
// it refused and records why, and any other status, or no answer, schedules a retry. For example,
// an entry with 2 tries that fails gets 3 and a next try at nowMs plus four times FirstRetryMs.
void sendDue(archive::Outbox& outbox, const std::string& url, std::int64_t nowMs, bool all,
             const std::function<bool()>& stopRequested, const Submitter& submit, SendRun& run) {
    const std::vector<archive::OutboxEntry> due = outbox.waiting(url, nowMs, all);
    for (const archive::OutboxEntry& e : due) {
        if (stopRequested()) break;
        const SubmitAnswer a = submit(url, e);
        // said is the status followed by the answer's text, as in "503 busy", or only the error
        // text when no status came.
        const std::string said =
            a.status ? std::to_string(a.status) + (a.text.empty() ? "" : " " + a.text) : a.text;
        if (a.status >= 200 && a.status < 300) {
            outbox.markSent(e.id, said);
            ++run.sent;
        } else if (a.status == 400) {
            outbox.markRefused(e.id, said);
            ++run.refused;
            run.refusals.push_back(e.station + " " + formatUtcMs(e.receivedMs) + ": " + said);
        } else {
            const int tries = e.tries + 1;
            outbox.markRetry(e.id, tries, nowMs + retryDelayMs(tries), said);
        }
    }
}

// The first pass asks for every waiting entry, later passes only for those due; between passes it
// sleeps until the next try, but returns when that is LongestWaitInRunMs or more away, leaving the
// entry for a later run.
SendRun sendOutbox(archive::Outbox& outbox, const std::string& url, const SendClock& clock,
                   const std::function<bool()>& stopRequested, const Submitter& submit) {
    SendRun run;
    try {
        bool first = true;
        while (!stopRequested()) {
            sendDue(outbox, url, clock.nowMs(), first, stopRequested, submit, run);
            first = false;
            const std::optional<std::int64_t> next = outbox.nextTry(url);
            if (!next || stopRequested()) break;
            // A wait of zero or less means an entry is already due, so the loop goes round at once
            // without sleeping.
            const std::int64_t wait = *next - clock.nowMs();
            if (wait >= LongestWaitInRunMs) break;
            if (wait > 0) clock.sleep(wait);
        }
    } catch (const std::exception& e) {
        // An exception ends the run; what was sent or refused before it stays counted in run.
        run.error = e.what();
    }
    return run;
}

}  // namespace quorvat::net

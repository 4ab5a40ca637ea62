// Sharing through the outbox: the backoff against a server that fails for a
// while (on a clock the test turns), each reception sent once across runs,
// and quorvat-archive submit against a test server and against serve.
#include <httplib.h>
#include <signal.h>

#include <mutex>
#include <set>
#include <thread>

#include "archivetest.h"
#include "childprocess.h"
#include "frames.h"
#include "outbox.h"
#include "sidsclient.h"
#include "sidsfields.h"

using archivetest::ArchiveTest;
namespace fs = std::filesystem;
using namespace quorvat;

namespace {

// Reference receive time for the entries and logs below: line k gets T0 + 4000 * k ms, so k = 3
// falls at 10:12:12, the time the refusal strings in these tests carry.
const std::int64_t T0 = *parseUtcTime("2017-11-24 10:12:00");

// A SiDS server for the tests on a free port of 127.0.0.1: it answers 500 to
// its first `failFirst` requests, 400 to the frame `refusedFrame`, else 201
// with an empty body (as SatNOGS does), and keeps what it took.
class TestServer {
  public:
    explicit TestServer(int failFirst = 0, std::string refusedFrame = "")
        : failFirst_(failFirst), refusedFrame_(std::move(refusedFrame)) {
        // Runs on the server's listening thread, so the counters and `taken` it writes are guarded
        // by `mutex_`.
        server_.Post("/sids", [this](const httplib::Request& request, httplib::Response& response) {
            net::FormFields body, query;
            net::appendFormFields(request.body, body);
            // The form fields are also decoded from the part of the target after '?', so they can
            // be compared with those in the body.
            const std::size_t mark = request.target.find('?');
            if (mark != std::string::npos)
                net::appendFormFields(std::string_view(request.target).substr(mark + 1), query);
            std::lock_guard lock(mutex_);
            // The count goes up before the `failFirst_` check, so requests 1 to `failFirst_` get
            // 500 and every later one is judged on its frame.
            ++requests;
            // The fields come in the body and again in the query string.
            if (body != query) ++mismatched;
            if (requests <= failFirst_) {
                response.status = 500;
                return;
            }
            std::string frame, source, timestamp;
            for (const auto& [name, value] : body) {
                if (name == "frame") frame = value;
                if (name == "source") source = value;
                if (name == "timestamp") timestamp = value;
            }
            if (frame == refusedFrame_) {
                response.status = 400;
                response.set_content("Error: not this one\n", "text/plain");
                return;
            }
            // Each accepted reception is kept as "source timestamp frame", so the tests can look
            // for duplicates and check the order of arrival.
            taken.push_back(source + " " + timestamp + " " + frame);
            response.status = 201;
        });
        // Port 0 is not used; the bound port goes into `url()`, so tests running in parallel do
        // not collide.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TestServer() {
        // `stop` must come before `join`, or `listen_after_bind` never returns and the destructor
        // blocks.
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/sids"; }

    // These members are public so that a test can lock `mutex_` while it reads `taken` during the
    // run.
    std::mutex mutex_;
    int requests = 0, mismatched = 0;
    std::vector<std::string> taken;

  private:
    int failFirst_;
    std::string refusedFrame_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// Encodes the bytes of log line k as two upper-case hex digits each, the form the server receives
// in `frame`. This lets a test name the frame it expects, such as the refused one for k = 3.
std::string frameHexOfLine(int k) {
    std::string hex;
    // Three chars hold the two digits plus the terminator that `snprintf` writes.
    char two[3];
    for (const unsigned char c : testframes::frameLine(k % 4, 5000 + 4 * k, k)) {
        std::snprintf(two, sizeof two, "%02X", c);
        hex += two;
    }
    return hex;
}

archive::OutboxEntry entry(const std::string& url, int k) {
    archive::OutboxEntry e;
    e.url = url;
    e.station = "DK3WN";
    // Entry k is received 4000 ms after entry k - 1, the same times that `log()` writes.
    e.receivedMs = T0 + 4000 * k;
    e.frameHex = frameHexOfLine(k);
    e.latitude = 49.73145;
    e.longitude = 8.95564;
    return e;
}

// A clock that moves only when waited on.
struct TurnedClock {
    std::int64_t now = T0;
    std::vector<std::int64_t> waits;
    net::SendClock clock() {
        return {[this] { return now; },
                [this](std::int64_t ms) {
                    waits.push_back(ms);
                    now += ms;
                }};
    }
};

}  // namespace

TEST(RetryDelay, DoublesFromOneSecondToFiveMinutes) {
    const std::vector<std::pair<int, std::int64_t>> cases = {
        {1, 1000}, {2, 2000}, {3, 4000}, {6, 32000}, {9, 256000}, {10, 300000}, {40, 300000}};
    for (const auto& [tries, ms] : cases) EXPECT_EQ(net::retryDelayMs(tries), ms) << tries;
}

TEST(SubmissionForm, CarriesEveryField) {
    archive::OutboxEntry e = entry("http://x/", 0);
    e.norad = "43017";
    e.frameHex = "71756F";
    EXPECT_EQ(net::submissionForm(e),
              "noradID=43017&source=DK3WN&timestamp=2017-11-24T10%3A12%3A00.000Z&frame=71756F&"
              "locator=longLat&longitude=8.95564E&latitude=49.73145N");
    // The sign picks the hemisphere letter and the digits show the absolute value to five places:
    // -70.5 becomes 70.50000W.
    e.latitude = -33.86;
    e.longitude = -70.5;
    EXPECT_NE(net::submissionForm(e).find("longitude=70.50000W&latitude=33.86000S"),
              std::string::npos);
}

// 500 for a while, then 201, and 400 for one frame: the run waits 1, 2, 4, 8
// and 16 s, stops when the next wait would be 32 s, and the next run sends
// everything once; a third sends nothing.
TEST_F(ArchiveTest, TheOutboxRetriesWithBackoffAndSendsEachReceptionOnce) {
    // The server fails its first 60 requests and refuses the frame of entry 3. The first run makes
    // exactly 60 requests, so every request of the second run gets past the 500s.
    TestServer server(60, frameHexOfLine(3));
    auto a = open();
    archive::Outbox outbox(*a);
    std::vector<archive::OutboxEntry> entries;
    for (int k = 0; k < 10; ++k) entries.push_back(entry(server.url(), k));
    EXPECT_EQ(outbox.add(entries), 10);
    // Adding the same ten entries again adds none; the outbox keeps one row per reception.
    EXPECT_EQ(outbox.add(entries), 0);
    TurnedClock turned;
    // The stop predicate always returns false, so only the backoff limit ends the run.
    const auto never = [] { return false; };
    net::SendRun run = net::sendOutbox(outbox, server.url(), turned.clock(), never);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.sent, 0);
    // Five waits with ten requests before each and once more after the last make the 60 requests.
    EXPECT_EQ(turned.waits, (std::vector<std::int64_t>{1000, 2000, 4000, 8000, 16000}));
    EXPECT_EQ(server.requests, 60);
    EXPECT_EQ(outbox.counts(server.url()).waiting, 10);
    // A waiting entry keeps the status of its last failed attempt as its answer.
    EXPECT_EQ(outbox.unsent().front().answer, "500");

    // The next run (a restart) tries them at once, though their time is not come.
    archive::Outbox again(*a);
    turned.waits.clear();
    run = net::sendOutbox(again, server.url(), turned.clock(), never);
    EXPECT_EQ(run.sent, 9);
    EXPECT_EQ(run.refused, 1);
    ASSERT_EQ(run.refusals.size(), 1u);
    // The refusal names station and receive time (entry 3, 10:12:12) and then status and body,
    // without the body's newline.
    EXPECT_EQ(run.refusals[0], "DK3WN 2017-11-24T10:12:12.000Z: 400 Error: not this one");
    EXPECT_TRUE(turned.waits.empty());
    const archive::OutboxCounts counts = again.counts(server.url());
    EXPECT_EQ(counts.sent, 9);
    EXPECT_EQ(counts.refused, 1);
    EXPECT_EQ(counts.waiting, 0);

    run = net::sendOutbox(again, server.url(), turned.clock(), never);
    EXPECT_EQ(run.sent + run.refused, 0);
    // The third run adds no requests: 60 + 10 = 70.
    EXPECT_EQ(server.requests, 70);
    EXPECT_EQ(server.mismatched, 0);
    std::set<std::string> taken(server.taken.begin(), server.taken.end());
    // A set as large as the list means no reception reached the server twice.
    EXPECT_EQ(taken.size(), server.taken.size());
    EXPECT_EQ(taken.size(), 9u);
}

namespace {

struct CommandRun {
    int status = -1;
    std::string err, out;
};

// The program, `--archive` and the archive path go in front of the given arguments, so every call
// in this test works on the same `a.sqlite`.
CommandRun archiveCommand(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {QUORVAT_ARCHIVE_EXE, "--archive", (dir / "a.sqlite").string()});
    testproc::ChildProcess p(args);
    CommandRun r;
    r.status = p.wait(120);
    r.err = p.err;
    r.out = p.out;
    return r;
}

}  // namespace

class Submit : public ArchiveTest {
  protected:
    std::string log() {
        std::string text;
        for (int k = 0; k < 10; ++k)
            text += formatUtcMs(T0 + 4000 * k) + " " +
                    testframes::frameLine(k % 4, 5000 + 4 * k, k) + "\n";
        // This line has no receive time: submit stores it but does not send it, so 10 lines are
        // sendable and 11 are stored.
        text += testframes::frameLine(2, 9999, 99) + "\n";  // no receive time
        return writeLog("pass.log", text);
    }
};

TEST_F(Submit, SendsOnceAcrossRunsAndListsWhatWasRefused) {
    TestServer server(0, frameHexOfLine(3));
    const std::string pass = log();
    const std::vector<std::string> args = {"submit",   "--url",      server.url(), "--source",
                                           "DK3WN",    "--latitude", "49.73145N",  "--longitude",
                                           "8.95564E", pass};
    CommandRun r = archiveCommand(dir, args);
    // Exit status 2 when something was refused; the rerun, with nothing refused, exits 0.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(": sent 9, refused 1, waiting 0, not sent (no receive time) 1\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("refused DK3WN 2017-11-24T10:12:12.000Z: 400 Error: not this one"),
              std::string::npos)
        << r.err;
    r = archiveCommand(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(": sent 0, refused 0, waiting 0, not sent (no receive time) 1\n"),
              std::string::npos)
        << r.err;
    // Ten requests over both runs: the second submit finds everything already sent or refused.
    EXPECT_EQ(server.requests, 10);
    EXPECT_EQ(server.taken.size(), 9u);
    r = archiveCommand(dir, {"outbox"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The `outbox` command lists each refusal with its URL and then the totals.
    EXPECT_EQ(r.out, "refused " + server.url() +
                         " DK3WN 2017-11-24T10:12:12.000Z: 400 Error: not this one\n"
                         "0 waiting, 1 refused\n");
    // The receptions went into the archive with the callsign as their station.
    archive::OpenResult opened = archive::Archive::openForReading(dir / "a.sqlite");
    ASSERT_TRUE(opened.archive);
    archive::ArchiveInfo info;
    EXPECT_EQ(opened.archive->info(info), "");
    ASSERT_EQ(info.stations.size(), 1u);
    EXPECT_EQ(info.stations[0].first, "DK3WN");
    // All 11 lines of the log are stored, the untimed one included.
    EXPECT_EQ(info.receptions, 11);
}

// What submit sends, serve stores: the same frames as importing the log.
TEST_F(Submit, WhatSubmitSendsServeStores) {
    const std::string pass = log();
    // With port 0 the bound port is only known from serve's "listening on" line on stderr, which
    // is parsed below.
    testproc::ChildProcess serve({QUORVAT_ARCHIVE_EXE, "--archive",
                                  (dir / "served.sqlite").string(), "serve", "--listen",
                                  "127.0.0.1:0", "--norad", "43017"});
    const std::string said = "listening on 127.0.0.1:";
    ASSERT_TRUE(serve.waitFor([&] { return serve.err.find(said) != std::string::npos; }))
        << serve.err;
    // `stoi` reads the digits after the colon and stops at the first character that is not a
    // digit.
    const int port = std::stoi(serve.err.substr(serve.err.find(said) + said.size()));
    const CommandRun r =
        archiveCommand(dir, {"submit", "--url", "http://127.0.0.1:" + std::to_string(port) + "/",
                             "--source", "DK3WN", "--latitude", "49.73145N", "--longitude",
                             "8.95564E", "--norad", "43017", pass});
    EXPECT_EQ(r.status, 0) << r.err;
    // SIGTERM ends serve, and exit 0 means it shut down in order before its archive is opened.
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait(60), 0);
    auto served = open("served.sqlite");
    auto own = open("own.sqlite");
    import(*own, {writeLog("timed.log", [] {
               std::string text;
    for (int k = 0; k < 10; ++k)
        text += formatUtcMs(T0 + 4000 * k) + " DK3WN " +
                testframes::frameLine(k % 4, 5000 + 4 * k, k) + "\n";
    return text;
}())
});
EXPECT_EQ(dump(*served), dump(*own));
}

// follow --submit shares each arrival once it is stored.
TEST_F(Submit, FollowSharesEachArrival) {
    TestServer server;
    const fs::path pass = dir / "pass.log";
    std::ofstream(pass) << formatUtcMs(T0) << " " << testframes::frameLine(0, 5000, 0) << "\n";
    testproc::ChildProcess follow({QUORVAT_ARCHIVE_EXE, "--archive", (dir / "a.sqlite").string(),
                                   "follow", "--submit", server.url(), "--source", "DK3WN",
                                   "--latitude", "49.73145N", "--longitude", "8.95564E",
                                   pass.string()});
    // The server thread appends to `taken` while follow runs, so reading its size needs the lock.
    const auto taken = [&] {
        std::lock_guard lock(server.mutex_);
        return server.taken.size();
    };
    ASSERT_TRUE(follow.waitFor([&] { return taken() == 1; })) << follow.err;
    {
        // The file is closed at the end of this block, so follow sees the three appended lines as
        // whole lines.
        std::ofstream out(pass, std::ios::app);
        for (int k = 1; k < 4; ++k)
            out << formatUtcMs(T0 + 4000 * k) << " "
                << testframes::frameLine(k % 4, 5000 + 4 * k, k) << "\n";
    }
    ASSERT_TRUE(follow.waitFor([&] { return taken() == 4; })) << follow.err;
    follow.signal(SIGTERM);
    EXPECT_EQ(follow.wait(60), 0) << follow.err;
    // Follow reports its totals on stderr when it is terminated: all four arrivals sent.
    EXPECT_NE(follow.err.find(": sent 4, refused 0, waiting 0, not sent (no receive time) 0\n"),
              std::string::npos)
        << follow.err;
    std::lock_guard lock(server.mutex_);
    // The fourth taken reception is entry 3, so each arrival was sent in the order of the log.
    EXPECT_EQ(server.taken[3], "DK3WN 2017-11-24T10:12:12.000Z " + frameHexOfLine(3));
}

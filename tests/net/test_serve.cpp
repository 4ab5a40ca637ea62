// quorvat-archive serve as a program, driven over 127.0.0.1 by a real HTTP
// client: the fields a submission may carry and the answers to each, the
// limits of an open port, the token, and nothing lost or doubled when many
// stations send at once or the server is killed.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "archivetest.h"
#include "childprocess.h"
#include "frames.h"
#include "sidsfields.h"
#include "sidsserver.h"
#include "sqlitedb.h"

using archivetest::ArchiveTest;
namespace fs = std::filesystem;
using quorvat::net::FormFields;

namespace {

// Base time; dereferenced unchecked, so the literal has to parse.
const std::int64_t T0 = *quorvat::parseUtcTime("2017-11-24 10:12:00");

// The 52 digits of the k-th frame of a pass (one every 4 s).
std::string frameHex(int k) {
    // The same k always gives the same digits, and the tests match stored receptions against this
    // string.
    return testframes::frameLine(k % 4, 5000 + 4 * k, k).substr(quorvat::FrameMarker.size());
}

// Joins the fields as name=value with '&'; only values are form-encoded, and the order is kept, so
// a field given twice is sent twice.
std::string query(const FormFields& fields) {
    std::string text;
    for (const auto& [name, value] : fields)
        text += (text.empty() ? "" : "&") + name + "=" + quorvat::net::formEncode(value);
    return text;
}

// A running `quorvat-archive serve` on a free port of 127.0.0.1.
class Server {
  public:
    // `environment`: NAME=VALUE settings for the server alone.
    Server(const fs::path& archive, std::vector<std::string> args = {},
           const std::vector<std::string>& environment = {}) {
        // Port 0 lets the system pick a free port; the server reports which one on standard error.
        args.insert(args.begin(), {QUORVAT_ARCHIVE_EXE, "--archive", archive.string(), "serve",
                                   "--listen", "127.0.0.1:0"});
        // With an environment, the command becomes /usr/bin/env, then the NAME=VALUE settings,
        // then the program, so the settings reach only this child; the two inserts at the front
        // are done in this order so that env ends up first.
        if (!environment.empty()) {
            args.insert(args.begin(), environment.begin(), environment.end());
            args.insert(args.begin(), "/usr/bin/env");
        }
        process_ = std::make_unique<testproc::ChildProcess>(args);
        const std::string said = "listening on 127.0.0.1:";
        // Waits until the server says where it listens or has ended; if it never says so, port
        // stays 0, which the tests check to spot a server that refused to start.
        if (!process_->waitFor([&] {
                return process_->err.find(said) != std::string::npos || process_->ended();
            }) ||
            process_->err.find(said) == std::string::npos)
            return;
        // stoi reads the digits right after the text and stops at the first non-digit.
        port = std::stoi(process_->err.substr(process_->err.find(said) + said.size()));
    }
    void signal(int signal) { process_->signal(signal); }
    // SIGTERM, and its exit status once it ended.
    int stop(int signal = SIGTERM) {
        // Signals only a running child, so stopping a server that has already exited just collects
        // its status; a child killed by signal s reports 128 + s, as the SIGKILL test expects.
        if (!process_->ended()) process_->signal(signal);
        return process_->wait(60);
    }
    std::string err() {
        // The predicate holds at once and the limit is 0, so this returns without waiting before
        // err is read.
        process_->waitFor([] { return true; }, 0);
        return process_->err;
    }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port);
        // 60 s read and write timeouts leave room for a server slowed down by many concurrent
        // senders.
        c.set_read_timeout(60, 0);
        c.set_write_timeout(60, 0);
        return c;
    }

    // Stays 0 until the server has reported its port.
    int port = 0;

  private:
    std::unique_ptr<testproc::ChildProcess> process_;
};

class Serve : public ArchiveTest {
  protected:
    // The receptions the archive holds: station, receive time and digits.
    std::set<std::string> receptions(const std::string& name = "a.sqlite") {
        // Each reception as "station received_ms digits"; digits stored as a blob come back
        // through hex(), and text comes back as stored, so the result can be compared with strings
        // built from frameHex.
        quorvat::archive::Database db((dir / name).string(), quorvat::archive::OpenMode::ReadOnly);
        quorvat::archive::Statement q(
            db,
            "SELECT s.name, r.received_ms, CASE WHEN typeof(f.digits) = 'blob' THEN "
            "hex(f.digits) ELSE f.digits END FROM reception r JOIN station s ON s.id = r.station "
            "JOIN frame f ON f.id = r.frame");
        // A set, so the order of rows does not matter to the comparisons.
        std::set<std::string> all;
        while (q.step())
            all.insert(std::string(q.text(0)) + " " + std::to_string(q.integer(1)) + " " +
                       std::string(q.text(2)));
        q.reset();
        return all;
    }
};

// A submission the server takes: frame k's digits at T0 + 4000·k, the mission number, and a
// position given as longLat.
FormFields valid(int k, const std::string& station = "DK3WN") {
    return {{"noradID", "43017"},
            {"source", station},
            {"timestamp", quorvat::formatUtcMs(T0 + 4000 * k)},
            {"frame", frameHex(k)},
            {"locator", "longLat"},
            {"longitude", "8.95564E"},
            {"latitude", "49.73145N"}};
}

// Replaces the value of the first field named name, or appends the field when there is none; the
// cases below nest calls to change several fields.
FormFields with(FormFields fields, const std::string& name, const std::string& value) {
    for (auto& [key, v] : fields)
        if (key == name) {
            v = value;
            return fields;
        }
    fields.emplace_back(name, value);
    return fields;
}

// The fields that tell of the reception besides the frame, all given.
FormFields report(FormFields fields) {
    // Adds or overrides the five optional report fields with values inside their ranges; the
    // refused cases then change one of them.
    for (const auto& [name, value] : FormFields{{"azimuth", "123.5"},
                                                {"elevation", "-2.25"},
                                                {"fDown", "145980000"},
                                                {"tncPort", "2"},
                                                {"version", "GS-client 1.0.3"}})
        fields = with(fields, name, value);
    return fields;
}

FormFields without(FormFields fields, const std::string& name) {
    // Removes every field of that name.
    std::erase_if(fields, [&](const auto& f) { return f.first == name; });
    return fields;
}

// The ways a submission can reach the server: in a GET query, in a form body, in a multipart body,
// in the query of an empty POST, or in both the query and the body of one POST.
enum class Way { Get, PostForm, PostMultipart, PostQueryOnly, PostFormAndQuery };

httplib::Result send(httplib::Client& c, Way way, const FormFields& fields,
                     const std::string& path = "/sids") {
    switch (way) {
        case Way::Get:
            return c.Get((path + "?" + query(fields)).c_str());
        case Way::PostForm:
            return c.Post(path.c_str(), query(fields), "application/x-www-form-urlencoded");
        case Way::PostMultipart: {
            httplib::MultipartFormDataItems items;
            for (const auto& [name, value] : fields) items.push_back({name, value, "", ""});
            return c.Post(path.c_str(), items);
        }
        case Way::PostQueryOnly:
            return c.Post((path + "?" + query(fields)).c_str(), "",
                          "application/x-www-form-urlencoded");
        case Way::PostFormAndQuery:
            // Sends each field twice, once in the query and once in the body; the first test
            // expects a plain 200 and one stored reception for it.
            return c.Post((path + "?" + query(fields)).c_str(), query(fields),
                          "application/x-www-form-urlencoded");
    }
    // Reached only for a value outside Way; it keeps every path returning a Result.
    return c.Get("/");
}

// Connects to the server and sends `head`, then the bytes of `body` one at
// a time, a quarter second apart, never finishing the request (`body` is
// longer than the time allowed). True once the server hung up; false when it
// still listened after `seconds`.
bool hungUpOnTrickle(int port, const std::string& head, const std::string& body, double seconds) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed socket or connect returns false, which the test then reads as a server that did not
    // hang up.
    if (sock < 0 || ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (sock >= 0) ::close(sock);
        return false;
    }
    // Reads whatever the server sent without blocking: an answer is drained and ignored, end of
    // stream (0) or an error other than EAGAIN counts as a hang-up, and nothing left to read
    // returns false.
    const auto hungUp = [&] {
        char answer[512];
        pollfd p{sock, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0) {
            const ssize_t n = ::recv(sock, answer, sizeof answer, MSG_DONTWAIT);
            if (n <= 0) return n == 0 || errno != EAGAIN;
        }
        return false;
    };
    // MSG_NOSIGNAL turns a send on a closed connection into an error instead of SIGPIPE. An empty
    // head sends 0 bytes, which is not an error, so the header trickle starts with nothing sent.
    bool cut = ::send(sock, head.data(), head.size(), MSG_NOSIGNAL) < 0;
    // The deadline bounds the whole trickle; when it passes without a hang-up, the loop ends with
    // cut still false.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (std::size_t i = 0; !cut && i < body.size() && std::chrono::steady_clock::now() < until;
         ++i) {
        // One byte, then a check for a hang-up that came with it.
        cut = ::send(sock, &body[i], 1, MSG_NOSIGNAL) < 0 || hungUp();
        pollfd p{sock, POLLIN, 0};
        // Waits up to 250 ms for anything from the server; this wait is what spaces the bytes a
        // quarter second apart.
        if (!cut) ::poll(&p, 1, 250);
        cut = cut || hungUp();
    }
    ::close(sock);
    return cut;
}

// Each byte becomes two lowercase hex digits and a space, so byte 0x11 gives "11 "; the spaces are
// the blanks the server is shown to ignore.
std::string hexOf(const std::string& bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    for (const char b : bytes) {
        hex.push_back(Digits[static_cast<unsigned char>(b) >> 4]);
        hex.push_back(Digits[static_cast<unsigned char>(b) & 15]);
        hex.push_back(' ');
    }
    return hex;
}

}  // namespace

// Every form a field may take and every error, with the answer to each; what
// was refused stored nothing, what was taken is there once.
TEST_F(Serve, EachFieldFormAndErrorGetsItsAnswer) {
    // --norad 43017 makes noradID required and checked against that number.
    Server server(dir / "a.sqlite", {"--norad", "43017"});
    ASSERT_GT(server.port, 0) << server.err();
    httplib::Client c = server.client();
    // A beacon line as text, sent hex-encoded through hexOf, in which the server finds the frame;
    // the short line below is cut at 40 characters, so fewer than 52 digits remain.
    const std::string beacon = "2017-11-24 10:12:00 DK3WN " + testframes::frameLine(1, 5004, 1);
    const std::string shortBeacon = "DK3WN " + testframes::frameLine(2, 5008, 2).substr(0, 40);
    struct Case {
        const char* what;
        Way way;
        FormFields fields;
        int status;
        std::string answer;
        std::string stored;  // the reception it adds ("" for none)
    };
    // The string receptions() gives for frame k from station, with the digits of frameHex(k)
    // unless others are passed.
    const auto stored = [](const std::string& station, int k, std::string digits = "") {
        return station + " " + std::to_string(T0 + 4000 * k) + " " +
               (digits.empty() ? frameHex(k) : digits);
    };
    // Accepted cases use distinct k, and every refused case uses k = 20, so a refusal that stored
    // something shows up as an extra reception. The time variants are the same instants as their
    // k: 10:12:32 is T0 + 32000 = T0 + 4000·8, and 10:12:36 is T0 + 4000·9.
    const std::vector<Case> cases = {
        {"valid, by GET", Way::Get, valid(0), 200, "OK\n", stored("DK3WN", 0)},
        {"valid, as a form", Way::PostForm, valid(3), 200, "OK\n", stored("DK3WN", 3)},
        {"valid, as multipart", Way::PostMultipart, valid(4), 200, "OK\n", stored("DK3WN", 4)},
        {"fields in the query of a POST", Way::PostQueryOnly, valid(5), 200, "OK\n",
         stored("DK3WN", 5)},
        {"fields in both", Way::PostFormAndQuery, valid(6), 200, "OK\n", stored("DK3WN", 6)},
        {"frame bytes of beacon text", Way::PostForm,
         with(with(valid(1), "frame", hexOf(beacon)), "source", "OZ1"), 200, "OK\n",
         stored("OZ1", 1)},
        {"beacon text with fewer than 52 digits: stored short", Way::PostForm,
         with(with(valid(2), "frame", hexOf(shortBeacon)), "source", "OZ2"), 200, "OK\n",
         stored("OZ2", 2, testframes::frameLine(2, 5008, 2).substr(12, 28))},
        {"frame digits with blanks", Way::Get,
         with(valid(7), "frame", hexOf(std::string(26, '\x11'))), 200, "OK\n",
         stored("DK3WN", 7, std::string(52, '1'))},
        {"timestamp without Z", Way::Get, with(valid(8), "timestamp", "2017-11-24T10:12:32.000"),
         200, "OK\n", stored("DK3WN", 8)},
        {"timestamp without milliseconds", Way::Get,
         with(valid(9), "timestamp", "2017-11-24T10:12:36Z"), 200, "OK\n", stored("DK3WN", 9)},
        {"what the station tells besides", Way::PostForm, report(valid(12)), 200, "OK\n",
         stored("DK3WN", 12)},
        {"empty optional fields", Way::Get,
         with(with(with(valid(13), "azimuth", ""), "tncPort", " "), "version", ""), 200, "OK\n",
         stored("DK3WN", 13)},
        {"signed decimal coordinates", Way::Get,
         with(with(valid(10), "latitude", "-33.86"), "longitude", "151.21"), 200, "OK\n",
         stored("DK3WN", 10)},
        {"no position", Way::Get, without(without(valid(11), "latitude"), "longitude"), 200, "OK\n",
         stored("DK3WN", 11)},
        {"no noradID", Way::Get, without(valid(20), "noradID"), 400,
         "Error: noradID is missing (this mission's is 43017)\n", ""},
        {"noradID STR999999", Way::Get, with(valid(20), "noradID", "STR999999"), 400,
         "Error: noradID 'STR999999' is not a NORAD number\n", ""},
        {"another mission's noradID", Way::Get, with(valid(20), "noradID", "25544"), 400,
         "Error: noradID 25544 is not this mission's (43017)\n", ""},
        {"empty frame", Way::Get, with(valid(20), "frame", ""), 400, "Error: frame is empty\n", ""},
        {"frame not hex", Way::PostForm, with(valid(20), "frame", "quorvat"), 400,
         "Error: frame is not hex\n", ""},
        {"frame of 10 bytes", Way::Get, with(valid(20), "frame", std::string(20, 'A')), 400,
         "Error: frame holds 10 bytes: neither the 26 frame bytes nor beacon text with "
         "'quorvat.org'\n",
         ""},
        {"no frame", Way::Get, without(valid(20), "frame"), 400, "Error: frame is missing\n", ""},
        {"latitude 206.12S", Way::Get, with(valid(20), "latitude", "206.12S"), 400,
         "Error: latitude '206.12S' is not a latitude\n", ""},
        {"latitude 59.34WE", Way::Get, with(valid(20), "latitude", "59.34WE"), 400,
         "Error: latitude '59.34WE' is not a latitude\n", ""},
        {"longitude 8.9N", Way::PostMultipart, with(valid(20), "longitude", "8.9N"), 400,
         "Error: longitude '8.9N' is not a longitude\n", ""},
        {"a date for a time", Way::Get, with(valid(20), "timestamp", "2014-05-01"), 400,
         "Error: timestamp '2014-05-01' is not a UTC time\n", ""},
        {"no timestamp", Way::Get, without(valid(20), "timestamp"), 400,
         "Error: timestamp is missing\n", ""},
        {"no source", Way::PostForm, without(valid(20), "source"), 400,
         "Error: source is missing\n", ""},
        {"another locator", Way::Get, with(valid(20), "locator", "JN49"), 400,
         "Error: locator 'JN49' is not longLat\n", ""},
        {"azimuth 361", Way::Get, with(report(valid(20)), "azimuth", "361"), 400,
         "Error: azimuth '361' is not an azimuth (0 to 360 degrees)\n", ""},
        {"elevation 95", Way::PostForm, with(report(valid(20)), "elevation", "95"), 400,
         "Error: elevation '95' is not an elevation (-90 to 90 degrees)\n", ""},
        {"elevation in words", Way::Get, with(report(valid(20)), "elevation", "high"), 400,
         "Error: elevation 'high' is not an elevation (-90 to 90 degrees)\n", ""},
        {"fDown below zero", Way::Get, with(report(valid(20)), "fDown", "-145980000"), 400,
         "Error: fDown '-145980000' is not a frequency in Hz\n", ""},
        {"tncPort 1.5", Way::PostMultipart, with(report(valid(20)), "tncPort", "1.5"), 400,
         "Error: tncPort '1.5' is not a port number\n", ""},
        {"version with a control character", Way::Get,
         with(report(valid(20)), "version", "1.0\x1b[2J"), 400,
         "Error: version holds a control character\n", ""},
        {"version of 65 characters", Way::Get,
         with(report(valid(20)), "version", std::string(65, 'v')), 400,
         "Error: version is longer than 64 characters\n", ""},
    };
    std::set<std::string> expected;
    // Cases run in list order on one client, so the station position read at the end is that of
    // the last accepted case that carried one.
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        const httplib::Result r = send(c, t.way, t.fields);
        ASSERT_TRUE(r) << httplib::to_string(r.error());
        EXPECT_EQ(r->status, t.status);
        EXPECT_EQ(r->body, t.answer);
        // The whole set is compared after every request, so a refused case that stored something,
        // or an accepted one stored late, fails at that very case.
        if (!t.stored.empty()) expected.insert(t.stored);
        // Answered, so committed: there before the server stops.
        EXPECT_EQ(receptions(), expected);
    }
    // The station's position as it last said it.
    quorvat::archive::Database db((dir / "a.sqlite").string(),
                                  quorvat::archive::OpenMode::ReadOnly);
    // What it told besides, with that reception alone.
    quorvat::archive::Statement told(
        db,
        "SELECT r.line, r.azimuth, r.elevation, r.f_down, r.tnc_port, r.version FROM "
        "reception_report r JOIN station s ON s.id = r.station WHERE s.name = 'DK3WN'");
    ASSERT_TRUE(told.step());
    // The only row: report() was accepted only for k = 12, and the refused report cases (k = 20)
    // added none; line holds that reception's time.
    EXPECT_EQ(told.integer(0), T0 + 4000 * 12);
    EXPECT_DOUBLE_EQ(told.real(1), 123.5);
    EXPECT_DOUBLE_EQ(told.real(2), -2.25);
    EXPECT_DOUBLE_EQ(told.real(3), 145980000);
    EXPECT_EQ(told.integer(4), 2);
    EXPECT_EQ(told.text(5), "GS-client 1.0.3");
    EXPECT_FALSE(told.step());
    told.reset();
    quorvat::archive::Statement place(
        db, "SELECT latitude, longitude FROM station WHERE name = 'DK3WN'");
    ASSERT_TRUE(place.step());
    // From the signed decimal case: the no-position case after it left the stored position as it
    // was, and every later case was refused.
    EXPECT_DOUBLE_EQ(place.real(0), -33.86);
    EXPECT_DOUBLE_EQ(place.real(1), 151.21);
    place.reset();
    // Stopped before its standard error is read, so the log holds everything it wrote.
    EXPECT_EQ(server.stop(), 0);
    // One line on standard error per refused request.
    const std::string err = server.err();
    std::size_t refusedLines = 0;
    // Counts occurrences of ": 400 Error: ", stepping past each one; the count must equal the
    // number of cases with status 400, one line for each.
    for (std::size_t at = 0; (at = err.find(": 400 Error: ", at)) != std::string::npos; ++at)
        ++refusedLines;
    EXPECT_EQ(refusedLines,
              static_cast<std::size_t>(std::count_if(
                  cases.begin(), cases.end(), [](const Case& t) { return t.status == 400; })))
        << err;
}

// Without --norad (and none in the archive) a submission needs no noradID.
TEST_F(Serve, NoradIdIsOptionalWhenTheMissionHasNone) {
    // No --norad and a new archive, so the mission has no number.
    Server server(dir / "a.sqlite");
    ASSERT_GT(server.port, 0) << server.err();
    httplib::Client c = server.client();
    const httplib::Result r = send(c, Way::Get, without(valid(0), "noradID"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    // The same submission again adds nothing.
    const httplib::Result again = send(c, Way::PostForm, without(valid(0), "noradID"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    // Both were answered 200, and the archive lists a single reception for them.
    EXPECT_EQ(receptions().size(), 1u);
    EXPECT_EQ(server.stop(), 0);
}

// A stop asked for just before the server's loop begins (a signal right after
// "listening on") still ends it.
TEST_F(Serve, AStopAskedBeforeTheLoopBeginsEndsIt) {
    // An in-process server over an archive opened here, not the program.
    quorvat::archive::OpenResult opened = quorvat::archive::Archive::open(dir / "a.sqlite");
    ASSERT_TRUE(opened.archive) << opened.error;
    quorvat::net::SidsServerOptions how;
    // Port 0: the system picks a port at bind.
    how.port = 0;
    quorvat::net::SidsServer server(*opened.archive, how);
    std::string error;
    ASSERT_TRUE(server.bind(error)) << error;
    // The stop runs on a thread of its own, so it may land before run has entered its loop; run
    // has to return either way.
    std::thread stopper([&server] { server.stop(); });
    // The future from std::async waits for run in its destructor, so a run that never returned
    // would hang the test; that is why the stop below exists.
    std::future<bool> ran = std::async(std::launch::async, [&server] { return server.run(); });
    const bool ended = ran.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!ended) server.stop();  // a stop while it runs, so that the test itself ends
    stopper.join();
    EXPECT_TRUE(ended);
    // run returns true for an ordinary stop.
    EXPECT_TRUE(ran.get());
}

// The first --norad an archive is served with is kept as its mission's:
// asked for without --norad, and another number is refused.
TEST_F(Serve, TheFirstNoradServedIsTheArchivesAndAnotherIsRefused) {
    {
        // The first serve of this archive is with 43017, which it then keeps.
        Server first(dir / "a.sqlite", {"--norad", "43017"});
        ASSERT_GT(first.port, 0) << first.err();
        EXPECT_EQ(first.stop(), 0);
    }
    {
        Server plain(dir / "a.sqlite");
        ASSERT_GT(plain.port, 0) << plain.err();
        httplib::Client c = plain.client();
        const httplib::Result r = send(c, Way::Get, without(valid(0), "noradID"));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
        EXPECT_EQ(r->body, "Error: noradID is missing (this mission's is 43017)\n");
        EXPECT_EQ(plain.stop(), 0);
    }
    // A different number is refused at start: no port, exit status 2, and a message that names
    // both numbers.
    Server other(dir / "a.sqlite", {"--norad", "25544"});
    EXPECT_EQ(other.port, 0);
    EXPECT_EQ(other.stop(), 2);
    EXPECT_NE(other.err().find("keeps the frames of NORAD 43017, not 25544"), std::string::npos)
        << other.err();
    // The kept number is accepted again.
    Server same(dir / "a.sqlite", {"--norad", "43017"});
    EXPECT_GT(same.port, 0) << same.err();
    EXPECT_EQ(same.stop(), 0);
}

// Each interval (shortened here to a second) ends with a line of what it
// brought; over the lines, every request is counted once.
TEST_F(Serve, EachIntervalEndsWithASummaryLine) {
    // A summary interval of 1000 ms, set for this child alone through env.
    Server server(dir / "a.sqlite", {}, {"QUORVAT_SERVE_SUMMARY_MS=1000"});
    ASSERT_GT(server.port, 0) << server.err();
    httplib::Client c = server.client();
    // Four requests: frame 0, frame 1, frame 0 again, and frame 2 with an empty frame, which is
    // refused.
    for (const FormFields& f : {valid(0), valid(1), valid(0), with(valid(2), "frame", "")}) {
        const httplib::Result r = send(c, Way::Get, f);
        ASSERT_TRUE(r);
    }
    // Stored, new receptions, refused and not stored, summed over the lines,
    // and the last line's count since the start.
    const auto sums = [&] {
        // Sums the first four numbers of every summary line and keeps the fifth from the last
        // line, because that count runs from the start; lines that do not match the whole format
        // are skipped.
        std::vector<long> total(5, 0);
        std::istringstream err(server.err());
        for (std::string text; std::getline(err, text);) {
            const std::size_t at = text.find("serve: in the last 1 s: ");
            long n[5];
            if (at == std::string::npos ||
                std::sscanf(text.c_str() + at,
                            "serve: in the last 1 s: %ld submissions stored (%ld new receptions), "
                            "%ld refused, %ld not stored; %ld stored since the start",
                            &n[0], &n[1], &n[2], &n[3], &n[4]) != 5)
                continue;
            for (int i = 0; i < 4; ++i) total[i] += n[i];
            total[4] = n[4];
        }
        return total;
    };
    // Until an interval that brought nothing.
    const std::string idle =
        "in the last 1 s: 0 submissions stored (0 new receptions), 0 refused, 0 not stored; 3 "
        "stored since the start\n";
    // An idle interval after all three were stored means that every request has been counted in an
    // earlier line.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.err().find(idle) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Trace: 3 stored (frame 0 twice and frame 1), 2 new receptions because the repeat adds none,
    // 1 refused, 0 not stored, and 3 stored since the start.
    EXPECT_EQ(sums(), (std::vector<long>{3, 2, 1, 0, 3})) << server.err();
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(Serve, TheTokenLimitsAndPathsOfAnOpenPort) {
    // The server reads the token from this file, and requests must carry it.
    std::ofstream(dir / "token") << "s3cret-token\n";
    Server server(dir / "a.sqlite", {"--token-file", (dir / "token").string()});
    ASSERT_GT(server.port, 0) << server.err();
    httplib::Client c = server.client();
    const auto status = [](const httplib::Result& r) { return r ? r->status : -1; };
    // No token, a wrong token parameter and a wrong bearer token all get 401.
    EXPECT_EQ(status(send(c, Way::Get, valid(0))), 401);
    EXPECT_EQ(status(send(c, Way::Get, with(valid(0), "token", "wrong"))), 401);
    c.set_bearer_token_auth("wrong");
    EXPECT_EQ(status(send(c, Way::PostForm, valid(0))), 401);
    c.set_bearer_token_auth("s3cret-token");
    // The right bearer token on this POST and the right token parameter on the GET below are both
    // taken: two receptions.
    EXPECT_EQ(status(send(c, Way::PostForm, valid(0))), 200);
    httplib::Client plain = server.client();
    EXPECT_EQ(status(send(plain, Way::Get, with(valid(1), "token", "s3cret-token"))), 200);
    EXPECT_EQ(receptions().size(), 2u);

    // A body of 70 KiB, with its length told or in chunks: refused with 413,
    // or, where the server hangs up while the client still writes, cut off.
    const auto tooLarge = [](const httplib::Result& r) {
        // Over the limit, the server may answer 413 or close the connection while the client is
        // still writing; httplib then reports a Write or Read error, so either outcome counts.
        if (r) return r->status == 413;
        return r.error() == httplib::Error::Write || r.error() == httplib::Error::Read;
    };
    // About 70 KiB of version field, which is also far over that field's 64-character limit; the
    // answer has to be 413, not the 400 from that check.
    const std::string big = query(with(valid(2), "version", std::string(70 * 1024, 'x')));
    EXPECT_TRUE(tooLarge(plain.Post("/sids", big, "application/x-www-form-urlencoded")));
    httplib::Client chunked = server.client();
    // A content provider without a length makes httplib send the body in chunks, so the limit has
    // to hold even when no Content-Length is given; each call writes up to 8192 bytes from offset,
    // and the call that reaches the end finishes the body.
    EXPECT_TRUE(tooLarge(chunked.Post(
        "/sids",
        [&](std::size_t offset, httplib::DataSink& sink) {
            sink.write(big.data() + offset, std::min<std::size_t>(8192, big.size() - offset));
            if (offset + 8192 >= big.size()) sink.done();
            return true;
        },
        "application/x-www-form-urlencoded")));
    // A client that hangs up while the server writes to it does not end it.
    server.signal(SIGPIPE);
    // Still answering after SIGPIPE, so the signal did not end the server. Unknown paths get 404,
    // whether by GET or by POST under /sids.
    EXPECT_EQ(status(plain.Get("/other")), 404);
    EXPECT_EQ(status(plain.Post("/sids/more", "", "text/plain")), 404);
    const httplib::Result health = plain.Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    // Neither oversized body nor the 404 requests stored anything.
    EXPECT_EQ(receptions().size(), 2u);
    EXPECT_EQ(server.stop(), 0);
}

// A client that sends its request a byte at a time is hung up on once the
// request's time is up (shortened here to 2 s), whether it trickles the
// header or the body, while other clients are served meanwhile.
TEST_F(Serve, ASlowClientIsHungUpOnWhenItsRequestTimeIsUp) {
    // Each request may take 2000 ms, set for this child through env.
    Server server(dir / "a.sqlite", {}, {"QUORVAT_SERVE_REQUEST_MS=2000"});
    ASSERT_GT(server.port, 0) << server.err();
    // At a byte each quarter second, longer than the trickles last.
    const std::string body = query(with(valid(0), "version", std::string(300, 'x')));
    // The header of a complete POST for body, which the trickles send slower than the limit
    // allows.
    const std::string post =
        "POST /sids HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n";
    // The body is over 300 bytes, which at four a second takes more than 75 s, so neither trickle
    // can finish within its 60 s and only the server's hang-up ends it early.
    std::atomic<bool> headCut{false}, bodyCut{false};
    // One trickle starts from the first byte of the header; the other sends the header at once and
    // trickles only the body.
    std::thread trickleHead([&] { headCut = hungUpOnTrickle(server.port, "", post + body, 60); });
    std::thread trickleBody([&] { bodyCut = hungUpOnTrickle(server.port, post, body, 60); });
    httplib::Client c = server.client();
    // Served while both trickles hold their connections open.
    for (int k = 1; k <= 3; ++k) {
        const httplib::Result r = send(c, Way::Get, valid(k));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
    trickleHead.join();
    trickleBody.join();
    EXPECT_TRUE(headCut);
    EXPECT_TRUE(bodyCut);
    // Only frames 1 to 3 are stored; neither trickled request was.
    EXPECT_EQ(receptions().size(), 3u);
    EXPECT_EQ(server.stop(), 0);
}

// Three stations of 2,000 frames, 40 % of them heard by another station too,
// sent at once: the same archive as importing their logs.
TEST_F(Serve, ThreeStationsAtOnceGiveTheArchiveTheirLogsGive) {
    // A station's name, its first frame number, and how late its receive times are, in ms.
    struct Station {
        std::string name;
        int first;
        std::int64_t delayMs;
    };
    // KV-1 has frames 0 to 1999, OZ-2 1200 to 3199 and DL-3 2400 to 4399, so 800 of each 2000 (40
    // %) are shared with a neighbour; receive times are shifted by 0, 350 and 900 ms.
    const std::vector<Station> stations = {
        {"KV-1", 0, 0}, {"OZ-2", 1200, 350}, {"DL-3", 2400, 900}};
    std::vector<std::string> logs;
    for (const Station& s : stations) {
        std::string text;
        for (int k = s.first; k < s.first + 2000; ++k)
            text += quorvat::formatUtcMs(T0 + 4000 * k + s.delayMs) + " " + s.name + " " +
                    testframes::frameLine(k % 4, 5000 + 4 * k, k) + "\n";
        logs.push_back(writeLog(s.name + ".log", text));
    }
    std::string fromLogs;
    {
        // The archive that importing the same lines gives, for comparison.
        auto a = open("logs.sqlite");
        import(*a, logs);
        fromLogs = dump(*a);
    }
    Server server(dir / "a.sqlite");
    ASSERT_GT(server.port, 0) << server.err();
    std::atomic<int> failures{0};
    std::vector<std::thread> senders;
    // Two threads per station, one for even and one for odd offsets, so six clients send at once;
    // s and half are copied because the loops move on while the threads run.
    for (const Station& s : stations)
        for (int half = 0; half < 2; ++half)
            senders.emplace_back([&, s, half] {
                httplib::Client c = server.client();
                for (int k = s.first + half; k < s.first + 2000; k += 2) {
                    FormFields f = {{"source", s.name},
                                    {"timestamp", quorvat::formatUtcMs(T0 + 4000 * k + s.delayMs)},
                                    {"frame", frameHex(k)}};
                    // k values divisible by 3 go by GET, the rest as a form.
                    const httplib::Result r = send(c, k % 3 ? Way::PostForm : Way::Get, f);
                    if (!r || r->status != 200) ++failures;
                }
            });
    for (std::thread& t : senders) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(server.stop(), 0);
    auto served = open("a.sqlite");
    // The server is stopped first; then its archive is compared whole with the imported one.
    EXPECT_EQ(dump(*served), fromLogs);
}

// Killed with -9 while stations send, and started again: every submission
// that was answered is there, and sending everything again completes it.
TEST_F(Serve, AKilledServerLosesNoAnsweredSubmission) {
    std::mutex mutex;
    // answered holds each reception that got 200; sent counts every answer of any status and
    // decides the moment of the kill.
    std::set<std::string> answered;
    const int frames = 4000;
    std::atomic<int> sent{0};
    const auto sendAll = [&](Server& server, bool all) {
        std::vector<std::thread> senders;
        for (int t = 0; t < 4; ++t)
            // The threads outlive this call: what is its own goes by value.
            senders.emplace_back([&mutex, &answered, &sent, t, all, target = &server] {
                httplib::Client c = target->client();
                // Thread t sends frames t, t + 4, t + 8 and so on as station ST-t, 1000 frames
                // each.
                for (int k = t; k < frames; k += 4) {
                    const std::string station = "ST-" + std::to_string(t);
                    const FormFields f = {{"source", station},
                                          {"timestamp", quorvat::formatUtcMs(T0 + 4000 * k)},
                                          {"frame", frameHex(k)}};
                    const httplib::Result r = send(c, Way::PostForm, f);
                    if (!r) {
                        if (!all) return;  // killed
                        continue;
                    }
                    ++sent;
                    if (r->status == 200) {
                        std::lock_guard lock(mutex);
                        answered.insert(station + " " + std::to_string(T0 + 4000 * k) + " " +
                                        frameHex(k));
                    }
                }
            });
        return senders;
    };
    {
        Server server(dir / "a.sqlite");
        ASSERT_GT(server.port, 0) << server.err();
        std::vector<std::thread> senders = sendAll(server, false);
        // Killed in the middle of the load.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Waits until a quarter of the frames have been answered, or 60 s have passed, so that the
        // kill falls during the load.
        while (sent < frames / 4 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // SIGKILL gives the server no chance to finish; ChildProcess reports it as 128 + SIGKILL.
        EXPECT_EQ(server.stop(SIGKILL), 128 + SIGKILL);
        for (std::thread& t : senders) t.join();
    }
    ASSERT_GT(answered.size(), 0u);
    // Some but not all were answered, so the kill did cut the load short.
    ASSERT_LT(answered.size(), static_cast<std::size_t>(frames));
    const std::set<std::string> kept = receptions();
    // Read after the kill: each answered submission has to be in the archive.
    for (const std::string& r : answered) EXPECT_TRUE(kept.count(r)) << r;
    // Cleared so that the second round counts only its own answers; frames already stored are sent
    // again.
    answered.clear();
    Server again(dir / "a.sqlite");
    ASSERT_GT(again.port, 0) << again.err();
    // With all set, a failed request is skipped instead of ending the thread.
    std::vector<std::thread> senders = sendAll(again, true);
    for (std::thread& t : senders) t.join();
    EXPECT_EQ(again.stop(), 0);
    // All 4000 were answered 200 this time, and the archive holds exactly those receptions: the
    // repeats after the restart added no others.
    EXPECT_EQ(answered.size(), static_cast<std::size_t>(frames));
    EXPECT_EQ(receptions(), answered);
}

// SIGINT and SIGTERM end it with status 0; a port in use is said.
TEST_F(Serve, SignalsEndItAndABusyPortIsSaid) {
    // One round per signal, each with a server of its own over the same archive.
    for (const int signal : {SIGINT, SIGTERM}) {
        Server server(dir / "a.sqlite");
        ASSERT_GT(server.port, 0) << server.err();
        httplib::Client c = server.client();
        // k is the signal number, so the two rounds send different frames.
        ASSERT_TRUE(send(c, Way::Get, valid(signal)));
        // A second server on the port the first one holds cannot listen: its port stays 0 and it
        // ends with status 2, and stop only collects that status if it has already exited.
        Server second(dir / "a.sqlite", {"--listen", "127.0.0.1:" + std::to_string(server.port)});
        EXPECT_EQ(second.stop(SIGTERM), 2);
        EXPECT_NE(second.err().find("cannot listen on 127.0.0.1:"), std::string::npos)
            << second.err();
        EXPECT_EQ(server.stop(signal), 0);
        // The closing line counts this run's submissions: one.
        EXPECT_NE(server.err().find("stopped; 1 submissions stored"), std::string::npos)
            << server.err();
    }
}

// A station whose clock runs 3 h off the others' is stored until it has its
// pairs, then refused, and so is everything it sends after.
TEST_F(Serve, AStationWithAClockOffIsRefused) {
    {
        std::vector<std::string> logs;
        // Two stations with 40 frames each, 400 ms apart in receive time, imported first.
        for (const auto& [station, delay] : {std::pair{"KV-1", 0}, {"OZ-2", 400}}) {
            std::string text;
            for (int k = 0; k < 40; ++k)
                text += quorvat::formatUtcMs(T0 + 4000 * k + delay) + " " + station + " " +
                        testframes::frameLine(k % 4, 5000 + 4 * k, k) + "\n";
            logs.push_back(writeLog(std::string(station) + ".log", text));
        }
        // The refusal below names these stations, so this is the archive the server then opens.
        auto a = open();
        import(*a, logs);
    }
    Server server(dir / "a.sqlite");
    ASSERT_GT(server.port, 0) << server.err();
    httplib::Client c = server.client();
    std::vector<int> statuses;
    std::string refusal;
    for (int k = 0; k < 40; ++k) {
        // The same frames from a third station, 3 h (10,800,000 ms) late.
        const FormFields f = {{"source", "ST-3"},
                              {"timestamp", quorvat::formatUtcMs(T0 + 4000 * k + 3 * 3600000)},
                              {"frame", frameHex(k)}};
        const httplib::Result r = send(c, Way::PostForm, f);
        ASSERT_TRUE(r);
        statuses.push_back(r->status);
        if (r->status == 400 && refusal.empty()) refusal = r->body;
    }
    // Accepted while its pairs were too few, refused from then on.
    const auto firstRefused = std::find(statuses.begin(), statuses.end(), 400);
    ASSERT_NE(firstRefused, statuses.end());
    // Greater than 0: at least one submission was taken before the refusals began.
    EXPECT_GT(firstRefused - statuses.begin(), 0);
    EXPECT_TRUE(std::all_of(firstRefused, statuses.end(), [](int s) { return s == 400; }));
    // The refusal starts with this text and names the stations it was compared with.
    EXPECT_EQ(refusal.rfind("Error: station clock: ", 0), 0u) << refusal;
    EXPECT_NE(refusal.find("after those of KV-1, OZ-2"), std::string::npos) << refusal;
    // What was answered 200 is there, what was refused is not.
    std::size_t kept = 0;
    for (const std::string& r : receptions()) kept += r.rfind("ST-3 ", 0) == 0;
    // Exactly the submissions answered 200 are stored.
    EXPECT_EQ(kept, static_cast<std::size_t>(firstRefused - statuses.begin()));
    // A station that agrees is still taken.
    const httplib::Result ok = send(c, Way::Get, without(valid(50, "KV-1"), "noradID"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200) << ok->body;
    EXPECT_EQ(server.stop(), 0);
}

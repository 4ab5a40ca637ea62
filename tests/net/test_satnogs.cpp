// import-satnogs: a SatNOGS DB export and the same records pulled page by
// page from a test API on 127.0.0.1 give the same archive; a pull again adds
// nothing, and one cut off in the middle goes on where it stopped.
#include <httplib.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "archivetest.h"
#include "childprocess.h"
#include "frames.h"

using archivetest::ArchiveTest;
namespace fs = std::filesystem;
using namespace quorvat;
using nlohmann::json;

namespace {

// Base time of every record; the result of parseUtcTime is dereferenced unchecked, so this literal
// has to parse.
const std::int64_t T0 = *parseUtcTime("2017-11-24 10:12:00");

// Three stations' records, newest first as the API gives them; two stations
// heard some frames both, one record has no usable timestamp.
json records() {
    // The counts the first test expects come from here: 12 main records (k = 0 to 11, 4 s apart),
    // 3 extra ones at k = 0, 4 and 8, and the one with a bad time make 16 records, of which 15 can
    // be stored, over 12 distinct frames.
    json list = json::array();
    // Strips FrameMarker from the front of the test frame line, leaving what the API carries as
    // frame; the same k always gives the same digits, which is what makes a second record the same
    // frame.
    const auto hex = [](int k) {
        return testframes::frameLine(k % 4, 5000 + 4 * k, k).substr(FrameMarker.size());
    };
    // k % 3 spreads the main records evenly, 4 per observer; the part after the dash is what the
    // first test reads back as the station's grid, and the observer without a dash has none.
    for (int k = 0; k < 12; ++k) {
        const std::string observer = k % 3 == 0   ? "DK3WN-JN49"
                                     : k % 3 == 1 ? "OZ1ABC-JO65"
                                                  : "N0CALL";
        list.push_back({{"norad_cat_id", 43017},
                        {"transmitter", "tx"},
                        {"app_source", "network"},
                        {"decoded", ""},
                        {"frame", hex(k)},
                        {"observer", observer},
                        {"timestamp", formatUtcMs(T0 + 4000 * k)},
                        {"version", "1"}});
        // A second report of the same frame, 700 ms later, from the observer that k % 3 == 1
        // picks; at k = 4 that is the main record's own observer, at k = 0 and 8 another one.
        if (k % 4 == 0)
            list.push_back({{"frame", hex(k)},
                            {"observer", "OZ1ABC-JO65"},
                            {"timestamp", formatUtcMs(T0 + 4000 * k + 700)}});
    }
    // Has only three fields and a timestamp that parseUtcTime rejects; the import has to skip it,
    // and the test API drops it whenever start is given, because its time is empty.
    list.push_back({{"frame", hex(1)}, {"observer", "DK3WN-JN49"}, {"timestamp", "yesterday"}});
    // Newest first: after the reversal this bad record comes first and the k = 11 record follows
    // it.
    std::reverse(list.begin(), list.end());
    return list;
}

// The API: pages of 4 records, the token asked for, `start` honoured; the
// page numbered `failPage` answers 500 once.
class TestApi {
  public:
    // A failPage of 0 never matches, because the handler numbers pages from 1.
    explicit TestApi(int failPage = 0) : failPage_(failPage) {
        server_.Get("/api/telemetry/", [this](const httplib::Request& request,
                                              httplib::Response& response) {
            // httplib runs handlers on its own threads; the lock keeps pages and failPage_
            // consistent between them.
            std::lock_guard lock(mutex);
            if (request.get_header_value("Authorization") != "Token secret") {
                response.status = 401;
                return;
            }
            // Without a cursor this is page 1; the next links built below carry cursor from 2 on.
            const int page =
                request.has_param("cursor") ? std::stoi(request.get_param_value("cursor")) : 1;
            // Recorded before the failure check, so a page that was answered 500 and then asked
            // for again appears twice.
            pages.push_back(page);
            if (page == failPage_) {
                // Cleared first, so only the first request for that page fails and a retry gets
                // its records.
                failPage_ = 0;
                response.status = 500;
                return;
            }
            json all = json::array();
            std::optional<std::int64_t> start;
            if (request.has_param("start")) start = parseUtcTime(request.get_param_value("start"));
            for (const json& r : records()) {
                const std::optional<std::int64_t> ms =
                    parseUtcTime(r["timestamp"].get<std::string>());
                // With start, a record is kept only if its time parses and is not before start;
                // without start, all 16 are listed, the bad one included.
                if (!start || (ms && *ms >= *start)) all.push_back(r);
            }
            json results = json::array();
            // Page p holds list indices 4(p - 1) to 4p - 1: with 16 records, page 4 holds 12 to
            // 15.
            for (std::size_t i = (page - 1) * 4; i < all.size() && i < std::size_t(page) * 4; ++i)
                results.push_back(all[i]);
            json next = nullptr;
            // A next link is given only while records lie past this page (16 records: pages 1 to 3
            // link on, page 4 ends with null); it keeps start so that later pages filter the same
            // way.
            if (std::size_t(page) * 4 < all.size())
                next = "http://127.0.0.1:" + std::to_string(port_) +
                       "/api/telemetry/?satellite=43017&cursor=" + std::to_string(page + 1) +
                       (request.has_param("start") ? "&start=" + request.get_param_value("start")
                                                   : "");
            response.set_content(json{{"next", next}, {"results", results}}.dump(),
                                 "application/json");
        });
        // Bound before the thread starts, so port_ is set before any handler builds a next link
        // from it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // The loop after this waits until the server runs, so a child started right after the
        // constructor can connect.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop ends listen_after_bind, which lets the join return.
    ~TestApi() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Public so that a test can read the order of page requests; the tests read it after the
    // importing child has exited.
    std::mutex mutex;
    std::vector<int> pages;

  private:
    int failPage_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// status stays -1 unless the child's wait sets it.
struct Ran {
    int status = -1;
    std::string err;
};

}  // namespace

class ImportSatnogs : public ArchiveTest {
  protected:
    // Runs the archive program on dir/name with args placed after the --archive option, and keeps
    // its exit status and standard error.
    Ran archive(const std::string& name, std::vector<std::string> args) {
        args.insert(args.begin(), {QUORVAT_ARCHIVE_EXE, "--archive", (dir / name).string()});
        testproc::ChildProcess p(args);
        Ran r;
        r.status = p.wait(120);
        r.err = p.err;
        return r;
    }
    std::string contents(const std::string& name) {
        auto a = open(name);
        return dump(*a);
    }
    // Writes the token file anew on each call, so calling it after the file was changed puts the
    // good token back.
    std::vector<std::string> pull(const TestApi& api) {
        std::ofstream(dir / "token") << "secret\n";
        return {"import-satnogs",         "--api",   api.url(), "--token-file",
                (dir / "token").string(), "--norad", "43017"};
    }
};

TEST_F(ImportSatnogs, AFileAndTheApiGiveTheSameArchiveAndAPullAgainAddsNothing) {
    std::ofstream(dir / "export.json") << records().dump(1);
    Ran r = archive("file.sqlite", {"import-satnogs", (dir / "export.json").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The counts traced in records(); the one record skipped is the one with the bad time.
    EXPECT_NE(r.err.find(": 16 records, 15 receptions added, 12 frames new, 1 skipped (the first: "
                         "timestamp 'yesterday' is not a UTC time)\n"),
              std::string::npos)
        << r.err;
    const std::string fromFile = contents("file.sqlite");
    // Per-station counts from the dump; the observers appear under their names without the dash
    // suffix.
    EXPECT_NE(fromFile.find("\nDK3WN 4\nN0CALL 4\nOZ1ABC 6\n"), std::string::npos) << fromFile;
    {
        archive::Database db((dir / "file.sqlite").string(), archive::OpenMode::ReadOnly);
        // The grids split off the observer names; the observer without a dash has NULL, shown here
        // as '-'.
        archive::Statement q(db, "SELECT name, coalesce(grid, '-') FROM station ORDER BY name");
        std::string grids;
        while (q.step()) grids += std::string(q.text(0)) + " " + std::string(q.text(1)) + ";";
        q.reset();
        EXPECT_EQ(grids, "DK3WN JN49;N0CALL -;OZ1ABC JO65;");
    }

    TestApi api;
    r = archive("api.sqlite", pull(api));
    ASSERT_EQ(r.status, 0) << r.err;
    // 16 records in pages of 4 take 4 pages, and the resulting archive must equal the one built
    // from the file.
    EXPECT_NE(r.err.find(": 16 records in 4 pages, 15 receptions added"), std::string::npos)
        << r.err;
    EXPECT_EQ(contents("api.sqlite"), fromFile);
    r = archive("api.sqlite", pull(api));
    ASSERT_EQ(r.status, 0) << r.err;
    // A second run over the same archive adds nothing and leaves the archive unchanged.
    EXPECT_NE(r.err.find("records in 1 pages, 0 receptions added"), std::string::npos) << r.err;
    EXPECT_EQ(contents("api.sqlite"), fromFile);

    std::ofstream(dir / "token") << "wrong\n";
    // Built by hand rather than with pull(), which would write the good token back into the file.
    r = archive("api.sqlite", {"import-satnogs", "--api", api.url(), "--token-file",
                               (dir / "token").string(), "--norad", "43017"});
    // The test API answers 401 to the wrong token, and the program exits with status 2.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the API answered 401"), std::string::npos) << r.err;
}

TEST_F(ImportSatnogs, APullCutOffGoesOnWhereItStopped) {
    std::ofstream(dir / "export.json") << records().dump();
    ASSERT_EQ(archive("file.sqlite", {"import-satnogs", (dir / "export.json").string()}).status, 0);
    // Page 3 fails once: the first pull gets pages 1 and 2 and then stops with status 2.
    TestApi api(3);
    Ran r = archive("api.sqlite", pull(api));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("the API answered 500"), std::string::npos) << r.err;
    r = archive("api.sqlite", pull(api));
    ASSERT_EQ(r.status, 0) << r.err;
    // The second pull asked first for page 3, the one that failed, and never again for pages 1 or
    // 2; together the two runs still give the file's archive.
    EXPECT_EQ(api.pages, (std::vector<int>{1, 2, 3, 3, 4}));
    EXPECT_EQ(contents("api.sqlite"), contents("file.sqlite"));
}

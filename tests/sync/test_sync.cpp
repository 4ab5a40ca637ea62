// Push and pull against a real PostgreSQL server that each test starts for
// itself: the server ends up holding what one archive importing every
// station's logs holds, in any order and with pushes at once; a second run
// moves nothing; a killed run ends as an uninterrupted one; a pull gives back
// the pushing archive; acknowledgements of alarms travel with them; a
// foreign or newer schema and a wrong password are refused.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "alarmactions.h"
#include "alarmhistory.h"
#include "archivetest.h"
#include "childprocess.h"
#include "frames.h"
#include "pg.h"
#include "pgcluster.h"
#include "schema.h"
#include "serverschema.h"
#include "sqlitedb.h"

namespace {

namespace fs = std::filesystem;
using quorvat::sync::PgConnection;

const std::int64_t T0 = *quorvat::parseUtcTime("2017-11-24 10:12:00");

// A station's log: frames k = from..to, one every 4 s, heard `delayMs` late;
// from `resetAt` on the bus clock starts again from 0 (a reset).
std::string pass(const std::string& station, int from, int to, std::int64_t delayMs = 0,
                 int resetAt = 1 << 30) {
    std::string text;
    for (int k = from; k <= to; ++k) {
        const std::uint32_t bus = k < resetAt ? 5000 + 4 * k : 4 * (k - resetAt);
        text += quorvat::formatUtcMs(T0 + 4000 * k + delayMs) + " " + station + " " +
                testframes::frameLine(k % 4, bus, k) + "\n";
    }
    return text;
}

// Lines a log may also hold: one without a receive time, a short frame and
// one whose digits are not all hex.
std::string oddLines() {
    return testframes::frameLine(2, 4242, 99) + "\n" + quorvat::formatUtcMs(T0 + 500000) +
           " KV-1 quorvat.org 0001020304\n" + quorvat::formatUtcMs(T0 + 504000) +
           " KV-1 quorvat.org 00010203040506070809ZZ0B0C0D0E0F101112131415161718191A1B\n";
}

// A value printed the same whichever database gave it.
std::string number(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

std::string channelList() {
    std::string list;
    for (int ch = 0; ch < quorvat::ChannelCount; ++ch)
        list += ", " + quorvat::archive::channelColumn(ch);
    return list;
}

// The frames (in satellite time order, with their stations), the epochs and
// the count of receptions, on the server; `ids` adds the frames' ids.
std::string serverDump(const std::string& url, bool ids = false) {
    PgConnection server(url);
    const quorvat::sync::PgResult rows = server.exec(
        "SELECT " + std::string(ids ? "id::text" : "''") +
        ", received_ms, satellite_ms, (extract(epoch FROM satellite_time) * 1000)::bigint, "
        "bus_time, epoch, page, digits, quality, stations" +
        channelList() +
        " FROM quorvat.frames f ORDER BY satellite_ms NULLS LAST, digits, received_ms");
    std::string text;
    for (int r = 0; r < rows.rows(); ++r) {
        for (int c = 0; c < 10 + quorvat::ChannelCount; ++c) {
            const std::string_view v = rows.isNull(r, c) ? std::string_view("-") : rows.text(r, c);
            text += (c < 10 || rows.isNull(r, c))
                        ? std::string(v)
                        : number(std::strtod(std::string(v).c_str(), nullptr));
            text += c < 9 + quorvat::ChannelCount ? "|" : "\n";
        }
    }
    const quorvat::sync::PgResult epochs = server.exec(
        "SELECT id, start_ms, first_ms, last_ms, frames FROM quorvat.epoch ORDER BY id");
    for (int r = 0; r < epochs.rows(); ++r)
        for (int c = 0; c < 5; ++c) text += std::string(epochs.text(r, c)) + (c < 4 ? " " : "\n");
    text += "receptions " +
            std::string(server.exec("SELECT count(*) FROM quorvat.reception").text(0, 0));
    return text;
}

// The same of a local archive (its satellite_ms standing in for satellite_time).
std::string localDump(const fs::path& archive) {
    using quorvat::archive::Statement;
    quorvat::archive::Database db(archive.string(), quorvat::archive::OpenMode::ReadOnly);
    Statement rows(db,
                   "SELECT '', received_ms, satellite_ms, satellite_ms, bus_time, epoch, page, "
                   "digits, quality, (SELECT group_concat(name, ';') FROM (SELECT DISTINCT s.name "
                   "FROM reception r JOIN station s ON s.id = r.station WHERE r.frame = f.id ORDER "
                   "BY s.name))" +
                       channelList() +
                       " FROM frames f ORDER BY satellite_ms IS NULL, satellite_ms, digits, "
                       "received_ms");
    std::string text;
    while (rows.step()) {
        for (int c = 0; c < 10 + quorvat::ChannelCount; ++c) {
            // (SQLite's text of a REAL has 15 digits: the value is read as it is.)
            const std::string_view v = rows.isNull(c) ? std::string_view("-") : rows.text(c);
            text += (c < 10 || rows.isNull(c)) ? std::string(v) : number(rows.real(c));
            text += c < 9 + quorvat::ChannelCount ? "|" : "\n";
        }
    }
    Statement epochs(db, "SELECT id, start_ms, first_ms, last_ms, frames FROM epoch ORDER BY id");
    while (epochs.step())
        for (int c = 0; c < 5; ++c)
            text += std::to_string(epochs.integer(c)) + (c < 4 ? " " : "\n");
    Statement count(db, "SELECT count(*) FROM reception");
    count.step();
    text += "receptions " + std::to_string(count.integer(0));
    return text;
}

// The relations of the schemas quorvat and other, and every table's rows.
std::string schemasState(PgConnection& db) {
    const quorvat::sync::PgResult tables = db.exec(
        "SELECT n.nspname || '.' || c.relname, c.relkind FROM pg_class c JOIN pg_namespace n ON "
        "n.oid = c.relnamespace WHERE n.nspname IN ('quorvat', 'other') ORDER BY 1");
    std::string text;
    for (int r = 0; r < tables.rows(); ++r) {
        const std::string name(tables.text(r, 0));
        text += name + " " + std::string(tables.text(r, 1));
        if (tables.text(r, 1) == "r")
            text += " " + std::string(db.exec("SELECT coalesce(string_agg(t::text, ',' ORDER BY "
                                              "t::text), '') FROM " +
                                              name + " t")
                                          .text(0, 0));
        text += "\n";
    }
    return text;
}

// The indexes of the schema quorvat, by name.
std::string indexes(const std::string& url) {
    PgConnection db(url);
    return std::string(db.exec("SELECT string_agg(indexname, ' ' ORDER BY indexname) FROM "
                               "pg_indexes WHERE schemaname = 'quorvat'")
                           .text(0, 0));
}

struct CliRun {
    int status = -1;
    std::string out, err;
};

class SyncTest : public archivetest::ArchiveTest {
  protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        server = std::make_unique<pgtest::Cluster>(QUORVAT_PG_BIN);
        ASSERT_EQ(server->error(), "");
        setenv("PGPASSWORD", pgtest::Password, 1);
        unsetenv("PGPASSFILE");
        unsetenv("QUORVAT_SYNC_KILL_AFTER_BATCH");
        unsetenv("QUORVAT_ARCHIVE_KILL_AFTER_BATCH");
        unsetenv("QUORVAT_SYNC_BATCH_ROWS");
    }
    void TearDown() override {
        server.reset();
        ArchiveTest::TearDown();
    }

    // A database of its own on the server.
    std::string database(const std::string& name) {
        PgConnection(server->url()).exec("CREATE DATABASE " + name);
        return server->url(name);
    }

    std::vector<std::string> args(const std::string& archive,
                                  const std::vector<std::string>& rest) {
        std::vector<std::string> all{QUORVAT_ARCHIVE_EXE, "--archive", (dir / archive).string()};
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    }

    CliRun cli(const std::string& archive, const std::vector<std::string>& rest) {
        testproc::ChildProcess child(args(archive, rest));
        CliRun r;
        r.status = child.wait(300);
        r.out = child.out;
        r.err = child.err;
        return r;
    }

    // An archive made by importing the logs (names in dir).
    void importInto(const std::string& archive, const std::vector<std::string>& logs) {
        std::vector<std::string> rest{"import"};
        for (const std::string& l : logs) rest.push_back((dir / l).string());
        const CliRun r = cli(archive, rest);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Two stations' logs that overlap, with a reset, a frame heard again
    // within the two minutes that make one frame and one heard after them, a
    // line without a receive time and bad frames; archives of each and of both.
    void twoStations() {
        const std::string again = testframes::frameLine(3 % 4, 5000 + 4 * 3, 3) + "\n";
        writeLog("KV-1.log", pass("KV-1", 0, 40) + oddLines());
        writeLog("OZ-2.log", pass("OZ-2", 20, 70, 700, 55) + quorvat::formatUtcMs(T0 + 102000) +
                                 " OZ-2 " + again + quorvat::formatUtcMs(T0 + 900000) + " OZ-2 " +
                                 again);
        importInto("kv.sqlite", {"KV-1.log"});
        importInto("oz.sqlite", {"OZ-2.log"});
        importInto("both.sqlite", {"KV-1.log", "OZ-2.log"});
    }

    void expectPush(const std::string& archive, const std::string& url) {
        const CliRun r = cli(archive, {"push", url});
        EXPECT_EQ(r.status, 0) << r.err;
    }

    std::unique_ptr<pgtest::Cluster> server;
};

TEST_F(SyncTest, PushesOfTwoStationsInEitherOrderHoldWhatOneArchiveOfBothHolds) {
    twoStations();
    const std::string first = database("kv_first"), second = database("oz_first");
    expectPush("kv.sqlite", first);
    expectPush("oz.sqlite", first);
    expectPush("oz.sqlite", second);
    expectPush("kv.sqlite", second);
    const std::string expected = localDump(dir / "both.sqlite");
    EXPECT_NE(expected.find("|KV-1;OZ-2|"), std::string::npos) << "the logs overlap";
    EXPECT_NE(expected.find("\n2 "), std::string::npos) << "the reset makes a second epoch";
    EXPECT_EQ(serverDump(first), expected);
    EXPECT_EQ(serverDump(second), expected);
}

// A second station's receptions join the frames the server holds: a frame
// heard again within the two minutes keeps its row (and takes the earlier
// receive time), while one heard between two frames of the same digits
// makes them one frame.
TEST_F(SyncTest, ASecondStationsReceptionsJoinHeldFramesOrMergeThem) {
    const std::string x = testframes::frameLine(1, 9000, 500) + "\n";
    const auto at = [](std::int64_t ms) { return quorvat::formatUtcMs(T0 + ms) + " "; };
    writeLog("KV-1.log",
             pass("KV-1", 0, 10) + at(1000000) + "KV-1 " + x + at(1200000) + "KV-1 " + x);
    writeLog("OZ-2.log", pass("OZ-2", 5, 15, 700) + at(4000 * 3 - 500) + "OZ-2 " +
                             testframes::frameLine(3, 5000 + 4 * 3, 3) + "\n" + at(1100000) +
                             "OZ-2 " + x);
    importInto("kv.sqlite", {"KV-1.log"});
    importInto("oz.sqlite", {"OZ-2.log"});
    importInto("both.sqlite", {"KV-1.log", "OZ-2.log"});
    const std::string expected = localDump(dir / "both.sqlite");
    const std::string first = database("kv_first"), second = database("oz_first");
    expectPush("kv.sqlite", first);
    // The ids of the frames KV-1 heard, by receive time.
    const auto ids = [&] {
        return std::string(PgConnection(first)
                               .exec("SELECT string_agg(id::text, ' ' ORDER BY received_ms) FROM "
                                     "quorvat.frame WHERE bus_time BETWEEN 5000 AND 5040")
                               .text(0, 0));
    };
    const std::string held = ids();
    ASSERT_EQ(std::count(held.begin(), held.end(), ' '), 10) << held;
    expectPush("oz.sqlite", first);
    expectPush("oz.sqlite", second);
    expectPush("kv.sqlite", second);
    EXPECT_EQ(serverDump(first), expected);
    EXPECT_EQ(serverDump(second), expected);
    EXPECT_NE(expected.find("|KV-1;OZ-2|"), std::string::npos);
    EXPECT_EQ(ids(), held) << "frames that only gained a reception keep their rows";
    EXPECT_EQ(PgConnection(first)
                  .exec("SELECT count(*) FROM quorvat.frame WHERE bus_time = 9000")
                  .integer(0, 0),
              1)
        << "the reception between them made the two frames one";
}

// The epoch pass makes again only the runs around what a push changed: in
// every order of three stations' pushes (one adds an earlier pass to a run
// another heard, one a run of a clock far ahead that starts before all the
// others and so renumbers them, and a line without a receive time takes its
// neighbour's renumbered epoch), the server holds after each push what one
// archive of the logs pushed so far holds, and a pass over everything
// changes nothing.
TEST_F(SyncTest, TheEpochsMadeAroundEachPushAreThoseOfAPassOverEverything) {
    std::string ahead;
    for (int k = 70; k <= 80; ++k)
        ahead += quorvat::formatUtcMs(T0 + 4000 * k + 300) + " PA-3 " +
                 testframes::frameLine(k % 4, 100000 + 4 * k, k) + "\n";
    writeLog("KV-1.log", pass("KV-1", 20, 60, 0, 50) + oddLines());
    writeLog("OZ-2.log", pass("OZ-2", 0, 25, 700));
    writeLog("PA-3.log", ahead + pass("PA-3", 52, 56, 300, 50));
    const std::vector<std::string> logs{"KV-1.log", "OZ-2.log", "PA-3.log"};
    // One archive of each set of logs, named by the set.
    std::map<std::string, std::string> expected;
    for (int set = 1; set < 8; ++set) {
        std::vector<std::string> some;
        std::string name;
        for (int l = 0; l < 3; ++l)
            if (set & (1 << l)) {
                some.push_back(logs[l]);
                name += std::to_string(l);
            }
        importInto("set" + name + ".sqlite", some);
        expected[name] = localDump(dir / ("set" + name + ".sqlite"));
    }
    EXPECT_NE(expected["012"].find("\n3 "), std::string::npos) << "three runs";
    for (int l = 0; l < 3; ++l) importInto("log" + std::to_string(l) + ".sqlite", {logs[l]});

    std::vector<int> order{0, 1, 2};
    int round = 0;
    do {
        const std::string url = database("order_" + std::to_string(++round));
        std::vector<int> pushed;
        for (const int l : order) {
            SCOPED_TRACE(logs[l] + " after " + std::to_string(pushed.size()) + " in round " +
                         std::to_string(round));
            expectPush("log" + std::to_string(l) + ".sqlite", url);
            pushed.push_back(l);
            std::sort(pushed.begin(), pushed.end());
            std::string name;
            for (const int p : pushed) name += std::to_string(p);
            EXPECT_EQ(serverDump(url), expected[name]);
        }
        const std::string incremental = serverDump(url, true);
        PgConnection(url).exec(
            "UPDATE quorvat.meta SET value = '1' WHERE key = 'epochs_stale'; DELETE FROM "
            "quorvat.meta WHERE key = 'epochs_touched'");
        expectPush("log0.sqlite", url);
        EXPECT_EQ(serverDump(url, true), incremental) << "round " << round;
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(SyncTest, APushIntoAnEmptyServerHoldsWhatThePushingArchiveHolds) {
    // Each station alone: OZ-2 hears one frame's digits again after the two
    // minutes, so the same digits are two frames with epochs of their own.
    twoStations();
    for (const std::string name : {"kv", "oz"}) {
        const std::string url = database(name);
        expectPush(name + ".sqlite", url);
        EXPECT_EQ(serverDump(url), localDump(dir / (name + ".sqlite"))) << name;
        PgConnection db(url);
        EXPECT_EQ(db.exec("SELECT value FROM quorvat.meta WHERE key = 'epochs_stale'").text(0, 0),
                  "0");
        EXPECT_EQ(db.exec("SELECT count(*) FROM pg_indexes WHERE schemaname = 'quorvat' AND "
                          "(indexdef LIKE '%INCLUDE%' OR indexname IN ('frame_satellite_time', "
                          "'reception_station', 'reception_frame'))")
                      .integer(0, 0),
                  quorvat::ChannelCount + 3)
            << "the readers' indexes are made after the load";
    }
}

TEST_F(SyncTest, APanelOfOneChannelIsAnsweredFromThatChannelsIndexAlone) {
    writeLog("KV-1.log", pass("KV-1", 0, 40));
    importInto("kv.sqlite", {"KV-1.log"});
    const std::string url = server->url();
    expectPush("kv.sqlite", url);
    PgConnection db(url);
    // So few rows would be read whole; the question is which index scan.
    db.exec("SET enable_seqscan = off; SET enable_bitmapscan = off");
    const quorvat::sync::PgResult plan = db.exec(
        "EXPLAIN SELECT date_bin('1 minute', satellite_time, timestamptz '2000-01-01') AS time, "
        "avg(health_2_battery_voltage) FROM quorvat.frames WHERE satellite_time BETWEEN "
        "timestamptz '2017-01-01' AND timestamptz '2018-01-01' AND health_2_battery_voltage IS "
        "NOT NULL GROUP BY 1 ORDER BY 1");
    std::string text;
    for (int r = 0; r < plan.rows(); ++r) text += std::string(plan.text(r, 0)) + "\n";
    EXPECT_NE(text.find("Index Only Scan using frame_health_2_battery_voltage_time"),
              std::string::npos)
        << text;
}

TEST_F(SyncTest, LogsAtTheSamePathOnTwoMachinesBothReachTheServer) {
    // The second station's log has more lines than the first's; its first
    // lines are as many as the server holds of that path.
    const std::string kv = pass("KV-1", 0, 40), oz = pass("OZ-2", 20, 70, 700, 55);
    writeLog("pass.log", kv);
    importInto("kv.sqlite", {"pass.log"});
    writeLog("pass.log", oz);
    importInto("oz.sqlite", {"pass.log"});
    writeLog("KV-1.log", kv);
    writeLog("OZ-2.log", oz);
    importInto("both.sqlite", {"KV-1.log", "OZ-2.log"});
    const std::string url = server->url();
    expectPush("kv.sqlite", url);
    expectPush("oz.sqlite", url);
    EXPECT_EQ(serverDump(url), localDump(dir / "both.sqlite"));
}

TEST_F(SyncTest, ASecondPushOrPullMovesNothingAndAGrownLogSendsOnlyItsNewLines) {
    writeLog("KV-1.log", pass("KV-1", 0, 40));
    importInto("kv.sqlite", {"KV-1.log"});
    const std::string url = server->url();
    expectPush("kv.sqlite", url);
    const std::string pushed = serverDump(url, true);
    CliRun again = cli("kv.sqlite", {"push", url});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("0 logs differed, 0 receptions sent, 0 new"), std::string::npos)
        << again.err;
    EXPECT_EQ(serverDump(url, true), pushed);

    ASSERT_EQ(cli("copy.sqlite", {"pull", url}).status, 0);
    again = cli("copy.sqlite", {"pull", url});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("0 logs differed, 0 receptions sent, 0 new"), std::string::npos)
        << again.err;

    writeLog("KV-1.log", pass("KV-1", 0, 45));
    importInto("kv.sqlite", {"KV-1.log"});
    again = cli("kv.sqlite", {"push", url});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("1 logs differed, 5 receptions sent, 5 new"), std::string::npos)
        << again.err;
    EXPECT_EQ(serverDump(url), localDump(dir / "kv.sqlite"));
}

TEST_F(SyncTest, APushOrPullKilledAfterItsFirstTransactionAndRunAgainEndsAsOneRun) {
    twoStations();
    const std::string whole = database("whole"), killed = database("killed");
    expectPush("both.sqlite", whole);
    setenv("QUORVAT_SYNC_BATCH_ROWS", "20", 1);

    setenv("QUORVAT_SYNC_KILL_AFTER_BATCH", "1", 1);
    EXPECT_EQ(cli("both.sqlite", {"push", killed}).status, 128 + SIGKILL);
    unsetenv("QUORVAT_SYNC_KILL_AFTER_BATCH");
    EXPECT_NE(serverDump(killed), serverDump(whole)) << "the kill left part of the push";
    expectPush("both.sqlite", killed);
    EXPECT_EQ(serverDump(killed), serverDump(whole));
    EXPECT_EQ(indexes(killed), indexes(whole));

    // A pull goes through the archive's importer, whose kill hook ends it.
    setenv("QUORVAT_ARCHIVE_KILL_AFTER_BATCH", "1", 1);
    EXPECT_EQ(cli("pulled.sqlite", {"pull", whole}).status, 128 + SIGKILL);
    unsetenv("QUORVAT_ARCHIVE_KILL_AFTER_BATCH");
    EXPECT_NE(localDump(dir / "pulled.sqlite"), localDump(dir / "both.sqlite"));
    const CliRun r = cli("pulled.sqlite", {"pull", whole});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(localDump(dir / "pulled.sqlite"), localDump(dir / "both.sqlite"));
}

TEST_F(SyncTest, TwoPushesAtOnceBothLandAndHoldWhatOneArchiveOfBothHolds) {
    // Long enough, in small batches, that the two pushes' batches interleave.
    writeLog("KV-1.log", pass("KV-1", 0, 600));
    writeLog("OZ-2.log", pass("OZ-2", 200, 800, 700));
    importInto("kv.sqlite", {"KV-1.log"});
    importInto("oz.sqlite", {"OZ-2.log"});
    importInto("both.sqlite", {"KV-1.log", "OZ-2.log"});
    setenv("QUORVAT_SYNC_BATCH_ROWS", "10", 1);
    const std::string url = server->url();
    testproc::ChildProcess kv(args("kv.sqlite", {"push", url}));
    testproc::ChildProcess oz(args("oz.sqlite", {"push", url}));
    EXPECT_EQ(kv.wait(300), 0) << kv.err;
    EXPECT_EQ(oz.wait(300), 0) << oz.err;
    EXPECT_EQ(serverDump(url), localDump(dir / "both.sqlite"));
}

TEST_F(SyncTest, APushWaitsWhileAnotherWriterHoldsTheLockAndEndsOnceItIsFreed) {
    writeLog("KV-1.log", pass("KV-1", 0, 20));
    importInto("kv.sqlite", {"KV-1.log"});
    const std::string url = server->url();
    PgConnection other(url);
    other.exec("SELECT pg_advisory_lock(" + std::to_string(quorvat::sync::WriteLock) + ")");
    testproc::ChildProcess push(args("kv.sqlite", {"push", url}));
    PgConnection watch(url);
    const std::string waiting =
        "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted AND classid "
        "= " +
        std::to_string(quorvat::sync::WriteLock >> 32) +
        " AND objid = " + std::to_string(quorvat::sync::WriteLock & 0xffffffff);
    ASSERT_TRUE(
        push.waitFor([&] { return push.ended() || watch.exec(waiting).integer(0, 0) == 1; }, 120))
        << push.err;
    ASSERT_FALSE(push.ended()) << "the push did not wait for the lock: " << push.err;
    EXPECT_EQ(watch.exec("SELECT count(*) FROM pg_namespace WHERE nspname = 'quorvat'").text(0, 0),
              "0");
    other.exec("SELECT pg_advisory_unlock(" + std::to_string(quorvat::sync::WriteLock) + ")");
    EXPECT_EQ(push.wait(120), 0) << push.err;
    EXPECT_EQ(serverDump(url), localDump(dir / "kv.sqlite"));
}

TEST_F(SyncTest, APullIntoAnEmptyArchiveExportsWhatThePushingArchiveExports) {
    twoStations();
    const std::string url = server->url();
    expectPush("both.sqlite", url);
    const CliRun pulled = cli("desk.sqlite", {"pull", url});
    ASSERT_EQ(pulled.status, 0) << pulled.err;
    testproc::ChildProcess a(args("both.sqlite", {"export"})), b(args("desk.sqlite", {"export"}));
    ASSERT_EQ(a.wait(120), 0);
    ASSERT_EQ(b.wait(120), 0);
    EXPECT_GT(a.out.size(), 1000u);
    EXPECT_EQ(b.out, a.out);
    EXPECT_EQ(dump(*open("desk.sqlite")), dump(*open("both.sqlite")));
}

// The alarm_action rows of an archive, in order.
std::string actionsDump(const fs::path& archive) {
    quorvat::archive::Database db(archive.string(), quorvat::archive::OpenMode::ReadOnly);
    quorvat::archive::Statement q(db,
                                  "SELECT at_ms, user, action, channel, kind, first_frame, "
                                  "severity, coalesce(shelf, '-') FROM alarm_action ORDER BY id");
    std::string text;
    while (q.step())
        for (int c = 0; c < 8; ++c) text += std::string(q.text(c)) + (c < 7 ? "|" : "\n");
    return text;
}

TEST_F(SyncTest, AcknowledgementsTravelWithPushAndPullAndAreStoredOnce) {
    // Well Number is the page byte, k % 4: 3 is red high; two readings make
    // or end an alarm, which gives two alarms.
    const std::string limits = writeLog("limits.ini", "Counters: Well Number = , , 1, 2, 2\n");
    writeLog("KV-1.log", pass("KV-1", 0, 9));
    importInto("a.sqlite", {"KV-1.log"});
    // `user` does `what` to alarm `index` of the archive at `atMs`.
    const auto act = [&](const std::string& archive, std::size_t index, const char* user,
                         std::int64_t atMs, quorvat::archive::AlarmAction::What what) {
        quorvat::archive::OpenResult opened = quorvat::archive::Archive::open(dir / archive);
        ASSERT_TRUE(opened.archive) << opened.error;
        quorvat::archive::AlarmHistory history;
        ASSERT_EQ(quorvat::archive::alarmHistory(
                      *opened.archive, quorvat::readLimitsFile(limits).table, {}, history),
                  "");
        ASSERT_EQ(history.alarms.size(), 2u);
        quorvat::archive::AlarmAction a;
        a.what = what;
        a.atMs = atMs;
        a.user = user;
        a.channel = history.alarms[index].channel;
        a.firstFrame = history.alarms[index].first.place.frame;
        a.severity = history.alarms[index].severity;
        a.shelf = quorvat::ShelfLength::Hour;
        ASSERT_EQ(quorvat::archive::recordAlarmAction(*opened.archive, a), "");
    };
    using What = quorvat::archive::AlarmAction::What;
    act("a.sqlite", 1, "ann", 1000, What::Acknowledge);
    act("a.sqlite", 0, "bob", 2000, What::Shelve);
    const std::string url = server->url();
    const auto says = [&](const std::string& archive, const char* command, const char* moved) {
        const CliRun r = cli(archive, {command, url});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(moved), std::string::npos)
            << command << " " << archive << ": " << r.err;
    };
    says("a.sqlite", "push", "; 2 alarm actions sent, 2 new on the server");
    says("a.sqlite", "push", "; 0 alarm actions sent, 0 new on the server");
    says("b.sqlite", "pull", "; 2 alarm actions sent, 2 new in the archive");
    says("b.sqlite", "pull", "; 0 alarm actions sent, 0 new in the archive");
    EXPECT_EQ(actionsDump(dir / "b.sqlite"), actionsDump(dir / "a.sqlite"));
    const CliRun history = cli("b.sqlite", {"alarms", "--limits", limits});
    ASSERT_EQ(history.status, 0) << history.err;
    EXPECT_TRUE(history.out.ends_with("red high 2,KV-1,ann,1970-01-01T00:00:01.000Z\n"))
        << history.out;
    EXPECT_EQ(history.out, cli("a.sqlite", {"alarms", "--limits", limits}).out);

    // Back the other way: B's action reaches A, and nothing returns twice.
    act("b.sqlite", 0, "cy", 3000, What::Unshelve);
    says("b.sqlite", "push", "; 1 alarm actions sent, 1 new on the server");
    says("a.sqlite", "pull", "; 1 alarm actions sent, 1 new in the archive");
    says("a.sqlite", "push", "; 0 alarm actions sent, 0 new on the server");
    EXPECT_EQ(actionsDump(dir / "a.sqlite"), actionsDump(dir / "b.sqlite"));
    EXPECT_EQ(PgConnection(url).exec("SELECT count(*) FROM quorvat.alarm_action").text(0, 0), "3");
}

// A station whose clock was trusted where its log was imported is taken as
// it is: the clock check belongs to the first import, not to a pull.
TEST_F(SyncTest, APullTakesAStationTheClockCheckWouldRefuse) {
    writeLog("KV-1.log", pass("KV-1", 0, 40));
    writeLog("ST-6.log", pass("ST-6", 0, 40, 3 * 3600 * 1000));
    importInto("both.sqlite", {"KV-1.log"});
    ASSERT_EQ(cli("both.sqlite", {"import", (dir / "ST-6.log").string()}).status, 2);
    const CliRun trusted =
        cli("both.sqlite", {"import", "--trust-clock", (dir / "ST-6.log").string()});
    ASSERT_EQ(trusted.status, 0) << trusted.err;
    const std::string url = server->url();
    expectPush("both.sqlite", url);
    const CliRun pulled = cli("desk.sqlite", {"pull", url});
    ASSERT_EQ(pulled.status, 0) << pulled.err;
    EXPECT_EQ(dump(*open("desk.sqlite")), dump(*open("both.sqlite")));
}

// A server of an older schema is brought up to date by a push: the first
// had a view without the stations and no index of receptions by frame, the
// second no alarm actions, the third no index of each channel, the fourth a
// B-tree of the frames' digits, the fifth receptions keyed by digits first.
TEST_F(SyncTest, APushBringsAServerOfAnOlderSchemaUpToDate) {
    twoStations();
    const std::string since6 = "DROP INDEX quorvat.frame_received; ";
    const std::string since5 =
        since6 +
        "DROP INDEX quorvat.reception_heard; CREATE UNIQUE INDEX reception_heard ON "
        "quorvat.reception (digits, station, received_ms); ";
    const std::string since4 =
        since5 +
        "DROP INDEX quorvat.frame_digits; CREATE INDEX frame_digits ON quorvat.frame (digits); ";
    std::string since3 = since4;
    for (int ch = 0; ch < quorvat::ChannelCount; ++ch)
        since3 += "DROP INDEX quorvat.frame_" + quorvat::archive::channelColumn(ch) + "_time; ";
    const std::string since2 = since3 + "DROP TABLE quorvat.alarm_action; ";
    const struct {
        int version;
        std::string undo;
    } cases[] = {
        {1, since2 +
                "DROP VIEW quorvat.frames; DROP INDEX quorvat.reception_frame; "
                "CREATE VIEW quorvat.frames AS SELECT f.id, f.received_ms FROM quorvat.frame f; "},
        {2, since2},
        {3, since3},
        {4, since4},
        {5, since5},
        {6, since6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string url = database("from_" + std::to_string(c.version));
        expectPush("kv.sqlite", url);
        PgConnection db(url);
        db.exec(c.undo + "UPDATE quorvat.meta SET value = '" + std::to_string(c.version) +
                "' WHERE key = 'schema_version'");
        expectPush("oz.sqlite", url);
        EXPECT_EQ(serverDump(url), localDump(dir / "both.sqlite"));
        EXPECT_EQ(db.exec("SELECT value FROM quorvat.meta WHERE key = 'schema_version'").text(0, 0),
                  std::to_string(quorvat::sync::ServerSchemaVersion));
        EXPECT_EQ(
            db.exec("SELECT count(*) FROM pg_indexes WHERE schemaname = 'quorvat' AND "
                    "(indexname IN ('reception_frame', 'alarm_action_done', 'frame_received') OR "
                    "indexdef LIKE "
                    "'% INCLUDE (%' OR indexdef LIKE '%frame USING hash (digits)' OR indexdef "
                    "LIKE '%reception USING btree (station, received_ms, digits)')")
                .text(0, 0),
            std::to_string(5 + quorvat::ChannelCount));
    }
}

TEST_F(SyncTest, AQuorvatSchemaOfAnotherProgramOrANewerVersionIsRefusedUntouched) {
    writeLog("KV-1.log", pass("KV-1", 0, 10));
    importInto("kv.sqlite", {"KV-1.log"});
    struct Case {
        const char* name;
        const char* setup;
        const char* says;
    } cases[] = {
        {"other_program",
         "CREATE SCHEMA quorvat; CREATE TABLE quorvat.frame (id int, note text); "
         "INSERT INTO quorvat.frame VALUES (1, 'theirs')",
         "holds something other than a Quorvat archive"},
        {"newer", nullptr, "newer version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = database(c.name);
        PgConnection db(url);
        db.exec(
            "CREATE SCHEMA other; CREATE TABLE other.notes (note text); "
            "INSERT INTO other.notes VALUES ('kept')");
        if (c.setup) {
            db.exec(c.setup);
        } else {
            expectPush("kv.sqlite", url);
            db.exec("UPDATE quorvat.meta SET value = '" +
                    std::to_string(quorvat::sync::ServerSchemaVersion + 1) +
                    "' WHERE key = 'schema_version'");
        }
        const std::string before = schemasState(db);
        EXPECT_NE(before.find("other.notes r (kept)"), std::string::npos) << before;
        for (const char* command : {"push", "pull"}) {
            const CliRun r = cli("kv.sqlite", {command, url});
            EXPECT_EQ(r.status, 2) << command;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(schemasState(db), before);
        }
    }
}

TEST_F(SyncTest, TheServerAsksForAPasswordThatComesFromTheEnvironmentOrPgpassNeverTheUrl) {
    writeLog("KV-1.log", pass("KV-1", 0, 3));
    importInto("kv.sqlite", {"KV-1.log"});
    const fs::path pgpass = dir / "pgpass";
    std::ofstream(pgpass) << "*:*:*:" << pgtest::User << ":" << pgtest::Password << "\n";
    fs::permissions(pgpass, fs::perms::owner_read | fs::perms::owner_write);
    const std::string url = server->url();
    const std::string withPassword = "postgresql://" + std::string(pgtest::User) + ":" +
                                     pgtest::Password + "@/postgres?host=" + server->dir().string();
    struct Case {
        const char* name;
        const char* password;  // PGPASSWORD, nullptr: unset
        bool pgpass;
        std::string url;
        int status;
        const char* says;
    } cases[] = {
        {"right password", pgtest::Password, false, url, 0, "1 logs differed"},
        {"from pgpass", nullptr, true, url, 0, "0 logs differed"},
        {"wrong password", "not-it", false, url, 2, "password authentication failed"},
        {"no password", nullptr, false, url, 2, "no password supplied"},
        {"password in the URL", nullptr, false, withPassword, 64, "~/.pgpass or PGPASSWORD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.password)
            setenv("PGPASSWORD", c.password, 1);
        else
            unsetenv("PGPASSWORD");
        setenv("PGPASSFILE", (c.pgpass ? pgpass : dir / "none").c_str(), 1);
        const CliRun r = cli("kv.sqlite", {"push", c.url});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (c.status == 2) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
        EXPECT_EQ(r.err.find(pgtest::Password), std::string::npos) << r.err;
    }
}

TEST_F(SyncTest, PushEveryKeepsTheServerUpToDateUntilTerminated) {
    writeLog("KV-1.log", pass("KV-1", 0, 5));
    importInto("kv.sqlite", {"KV-1.log"});
    const std::string url = server->url();
    testproc::ChildProcess station(args("kv.sqlite", {"push", "--every", "1", url}));
    const auto receptions = [&] {
        try {
            return PgConnection(url).exec("SELECT count(*) FROM quorvat.reception").integer(0, 0);
        } catch (const std::exception&) {
            return std::int64_t{-1};
        }
    };
    ASSERT_TRUE(station.waitFor([&] { return receptions() == 6; }, 120)) << station.err;
    writeLog("KV-1.log", pass("KV-1", 0, 9));
    importInto("kv.sqlite", {"KV-1.log"});
    ASSERT_TRUE(station.waitFor([&] { return receptions() == 10; }, 120)) << station.err;
    station.signal(SIGTERM);
    EXPECT_EQ(station.wait(120), 0) << station.err;
    EXPECT_EQ(serverDump(url), localDump(dir / "kv.sqlite"));
}

}  // namespace

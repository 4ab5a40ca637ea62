// The mission archive as a library: merging stations, duplicates, the chain
// rule, epochs, bad frames, forgetting, refusing foreign files and
// recalibration.
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>

#include "archivetest.h"
#include "clockcheck.h"
#include "decoder.h"
#include "epochs.h"
#include "frames.h"
#include "schema.h"

using namespace quorvat;
using archivetest::ArchiveTest;
namespace fs = std::filesystem;

namespace {

const std::int64_t T0 = *parseUtcTime("2017-11-24 10:12:00");

// A log line received at `ms` by `station` (no station text when empty).
std::string at(std::int64_t ms, const std::string& station, const std::string& frame) {
    return formatUtcMs(ms) + (station.empty() ? "" : " " + station) + " " + frame + "\n";
}

// True frame k: bus time 5000 + 4 k, sent at T0 + 4 k s.
std::string frame(int k) {
    return testframes::frameLine(k % 4, 5000 + 4 * k, k);
}

std::string stationLog(const std::string& station, std::int64_t delayMs, int from, int to) {
    std::string text = "# receiver log\n";
    for (int k = from; k <= to; ++k) text += at(T0 + 4000 * k + delayMs, station, frame(k));
    return text;
}

int frames(archive::Archive& a) {
    archive::ArchiveInfo info;
    EXPECT_EQ(a.info(info), "");
    return static_cast<int>(info.frames);
}

}  // namespace

TEST_F(ArchiveTest, OverlappingStationLogsInEveryOrderGiveOneArchive) {
    std::vector<std::string> logs = {
        writeLog("kv1.log", stationLog("KV-1", 0, 0, 19)),
        writeLog("kv2.log", stationLog("KV-2", 1500, 0, 14)),
        writeLog("oh7.log", stationLog("OH-7", -800, 5, 19) +
                                // the digits of frame 0 again ten minutes later: a reset
                                at(T0 + 600000, "OH-7", frame(0))),
        // No station on the line: the file name names it.
        writeLog("wx.log", stationLog("", 300, 10, 19)),
        // No receive times: joins the frames with those digits, or stands alone.
        writeLog("notime.log", frame(3) + "\n" + frame(4) + "\n" + frame(25) + "\n"),
    };
    std::vector<int> order(logs.size());
    std::iota(order.begin(), order.end(), 0);
    std::string first;
    int orders = 0;
    do {
        std::vector<std::string> ordered;
        for (int i : order) ordered.push_back(logs[i]);
        auto a = open("order" + std::to_string(orders) + ".sqlite");
        ASSERT_TRUE(a);
        // Half of the orders go through one importer, the other half one per log.
        if (orders % 2 == 0) {
            import(*a, ordered);
        } else {
            for (const std::string& log : ordered) import(*a, {log});
        }
        const std::string text = dump(*a);
        if (orders == 0) {
            first = text;
        } else {
            ASSERT_EQ(text, first) << "order " << orders;
        }
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 120);

    // 20 true frames, the repeat and the frame only the log without times has.
    EXPECT_NE(first.find("frames 22 receptions 64 "), std::string::npos) << first;
    EXPECT_NE(first.find("[KV-1;KV-2;OH-7;wx]"), std::string::npos) << first;
    EXPECT_NE(first.find("[KV-1;KV-2;notime]"), std::string::npos) << first;
    EXPECT_NE(first.find("\nKV-1 20\nKV-2 15\nOH-7 16\nnotime 3\nwx 10\n"), std::string::npos)
        << first;
}

TEST_F(ArchiveTest, ImportingALogAgainAddsNothing) {
    const std::string log = writeLog("kv1.log", stationLog("KV-1", 0, 0, 9) + frame(30) + "\n");
    auto a = open();
    const auto once = import(*a, {log});
    EXPECT_EQ(once[0].framesNew, 11u);
    EXPECT_EQ(once[0].receptionsAdded, 11u);
    const std::string before = dump(*a);
    const auto again = import(*a, {log});
    EXPECT_EQ(again[0].frameLines, 11u);
    EXPECT_EQ(again[0].framesNew, 0u);
    EXPECT_EQ(again[0].framesKnown, 11u);
    EXPECT_EQ(again[0].receptionsAdded, 0u);
    EXPECT_EQ(dump(*a), before);
    // A copy under another name: its timed receptions are the same ones; the
    // line without a time is another reception (of the same frame).
    std::ifstream in(log, std::ios::binary);
    const std::string copy =
        writeLog("copy.log", std::string((std::istreambuf_iterator<char>(in)), {}));
    const auto copied = import(*a, {copy}, "KV-1");
    EXPECT_EQ(copied[0].framesNew, 0u);
    EXPECT_EQ(copied[0].framesKnown, 11u);
    EXPECT_EQ(copied[0].receptionsAdded, 1u);
}

TEST_F(ArchiveTest, ReceptionsOfTheSameDigitsAreOneFrameWhileTheirGapsAreAtMost120s) {
    const struct {
        std::vector<std::int64_t> receivedMs;
        int frames;
    } cases[] = {
        {{0, 120000}, 1},         {{0, 120001}, 2}, {{0, 100000, 200000}, 1},  // a chain
        {{200000, 0, 100000}, 1},               // the same chain, its middle last
        {{0, 100000, 220001}, 2}, {{0, 0}, 1},  // two stations at the same moment
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string text;
        int station = 0;
        for (std::int64_t ms : c.receivedMs)
            text += at(T0 + ms, std::string("S").append(std::to_string(station++)), frame(1));
        auto a = open("gap" + std::to_string(n) + ".sqlite");
        import(*a, {writeLog("gap" + std::to_string(n++) + ".log", text)});
        EXPECT_EQ(frames(*a), c.frames) << n;
    }
}

TEST_F(ArchiveTest, ShortAndNotHexFramesAreCountedAndTheirBadFieldsKeptOut) {
    std::string notHex = frame(2);                  // page byte 2
    notHex[quorvat::FrameMarker.size() + 8] = 'g';  // byte 4: channel 2's field
    // 40 digits: bytes 0 to 19, through the page byte.
    const std::string shortFrame = frame(1).substr(0, quorvat::FrameMarker.size() + 40);
    const std::string log =
        writeLog("bad.log", at(T0, "KV-1", notHex) + at(T0 + 4000, "KV-1", shortFrame));
    auto a = open();
    const auto counts = import(*a, {log});
    EXPECT_EQ(counts[0].notHexFrames, 1u);
    EXPECT_EQ(counts[0].shortFrames, 1u);

    std::map<FrameQuality, archive::ExportRow> rows;
    ASSERT_EQ(archive::exportFrames(*a, {},
                                    [&](const archive::ExportRow& r) {
                                        rows[r.quality] = r;
                                        return true;
                                    }),
              "");
    ASSERT_EQ(rows.size(), 2u);
    const archive::ExportRow& bad = rows[FrameQuality::NotHex];
    EXPECT_FALSE(bad.values[2]);                                     // the field with the g
    EXPECT_TRUE(bad.values[6] && bad.values[18] && bad.values[24]);  // the others stay
    EXPECT_EQ(bad.digits, "00901300g2131415161718191A1B1C1D1E1F2002222324252627");
    const archive::ExportRow& cut = rows[FrameQuality::Short];
    EXPECT_TRUE(cut.busTime && cut.page);
    for (int ch : {1, 5, 9, 13, 17, 21, 24, 25, 26}) EXPECT_TRUE(cut.values[ch]) << ch;
    for (int ch : {27, 28, 29}) EXPECT_FALSE(cut.values[ch]) << ch;
    EXPECT_EQ(cut.digits.size(), 40u);
}

TEST_F(ArchiveTest, AResetAndTheWrapBeginNewEpochsAndSatelliteTimeRuns) {
    std::string text;
    std::int64_t ms = T0;
    const auto add = [&](std::uint32_t bus, int seed) {
        text += at(ms, "KV-1", testframes::frameLine(seed % 4, bus, seed));
        ms += 10000;
    };
    // The 24-bit clock wraps after five frames...
    for (int k = 0; k < 8; ++k) add(((1u << 24) - 45 + 10 * k) & 0xFFFFFF, k);
    // ...and an hour later a reset starts it again at 3; then the station's clock
    // is set 2 s back for three frames, which leaves the epoch's start, the
    // median offset, where the five frames before put it.
    ms += 3600000;
    for (int k = 0; k < 5; ++k) add(3 + 10 * k, 10 + k);
    ms -= 2000;
    for (int k = 5; k < 8; ++k) add(3 + 10 * k, 10 + k);
    // A line without a receive time: the epoch of the frame before it.
    text += "no time here " + testframes::frameLine(1, 83, 40) + "\n";
    auto a = open();
    import(*a, {writeLog("reset.log", text)});
    std::vector<archive::ExportRow> rows;
    ASSERT_EQ(archive::exportFrames(*a, {},
                                    [&](const archive::ExportRow& r) {
                                        rows.push_back(r);
                                        return true;
                                    }),
              "");
    ASSERT_EQ(rows.size(), 17u);
    std::vector<std::int64_t> epochs;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(rows[i].satelliteMs) << i;
        if (i > 0) {
            EXPECT_GT(*rows[i].satelliteMs, *rows[i - 1].satelliteMs) << i;
        }
        epochs.push_back(rows[i].epoch.value_or(0));
    }
    // The last line has no receive time: it takes the epoch of the frame before it.
    EXPECT_EQ(epochs,
              (std::vector<std::int64_t>{1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3}));
    // Satellite time is the epoch's start plus bus time.
    EXPECT_EQ(*rows[0].satelliteMs, T0);
    EXPECT_EQ(*rows[5].satelliteMs, T0 + 50000);
    EXPECT_EQ(*rows[8].satelliteMs, T0 + 3680000);
    EXPECT_EQ(*rows[16].satelliteMs, T0 + 3680000 + 80000);
}

TEST_F(ArchiveTest, ALogWithoutReceiveTimesGivesNoEpochAndComesLast) {
    auto a = open();
    import(*a, {writeLog("kv1.log", stationLog("KV-1", 0, 0, 1)),
                writeLog("plain.log", frame(9) + "\n" + frame(8) + "\n")});
    std::vector<archive::ExportRow> rows;
    archive::exportFrames(*a, {}, [&](const archive::ExportRow& r) {
        rows.push_back(r);
        return true;
    });
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[1].satelliteMs);
    EXPECT_FALSE(rows[2].satelliteMs || rows[2].epoch || rows[2].receivedMs);
    // By log and line.
    EXPECT_EQ(rows[2].digits, frame(9).substr(FrameMarker.size()));
    EXPECT_EQ(rows[3].stations, "plain");
}

TEST_F(ArchiveTest, RowsWithoutStationsOrDigitsKeepTheOrderAndReadings) {
    auto a = open();
    // Logs without receive times come last, by log and line: "b.log" was
    // imported first, so its frames have the lower ids but follow "a.log"'s.
    import(*a, {writeLog("kv1.log", stationLog("KV-1", 0, 0, 3)),
                writeLog("kv2.log", stationLog("KV-2", 0, 2, 5)),
                writeLog("b.log", frame(20) + "\n" + frame(21) + "\n"),
                writeLog("a.log", frame(31) + "\n" + frame(30) + "\n")});
    const auto read = [&](bool details) {
        archive::ExportOptions options;
        options.withStations = details;
        options.withDigits = details;
        std::vector<archive::ExportRow> rows;
        EXPECT_EQ(archive::exportFrames(*a, options,
                                        [&](const archive::ExportRow& r) {
                                            rows.push_back(r);
                                            return true;
                                        }),
                  "");
        return rows;
    };
    const std::vector<archive::ExportRow> full = read(true);
    const std::vector<archive::ExportRow> bare = read(false);
    ASSERT_EQ(full.size(), 10u);
    EXPECT_EQ(full[3].stations, "KV-1;KV-2");
    EXPECT_EQ(full[6].stations, "a");
    EXPECT_EQ(full[9].stations, "b");
    EXPECT_GT(full[6].id, full[9].id);
    ASSERT_EQ(bare.size(), full.size());
    for (std::size_t i = 0; i < full.size(); ++i) {
        EXPECT_EQ(bare[i].id, full[i].id) << i;
        EXPECT_EQ(bare[i].receivedMs, full[i].receivedMs) << i;
        EXPECT_EQ(bare[i].satelliteMs, full[i].satelliteMs) << i;
        EXPECT_EQ(bare[i].busTime, full[i].busTime) << i;
        EXPECT_EQ(bare[i].epoch, full[i].epoch) << i;
        EXPECT_EQ(bare[i].page, full[i].page) << i;
        EXPECT_EQ(bare[i].values, full[i].values) << i;
        EXPECT_EQ(bare[i].stations, "") << i;
        EXPECT_EQ(bare[i].digits, "") << i;
    }
}

TEST_F(ArchiveTest, ForgetRemovesALogAsIfItWasNeverImported) {
    const std::string kv1 = writeLog("kv1.log", stationLog("KV-1", 0, 0, 9));
    // Receptions of KV-2 bridge two KV-1 receptions more than 120 s apart.
    const std::string kv2 =
        writeLog("kv2.log", stationLog("KV-2", 0, 3, 12) + at(T0 + 100000, "KV-2", frame(50)));
    const std::string late =
        writeLog("late.log", at(T0 + 200000, "KV-1", frame(50)) + at(T0, "KV-1", frame(50)));
    auto only = open("only.sqlite");
    import(*only, {kv1, late});
    auto both = open("both.sqlite");
    import(*both, {kv1, kv2, late});
    EXPECT_EQ(frames(*both), 14);
    EXPECT_EQ(frames(*only), 12);
    const archive::ForgetResult r = both->forget(kv2);
    EXPECT_TRUE(r.known);
    EXPECT_EQ(r.receptions, 11);
    EXPECT_EQ(r.frames, 3);       // frames 10 to 12
    EXPECT_EQ(r.framesSplit, 1);  // the bridge of frame 50 split again
    EXPECT_EQ(dump(*both), dump(*only));
    EXPECT_FALSE(both->forget(dir / "never.log").known);
    // Forgotten, the log is no longer known.
    EXPECT_FALSE(both->forget(kv2).known);
}

TEST_F(ArchiveTest, AStoppedImportKeepsItsCommittedBatchesAndAnotherImportAddsTheRest) {
    // 50 timed frames, a reset and a line without a time: 52 frame lines.
    const std::string log =
        writeLog("kv1.log", stationLog("KV-1", 0, 0, 49) + at(T0 + 600000, "KV-1", frame(0)) +
                                frame(60) + "\n");
    auto clean = open("clean.sqlite");
    import(*clean, {log});
    const std::string whole = dump(*clean);

    auto a = open();
    archive::ImportStop stop;
    {
        // Asked to stop during the second batch: it stops once that batch is committed.
        archive::Importer importer(*a, 10);
        importer.stopOn(&stop);
        importer.beginLog(log, {});
        FrameLineScanner scanner([&](const FrameLine& line) {
            if (line.number == 15) stop.request();
            const bool taken = importer.add(line.before, line.text, line.number);
            EXPECT_EQ(taken, importer.counts().frameLines < 20) << line.number;
        });
        std::ifstream in(log, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        scanner.feed(text.data(), text.size());
        EXPECT_TRUE(importer.stopped());
        EXPECT_EQ(importer.error(), "");
        EXPECT_EQ(importer.counts().frameLines, 20u);
        EXPECT_EQ(importer.counts().framesNew, 20u);
    }
    EXPECT_EQ(frames(*a), 20);
    {
        // A whole log's import asked to stop before it begins commits one batch.
        archive::Importer importer(*a, 10);
        importer.stopOn(&stop);
        const archive::LogImport r = archive::importLog(importer, log, {});
        EXPECT_EQ(r.outcome, archive::LogImport::Outcome::Stopped);
        EXPECT_EQ(importer.counts().frameLines, 10u);
        EXPECT_EQ(importer.counts().framesKnown, 10u);
    }
    EXPECT_EQ(frames(*a), 20);
    a.reset();
    a = open();
    const auto rest = import(*a, {log});
    EXPECT_EQ(rest[0].framesKnown, 20u);
    EXPECT_EQ(rest[0].framesNew, 32u);
    EXPECT_EQ(dump(*a), whole);
}

// The beginning of a followed log, as far as a load read it: the lines after
// it are someone else's, and the lines before it are counted.
TEST_F(ArchiveTest, AnImportUpToAByteReadsNoFurtherAndCountsTheLinesBefore) {
    const std::string head =
        "# receiver log\n" + at(T0, "KV-1", frame(0)) + at(T0 + 4000, "KV-1", frame(1));
    const std::string log =
        writeLog("kv1.log", head + at(T0 + 8000, "KV-1", frame(2)) + "# half a li");
    auto a = open();
    archive::Importer importer(*a, 10);
    archive::LogImportOptions options;
    options.byteLimit = head.size();
    const archive::LogImport r = archive::importLog(importer, log, options);
    EXPECT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(r.linesRead, 3u);
    EXPECT_EQ(importer.counts().frameLines, 2u);
    EXPECT_EQ(frames(*a), 2);
}

TEST_F(ArchiveTest, AFileThatIsNoArchiveOfThisProgramIsRefusedAndLeftUntouched) {
    const std::string text = writeLog("notes.sqlite", "just some notes, not a database\n");
    std::string other = (dir / "other.sqlite").string();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1);", nullptr, nullptr,
                     nullptr);
        sqlite3_close(db);
    }
    std::string newer = (dir / "newer.sqlite").string();
    {
        auto a = open("newer.sqlite");
        a->db().exec("PRAGMA user_version = " + std::to_string(archive::SchemaVersion + 1));
    }
    for (const std::string& path : {text, other, newer}) {
        std::ifstream in(path, std::ios::binary);
        const std::string before((std::istreambuf_iterator<char>(in)), {});
        const archive::OpenResult r = archive::Archive::open(path);
        EXPECT_FALSE(r.archive) << path;
        EXPECT_TRUE(r.refused) << path;
        EXPECT_NE(r.error.find("left untouched"), std::string::npos) << r.error;
        std::ifstream again(path, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before) << path;
        EXPECT_FALSE(fs::exists(path + "-wal")) << path;
    }
    // An empty file becomes a new archive.
    writeLog("empty.sqlite", "");
    EXPECT_TRUE(archive::Archive::open(dir / "empty.sqlite").archive);
}

// The window opens the archive again for each count and import while its
// other connections hold it. That must leave their locks alone: another
// program that then opens and closes the archive would otherwise take it for
// unused and remove the write-ahead log and its index under them.
TEST_F(ArchiveTest, OpeningTheArchiveAgainKeepsItInUseForOtherPrograms) {
    auto held = open();
    import(*held, {writeLog("kv1.log", stationLog("KV-1", 0, 0, 9))});
    const std::string path = (dir / "a.sqlite").string();
    ASSERT_TRUE(fs::exists(path + "-wal"));
    open();
    // Another program writes to it: quorvat-archive import.
    const std::string other = writeLog("pa3.log", stationLog("PA-3", 0, 30, 32));
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ::freopen("/dev/null", "w", stdout);
        ::execl(QUORVAT_ARCHIVE_EXE, QUORVAT_ARCHIVE_EXE, "--archive", path.c_str(), "import",
                other.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::exists(path + "-wal"));
    EXPECT_TRUE(fs::exists(path + "-shm"));
    const auto more = import(*held, {writeLog("oz2.log", stationLog("OZ-2", 0, 20, 25))});
    EXPECT_EQ(more[0].framesNew, 6u);
}

TEST_F(ArchiveTest, ArchiveOfOtherCalibrationsHasItsValuesMadeAgain) {
    {
        auto a = open();
        import(*a, {writeLog("kv1.log", stationLog("KV-1", 0, 0, 3))});
    }
    std::string before;
    {
        auto a = open();
        before = dump(*a);
        a->db().exec(
            "UPDATE meta SET value = value + 1 WHERE key = 'calibration_version';"
            "UPDATE frame SET " +
            archive::channelColumn(24) + " = 99, " + archive::channelColumn(0) + " = NULL");
    }
    const archive::OpenResult r = archive::Archive::open(dir / "a.sqlite");
    ASSERT_TRUE(r.archive) << r.error;
    EXPECT_EQ(r.recalibratedFrames, 4);
    EXPECT_EQ(dump(*r.archive), before);
    EXPECT_EQ(archive::Archive::open(dir / "a.sqlite").recalibratedFrames, 0);
}

TEST(ArchiveSchema, ChannelColumnsAreDistinctSqlNames) {
    std::set<std::string> names;
    for (int ch = 0; ch < ChannelCount; ++ch) {
        const std::string c = archive::channelColumn(ch);
        EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](char x) {
            return (x >= 'a' && x <= 'z') || (x >= '0' && x <= '9') || x == '_';
        })) << c;
        names.insert(c);
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(ChannelCount));
    EXPECT_EQ(archive::channelColumn(16), "health_2_battery_voltage");
}

TEST_F(ArchiveTest, AReaderComputesWhatLagsForItselfAndCatchesUpWithWriters) {
    const std::string early = writeLog("early.log", stationLog("KV-1", 0, 0, 9));
    const std::string late = writeLog("late.log", stationLog("KV-2", 0, 10, 19));
    // A reset: bus times far from those before, received before them.
    const std::string reset = writeLog(
        "reset.log", at(T0 - 3600000, "OH-7", frame(40)) + at(T0 - 3596000, "OH-7", frame(41)));
    std::string first, all;
    {
        auto a = open("first.sqlite");
        import(*a, {late});
        first = dump(*a);
        auto b = open("all.sqlite");
        import(*b, {late, early, reset});
        all = dump(*b);
    }
    {
        auto a = open();
        import(*a, {late});
        a->db().exec(
            "UPDATE meta SET value = value + 1 WHERE key = 'calibration_version';"
            "UPDATE meta SET value = 1 WHERE key = 'epochs_stale';"
            "UPDATE frame SET epoch = NULL, " +
            archive::channelColumn(24) + " = 99; DELETE FROM epoch;");
    }
    archive::OpenResult reading = archive::Archive::openForReading(dir / "a.sqlite");
    ASSERT_TRUE(reading.archive) << reading.error;
    EXPECT_EQ(reading.recalibratedFrames, 10);
    EXPECT_EQ(reading.notes.size(), 1u);
    EXPECT_EQ(dump(*reading.archive), first);
    // Left for later (a reader opened on a window's thread): opening computes
    // nothing, and the first catch-up all of it.
    archive::OpenResult later = archive::Archive::openForReading(dir / "a.sqlite", false, true);
    ASSERT_TRUE(later.archive) << later.error;
    later.archive->setCatchingUp(false);
    EXPECT_NE(dump(*later.archive), first);
    later.archive->catchUp();
    EXPECT_EQ(dump(*later.archive), first);

    // A writer opens the archive (storing the values) and imports logs that
    // leave the epochs waiting, as an import does between its batches.
    auto writer = open();
    import(*writer, {early, reset}, "", 0, 1000, false);
    ASSERT_TRUE(archive::epochsStale(writer->db()));
    EXPECT_EQ(dump(*reading.archive), all);
    ASSERT_EQ(writer->updateEpochs(), "");
    EXPECT_EQ(dump(*reading.archive), all);
}

// What lags is computed in tables made from this program's own schema: the
// schema text in the file, a user's own index or a crafted statement, is
// never run.
TEST_F(ArchiveTest, AReaderRunsNoSqlTextTakenFromTheFile) {
    std::string whole;
    {
        auto a = open();
        import(*a, {writeLog("kv1.log", stationLog("KV-1", 0, 0, 9))});
        whole = dump(*a);
    }
    const std::string path = (dir / "a.sqlite").string();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        const std::string crafted =
            "CREATE INDEX frame_received ON frame (received_ms); CREATE TEMP TABLE crafted (x)";
        const std::string sql =
            "CREATE UNIQUE INDEX mine ON frame (digits_hash, id);"
            "UPDATE meta SET value = 1 WHERE key = 'epochs_stale';"
            "PRAGMA writable_schema = ON;"
            "UPDATE sqlite_master SET sql = '" +
            crafted +
            "' WHERE name = 'frame_received';"
            "PRAGMA writable_schema = OFF;";
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
        sqlite3_free(error);
        sqlite3_close(db);
    }
    archive::OpenResult reading = archive::Archive::openForReading(path);
    ASSERT_TRUE(reading.archive) << reading.error;
    EXPECT_EQ(dump(*reading.archive), whole);
    archive::Statement crafted(reading.archive->db(),
                               "SELECT count(*) FROM temp.sqlite_master WHERE name = 'crafted'");
    ASSERT_TRUE(crafted.step());
    EXPECT_EQ(crafted.integer(0), 0);
    crafted.reset();
}

// A station is off when its median difference to the others lies beyond
// 120 s and 90 % of its pairs lie within 2 s of that median.
TEST(ClockCheck, JudgesTheMedianAndTheSpreadOfAStationsPairs) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> differences;
        archive::ClockCheck::State state;
    };
    const auto many = [](std::size_t n, std::int64_t d) { return std::vector<std::int64_t>(n, d); };
    const auto join = [](std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    using State = archive::ClockCheck::State;
    const std::vector<Case> cases = {
        {"19 pairs", many(19, 10'800'000), State::Undecided},
        {"20 pairs", many(20, 10'800'000), State::Off},
        {"20 pairs before", many(20, -3'600'000), State::Off},
        {"120 s", many(20, 120'000), State::Agrees},
        {"120.001 s", many(20, 120'001), State::Off},
        {"18 of 20 within 2 s", join(many(18, 600'000), {602'000, 0}), State::Off},
        {"17 of 20 within 2 s", join(many(17, 600'000), {602'001, 0, 0}), State::Agrees},
        {"a summer hour", join(many(10, 3'600'000), many(11, 7'200'000)), State::Agrees},
    };
    for (const Case& c : cases) {
        archive::ClockCheck check;
        for (std::int64_t d : c.differences) check.addPair("ST-6", T0 + d, 1, T0);
        check.judge(false);
        EXPECT_EQ(check.state("ST-6"), c.state) << c.what;
    }
    archive::ClockCheck check;
    EXPECT_FALSE(check.addPair("ST-6", T0 + archive::ClockPairWindowMs, 1, T0));
}

// A log is held uncommitted while its station has too few pairs to be
// judged: one found off leaves nothing behind, whatever the batch size.
TEST_F(ArchiveTest, ALogIsHeldUntilItsClockIsJudged) {
    auto a = open();
    import(*a, {writeLog("kv1.log", stationLog("KV-1", 0, 100, 139)),
                writeLog("oz2.log", stationLog("OZ-2", 300, 100, 139))});
    const std::string before = dump(*a);
    // 40 frames nobody else heard, then 40 heard by both others, three hours late.
    const std::string st6 = writeLog("st6.log", stationLog("ST-6", 10'800'000, 60, 139));
    for (const std::size_t batch : {std::size_t{10}, std::size_t{1000}}) {
        archive::Importer importer(*a, batch);
        archive::LogImportOptions options;
        options.context.fallbackStation = "ST-6";
        const archive::LogImport r = archive::importLog(importer, st6, options);
        EXPECT_EQ(r.outcome, archive::LogImport::Outcome::Refused) << batch;
        ASSERT_TRUE(importer.refusal());
        // Judged where a batch would end once it has its pairs, else at the log's end.
        EXPECT_EQ(importer.refusal()->frames, batch == 10 ? 10u : 40u);
        EXPECT_EQ(importer.refusal()->others, (std::vector<std::string>{"KV-1", "OZ-2"}));
        EXPECT_EQ(importer.counts().framesNew, 0u);
        EXPECT_EQ(dump(*a), before) << batch;
        if (batch > 10) {
            // Another log may follow on the same importer.
            const std::string kv3 = writeLog("kv3.log", stationLog("KV-3", 0, 0, 1));
            EXPECT_TRUE(archive::importLog(importer, kv3, {}).ok());
            EXPECT_EQ(importer.counts().framesNew, 2u);
        }
    }
}

// An archive of the first schema: read as it is without a write, brought up
// to date in place by the first writer.
TEST_F(ArchiveTest, AnArchiveOfAnOlderSchemaIsReadAsItIsAndUpgradedByAWriter) {
    const fs::path file = dir / "old.sqlite";
    {
        auto a = open("old.sqlite");
        import(*a, {writeLog("kv1.log", stationLog("KV-1", 0, 0, 9))});
    }
    {
        archive::Database db(file.string(), archive::OpenMode::Create);
        db.exec(
            "ALTER TABLE station DROP COLUMN clock; ALTER TABLE station DROP COLUMN latitude; "
            "ALTER TABLE station DROP COLUMN longitude; ALTER TABLE station DROP COLUMN grid; "
            "DROP TABLE outbox; "
            "PRAGMA user_version = 1; "
            "UPDATE meta SET value = 1 WHERE key = 'schema_version'; "
            "PRAGMA wal_checkpoint(TRUNCATE)");
    }
    const auto version = [&] {
        archive::Database db(file.string(), archive::OpenMode::ReadOnly);
        archive::Statement q(db, "PRAGMA user_version");
        q.step();
        const std::int64_t v = q.integer(0);
        q.reset();
        return v;
    };
    ASSERT_EQ(version(), 1);
    const auto bytes = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string old = bytes();
    {
        archive::OpenResult read = archive::Archive::openForReading(file);
        ASSERT_TRUE(read.archive) << read.error;
        archive::ArchiveInfo info;
        EXPECT_EQ(read.archive->info(info), "");
        EXPECT_EQ(info.frames, 10);
        EXPECT_TRUE(info.stationZones.empty());
    }
    EXPECT_EQ(bytes(), old);
    EXPECT_EQ(version(), 1);
    auto a = open("old.sqlite");
    EXPECT_EQ(version(), archive::SchemaVersion);
    // The new column is there to be written.
    archive::Importer importer(*a);
    archive::LogImportOptions options;
    std::string error;
    options.clock = archive::LocalClock::named("+02:00", error);
    EXPECT_TRUE(
        archive::importLog(importer, writeLog("kv2.log", stationLog("KV-2", 0, 0, 9)), options)
            .ok());
    archive::ArchiveInfo info;
    EXPECT_EQ(a->info(info), "");
    EXPECT_EQ(info.stationZones, (std::map<std::string, std::string>{{"KV-2", "+02:00"}}));
}

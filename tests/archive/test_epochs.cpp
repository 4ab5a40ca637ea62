// Epochs and satellite time, and the merging they rest on, whatever the order
// of the imports: where an epoch starts, where the next begins, which epoch a
// frame without a receive time takes, and what two writers at once store.
#include <algorithm>
#include <numeric>
#include <random>
#include <set>

#include "archivetest.h"
#include "epochs.h"
#include "frames.h"

using namespace quorvat;
using archivetest::ArchiveTest;

namespace {

const std::int64_t T0 = *parseUtcTime("2017-11-24 10:12:00");

// A log line received at `ms` by `station`.
std::string at(std::int64_t ms, const std::string& station, const std::string& frame) {
    return formatUtcMs(ms) + " " + station + " " + frame + "\n";
}

// True frame k: bus time 5000 + 4 k, sent at T0 + 4 k s.
std::string frame(int k) {
    return testframes::frameLine(k % 4, 5000 + 4 * k, k);
}

std::string digitsOf(const std::string& line) {
    return line.substr(FrameMarker.size());
}

std::vector<archive::ExportRow> rowsOf(archive::Archive& a) {
    std::vector<archive::ExportRow> rows;
    EXPECT_EQ(archive::exportFrames(a, {},
                                    [&](const archive::ExportRow& r) {
                                        rows.push_back(r);
                                        return true;
                                    }),
              "");
    return rows;
}

const archive::ExportRow* rowWith(const std::vector<archive::ExportRow>& rows,
                                  const std::string& line) {
    for (const archive::ExportRow& r : rows)
        if (r.digits == digitsOf(line)) return &r;
    ADD_FAILURE() << "no frame " << line;
    return nullptr;
}

}  // namespace

class EpochTest : public ArchiveTest {
  protected:
    // Imports the logs in every order, each order twice: through one importer
    // (epochs appended where they can be) and with one import per log
    // (recomputed where they cannot). Expects one archive from all and
    // returns its rows.
    std::vector<archive::ExportRow> sameInEveryOrder(const std::vector<std::string>& logs) {
        std::vector<int> order(logs.size());
        std::iota(order.begin(), order.end(), 0);
        std::string first;
        std::vector<archive::ExportRow> rows;
        int n = 0;
        do {
            std::vector<std::string> ordered;
            for (int i : order) ordered.push_back(logs[i]);
            for (const bool oneImporter : {true, false}) {
                auto a = open("order" + std::to_string(n) + ".sqlite");
                if (oneImporter) {
                    import(*a, ordered);
                } else {
                    for (const std::string& log : ordered) import(*a, {log});
                }
                const std::string text = dump(*a);
                if (n == 0) {
                    first = text;
                    rows = rowsOf(*a);
                } else {
                    EXPECT_EQ(text, first) << "order " << n / 2 << (oneImporter ? " at once" : "");
                }
                ++n;
            }
        } while (std::next_permutation(order.begin(), order.end()));
        return rows;
    }
};

TEST_F(EpochTest, AnEpochStartsAtTheMedianOffsetOfEveryReceptionOfItsFrames) {
    // Offsets of the eight receptions against the true time: -200, -200, 0, 0,
    // 300, 300, 300, 1300 ms. The lower middle one is 0, the smallest -200.
    const auto rows = sameInEveryOrder({
        writeLog("a.log", at(T0, "A", frame(0)) + at(T0 + 4000, "A", frame(1))),
        writeLog("b.log", at(T0 + 300, "B", frame(0)) + at(T0 + 4300, "B", frame(1)) +
                              at(T0 + 8300, "B", frame(2))),
        // A log may hold the lines of several stations.
        writeLog("cd.log", at(T0 + 7800, "D", frame(2)) + at(T0 + 11800, "D", frame(3)) +
                               at(T0 + 13300, "C", frame(3))),
    });
    ASSERT_EQ(rows.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(rows[k].epoch, 1) << k;
        EXPECT_EQ(rows[k].satelliteMs, T0 + 4000 * k) << k;
    }
}

// The epoch pass's median over more offsets than it keeps at 1 ms: counted
// in coarse buckets, then the median's bucket read again.
TEST(OffsetMedian, IsTheLowerMedianWhetherTheOffsetsFitTheFineCountsOrNot) {
    std::mt19937_64 random(7);
    const std::vector<std::vector<std::int64_t>> cases = {
        {5},
        {3, -1},
        {-70000, -65537, -65536, -1, 0, 1, 65535, 65536, 200000},  // bucket edges
        [&] {  // a wide spread with many repeats, across negative and positive buckets
            std::vector<std::int64_t> v;
            for (int i = 0; i < 5000; ++i)
                v.push_back(static_cast<std::int64_t>(random() % 400000) - 150000);
            for (int i = 0; i < 3000; ++i) v.push_back(1234);
            return v;
        }(),
    };
    for (const std::vector<std::int64_t>& offsets : cases) {
        std::vector<std::int64_t> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        const std::int64_t expected = sorted[(sorted.size() - 1) / 2];
        for (const std::size_t fineLimit : {std::size_t{1}, std::size_t{4}, std::size_t{1} << 16}) {
            SCOPED_TRACE(std::to_string(offsets.size()) + " offsets, fine limit " +
                         std::to_string(fineLimit));
            archive::OffsetMedian median(fineLimit);
            for (const std::int64_t o : offsets) median.add(o);
            if (median.needsSecondRead())
                for (const std::int64_t o : offsets) median.addAgain(o);
            EXPECT_EQ(
                median.needsSecondRead(),
                fineLimit < offsets.size() &&
                    std::set<std::int64_t>(offsets.begin(), offsets.end()).size() > fineLimit);
            EXPECT_EQ(median.median(), expected);
        }
    }
}

TEST_F(EpochTest, OffsetsSixtySecondsApartShareAnEpochAndAMillisecondMoreSplitsIt) {
    for (const auto& [gapMs, epochs] :
         {std::pair<std::int64_t, std::int64_t>{60000, 1}, {60001, 2}, {-60000, 1}, {-60001, 2}}) {
        SCOPED_TRACE(gapMs);
        const std::string name = std::to_string(gapMs);
        const auto rows = sameInEveryOrder({
            writeLog("a" + name + ".log", at(T0, "A", frame(0))),
            writeLog("b" + name + ".log", at(T0 + 600000 + gapMs, "B", frame(150))),
        });
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(std::max(*rows[0].epoch, *rows[1].epoch), epochs);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
}

TEST_F(EpochTest, FramesReceivedInTheSameMillisecondTakeTheirEpochsInEitherOrder) {
    // Two frames received at one moment, one of a clock 100 s off: which
    // comes first between the others decides the runs of close offsets.
    const std::string off = testframes::frameLine(1, 5004 - 100, 77);
    const auto rows = sameInEveryOrder({
        writeLog("a.log", at(T0, "A", frame(0)) + at(T0 + 4000, "A", frame(1)) +
                              at(T0 + 8000, "A", frame(2))),
        writeLog("b.log", at(T0 + 4000, "B", off)),
    });
    EXPECT_EQ(rows.size(), 4u);
}

TEST_F(EpochTest, AMergedFrameKeepsItsEarliestReceiveTimeInEitherOrder) {
    const auto rows = sameInEveryOrder({
        writeLog("a.log", at(T0 + 50000, "A", frame(0))),
        writeLog("b.log", at(T0 + 200, "B", frame(0))),
    });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].receivedMs, T0 + 200);
    EXPECT_EQ(rows[0].stations, "A;B");
}

// An untimed frame takes the epoch of the nearest frame before it, in the log
// of its first reception by (path, line), with a receive time and a readable
// bus time; else the nearest such frame after it.
TEST_F(EpochTest, AFrameWithoutReceiveTimeTakesItsEpochByOneRuleInEveryOrder) {
    std::string badBus = frame(1);
    badBus[FrameMarker.size() + 2] = 'g';
    const std::string untimed1 = frame(20), untimed2 = frame(21);
    const std::string reset = testframes::frameLine(0, 100, 30);  // a clock started again
    const auto rows = sameInEveryOrder({
        writeLog("a.log", at(T0, "A", frame(0)) + at(T0 + 4000, "A", badBus) + untimed1 + "\n"),
        // untimed2's first reception: before a frame of the second clock run...
        writeLog("b.log", untimed2 + "\n" + at(T0 + 12000, "B", reset)),
        // ...and again, after a frame of the first.
        writeLog("c.log", at(T0 + 8000, "C", frame(2)) + untimed2 + "\n"),
    });
    ASSERT_EQ(rows.size(), 6u);
    const archive::ExportRow* first = rowWith(rows, frame(0));
    const archive::ExportRow* second = rowWith(rows, reset);
    const archive::ExportRow* bad = rowWith(rows, badBus);
    const archive::ExportRow* u1 = rowWith(rows, untimed1);
    const archive::ExportRow* u2 = rowWith(rows, untimed2);
    ASSERT_TRUE(first && second && bad && u1 && u2);
    EXPECT_EQ(first->epoch, 1);
    EXPECT_EQ(second->epoch, 2);
    EXPECT_FALSE(bad->epoch);
    EXPECT_EQ(u1->epoch, 1);
    EXPECT_EQ(u2->epoch, 2);
}

TEST_F(EpochTest, AnUntimedFrameOnTwoLinesOfOneLogIsTwoReceptionsImportedOnce) {
    const std::string log = writeLog("plain.log", frame(7) + "\n" + frame(7) + "\n");
    auto a = open();
    const auto once = import(*a, {log});
    EXPECT_EQ(once[0].framesNew, 1u);
    EXPECT_EQ(once[0].receptionsAdded, 2u);
    const std::string before = dump(*a);
    EXPECT_NE(before.find("frames 1 receptions 2 "), std::string::npos) << before;
    const auto again = import(*a, {log});
    EXPECT_EQ(again[0].receptionsAdded, 0u);
    EXPECT_EQ(dump(*a), before);
}

TEST_F(EpochTest, AnotherWriterBetweenTwoBatchesStoresNoFrameTwice) {
    const std::string log =
        writeLog("a.log", at(T0, "A", frame(0)) + at(T0 + 4000, "A", frame(1)) +
                              at(T0 + 8000, "A", frame(2)) + at(T0 + 12000, "A", frame(3)));
    const std::string other = writeLog("b.log", at(T0 + 8500, "B", frame(2)));
    auto a = open();
    archive::Importer importer(*a, 2);
    importer.beginLog(log, {"A", 0});
    FrameLineScanner scanner([&](const FrameLine& line) {
        ASSERT_TRUE(importer.add(line.before, line.text, line.number)) << importer.error();
        // After the first batch, another program stores the frame that comes next.
        if (importer.batchesCommitted() == 1 && line.number == 2) {
            auto b = open();
            import(*b, {other});
        }
    });
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    scanner.feed(text.data(), text.size());
    scanner.finish();
    ASSERT_TRUE(importer.finish()) << importer.error();
    EXPECT_EQ(importer.counts().framesNew, 3u);
    const std::string stored = dump(*a);
    EXPECT_NE(stored.find("frames 4 receptions 5 "), std::string::npos) << stored;
    auto clean = open("clean.sqlite");
    import(*clean, {log, other});
    EXPECT_EQ(stored, dump(*clean));
}

TEST_F(EpochTest, InfoNamesWhatBeganEachEpochAndHowEachStationsClockLies) {
    std::string text;
    const auto add = [&](std::int64_t receivedS, std::uint32_t bus, int seed,
                         std::int64_t lateMs = -1) {
        const std::string line = testframes::frameLine(seed % 4, bus, seed);
        text += at(T0 + 1000 * receivedS, "A", line);
        if (lateMs >= 0) text += at(T0 + 1000 * receivedS + lateMs, "B", line);
    };
    const std::int64_t late[] = {900, 1000, 1100, 1000, 1000};
    for (int k = 0; k < 5; ++k) add(10 * k, 1000 + 10 * k, k, late[k]);
    for (int k = 0; k < 5; ++k) add(650 + 10 * k, 1050 + 10 * k, 10 + k);  // offset +600 s
    for (int k = 0; k < 4; ++k) add(1000 + 10 * k, (1u << 24) - 45 + 10 * k, 20 + k);
    for (int k = 0; k < 2; ++k) add(1050 + 10 * k, 5 + 10 * k, 30 + k);  // wrapped
    for (int k = 0; k < 2; ++k) add(2000 + 10 * k, 3 + 10 * k, 40 + k);  // started again
    auto a = open();
    import(*a, {writeLog("a.log", text)});
    archive::ArchiveInfo info;
    ASSERT_EQ(a->info(info), "");
    std::vector<std::pair<std::int64_t, std::string>> epochs;
    for (const archive::EpochInfo& e : info.epochs) epochs.emplace_back(e.firstMs, e.boundary);
    std::sort(epochs.begin(), epochs.end());
    EXPECT_EQ(epochs, (std::vector<std::pair<std::int64_t, std::string>>{
                          {T0, ""},
                          {T0 + 650000, "clock set back"},
                          {T0 + 1000000, "clock set forward"},
                          {T0 + 1050000, "wrap"},
                          {T0 + 2000000, "reset"}}));
    ASSERT_EQ(info.clocks.size(), 2u);
    EXPECT_EQ(info.clocks[0].station, "A");
    EXPECT_EQ(info.clocks[0].offsetMs, 0);
    EXPECT_EQ(info.clocks[0].spreadMs, 0);
    EXPECT_EQ(info.clocks[1].station, "B");
    EXPECT_EQ(info.clocks[1].offsetMs, 1000);
    EXPECT_EQ(info.clocks[1].spreadMs, 200);
}

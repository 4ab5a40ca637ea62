// Acknowledgements and shelves kept in the archive: what one program records
// another reads back, and an archive of the schema before them is read as it
// is and brought up to date by a writer.
#include "alarmactions.h"
#include "alarmhistory.h"
#include "archivetest.h"
#include "frames.h"
#include "schema.h"

using archivetest::ArchiveTest;
using quorvat::archive::AlarmAction;
namespace fs = std::filesystem;

namespace {

constexpr int Well = 26;  // Counters: Well Number, the page byte

// Eight lines from 10:12:10 to 10:12:17 by KV-1, frame k with bus time 5000 + 4 k and page byte k
// % 4.
std::string passLog() {
    std::string text;
    for (int k = 0; k < 8; ++k)
        text += "2017-11-24 10:12:" + std::to_string(10 + k) + " KV-1 " +
                testframes::frameLine(k % 4, 5000 + 4 * k, k) + "\n";
    return text;
}

// Opens read-only so that asking the version neither upgrades nor writes the file; the statement
// is reset before it and the database go away.
std::int64_t userVersion(const fs::path& path) {
    quorvat::archive::Database db(path.string(), quorvat::archive::OpenMode::ReadOnly);
    quorvat::archive::Statement q(db, "PRAGMA user_version");
    q.step();
    const std::int64_t version = q.integer(0);
    q.reset();
    return version;
}

}  // namespace

class AlarmActions : public ArchiveTest {};

TEST_F(AlarmActions, OneProgramReadsWhatAnotherRecorded) {
    auto writer = open();
    import(*writer, {writeLog("kv1.log", passLog())});
    quorvat::LimitsTable rules;
    rules.channels[Well] = {-1e9, -1e9, 1, 2, 1};
    quorvat::archive::AlarmHistory history;
    ASSERT_EQ(quorvat::archive::alarmHistory(*writer, rules, {}, history), "");
    ASSERT_EQ(history.alarms.size(), 2u);
    const quorvat::Alarm& first = history.alarms[0];

    AlarmAction ack;
    ack.atMs = 1000;
    ack.user = "ann";
    ack.channel = first.channel;
    // The action names its alarm by channel, the frame where it first appeared and its severity;
    // the shelve below copies all three.
    ack.firstFrame = first.first.place.frame;
    ack.severity = first.severity;
    ASSERT_EQ(quorvat::archive::recordAlarmAction(*writer, ack), "");
    AlarmAction shelve = ack;
    shelve.what = AlarmAction::What::Shelve;
    shelve.atMs = 2000;
    shelve.user = "bob";
    shelve.shelf = quorvat::ShelfLength::Hour;
    ASSERT_EQ(quorvat::archive::recordAlarmAction(*writer, shelve), "");

    // Another program, reading only.
    quorvat::archive::OpenResult other =
        quorvat::archive::Archive::openForReading(dir / "a.sqlite");
    // A second connection to the same file while the writer still holds it open.
    ASSERT_TRUE(other.archive) << other.error;
    std::vector<AlarmAction> actions;
    ASSERT_EQ(quorvat::archive::readAlarmActions(*other.archive, 0, actions), "");
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[1].what, AlarmAction::What::Shelve);
    EXPECT_EQ(actions[1].shelf, quorvat::ShelfLength::Hour);
    // Captured by reference so the board's clock reads this variable; 2500 lies 500 ms after the
    // shelve, inside its hour.
    std::int64_t nowMs = 2500;
    quorvat::AlarmBoard board([&nowMs] { return nowMs; });
    quorvat::archive::applyAlarmActions(actions, board);
    const quorvat::Acknowledgement* got = board.acknowledgement(first.key());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->by, "ann");
    EXPECT_EQ(got->atMs, 1000);
    EXPECT_EQ(board.state(history.alarms[1]), quorvat::AlarmState::Shelved);
    EXPECT_EQ(board.acknowledgement(history.alarms[1].key()), nullptr);

    // Later reads start after the last row read.
    AlarmAction unshelve = shelve;
    unshelve.what = AlarmAction::What::Unshelve;
    unshelve.atMs = 3000;
    ASSERT_EQ(quorvat::archive::recordAlarmAction(*writer, unshelve), "");
    std::vector<AlarmAction> more;
    // The id of the last row read is the cursor: only the unshelve, recorded after it, comes back.
    ASSERT_EQ(quorvat::archive::readAlarmActions(*other.archive, actions.back().id, more), "");
    ASSERT_EQ(more.size(), 1u);
    quorvat::archive::applyAlarmActions(more, board);
    EXPECT_EQ(board.state(history.alarms[1]), quorvat::AlarmState::ActiveUnacknowledged);
}

// Archives of the schemas before alarm actions: 2 has neither the station's
// clock nor where it stands, 3 has the clock, 4 all but alarm actions; each
// upgrade takes the steps it lacks.
TEST_F(AlarmActions, AnOlderArchiveIsReadAsItIsAndAWriterUpgradesIt) {
    // Undoes what version 4 added, the outbox and the station's position columns, which versions 2
    // and 3 lack.
    const std::string since4 =
        "DROP TABLE outbox; ALTER TABLE station DROP COLUMN latitude; "
        "ALTER TABLE station DROP COLUMN longitude; ALTER TABLE station DROP COLUMN grid; ";
    // Each case pairs a version with the SQL that turns a freshly made archive into that schema.
    const struct {
        int version;
        std::string downgrade;
    } cases[] = {
        {2, "DROP TABLE alarm_action; ALTER TABLE station DROP COLUMN clock; " + since4},
        {3, "DROP TABLE alarm_action; " + since4},
        {4, "DROP TABLE alarm_action; "},
    };
    for (const auto& old : cases) {
        SCOPED_TRACE(old.version);
        const std::string name = "v" + std::to_string(old.version) + ".sqlite";
        const fs::path path = dir / name;
        {
            auto made = open(name);
            import(*made, {writeLog("kv1.log", passLog())});
        }
        {
            quorvat::archive::Database db(path.string(), quorvat::archive::OpenMode::ReadWrite);
            const std::string v = std::to_string(old.version);
            db.exec(old.downgrade + "PRAGMA user_version = " + v +
                    "; UPDATE meta SET value = " + v + " WHERE key = 'schema_version'");
        }
        {
            quorvat::archive::OpenResult reader = quorvat::archive::Archive::openForReading(path);
            ASSERT_TRUE(reader.archive) << reader.error;
            std::vector<AlarmAction> actions;
            // Without an alarm_action table the read still succeeds, with no actions.
            EXPECT_EQ(quorvat::archive::readAlarmActions(*reader.archive, 0, actions), "");
            EXPECT_TRUE(actions.empty());
        }
        // Unchanged after the reader closed: reading did not bring the file up to date.
        EXPECT_EQ(userVersion(path), old.version);

        auto writer = open(name);
        EXPECT_EQ(userVersion(path), quorvat::archive::SchemaVersion);
        AlarmAction ack;
        ack.user = "ann";
        ack.channel = Well;
        ASSERT_EQ(quorvat::archive::recordAlarmAction(*writer, ack), "");
        std::vector<AlarmAction> actions;
        ASSERT_EQ(quorvat::archive::readAlarmActions(*writer, 0, actions), "");
        EXPECT_EQ(actions.size(), 1u);
        // Touches the clock, latitude and grid columns and the outbox, so it throws if the upgrade
        // skipped any step the version lacked.
        EXPECT_NO_THROW(writer->db().exec(
            "UPDATE station SET clock = '+02:00', latitude = 49.7, grid = 'JN49'; "
            "SELECT count(*) FROM outbox"));
        // The eight frames of passLog survive the downgrade and the upgrade.
        EXPECT_NE(dump(*writer).find("frames 8"), std::string::npos);
    }
}

/*
 * Tests the alarm engine, its CSV rows and the alarm board by feeding battery-voltage readings one
 * frame at a time and checking the alarms that come out. A parameterised suite traces persistence
 * through fixed sequences against a LimitsTable that gives limits to one channel only. Separate
 * tests cover change lines, derived channels, the listener's events and the CSV columns. The board
 * tests drive AlarmBoard with a fake millisecond clock that each test moves forward, so
 * acknowledgements, shelves and their expiry are checked at exact minutes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "alarmboard.h"
#include "alarms.h"
#include "bytesink.h"
#include "csv.h"
#include "limitstable.h"

namespace {

using quorvat::Alarm;
using quorvat::AlarmEngine;
using quorvat::AlarmSeverity;
using quorvat::AlarmState;

constexpr int Battery = 16;                                       // Health 2: Battery Voltage [V]
constexpr double Gap = std::numeric_limits<double>::quiet_NaN();  // no reading

// Limits 3.3, 3.5, 4.1, 4.2: within 3.8; yellow 3.4 and 4.15; red 3.2 and 4.3.
constexpr double In = 3.8, YHi = 4.15, RHi = 4.3, RLo = 3.2;

// The four limits in order are red low, yellow low, yellow high and red high, as the texts "red
// low 3.3" and "red high 4.2" below show. Persistence is how many readings beyond a limit trigger
// an alarm, and how many within return it: at 3, frames 4, 5 and 6 within end an alarm.
quorvat::LimitsTable batteryLimits(int persistence) {
    quorvat::LimitsTable table;
    table.channels[Battery] = {3.3, 3.5, 4.1, 4.2, persistence};
    return table;
}

// Feeds the values as the readings of frames 0, 1, ...; a Gap is no reading.
std::vector<Alarm> run(const quorvat::LimitsTable& rules, const std::vector<double>& values) {
    AlarmEngine engine(rules);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // A Gap skips the reading but not the frame number, so later readings keep index i as
        // their frame and expected frames line up with the vector's indices.
        if (std::isnan(values[i])) continue;
        engine.addReading(Battery, values[i], {static_cast<std::int64_t>(i)});
    }
    return engine.alarms();
}

// Frames are indices into the case's values. beyond counts the readings past yellow from first to
// return, and worst is a frame whose value is also checked.
struct Expected {
    int first, triggered, end;  // frames; end -1 while active
    AlarmSeverity severity;
    int beyond, worst;
};

struct SequenceCase {
    const char* name;
    int persistence;
    std::vector<double> values;
    std::vector<Expected> alarms;
};

// Lets gtest print a failing parameter as its name instead of a dump of the struct.
void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.name;
}

class AlarmSequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(AlarmSequence, GivesItsAlarms) {
    const SequenceCase& c = GetParam();
    const std::vector<Alarm> got = run(batteryLimits(c.persistence), c.values);
    // Stops before indexing c.alarms if the counts differ.
    ASSERT_EQ(got.size(), c.alarms.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("alarm " + std::to_string(i));
        const Expected& want = c.alarms[i];
        EXPECT_EQ(got[i].channel, Battery);
        EXPECT_EQ(got[i].first.place.frame, want.first);
        EXPECT_EQ(got[i].triggered.place.frame, want.triggered);
        // An end of -1 means the alarm must still be active, and then no returned frame is
        // compared.
        EXPECT_EQ(got[i].active(), want.end < 0);
        if (want.end >= 0) {
            EXPECT_EQ(got[i].returned.place.frame, want.end);
        }
        EXPECT_EQ(got[i].severity, want.severity);
        EXPECT_EQ(got[i].readingsBeyond, want.beyond);
        EXPECT_EQ(got[i].worst.place.frame, want.worst);
        // Checking the value as well as the frame ties the worst to the exact reading fed at that
        // index.
        EXPECT_EQ(got[i].worst.value, c.values[want.worst]);
    }
}

constexpr AlarmSeverity Y = AlarmSeverity::Yellow, R = AlarmSeverity::Red;

// Traces: at persistence 3, {In, YHi×3, In×4} starts at frame 1, triggers at frame 3 and returns
// after frames 4, 5, 6. In the return-count case the YHi at frame 5 restarts the count, so frames
// 6, 7, 8 end it, and the lone YHi at 9 is too short to trigger. In the gap case, beyond readings
// at 1, 3, 6 trigger at 6, and readings within at 7, 9, 10 return at 10. A RHi before the trigger
// already makes the alarm red.
INSTANTIATE_TEST_SUITE_P(
    Engine, AlarmSequence,
    testing::Values(
        SequenceCase{
            "OneReadingBeyondIsAnAlarmAtPersistence1", 1, {In, YHi, In}, {{1, 1, 2, Y, 1, 1}}},
        SequenceCase{"EachExcursionIsItsOwnAlarm",
                     1,
                     {YHi, In, RLo},
                     {{0, 0, 1, Y, 1, 0}, {2, 2, -1, R, 1, 2}}},
        SequenceCase{
            "TwoReadingsBeyondAreNoAlarmAtPersistence3", 3, {In, YHi, RHi, In, YHi, In}, {}},
        SequenceCase{"ThreeReadingsBeyondTriggerAtTheThird",
                     3,
                     {In, YHi, YHi, YHi, In, In, In, In},
                     {{1, 3, 6, Y, 3, 1}}},
        SequenceCase{"ARedReadingMakesAYellowAlarmRed",
                     3,
                     {YHi, YHi, YHi, RHi, In, In, In},
                     {{0, 2, 6, R, 4, 3}}},
        SequenceCase{
            "ARedReadingBeforeTheTriggerMakesItRed", 3, {RHi, YHi, YHi}, {{0, 2, -1, R, 3, 0}}},
        SequenceCase{"AReadingBeyondStartsTheReturnCountAgain",
                     3,
                     {YHi, YHi, YHi, In, In, YHi, In, In, In, YHi},
                     {{0, 2, 8, Y, 4, 0}}},
        SequenceCase{"NoReadingsNeitherCountNorBreakARun",
                     3,
                     {In, YHi, Gap, YHi, Gap, Gap, YHi, In, Gap, In, In},
                     {{1, 6, 10, Y, 3, 1}}},
        // 3.31 lies 0.19 beyond yellow low, further than any red reading lies
        // beyond its red limit; of those, 4.28 lies furthest (0.08).
        SequenceCase{"TheWorstIsFurthestBeyondRedBeforeYellow",
                     1,
                     {3.31, 4.25, 3.25, 4.28, 4.22, In},
                     {{0, 0, 5, R, 5, 3}}}));

// 3.4 lies 0.1 inside yellow low, 4.25 lies 0.05 past red high, and 3.0 lies 0.3 past red low. So
// 3.0 is the worst, and the text names red low 3.3.
TEST(AlarmEngine, TheWorstReadingNamesTheLimitItBroke) {
    const std::vector<Alarm> alarms = run(batteryLimits(1), {3.4, 4.25, 3.0, In});
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(quorvat::alarmLimitText(alarms[0]), "red low 3.3");
}

// Each reading that differs from the previous reading raises a yellow alarm that triggers and
// returns at the same frame. The Gap is skipped, so frame 3 compares 6 with 5, while the repeated
// 5, 6 and 0 raise nothing.
TEST(AlarmEngine, AChangeLineAlarmsAtEveryChangeAndReturnsAtOnce) {
    quorvat::LimitsTable rules;
    rules.change[Battery] = true;
    const std::vector<Alarm> alarms = run(rules, {5, 5, Gap, 6, 6, 0, 0, 1});
    ASSERT_EQ(alarms.size(), 3u);
    const int frames[] = {3, 5, 7};
    const double previous[] = {5, 6, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(alarms[i].kind, quorvat::AlarmKind::Change);
        EXPECT_EQ(alarms[i].severity, AlarmSeverity::Yellow);
        EXPECT_EQ(alarms[i].first.place.frame, frames[i]);
        EXPECT_EQ(alarms[i].triggered.place.frame, frames[i]);
        EXPECT_FALSE(alarms[i].active());
        EXPECT_EQ(alarms[i].returned.place.frame, frames[i]);
        EXPECT_EQ(alarms[i].previous, previous[i]);
    }
    // A reset of the satellite: the counter falls back.
    EXPECT_EQ(quorvat::alarmLimitText(alarms[1]), "change from 6");
}

// At frame 1, the rise from 3.8 to 4.15 raises a change alarm and the yellow-high reading raises a
// limit alarm. The change alarm is listed first. The second 4.15 changes nothing and stays in the
// same limit alarm, so there are two alarms.
TEST(AlarmEngine, ALimitsLineAndAChangeLineOnOneChannelAlarmApart) {
    quorvat::LimitsTable rules = batteryLimits(1);
    rules.change[Battery] = true;
    const std::vector<Alarm> alarms = run(rules, {In, YHi, YHi});
    ASSERT_EQ(alarms.size(), 2u);
    EXPECT_EQ(alarms[0].kind, quorvat::AlarmKind::Change);
    EXPECT_EQ(alarms[1].kind, quorvat::AlarmKind::Limit);
    EXPECT_NE(alarms[0].key(), alarms[1].key());
}

TEST(AlarmEngine, TellsItsListenerOfTriggerEscalationAndReturn) {
    AlarmEngine engine(batteryLimits(2));
    std::vector<std::string> events;
    // The names array relies on Event's order being triggered, escalated, returned. Each event is
    // logged with the alarm's index in alarms() and its severity at that moment.
    engine.setListener([&events](const Alarm& alarm, std::size_t index, AlarmEngine::Event e) {
        const char* names[] = {"triggered", "escalated", "returned"};
        events.push_back(std::string(names[static_cast<int>(e)]) + " " + std::to_string(index) +
                         " " + std::string(quorvat::severityName(alarm.severity)));
    });
    // At persistence 2, yellow triggers at frame 1, RHi at 2 escalates it, readings within at 3
    // and 4 return it, and RHi at 5 and 6 trigger a second alarm, index 1, already red.
    const double values[] = {YHi, YHi, RHi, In, In, RHi, RHi};
    for (int i = 0; i < 7; ++i) engine.addReading(Battery, values[i], {i});
    EXPECT_EQ(events, (std::vector<std::string>{"triggered 0 yellow", "escalated 0 red",
                                                "returned 0 red", "triggered 1 red"}));
}

// With persistence 1, one alarm spans frames 0 to 2, and 4.3 is red, so it is the worst. In the
// expected row, the empty first text shows as the channel's name and the empty end time as an
// empty cell.
TEST(AlarmCsv, WritesTheColumnsOfAnAlarm) {
    const std::vector<Alarm> alarms = run(batteryLimits(1), {YHi, 4.3, In});
    ASSERT_EQ(alarms.size(), 1u);
    quorvat::StringSink sink;
    quorvat::CsvWriter csv(sink);
    quorvat::writeAlarmCsvHeader(csv);
    quorvat::writeAlarmCsvRow(csv, alarms[0], {"", "a", "b", "", "OZ-2;PA-3", "ann", "e"});
    ASSERT_TRUE(csv.flush());
    EXPECT_EQ(sink.text,
              "channel,severity,start_utc,triggered_utc,end_utc,readings_beyond,worst,limit,"
              "stations,acknowledged_by,acknowledged_utc\n"
              "Health 2: Battery Voltage,red,a,b,,2,4.3,red high 4.2,OZ-2;PA-3,ann,e\n");
}

// A derived channel's values, handed in by the caller, are judged by its
// limits with the same rules; its alarms are named as the caller names it.
TEST(AlarmEngine, JudgesDerivedChannelsByTheirLimits) {
    quorvat::LimitsTable rules = batteryLimits(1);
    rules.derived.resize(2);
    rules.derived[1] = {3.3, 3.5, 4.1, 4.2, 2};  // derived 0 has no limits
    AlarmEngine engine(rules);
    EXPECT_TRUE(engine.judgesDerived());
    // Only channels with limits are listed: Battery, and derived 1 as ChannelCount + 1. Derived 0
    // is left out.
    EXPECT_EQ(engine.judgedChannels(), (std::vector<int>{Battery, quorvat::ChannelCount + 1}));
    const int power = quorvat::derivedAlarmChannel(1);
    const double values[] = {YHi, In, RHi, YHi, In, In, In};
    for (int i = 0; i < 7; ++i) {
        engine.addReading(power, values[i], {i});
        // Derived 0 gets a huge reading each frame but has no limits, so it raises nothing, as the
        // single alarm below shows.
        engine.addReading(quorvat::derivedAlarmChannel(0), 1e9, {i});
    }
    // At persistence 2, YHi at frame 0 is cut off by In at 1. RHi at 2 and YHi at 3 trigger a red
    // alarm at 3, and In at 4 and 5 return it.
    ASSERT_EQ(engine.alarms().size(), 1u);
    const Alarm& alarm = engine.alarms()[0];
    EXPECT_EQ(alarm.channel, power);
    EXPECT_EQ(alarm.first.place.frame, 2);
    EXPECT_EQ(alarm.triggered.place.frame, 3);
    EXPECT_EQ(alarm.returned.place.frame, 5);
    EXPECT_EQ(alarm.severity, AlarmSeverity::Red);

    const std::vector<std::string> names = {"Derived: Unjudged", "Derived: Battery Power"};
    EXPECT_EQ(quorvat::alarmChannelName(power, names), "Derived: Battery Power");
    EXPECT_EQ(quorvat::alarmChannelName(Battery, names), "Health 2: Battery Voltage");
    quorvat::StringSink sink;
    quorvat::CsvWriter csv(sink);
    // The row's time cells come out empty here, with only frame numbers in the places.
    quorvat::AlarmRowTexts texts = quorvat::alarmTimeTexts(alarm);
    texts.channel = quorvat::alarmChannelName(alarm.channel, names);
    quorvat::writeAlarmCsvRow(csv, alarm, texts);
    ASSERT_TRUE(csv.flush());
    EXPECT_EQ(sink.text, "Derived: Battery Power,red,,,,2,4.3,red high 4.2,,,\n");

    // Without derived limits the engine judges none, and a derived reading is passed over.
    AlarmEngine plain(batteryLimits(1));
    EXPECT_FALSE(plain.judgesDerived());
    plain.addReading(power, RHi, {1});
    EXPECT_TRUE(plain.alarms().empty());
}

// The board over a fake clock, in minutes.
class Board : public testing::Test {
  protected:
    // The clock counts milliseconds, so one minute is 60,000.
    static constexpr std::int64_t Minute = 60 * 1000;
    std::int64_t nowMs = 1'000'000'000'000;
    // The board reads time only through this lambda, so pass() is the only way time moves in these
    // tests.
    quorvat::AlarmBoard board{[this] { return nowMs; }};
    void pass(int minutes) { nowMs += minutes * Minute; }
};

TEST_F(Board, AcknowledgingWalksAnAlarmThroughItsStates) {
    AlarmEngine engine(batteryLimits(1));
    engine.addReading(Battery, YHi, {1});
    const Alarm& alarm = engine.alarms()[0];
    EXPECT_EQ(board.state(alarm), AlarmState::ActiveUnacknowledged);
    const quorvat::Acknowledgement ack = board.acknowledge(alarm, "ann");
    EXPECT_EQ(ack.by, "ann");
    EXPECT_EQ(ack.atMs, nowMs);
    EXPECT_EQ(board.state(engine.alarms()[0]), AlarmState::ActiveAcknowledged);
    // A red reading asks for a new acknowledgement.
    engine.addReading(Battery, RHi, {2});
    EXPECT_EQ(board.state(engine.alarms()[0]), AlarmState::ActiveUnacknowledged);
    engine.addReading(Battery, In, {3});
    // Returning does not clear the need to acknowledge: the alarm stays listed until someone
    // acknowledges it, and only then is it Normal and off the list.
    EXPECT_EQ(board.state(engine.alarms()[0]), AlarmState::ReturnedUnacknowledged);
    EXPECT_TRUE(board.listed(engine.alarms()[0]));
    board.acknowledge(engine.alarms()[0], "bob");
    EXPECT_EQ(board.state(engine.alarms()[0]), AlarmState::Normal);
    EXPECT_FALSE(board.listed(engine.alarms()[0]));
    // The acknowledgement is kept by the alarm's key, and it now holds the later acknowledger.
    EXPECT_EQ(board.acknowledgement(engine.alarms()[0].key())->by, "bob");
}

TEST_F(Board, ShelvesEndAtTheirTimeOrWhenUnshelved) {
    AlarmEngine engine(batteryLimits(1));
    engine.addReading(Battery, RHi, {1});
    const Alarm& alarm = engine.alarms()[0];
    // A shelf covers a point (a channel with an alarm kind), not one alarm.
    const quorvat::AlarmBoard::Point point{Battery, quorvat::AlarmKind::Limit};

    board.shelve(point, quorvat::ShelfLength::Minutes15, "ann");
    EXPECT_EQ(board.state(alarm), AlarmState::Shelved);
    EXPECT_FALSE(board.listed(alarm));
    // listed(…, true) includes shelved alarms, and a shelved alarm is left out of the
    // unacknowledged count.
    EXPECT_TRUE(board.listed(alarm, true));
    EXPECT_EQ(board.unacknowledged(engine.alarms()).alarms, 0);
    pass(14);
    EXPECT_EQ(board.state(alarm), AlarmState::Shelved);
    // The 15-minute shelf still holds at 14 minutes and ends at exactly 15.
    pass(1);
    EXPECT_EQ(board.state(alarm), AlarmState::ActiveUnacknowledged);

    board.shelve(point, quorvat::ShelfLength::Hour, "ann");
    pass(59);
    EXPECT_EQ(board.state(alarm), AlarmState::Shelved);
    // unshelve ends the hour's shelf at 59 minutes, before its time.
    board.unshelve(point);
    EXPECT_EQ(board.state(alarm), AlarmState::ActiveUnacknowledged);
}

TEST_F(Board, APassShelfEndsTenMinutesAfterTheLastFrame) {
    AlarmEngine engine(batteryLimits(1));
    engine.addReading(Battery, RHi, {1});
    const Alarm& alarm = engine.alarms()[0];
    board.shelve({Battery, quorvat::AlarmKind::Limit}, quorvat::ShelfLength::Pass, "ann");
    // Each frameArrived pushes the end ten minutes past that frame. The last frame comes at 54
    // minutes, so the shelf still holds at 63 and ends at 64.
    for (int i = 0; i < 6; ++i) {  // frames every 9 minutes keep the pass going
        pass(9);
        EXPECT_EQ(board.state(alarm), AlarmState::Shelved);
        board.frameArrived();
    }
    pass(9);
    EXPECT_EQ(board.state(alarm), AlarmState::Shelved);
    pass(1);
    EXPECT_EQ(board.state(alarm), AlarmState::ActiveUnacknowledged);
}

TEST_F(Board, ListsRedFirstThenNewestAndCountsTheUnacknowledged) {
    AlarmEngine engine(batteryLimits(1));
    const double values[] = {YHi, In, RHi, In, YHi, In, YHi};  // alarms Y0 R2 Y4 Y6
    for (int i = 0; i < 7; ++i) engine.addReading(Battery, values[i], {i});
    ASSERT_EQ(engine.alarms().size(), 4u);
    // The alarms are indices 0 to 3: Y0, R2, Y4, Y6. Index 2 (Y4) has returned, so acknowledging
    // it makes it Normal.
    board.acknowledge(engine.alarms()[2], "ann");  // returned and acknowledged: gone
    // Red comes first: index 1 (R2), returned but unacknowledged. The rest follow newest first:
    // index 3 (frame 6), then index 0.
    EXPECT_EQ(board.listedAlarms(engine.alarms()), (std::vector<std::size_t>{1, 3, 0}));
    const quorvat::AlarmBoard::Unacknowledged count = board.unacknowledged(engine.alarms());
    EXPECT_EQ(count.alarms, 3);
    EXPECT_EQ(count.red, 1);
    EXPECT_EQ(quorvat::unacknowledgedAlarmsText(count), "3 alarms (1 red) unacknowledged");
    // One alarm takes the singular, and zero alarms gives an empty text.
    EXPECT_EQ(quorvat::unacknowledgedAlarmsText({1, 0}), "1 alarm (0 red) unacknowledged");
    EXPECT_EQ(quorvat::unacknowledgedAlarmsText({}), "");
}

// Restored records are merged by time. The acknowledgement with the later atMs (200) stays even
// though the other was restored after it. An unshelve removes a shelf only if its time is after
// the shelf's.
TEST_F(Board, TakesTheNewestOfWhatOthersRecorded) {
    const quorvat::AlarmKey key{Battery, quorvat::AlarmKind::Limit, 7};
    board.restoreAcknowledgement(key, {"bob", 200, AlarmSeverity::Red});
    board.restoreAcknowledgement(key, {"ann", 100, AlarmSeverity::Red});
    EXPECT_EQ(board.acknowledgement(key)->by, "bob");
    const quorvat::AlarmBoard::Point point{Battery, quorvat::AlarmKind::Limit};
    board.restoreShelf(point, {"ann", nowMs, quorvat::ShelfLength::Hour});
    ASSERT_NE(board.shelf(point), nullptr);
    board.restoreUnshelve(point, nowMs - 1);  // an older unshelve leaves it
    ASSERT_NE(board.shelf(point), nullptr);
    board.restoreUnshelve(point, nowMs + 1);
    EXPECT_EQ(board.shelf(point), nullptr);
}

}  // namespace

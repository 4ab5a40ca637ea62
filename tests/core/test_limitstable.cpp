/*
 * Checks how limit texts become a limits table and how that table judges values. parseLimits (or
 * readLimitsFile for a path) returns a LimitsFile holding the table, the count of limits and
 * change lines taken, and each refused line with its 1-based number and reason. Per channel,
 * ChannelLimits::check ranks one value against four bands; limitDescription words such a result.
 * countNewest and LimitsTally apply a whole table to loaded or decoded frames. An optional list of
 * derived names adds "Derived: ..." lines, which fill table.derived in that list's order.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "csv.h"
#include "frames.h"
#include "intake.h"
#include "limitstable.h"

namespace {

using quorvat::ChannelLimits;
using quorvat::LimitLevel;
using quorvat::LimitSide;

constexpr int Battery = 16;  // Health 2: Battery Voltage [V]
// A missing low limit is expected as -Unset and a missing high one as Unset, so an absent bound
// sits beyond any finite value.
constexpr double Unset = ChannelLimits::Unset;

// One limits line fed alone, with the outcome it must give.
struct LineCase {
    const char* line;
    const char* reason;  // part of the reason; empty when the line is taken
    // Compared only when reason is empty; a fifth brace value is the persistence, and cases
    // without one expect the default that ChannelLimits{} leaves.
    ChannelLimits limits = {};
};

// gtest prints a failing parameter with this, so a failure shows the line text.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << '"' << c.line << '"';
}

class LimitsLine : public testing::TestWithParam<LineCase> {};

TEST_P(LimitsLine, IsTakenOrIgnoredWithItsReason) {
    const LineCase& c = GetParam();
    const quorvat::LimitsFile file = quorvat::parseLimits(c.line);
    if (*c.reason == '\0') {
        // gtest builds the streamed message only when the check fails, so front() is read only
        // when ignored holds an entry.
        EXPECT_TRUE(file.ignored.empty()) << file.ignored.front().reason;
        EXPECT_EQ(file.channelsGiven, 1);
        const ChannelLimits& got = file.table.channels[Battery];
        EXPECT_EQ(got.redLow, c.limits.redLow);
        EXPECT_EQ(got.yellowLow, c.limits.yellowLow);
        EXPECT_EQ(got.yellowHigh, c.limits.yellowHigh);
        EXPECT_EQ(got.redHigh, c.limits.redHigh);
        // Four-value lines must leave persistence at the default that c.limits carries.
        EXPECT_EQ(got.persistence, c.limits.persistence);
    } else {
        // ASSERT rather than EXPECT, so ignored[0] below is never read from an empty vector.
        ASSERT_EQ(file.ignored.size(), 1u);
        EXPECT_EQ(file.ignored[0].line, 1);
        // A substring match, so a case can give just the distinctive part of the reason.
        EXPECT_NE(file.ignored[0].reason.find(c.reason), std::string::npos)
            << file.ignored[0].reason;
        EXPECT_EQ(file.channelsGiven, 0);
        EXPECT_TRUE(file.table.empty());
    }
}

// Taken lines allow any spacing, a leading '+', exponents ("42e-1" gives 4.2) and empty fields for
// unset limits. Lines are refused for an unknown name, a unit other than the channel's ("[mA]" on
// a volt channel), no '=', other than four or five fields ("3,3, 3,5, 4,1, 4,2" splits into 8), a
// field that is no finite number or carries text, or a persistence that is not a positive whole
// number. A trailing empty fifth field means no persistence.
INSTANTIATE_TEST_SUITE_P(
    Parser, LimitsLine,
    testing::Values(
        LineCase{"Health 2: Battery Voltage = 3.3, 3.5, 4.1, 4.2", "", {3.3, 3.5, 4.1, 4.2}},
        LineCase{"Health 2: Battery Voltage=3.3,3.5,4.1,4.2", "", {3.3, 3.5, 4.1, 4.2}},
        LineCase{
            "\tHealth 2: Battery Voltage [V] = +3.3, 3.5, 4.1, 42e-1  ", "", {3.3, 3.5, 4.1, 4.2}},
        LineCase{"Health 2: Battery Voltage = , , , 4.2", "", {-Unset, -Unset, Unset, 4.2}},
        LineCase{"Health 2: Battery Voltage = -1.5, , , ", "", {-1.5, -Unset, Unset, Unset}},
        LineCase{"Health 2: Battery Voltage = , , , ", "", {-Unset, -Unset, Unset, Unset}},
        // Equal neighbours are in order: there is no yellow band.
        LineCase{"Health 2: Battery Voltage = 3.3, 3.3, 4.2, 4.2", "", {3.3, 3.3, 4.2, 4.2}},
        LineCase{"Health 2: Battery Voltag = 1, 2, 3, 4",
                 "unknown channel 'Health 2: Battery Voltag'"},
        LineCase{"Battery Voltage = 1, 2, 3, 4",
                 "unknown channel 'Battery Voltage'; name it with its group: 'Health 2: Battery "
                 "Voltage'"},
        LineCase{"comm voltage = 1, 2, 3, 4",
                 "unknown channel 'comm voltage'; name it with its group: 'Health 1: COMM "
                 "Voltage' or 'Health 2: COMM Voltage'"},
        LineCase{"Health 2: Battery Voltage [mA] = 1, 2, 3, 4", "unknown channel"},
        LineCase{"Health 2: Battery Voltage 3.3, 3.5, 4.1, 4.2", "no '='"},
        LineCase{"Health 2: Battery Voltage = 3.3, 3.5, 4.1", "four limits expected"},
        LineCase{"Health 2: Battery Voltage = 3.3, 3.5, 4.1, 4.2, 3", "", {3.3, 3.5, 4.1, 4.2, 3}},
        LineCase{
            "Health 2: Battery Voltage = , , , 4.2, +12", "", {-Unset, -Unset, Unset, 4.2, 12}},
        LineCase{"Health 2: Battery Voltage = 3.3, 3.5, 4.1, 4.2, ", "", {3.3, 3.5, 4.1, 4.2}},
        LineCase{"Health 2: Battery Voltage = 3.3, 3.5, 4.1, 4.2, 0", "persistence '0' is not"},
        LineCase{"Health 2: Battery Voltage = 3.3, 3.5, 4.1, 4.2, 2.5", "persistence '2.5'"},
        LineCase{"Health 2: Battery Voltage = 3.3, 3.5, 4.1, 4.2, -2", "persistence '-2'"},
        LineCase{"Health 2: Battery Voltage = 3.3, 3.5, 4.1, 4.2, 3, 4", "6 given"},
        LineCase{"Health 2: Battery Voltage = changes", "1 given"},
        LineCase{"Health 2: Battery Voltage = 3,3, 3,5, 4,1, 4,2", "8 given"},
        LineCase{"Health 2: Battery Voltage = 3.3, low, 4.1, 4.2",
                 "yellow low 'low' is not a number"},
        LineCase{"Health 2: Battery Voltage = 3.3, 3.5, 4.1, inf",
                 "red high 'inf' is not a number"},
        LineCase{"Health 2: Battery Voltage = nan, 3.5, 4.1, 4.2", "red low 'nan'"},
        LineCase{"Health 2: Battery Voltage = 3.3, 3.5, 4.1, 1e999", "red high '1e999'"},
        LineCase{"Health 2: Battery Voltage = 3.3, 3.5 V, 4.1, 4.2", "yellow low '3.5 V'"},
        LineCase{"Health 2: Battery Voltage = +-3.3, 3.5, 4.1, 4.2", "red low '+-3.3'"},
        LineCase{"Health 2: Battery Voltage = 0x10, , , ", "red low '0x10'"},
        LineCase{"Health 2: Battery Voltage = 3.3, 3.2, 4.1, 4.2",
                 "yellow low 3.2 is below red low 3.3"},
        LineCase{"Health 2: Battery Voltage = 3.3, , 3.2, ",
                 "yellow high 3.2 is below red low 3.3"},
        LineCase{"Health 2: Battery Voltage = , 3.5, 4.1, 4",
                 "red high 4 is below yellow high 4.1"},
        LineCase{"Health 2: Battery Voltage = , 4.2, 4.1, ",
                 "yellow high 4.1 is below yellow low 4.2"}));

// A whole text: comments, blank lines and every line-end form count toward line numbers, and each
// bad line is refused on its own.
TEST(LimitsFile, CommentsLineEndsAndBadLinesOneByOne) {
    // Lines: 1 comment, 2 blank, 3 Battery, 4 indented comment, 5 Solar Temp ended by a lone "\r",
    // 6 Nowhere, so a lone CR ends a line just as LF and CR LF do.
    const std::string text =
        "\xEF\xBB\xBF# Example limits\r\n"
        "\r\n"
        "Health 2: Battery Voltage = 3.3, 3.5, 4.1, 4.2\r\n"
        "   # indented comment\n"
        "Solar Temp: Solar Panel 1 = -40, -20, 60, 80\r"
        "Nowhere: Nothing = 1, 2, 3, 4\n"
        "Health 2: Battery Voltage = 1, 2, 3, 4\n"
        "Solar Current: Solar Panel 1 = , , 900, x\n"
        "Counters: TAOS Red LED = , , , 1000";  // no line end at the end
    const quorvat::LimitsFile file = quorvat::parseLimits(text);
    EXPECT_EQ(file.channelsGiven, 3);
    ASSERT_EQ(file.ignored.size(), 3u);
    EXPECT_EQ(file.ignored[0].line, 6);
    EXPECT_EQ(file.ignored[0].reason, "unknown channel 'Nowhere: Nothing'");
    EXPECT_EQ(file.ignored[1].line, 7);
    // A repeated channel is refused with the number of the line that first set it.
    EXPECT_EQ(file.ignored[1].reason,
              "channel 'Health 2: Battery Voltage' already given on line 3");
    EXPECT_EQ(file.ignored[2].line, 8);
    EXPECT_EQ(file.ignored[2].reason, "red high 'x' is not a number");

    // The first line of a channel stands; the same name in another group is another channel.
    EXPECT_EQ(file.table.channels[Battery].redLow, 3.3);
    // The Solar Temp line fills channel 4 with its negative limits.
    EXPECT_EQ(file.table.channels[4].redLow, -40);
    EXPECT_FALSE(file.table.channels[0].any());
    EXPECT_EQ(file.table.channels[27].redHigh, 1000);
    // One channel with limits is enough for the table to be non-empty.
    EXPECT_FALSE(file.table.empty());
}

// A refused line does not claim its channel, so a later valid line for it is taken.
TEST(LimitsFile, ABadFirstLineLeavesTheChannelFreeForALaterOne) {
    const quorvat::LimitsFile file = quorvat::parseLimits(
        "Health 2: Battery Voltage = 3.3, 3.2, 4.1, 4.2\n"
        "Health 2: Battery Voltage = 3.0, 3.2, 4.1, 4.2\n");
    ASSERT_EQ(file.ignored.size(), 1u);
    EXPECT_EQ(file.ignored[0].line, 1);
    EXPECT_EQ(file.table.channels[Battery].redLow, 3.0);
}

// "change" is a second kind of line: a channel may have one limits line and one change line, and a
// second line of either kind is refused.
TEST(LimitsFile, AChannelTakesOneLimitsLineAndOneChangeLine) {
    const quorvat::LimitsFile file = quorvat::parseLimits(
        "Health 0: Startup Counter = change\n"
        "Health 0: Startup Counter = , , , 100\n"
        "Health 0: Startup Counter =  change \n"
        "Health 2: Battery Voltage = change\n");
    EXPECT_EQ(file.channelsGiven, 1);
    EXPECT_EQ(file.changesGiven, 2);
    ASSERT_EQ(file.ignored.size(), 1u);
    EXPECT_EQ(file.ignored[0].line, 3);
    EXPECT_EQ(file.ignored[0].reason,
              "channel 'Health 0: Startup Counter' already given on line 1");
    const int counter = quorvat::channelForColumnName("Health 0: Startup Counter");
    EXPECT_TRUE(file.table.change[counter]);
    EXPECT_EQ(file.table.channels[counter].redHigh, 100);
    EXPECT_TRUE(file.table.change[Battery]);
    // A change line alone sets no limit on the channel.
    EXPECT_FALSE(file.table.channels[Battery].any());
}

// Every channel's bare column name and its header (name plus unit) lead back to that channel; the
// lookup is case-sensitive.
TEST(LimitsFile, EveryColumnNameIsKnownAndNamesItsOwnChannel) {
    for (int ch = 0; ch < quorvat::ChannelCount; ++ch) {
        EXPECT_EQ(quorvat::channelForColumnName(quorvat::csvColumnName(ch)), ch);
        EXPECT_EQ(quorvat::channelForColumnName(quorvat::csvColumnHeader(ch)), ch);
    }
    EXPECT_EQ(quorvat::csvColumnName(Battery), "Health 2: Battery Voltage");
    EXPECT_EQ(quorvat::csvColumnName(15), "Health 1: COMM Voltage");
    EXPECT_EQ(quorvat::csvColumnHeader(13), "Health 1: Gamma Radiation [\xC2\xB5Rad]");
    EXPECT_EQ(quorvat::channelForColumnName("health 2: battery voltage"), -1);
}

// readLimitsFile reads a path and puts a reason in error when it cannot read it.
TEST(LimitsFile, ReadsAFileAndSaysWhenItCannot) {
    // A folder named with the process id, so concurrent runs do not share the file.
    const auto dir =
        std::filesystem::temp_directory_path() / ("quorvat-limits-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Binary mode writes the "\n" line ends as given.
    std::ofstream(dir / "limits.ini", std::ios::binary)
        << "Health 2: Battery Voltage = 3.3, , , \nbad\n";
    const quorvat::LimitsFile file = quorvat::readLimitsFile(dir / "limits.ini");
    EXPECT_TRUE(file.error.empty());
    EXPECT_EQ(file.table.channels[Battery].redLow, 3.3);
    ASSERT_EQ(file.ignored.size(), 1u);
    EXPECT_EQ(file.ignored[0].line, 2);

    const quorvat::LimitsFile missing = quorvat::readLimitsFile(dir / "none.ini");
    // A missing file gives an empty table besides the error.
    EXPECT_EQ(missing.error, "the file does not exist");
    EXPECT_EQ(quorvat::readLimitsFile(dir).error, "it is a folder, not a file");
    EXPECT_TRUE(missing.table.empty());
    std::filesystem::remove_all(dir);
}

// One value checked against one set of limits, with the expected result.
struct CheckCase {
    // side and limit are compared only when level is not Within.
    ChannelLimits limits = {};
    double value;
    LimitLevel level;
    LimitSide side;
    double limit;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.value << " against " << c.limits.redLow << ", " << c.limits.yellowLow << ", "
        << c.limits.yellowHigh << ", " << c.limits.redHigh;
}

class LimitBoundaries : public testing::TestWithParam<CheckCase> {};

// A value is Red when it passes a red limit, Yellow when it passes only a yellow one; the limit
// reported is the one passed.
TEST_P(LimitBoundaries, JudgeTheWorstLimitPassed) {
    const CheckCase& c = GetParam();
    const quorvat::LimitCheck got = c.limits.check(c.value);
    EXPECT_EQ(got.level, c.level);
    if (c.level != LimitLevel::Within) {
        EXPECT_EQ(got.side, c.side);
        EXPECT_EQ(got.limit, c.limit);
    }
}

const ChannelLimits Full{3.3, 3.5, 4.1, 4.2};
const ChannelLimits Negative{-40, -20, 60, 80};
const ChannelLimits HighOnly{-Unset, -Unset, Unset, 1000};
// The nearest doubles beyond 3.3 and 4.2 test that red starts only strictly past a red limit.
const double JustBelow33 = std::nextafter(3.3, 0.0);
const double JustAbove42 = std::nextafter(4.2, 10.0);

// Against Full, 3.3 equals red low and so is only Yellow Low with limit 3.5; 3.5 and 4.1 are
// Within; 4.2 is Yellow High with 4.1; the next double above 4.2 is Red High. NaN is always
// Within, and HighOnly never fires below, even at -1e300.
INSTANTIATE_TEST_SUITE_P(
    Values, LimitBoundaries,
    testing::Values(
        CheckCase{Full, 3.3, LimitLevel::Yellow, LimitSide::Low, 3.5},
        CheckCase{Full, JustBelow33, LimitLevel::Red, LimitSide::Low, 3.3},
        CheckCase{Full, 3.5, LimitLevel::Within, {}, 0},
        CheckCase{Full, std::nextafter(3.5, 0.0), LimitLevel::Yellow, LimitSide::Low, 3.5},
        CheckCase{Full, 3.8, LimitLevel::Within, {}, 0},
        CheckCase{Full, 4.1, LimitLevel::Within, {}, 0},
        CheckCase{Full, std::nextafter(4.1, 9.0), LimitLevel::Yellow, LimitSide::High, 4.1},
        CheckCase{Full, 4.2, LimitLevel::Yellow, LimitSide::High, 4.1},
        CheckCase{Full, JustAbove42, LimitLevel::Red, LimitSide::High, 4.2},
        CheckCase{Full, -1e300, LimitLevel::Red, LimitSide::Low, 3.3},
        CheckCase{Full, NAN, LimitLevel::Within, {}, 0},
        CheckCase{Negative, -40, LimitLevel::Yellow, LimitSide::Low, -20},
        CheckCase{Negative, -40.01, LimitLevel::Red, LimitSide::Low, -40},
        CheckCase{Negative, -20, LimitLevel::Within, {}, 0},
        CheckCase{Negative, 0, LimitLevel::Within, {}, 0},
        CheckCase{Negative, 80.5, LimitLevel::Red, LimitSide::High, 80},
        CheckCase{HighOnly, -1e300, LimitLevel::Within, {}, 0},
        CheckCase{HighOnly, 1000, LimitLevel::Within, {}, 0},
        CheckCase{HighOnly, 1001, LimitLevel::Red, LimitSide::High, 1000}));

// limitDescription words a check with the channel's unit and an optional decimal separator. The
// number keeps the digits the limit needs beyond the channel's format: Battery's 3.3 shows as
// "3.30" but 4.125 as "4,125", and channel 27 has no unit.
TEST(LimitTexts, NameThePassedLimitWithTheChannelsUnit) {
    using quorvat::LimitCheck;
    EXPECT_EQ(quorvat::limitDescription(Battery, {LimitLevel::Red, LimitSide::Low, 3.3}),
              "below red low 3.30 V");
    EXPECT_EQ(quorvat::limitDescription(Battery, {LimitLevel::Yellow, LimitSide::High, 4.125}, ","),
              "above yellow high 4,125 V");
    EXPECT_EQ(quorvat::limitDescription(4, {LimitLevel::Yellow, LimitSide::Low, -20}, ","),
              "below yellow low -20,00 C");
    EXPECT_EQ(quorvat::limitDescription(27, {LimitLevel::Red, LimitSide::High, 1000}),
              "above red high 1000");
    EXPECT_EQ(quorvat::limitDescription(27, {LimitLevel::Yellow, LimitSide::High, 2.5}),
              "above yellow high 2.5");
    // A default LimitCheck passes no limit and gives an empty text.
    EXPECT_EQ(quorvat::limitDescription(Battery, LimitCheck{}), "");
    // A derived channel's: shown in format F, with its own unit or none.
    EXPECT_EQ(quorvat::limitDescription({LimitLevel::Red, LimitSide::High, 12}, "W"),
              "above red high 12.00 W");
    // 0.125 keeps three decimals rather than being rounded to two.
    EXPECT_EQ(quorvat::limitDescription({LimitLevel::Yellow, LimitSide::Low, 0.125}, "", ","),
              "below yellow low 0,125");
}

// A field that is no reading is never judged: the battery field of a short
// line decodes to -0.05 V, far below red low, yet counts nowhere.
TEST(LimitsJudgement, PassesOverValuesThatAreNoReadings) {
    const quorvat::LimitsTable table =
        quorvat::parseLimits("Health 2: Battery Voltage = 3.3, 3.5, 4.13, 4.2\n").table;
    const std::string shortLine = std::string(quorvat::FrameMarker) + "0A1B2C";
    const std::string goodLine = testframes::frameLine(0, 60);  // battery 36.6 V: red high

    auto state = std::make_unique<quorvat::TelemetryState>();
    // The short line still counts as a Battery entry, so count() alone does not tell readings
    // apart.
    quorvat::LoadTelemetryText(*state, goodLine + "\n" + shortLine + "\n");
    ASSERT_EQ(state->count(Battery), 2);
    // countNewest judges only the newest entry; that is the short line here, which counts nowhere.
    EXPECT_EQ(quorvat::countNewest(table, *state).red, 0);
    quorvat::LoadTelemetryText(*state, shortLine + "\n" + goodLine + "\n");
    // With the full frame newest, its 36.6 V is one red.
    EXPECT_EQ(quorvat::countNewest(table, *state).red, 1);

    // A tally judges decoded frames one by one, writes the limits each passes into field and
    // counts rows per channel.
    quorvat::LimitsTally tally(table);
    std::string field;
    // The short frame's Battery field is no reading, so field stays empty.
    tally.judge(quorvat::decodeFrame(shortLine), field);
    EXPECT_EQ(field, "");
    tally.judge(quorvat::decodeFrame(goodLine), field);
    EXPECT_EQ(field, "Health 2: Battery Voltage=red high");
    // Only the full frame adds a red row.
    EXPECT_EQ(tally.redRows(Battery), 1);
}

}  // namespace

// Derived names come as parseLimits' second argument; "Derived: <name>" lines, optionally with a
// unit in brackets, fill table.derived in the order of that list.
TEST(LimitsFileTest, DerivedChannelsAreNamedByTheirDefinedNames) {
    const std::string text =
        "Derived: Battery Power = 1, 2, 3, 4\n"
        "Derived: Solar Total [mA] = , , 500, \n"
        "Derived: Nothing = 1, 2, 3, 4\n"
        "Derived: Battery Power = , , , 9\n";
    const quorvat::LimitsFile file = quorvat::parseLimits(text, {"Battery Power", "Solar Total"});
    ASSERT_EQ(file.table.derived.size(), 2u);
    EXPECT_EQ(file.table.derived[0].redLow, 1.0);
    EXPECT_EQ(file.table.derived[0].redHigh, 4.0);
    EXPECT_EQ(file.table.derived[1].yellowHigh, 500.0);
    ASSERT_EQ(file.ignored.size(), 2u);
    EXPECT_EQ(file.ignored[0].line, 3);
    EXPECT_EQ(file.ignored[0].reason, "no derived channel 'Nothing'");
    EXPECT_EQ(file.ignored[1].reason, "channel 'Derived: Battery Power' already given on line 1");

    // Without derived channels every such line is a bad line.
    const quorvat::LimitsFile none = quorvat::parseLimits(text);
    // With no derived names, each of the four lines is refused.
    EXPECT_EQ(none.ignored.size(), 4u);
    EXPECT_TRUE(none.table.empty());

    // judgeDerived appends "name=level side" entries to field joined by "; ": 4.5 is above red
    // high 4, 400 is within, 501 is above yellow high 500.
    quorvat::LimitsTally tally(file.table);
    std::string field;
    tally.judgeDerived(0, "Derived: Battery Power", 4.5, field);
    tally.judgeDerived(1, "Derived: Solar Total", 400, field);
    tally.judgeDerived(1, "Derived: Solar Total", 501, field);
    EXPECT_EQ(field, "Derived: Battery Power=red high; Derived: Solar Total=yellow high");
    // summary gives one line per derived channel with its red and yellow counts.
    EXPECT_EQ(tally.summary(),
              "limits Derived: Battery Power: 1 red, 0 yellow\n"
              "limits Derived: Solar Total: 0 red, 1 yellow\n");
}

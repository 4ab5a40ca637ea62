/*
 * Checks derived channels end to end. parseDerived turns definition lines ("Name [unit] = formula
 * ; max age N") into a DerivedFile of channels plus refused lines with reasons. A DerivedEngine
 * built from that file is fed frames in order through advance(readings, frameNumber), then
 * value(i) and inputSources(i) give each channel's result and where its inputs came from; reset()
 * forgets all readings. HeldFramesDerived gives the same values at any frame a TelemetryState
 * holds, in any order of calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "decoder.h"
#include "definitions.h"
#include "engine.h"
#include "frames.h"
#include "heldframes.h"

namespace {

using quorvat::derived::DerivedEngine;
using quorvat::derived::DerivedFile;
using quorvat::derived::FrameReadings;
using quorvat::derived::parseDerived;

// ---- The definitions file -------------------------------------------------

struct LineCase {
    const char* text;    // the whole file
    int line;            // the line left out, 0 when every line is taken
    const char* reason;  // part of its reason
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class DerivedLine : public testing::TestWithParam<LineCase> {};

TEST_P(DerivedLine, IsTakenOrLeftOutWithItsReason) {
    const LineCase& c = GetParam();
    const DerivedFile file = parseDerived(c.text);
    if (c.line == 0) {
        // The streamed reason is built only when the check fails, so front() is read only on a
        // non-empty vector.
        EXPECT_TRUE(file.ignored.empty()) << file.ignored.front().reason;
        return;
    }
    ASSERT_EQ(file.ignored.size(), 1u);
    EXPECT_EQ(file.ignored[0].line, c.line);
    EXPECT_NE(file.ignored[0].reason.find(c.reason), std::string::npos) << file.ignored[0].reason;
}

// Formulas name channels by lowercase identifiers and derived channels by their lowercase name
// with underscores, e.g. "Battery Power" as battery_power; a wrongly cased name is refused with
// the right spelling. Columns count from 1, so after "P = " the name is at column 5. Only "max
// age" with a non-negative number may follow ';'. A definition may use one from a later line, but
// a self-use such as "A = a + 1" is a cycle, and a name may not be a channel's.
INSTANTIATE_TEST_SUITE_P(
    Table, DerivedLine,
    testing::Values(
        LineCase{"P [W] = health_2_battery_voltage * health_1_comm_current / 1000", 0, ""},
        LineCase{"T = sqrt(abs(counters_median_crd_temp)) + min(1, 2) ? ln(2) : log10(5)", 0, ""},
        LineCase{"A = 1\nB = a + 1 ; max age 5", 0, ""},
        // An input defined on a later line is fine as long as no cycle forms.
        LineCase{"B = a * 2\nA = health_0_startup_counter", 0, ""},
        LineCase{"P = health_2_battery_volts * 2", 1,
                 "unknown name 'health_2_battery_volts' at column 5"},
        LineCase{"P = Health_2_Battery_Voltage * 2", 1,
                 "unknown name 'Health_2_Battery_Voltage' at column 5; write it "
                 "'health_2_battery_voltage'"},
        LineCase{"P = Battery_Power * 2\nBattery Power = 1", 1, "; write it 'battery_power'"},
        LineCase{"  P = 1 +\n", 1, "syntax error"}, LineCase{"P = (1 + 2", 1, "syntax error"},
        LineCase{"P = 1, 2", 1, "more than one result"},
        LineCase{"P = health_0_startup_counter = 3", 1, "assigns nothing"},
        LineCase{"P health_0_startup_counter", 1, "no '='"}, LineCase{"[W] = 1", 1, "no name"},
        LineCase{"P =  ", 1, "no formula"}, LineCase{"P = 1 ; max age soon", 1, "max age 'soon'"},
        LineCase{"P = 1 ; min age 5", 1, "after ';'"},
        LineCase{"P = 1 ; max age -1", 1, "max age '-1'"},
        LineCase{"Battery Power = 1\nbattery-power = 2", 2, "already given on line 1"},
        LineCase{"Health 2: Battery Voltage [V] = 1", 1,
                 "is the channel 'Health 2: Battery Voltage'"},
        LineCase{"A = a + 1", 1, "cycle between the derived channels 'A'"}));

TEST(DerivedFileTest, ACycleNamesItsMembersAndWhatUsesItIsLeftOut) {
    const DerivedFile file = parseDerived(
        "# a comment\n"
        "A = b + 1\n"
        "B = c + 1\n"
        "C = a + 1\n"
        "D = c * 2\n"
        "E [K] = health_1_payload_1_temp + 273.15 ; max age 30\n");
    ASSERT_EQ(file.ignored.size(), 4u);
    for (int line : {2, 3, 4}) {
        EXPECT_EQ(file.ignored[line - 2].line, line);
        EXPECT_EQ(file.ignored[line - 2].reason,
                  "a cycle between the derived channels 'A', 'B', 'C'");
    }
    EXPECT_EQ(file.ignored[3].line, 5);
    EXPECT_EQ(file.ignored[3].reason, "its input 'c' (line 4) is left out");
    ASSERT_EQ(file.channels.size(), 1u);
    const quorvat::derived::DerivedChannel& e = file.channels[0];
    EXPECT_EQ(e.name, "E");
    EXPECT_EQ(e.unit, "K");
    EXPECT_EQ(e.maxAge, 30.0);
    EXPECT_EQ(e.line, 6);
    EXPECT_EQ(e.columnHeader(), "Derived: E [K]");
    ASSERT_EQ(e.inputs.size(), 1u);
    // E's single input is the channel that health_1_payload_1_temp names, index 12.
    EXPECT_EQ(e.inputs[0].index, 12);
    // The summary counts the refused lines and quotes the first.
    EXPECT_EQ(quorvat::derived::ignoredLinesText(file, "derived.ini"),
              "derived.ini: 4 lines left out, the first is line 2: a cycle between the derived "
              "channels 'A', 'B', 'C'");
}

TEST(DerivedFileTest, TakesAtMost64Channels) {
    std::string text;
    for (int i = 0; i < 66; ++i) {
        const std::string number = std::to_string(i);
        text.append("D").append(number).append(" = ").append(number).append("\n");
    }
    const DerivedFile file = parseDerived(text);
    EXPECT_EQ(file.channels.size(), 64u);
    ASSERT_EQ(file.ignored.size(), 2u);
    EXPECT_EQ(file.ignored[0].line, 65);
    EXPECT_EQ(file.ignored[0].reason, "more than 64 derived channels");
}

// ---- The engine -------------------------------------------------------------

constexpr int Panel1 = 0, Panel2 = 1, Panel3 = 2, Panel4 = 3;  // paged, pages 0 to 3
// Channel indices used as keys of the readings a case feeds.
constexpr int Current = 14, Battery = 16, Well = 26;

// One fed frame: its bus time, if known, and the readings it carries by channel.
struct Frame {
    std::optional<std::int64_t> busTime;
    std::map<int, double> readings;
};

struct EngineCase {
    const char* name;
    const char* definitions;  // one channel, or a chain whose last channel is checked
    std::vector<Frame> frames;
    std::vector<std::optional<double>> expected;  // the last channel's value at each frame
};

void PrintTo(const EngineCase& c, std::ostream* os) {
    *os << c.name;
}

class DerivedValues : public testing::TestWithParam<EngineCase> {};

// Feeds the frames in order with frame numbers 1, 2, ... and checks the last defined channel after
// each.
TEST_P(DerivedValues, AreTheFormulasOverTheNewestRecentReadings) {
    const EngineCase& c = GetParam();
    const DerivedFile file = parseDerived(c.definitions);
    ASSERT_TRUE(file.ignored.empty()) << file.ignored.front().reason;
    DerivedEngine engine(file);
    const int checked = engine.size() - 1;
    ASSERT_EQ(c.frames.size(), c.expected.size());
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
        FrameReadings readings;
        readings.busTime = c.frames[i].busTime;
        for (const auto& [ch, value] : c.frames[i].readings) readings.values[ch] = value;
        engine.advance(readings, static_cast<std::int64_t>(i + 1));
        const std::optional<double> value = engine.value(checked);
        ASSERT_EQ(value.has_value(), c.expected[i].has_value()) << "frame " << i + 1;
        if (value) {
            EXPECT_DOUBLE_EQ(*value, *c.expected[i]) << "frame " << i + 1;
        }
    }
}

const std::optional<double> None;

// Panel sums need all four pages: frame 4 gives 1+2+4+8 = 15 and frame 5 swaps in 16 for 30. With
// max age 10, battery from 100 still counts at 110 (8) but not at 111; at 112 a new 3 times
// current 2 gives 6. A reading stamped after the frame (500 before 3) is no input. A frame of
// unknown bus time gives no value and its readings are not kept. In the chain, Power is 4 * 500 /
// 1000 = 2 until current 250 at 40 makes it 1, so Energy Rate is 5, 7, then 1 * 2 + 3 = 5.
INSTANTIATE_TEST_SUITE_P(
    Table, DerivedValues,
    testing::Values(EngineCase{"PagedInputsCombineAcrossACycle",
                               "S = solar_current_solar_panel_1 + solar_current_solar_panel_2 + "
                               "solar_current_solar_panel_3 + solar_current_solar_panel_4",
                               {{100, {{Panel1, 1}}},
                                {101, {{Panel2, 2}}},
                                {102, {{Panel3, 4}}},
                                {103, {{Panel4, 8}}},
                                {104, {{Panel1, 16}}}},
                               {None, None, None, 15.0, 30.0}},
                    EngineCase{"AnInputOlderThanMaxAgeIsNoInput",
                               "P = health_2_battery_voltage * health_1_comm_current ; max age 10",
                               {{100, {{Battery, 4}}},
                                {105, {{Current, 2}}},
                                {110, {{Well, 1}}},
                                {111, {{Well, 1}}},
                                {112, {{Battery, 3}}}},
                               {None, 8.0, 8.0, None, 6.0}},
                    EngineCase{"TheDefaultMaxAgeIsAMinute",
                               "P = health_2_battery_voltage",
                               {{0, {{Battery, 4}}}, {60, {}}, {61, {}}},
                               {4.0, 4.0, None}},
                    EngineCase{"AFractionalMaxAgeHoldsWholeSeconds",
                               "P = health_2_battery_voltage ; max age 1.5",
                               {{0, {{Battery, 4}}}, {1, {}}, {2, {}}},
                               {4.0, 4.0, None}},
                    // A reset of the on-board clock: the readings before it lie in the future.
                    EngineCase{"AReadingAfterTheFrameIsNoInput",
                               "P = health_2_battery_voltage",
                               {{500, {{Battery, 4}}}, {3, {{Well, 1}}}},
                               {4.0, None}},
                    EngineCase{"AnUnknownBusTimeGivesNoValueAndNoReading",
                               "P = health_2_battery_voltage + counters_well_number",
                               {{std::nullopt, {{Battery, 4}, {Well, 1}}},
                                {10, {{Well, 2}}},
                                {11, {{Battery, 3}, {Well, 2}}},
                                {std::nullopt, {{Battery, 3}, {Well, 2}}}},
                               {None, None, 5.0, None}},
                    EngineCase{"ANonFiniteResultIsNoValue",
                               "P = 1 / counters_well_number",
                               {{1, {{Well, 4}}}, {2, {{Well, 0}}}, {3, {{Well, -2}}}},
                               {0.25, None, -0.5}},
                    EngineCase{
                        "AChainOfTwoDerivedChannels",
                        "Power [W] = health_2_battery_voltage * health_1_comm_current / 1000\n"
                        "Energy Rate = power * 2 + counters_well_number ; max age 5",
                        {{10, {{Battery, 4}, {Current, 500}}},
                         {11, {{Well, 1}}},
                         {20, {{Well, 3}}},
                         {40, {{Well, 3}, {Current, 250}}}},
                        // Power is 2 at 10 and 11, 2 again at 20 (its inputs are
                        // within a minute), 1 at 40.
                        {None, 5.0, 7.0, 5.0}},
                    EngineCase{"ADerivedInputTooOldIsNoInput",
                               "Power = health_2_battery_voltage\n"
                               "Twice = power * 2 ; max age 0",
                               {{10, {{Battery, 4}}}, {11, {}}, {12, {{Battery, 5}}}},
                               // Power keeps its value at 11, from a reading 1 s old.
                               {8.0, 8.0, 10.0}}),
    [](const testing::TestParamInfo<EngineCase>& info) { return std::string(info.param.name); });

// Two frames feed the engine with frame numbers 7 and 8, chosen apart from the bus times 10 and
// 11.
TEST(DerivedEngineTest, NamesTheFramesItsInputsCameFromAndForgetsThemOnReset) {
    const DerivedFile file = parseDerived("P = health_2_battery_voltage * health_1_comm_current");
    DerivedEngine engine(file);
    // Frames of pages 0 and 2: battery voltage, then COMM current.
    const quorvat::DecodedFrame first = quorvat::decodeFrame(testframes::frameLine(0, 10, 1));
    const quorvat::DecodedFrame second = quorvat::decodeFrame(testframes::frameLine(2, 11, 2));
    ASSERT_TRUE(first.isReading(Battery));
    ASSERT_TRUE(second.isReading(Current));
    engine.advance(first, 7);
    // With only the battery reading there is no value, and then no sources are reported.
    EXPECT_FALSE(engine.value(0));
    EXPECT_TRUE(engine.inputSources(0).empty());
    engine.advance(second, 8);
    ASSERT_TRUE(engine.value(0));
    EXPECT_DOUBLE_EQ(*engine.value(0), first.value(Battery) * second.value(Current));
    // Sources follow the formula's order of inputs, each with the frame and bus time its reading
    // came from.
    const std::vector<quorvat::derived::InputSource> sources = engine.inputSources(0);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].identifier, "health_2_battery_voltage");
    EXPECT_EQ(sources[0].frame, 7);
    EXPECT_EQ(sources[0].busTime, 10);
    EXPECT_EQ(sources[1].identifier, "health_1_comm_current");
    EXPECT_EQ(sources[1].frame, 8);

    // After reset the battery reading from frame 7 is gone, so the COMM current alone gives no
    // value.
    engine.reset();
    engine.advance(second, 9);
    EXPECT_FALSE(engine.value(0));
}

// A decoded frame is read as the readings it carries: a formula over each
// channel gives the same values fed the frames as fed frameReadings() of them,
// through every page and frames with a bad page byte, bus time or length.
TEST(DerivedEngineTest, ReadsADecodedFrameAsItsReadings) {
    // One derived channel per raw channel, D<ch> = its identifier, so derived index ch follows
    // channel ch.
    std::string definitions;
    for (int ch = 0; ch < quorvat::ChannelCount; ++ch) {
        definitions.append("D").append(std::to_string(ch)).append(" = ");
        definitions.append(quorvat::identifierName(quorvat::csvColumnName(ch))).append("\n");
    }
    const DerivedFile file = parseDerived(definitions);
    ASSERT_TRUE(file.ignored.empty()) << file.ignored.front().reason;
    DerivedEngine decoded(file);
    DerivedEngine read(file);
    std::vector<int> valued(quorvat::ChannelCount, 0);
    for (int i = 0; i < 16; ++i) {
        // Sixteen frames through pages 0 to 3; frames 10, 12 and 14 get a broken page byte, a
        // broken bus time and a cut line.
        std::string line = testframes::frameLine(i % 4, 10 + i, i);
        if (i == 9) line[12 + 2 * 19] = 'G';  // the page byte
        if (i == 11) line[12 + 2] = 'G';      // the bus time
        if (i == 13) line.resize(line.size() - 3);
        const quorvat::DecodedFrame frame = quorvat::decodeFrame(line);
        decoded.advance(frame, i + 1);
        // The second engine gets the same frame as frameReadings() gives it; both must agree on
        // every channel at every frame.
        read.advance(quorvat::derived::frameReadings(frame), i + 1);
        for (int ch = 0; ch < quorvat::ChannelCount; ++ch) {
            ASSERT_EQ(decoded.value(ch), read.value(ch)) << "frame " << i + 1 << ", D" << ch;
            if (decoded.value(ch)) ++valued[ch];
        }
    }
    // Each channel has a value at least once, so the comparison was not between empty results.
    for (int ch = 0; ch < quorvat::ChannelCount; ++ch) EXPECT_GT(valued[ch], 0) << "D" << ch;
}

}  // namespace

// ---- Over the frames a window holds ------------------------------------------

TEST(HeldFramesTest, ValuesAtAFrameAndAtEveryFrameComeFromTheFramesBefore) {
    // Q depends on P, so an absent P makes Q absent too.
    const DerivedFile file = parseDerived(
        "P = health_2_battery_voltage * health_1_comm_current\n"
        "Q = p + 1 ; max age 100\n");
    ASSERT_TRUE(file.ignored.empty());
    // Pages 0, 2, 0 (battery voltage, COMM current, battery voltage again;
    // the first two at the same bus time), then a frame far later whose
    // inputs are too old.
    const std::vector<std::string> lines{
        testframes::frameLine(0, 10, 1), testframes::frameLine(2, 10, 2),
        testframes::frameLine(0, 12, 3), testframes::frameLine(1, 500, 4)};
    // Decodes the four lines into a state one by one, as a loaded file would be.
    quorvat::TelemetryState state;
    for (const std::string& line : lines) {
        state.CurrentLine = line;
        quorvat::DecodeFrameLine(state);
    }
    const auto value = [&](int frame, int ch) {
        return quorvat::decodeFrame(lines[frame - 1]).value(ch);
    };
    // Frame 1 has no current yet; frames 2 and 3 pair the newest battery with frame 2's current;
    // at frame 4, bus 500, both inputs are older than a minute.
    const std::vector<std::optional<double>> expectedP{None, value(1, Battery) * value(2, Current),
                                                       value(3, Battery) * value(2, Current), None};

    quorvat::derived::HeldFramesDerived held(file);
    for (int frame = 1; frame <= 4; ++frame) {
        // at() takes frame numbers from 1 and gives every derived channel in definition order.
        const std::vector<quorvat::derived::DerivedValue> at = held.at(state, frame);
        ASSERT_EQ(at.size(), 2u);
        EXPECT_EQ(at[0].value, expectedP[frame - 1]) << "frame " << frame;
        EXPECT_EQ(at[1].value,
                  expectedP[frame - 1] ? std::optional(*expectedP[frame - 1] + 1) : std::nullopt)
            << "frame " << frame;
    }
    const std::vector<quorvat::derived::DerivedValue> third = held.at(state, 3);
    ASSERT_EQ(third[0].sources.size(), 2u);
    // Battery comes from frame 3 itself, current from frame 2 at bus time 10.
    EXPECT_EQ(third[0].sources[0].frame, 3);
    EXPECT_EQ(third[0].sources[1].frame, 2);
    EXPECT_EQ(third[0].sources[1].busTime, 10);

    // history(state, ch) lists a channel's value at every held frame.
    EXPECT_EQ(held.history(state, 0), expectedP);
    EXPECT_EQ(held.history(state, 1).size(), 4u);
    // Asked again, or after a look at another frame, the answers are the same:
    // frame 2's COMM current is no input of frame 1.
    held.at(state, 1);
    // Results do not depend on which frames were asked for before.
    EXPECT_EQ(held.at(state, 3)[0].value, expectedP[2]);
    EXPECT_FALSE(held.at(state, 1)[0].value);
    EXPECT_EQ(held.history(state, 0), expectedP);

    // Frame numbers past the end or below 1 give no value; an unknown channel gives an empty
    // history.
    EXPECT_FALSE(held.at(state, 5)[0].value) << "no such frame";
    EXPECT_FALSE(held.at(state, 0)[0].value);
    EXPECT_TRUE(held.history(state, 2).empty()) << "no such channel";
}

// plotChannelSeries: the order and values of the settings the chart receives
// for a channel's history, bar and line, empty and full channels.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <memory>
#include <string>

#include "chartadapter.h"
#include "chartprint.h"
#include "decoder.h"
#include "intake.h"

using namespace quorvat;

namespace {

using quorvat::TelemetryState;
using Type = ChartAdapter::ChartType;

// Builds a store where only `channel` has samples, kept at indices 1 to count with index 0 left
// alone. Values step by 0.1 from -3.6 and times step by 16 from 16700016: for count 3 the values
// are about -3.6, -3.5 and -3.4, and the times are 16700016, 16700032 and 16700048. Every other
// channel stays as a fresh TelemetryState has it.
std::unique_ptr<TelemetryState> stateWith(int channel, int count) {
    auto state = std::make_unique<TelemetryState>();
    auto& series = state->Channels[channel];
    series.Count = count;
    for (int i = 1; i <= count; ++i) {
        series.Values[i] = i * 0.1 - 3.7;  // mostly not exact in binary
        series.Times[i] = 16700000 + 16 * i;
    }
    return state;
}

// The four settings one row is expected to log, in this order: row number, column 1, the value as
// decimalText writes it, and the bus time as the row label. Building the value with decimalText
// ties the check to the same text form the plot uses, not to a fixed string.
std::vector<ChartSetting> rowSettings(const TelemetryState& state, int ch, int row) {
    return {{"row", QString::number(row)},
            {"column", "1"},
            {"data", decimalText(state.Channels[ch].Values[row])},
            {"rowLabel", QString::number(state.Channels[ch].Times[row])}};
}

// One row count and the category-axis settings expected right after rowCount in the log.
struct ScaleCase {
    int rows;
    std::vector<ChartSetting> scale;  // the category axis settings after the row count
};

// Lets gtest name a failing parameter by its row count instead of printing the vector of settings.
void PrintTo(const ScaleCase& c, std::ostream* out) {
    *out << c.rows << " rows";
}

class PlotSequence : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(PlotSequence, SettingsArriveInOrderWithTheirValues) {
    const ScaleCase& c = GetParam();
    const int ch = 26;
    auto state = stateWith(ch, c.rows);
    ChartAdapter chart;
    chart.setRecording(true);
    chart.setRow(5);  // left over from an earlier use; cleared from the log by the plot
    plotChannelSeries(chart, *state, ch, true);

    // Ticked (true) means a bar chart with pen width "1:1" for series 1, then the row count, then
    // the case's scale settings.
    std::vector<ChartSetting> head = {
        {"chartType", "bar2d"}, {"seriesPenWidth", "1:1"}, {"rowCount", QString::number(c.rows)}};
    head.insert(head.end(), c.scale.begin(), c.scale.end());
    const auto& log = chart.settingLog();
    // Head plus four settings per row, and nothing more: 40 rows with automatic scale give 3 + 1 +
    // 160 = 164 entries.
    ASSERT_EQ(log.size(), head.size() + 4 * static_cast<std::size_t>(c.rows));
    EXPECT_EQ(std::vector<ChartSetting>(log.begin(), log.begin() + head.size()), head);
    EXPECT_EQ(std::vector<ChartSetting>(log.begin() + head.size(), log.begin() + head.size() + 4),
              rowSettings(*state, ch, 1));
    EXPECT_EQ(std::vector<ChartSetting>(log.end() - 4, log.end()), rowSettings(*state, ch, c.rows));

    EXPECT_EQ(chart.rowCount(), c.rows);
    // Only the first and last rows are checked; with one row both are row 1.
    for (int row : {1, c.rows}) {
        EXPECT_EQ(chart.data(row), state->Channels[ch].Values[row]) << row;
        EXPECT_EQ(chart.rowLabel(row), QString::number(state->Channels[ch].Times[row])) << row;
    }
    // The drawn plottable, not just the log, must hold one point per row.
    EXPECT_EQ(chart.plot()->plottable(0)->interface1D()->dataCount(), c.rows);
}

std::vector<ChartSetting> fixedScale(int n) {
    return {{"categoryAuto", "false"},
            {"divisionsPerLabel", QString::number(n)},
            {"divisionsPerTick", QString::number(n)}};
}

// Up to 40 rows the category axis scales itself; 41 is the first count with fixed divisions. The
// larger counts pin the divisions per label and per tick at 1, 2, 2 and 25. The name lambda turns
// each case into a test name such as "Rows41".
INSTANTIATE_TEST_SUITE_P(RowCounts, PlotSequence,
                         ::testing::Values(ScaleCase{1, {{"categoryAuto", "true"}}},
                                           ScaleCase{40, {{"categoryAuto", "true"}}},
                                           ScaleCase{41, fixedScale(1)},
                                           ScaleCase{60, fixedScale(2)},
                                           ScaleCase{100, fixedScale(2)},
                                           ScaleCase{1000, fixedScale(25)}),
                         [](const auto& info) { return "Rows" + std::to_string(info.param.rows); });

// Plotting the same channel unticked and then ticked checks that each call restarts the log at
// index 0 and shows one plottable while emptying the other.
TEST(PlotChannel, TickedDrawsThinBarsUntickedAThickLine) {
    const int ch = 3;
    auto state = stateWith(ch, 62);
    ChartAdapter chart;
    chart.setRecording(true);
    // plottable(0) is the bars and graph(0) the line; both exist before the first plot.
    QCPBars* bars = qobject_cast<QCPBars*>(chart.plot()->plottable(0));
    QCPGraph* line = chart.plot()->graph(0);
    ASSERT_TRUE(bars && line);

    plotChannelSeries(chart, *state, ch, false);
    EXPECT_EQ(chart.settingLog()[0], (ChartSetting{"chartType", "line2d"}));
    EXPECT_EQ(chart.settingLog()[1], (ChartSetting{"seriesPenWidth", "1:50"}));
    EXPECT_EQ(chart.chartType(), Type::Line2d);
    EXPECT_EQ(chart.seriesPenWidth(1), 50);
    EXPECT_TRUE(line->visible());
    EXPECT_FALSE(bars->visible());
    EXPECT_EQ(line->dataCount(), 62);
    EXPECT_EQ(bars->dataCount(), 0);
    // The logged width of 50 is not drawn as 50 pixels; the line's pen stays between 3 and 6.
    EXPECT_GE(line->pen().widthF(), 3.0);
    EXPECT_LE(line->pen().widthF(), 6.0);

    plotChannelSeries(chart, *state, ch, true);
    EXPECT_EQ(chart.settingLog()[0], (ChartSetting{"chartType", "bar2d"}));
    EXPECT_EQ(chart.settingLog()[1], (ChartSetting{"seriesPenWidth", "1:1"}));
    EXPECT_EQ(chart.chartType(), Type::Bar2d);
    EXPECT_EQ(chart.seriesPenWidth(1), 1);
    EXPECT_TRUE(bars->visible());
    EXPECT_FALSE(line->visible());
    EXPECT_EQ(bars->dataCount(), 62);
    EXPECT_EQ(line->dataCount(), 0);
    EXPECT_EQ(bars->pen().widthF(), 1.0);
    EXPECT_FALSE(bars->antialiased());
}

// Going from a 300-row channel to an empty one logs exactly four settings, with the scale back to
// automatic, and leaves no data drawn.
TEST(PlotChannel, EmptyChannelSetsZeroRowsAndClearsTheChart) {
    auto state = stateWith(5, 300);
    ChartAdapter chart;
    chart.resize(785, 249);
    chart.setRecording(true);
    plotChannelSeries(chart, *state, 5, true);
    ASSERT_EQ(chart.plot()->plottable(0)->interface1D()->dataCount(), 300);

    plotChannelSeries(chart, *state, 6, true);  // channel 6 has no samples
    const std::vector<ChartSetting> expected = {{"chartType", "bar2d"},
                                                {"seriesPenWidth", "1:1"},
                                                {"rowCount", "0"},
                                                {"categoryAuto", "true"}};
    EXPECT_EQ(chart.settingLog(), expected);
    EXPECT_EQ(chart.rowCount(), 0);
    EXPECT_EQ(chart.plot()->plottable(0)->interface1D()->dataCount(), 0);
    chart.plot()->replot();
    // With no rows, the row under the plot's centre is 0, and rendering to a pixmap still works.
    EXPECT_EQ(chart.rowAt(chart.plot()->axisRect()->center()), 0);
    EXPECT_TRUE(chart.plot()->toPixmap(785, 249).width() > 0);
}

TEST(PlotChannel, DecodedHistoryArrivesUnchanged) {
    // Frames of pseudo-random hex digits; the chart must carry the decoded
    // values and bus times of channel 26 exactly.
    std::string text;
    unsigned seed = 12345;
    const char* hex = "0123456789ABCDEF";
    for (int frame = 0; frame < 250; ++frame) {
        text += "beacon rx ";
        text += quorvat::FrameMarker;
        for (int k = 0; k < 52; ++k) {
            seed = seed * 1103515245u + 12345u;
            // Bits 16 to 19 of the seed pick one hex digit, so every frame gets 52 digits after
            // the marker, the same on every run.
            text += hex[(seed >> 16) & 15];
        }
        text += "\r\n";
    }
    auto state = std::make_unique<TelemetryState>();
    const quorvat::LoadResult result = quorvat::LoadTelemetryText(*state, text);
    // Every one of the 250 lines decodes, and channel 26 gets one sample from each.
    ASSERT_EQ(result.framesDecoded, 250);
    ASSERT_EQ(state->count(26), 250);

    ChartAdapter chart;
    plotChannelSeries(chart, *state, 26, false);
    ASSERT_EQ(chart.rowCount(), 250);
    EXPECT_EQ(chart.divisionsPerLabel(), 6);  // 6.25
    for (int i = 1; i <= 250; ++i) {
        // ASSERT stops at the first row that differs instead of reporting up to 250 failures.
        ASSERT_EQ(chart.data(i), state->value(26, i)) << i;
        ASSERT_EQ(chart.rowLabel(i), QString::number(state->time(26, i))) << i;
    }
}

// After zooming to 50–60, the next plot resets the axis to the whole history with half a row to
// each side: rows 1 to 200 give 0.5 to 200.5.
TEST(PlotChannel, EveryPlotStartsFromTheWholeHistory) {
    auto state = stateWith(0, 200);
    ChartAdapter chart;
    chart.resize(785, 249);
    plotChannelSeries(chart, *state, 0, true);
    chart.plot()->xAxis->setRange(50, 60);  // as after zooming in
    plotChannelSeries(chart, *state, 0, false);
    EXPECT_DOUBLE_EQ(chart.plot()->xAxis->range().lower, 0.5);
    EXPECT_DOUBLE_EQ(chart.plot()->xAxis->range().upper, 200.5);
}

}  // namespace

// Time to plot a full channel history of 1000 samples, redraw included, as
// bars and as a line (each run a history other than the last one drawn), on the offscreen platform
// at the window's chart size; then the same with limit lines and the bars and points beyond them
// coloured.
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifdef QUORVAT_QT_CHARTS
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QValueAxis>
#endif

#include "chartadapter.h"

using namespace quorvat;

namespace {

// `phase` shifts the wave: two phases are two histories that draw differently.
std::unique_ptr<quorvat::TelemetryState> fullHistory(int channel, int phase = 0) {
    auto state = std::make_unique<quorvat::TelemetryState>();
    auto& series = state->Channels[channel];
    series.Count = quorvat::HistorySize;
    for (int i = 1; i <= quorvat::HistorySize; ++i) {
        series.Values[i] = 4.2 + 1.7 * std::sin((i + phase) * 0.05) + (i % 11) * 0.013;
        series.Times[i] = 16000000 + 16 * i;
    }
    return state;
}

void plotFullHistory(benchmark::State& run, bool ticked,
                     const quorvat::ChannelLimits& limits = {}) {
    const int channel = 26;
    // The chart leaves an unchanged history as drawn: the runs alternate
    // between two, so that every run plots and draws.
    const std::array<std::unique_ptr<quorvat::TelemetryState>, 2> states = {
        fullHistory(channel), fullHistory(channel, 7)};
    ChartAdapter chart;
    chart.resize(785, 249);
    chart.show();
    QApplication::processEvents();
    std::size_t next = 0;
    for (auto _ : run) {
        plotChannelSeries(chart, *states[next], channel, ticked, limits);
        next ^= 1;
        // refresh() has drawn into the plot's buffers; this puts them on the widget now.
        chart.plot()->repaint();
    }
}

void BM_PlotChannelBars(benchmark::State& run) {
    plotFullHistory(run, true);
}
void BM_PlotChannelLine(benchmark::State& run) {
    plotFullHistory(run, false);
}

// Limits the history passes on both sides: four lines, and many bars and
// points in the limits' colours.
const quorvat::ChannelLimits Limits{3.0, 3.5, 5.0, 5.5};
void BM_PlotChannelBarsWithLimits(benchmark::State& run) {
    plotFullHistory(run, true, Limits);
}
void BM_PlotChannelLineWithLimits(benchmark::State& run) {
    plotFullHistory(run, false, Limits);
}

BENCHMARK(BM_PlotChannelBars)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_PlotChannelLine)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_PlotChannelBarsWithLimits)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_PlotChannelLineWithLimits)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

#ifdef QUORVAT_QT_CHARTS
// The bars of plotFullHistory(ticked) in a QChartView of the same size: a bar
// series of 1000 values, a label every 25 rows as the window's chart puts
// them, the value axis fitted to the data; each run puts in the other
// history's values and repaints the view.
void BM_QtChartsBars(benchmark::State& run) {
    const int channel = 26;
    const std::array<std::unique_ptr<quorvat::TelemetryState>, 2> states = {
        fullHistory(channel), fullHistory(channel, 7)};
    std::array<QList<qreal>, 2> values;
    for (std::size_t k = 0; k < states.size(); ++k)
        for (int i = 1; i <= quorvat::HistorySize; ++i)
            values[k].append(states[k]->Channels[channel].Values[i]);

    auto* chart = new QChart;
    chart->legend()->hide();
    auto* series = new QBarSeries;
    series->setBarWidth(0.8);
    chart->addSeries(series);
    auto* rows = new QCategoryAxis;
    rows->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const int step = categoryDivisions(quorvat::HistorySize);
    for (int i = 1; i <= quorvat::HistorySize; i += step)
        rows->append(QString::number(states[0]->Channels[channel].Times[i]), i - 1);
    rows->setRange(-0.5, quorvat::HistorySize - 0.5);
    chart->addAxis(rows, Qt::AlignBottom);
    auto* valueAxis = new QValueAxis;
    chart->addAxis(valueAxis, Qt::AlignLeft);
    series->attachAxis(rows);
    series->attachAxis(valueAxis);
    QChartView view(chart);
    view.resize(785, 249);
    view.show();
    QApplication::processEvents();
    std::size_t next = 0;
    for (auto _ : run) {
        auto* set = new QBarSet(QStringLiteral("channel"));
        set->append(values[next]);
        series->clear();
        series->append(set);
        const auto [low, high] = std::minmax_element(values[next].begin(), values[next].end());
        valueAxis->setRange(std::min(0.0, *low), *high * 1.06);
        view.repaint();
        next ^= 1;
    }
}
BENCHMARK(BM_QtChartsBars)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
#endif

// Prints the runs as the console does and keeps each benchmark's median CPU time.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.aggregate_name == "median")
                medians[r.run_name.function_name] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto ours = reporter.medians.find("BM_PlotChannelBars");
    const auto theirs = reporter.medians.find("BM_QtChartsBars");
    if (ours != reporter.medians.end() && theirs != reporter.medians.end() && ours->second > 0)
        std::printf(
            "1000 bars with labels: Qt Charts %.3g ms, this chart %.3g ms CPU: %.1fx faster "
            "(goal: at least 25x; this chart under 1.0 ms)\n",
            theirs->second, ours->second, theirs->second / ours->second);
    else if (theirs == reporter.medians.end())
        std::printf("Qt Charts was not built in: no comparison\n");
    return 0;
}

// Time to plot a full channel history of 1000 samples, redraw included, as
// bars and as a line, on the offscreen platform at the window's chart size;
// then the same with limit lines and the bars and points beyond them coloured.
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <cmath>
#include <memory>

#include "chartadapter.h"

using namespace quorvat;

namespace {

std::unique_ptr<quorvat::TelemetryState> fullHistory(int channel) {
    auto state = std::make_unique<quorvat::TelemetryState>();
    auto& series = state->Channels[channel];
    series.Count = quorvat::HistorySize;
    for (int i = 1; i <= quorvat::HistorySize; ++i) {
        series.Values[i] = 4.2 + 1.7 * std::sin(i * 0.05) + (i % 11) * 0.013;
        series.Times[i] = 16000000 + 16 * i;
    }
    return state;
}

void plotFullHistory(benchmark::State& run, bool ticked,
                     const quorvat::ChannelLimits& limits = {}) {
    const int channel = 26;
    auto state = fullHistory(channel);
    ChartAdapter chart;
    chart.resize(785, 249);
    chart.show();
    QApplication::processEvents();
    for (auto _ : run) {
        plotChannelSeries(chart, *state, channel, ticked, limits);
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

}  // namespace

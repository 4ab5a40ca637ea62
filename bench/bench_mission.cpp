// The mission view over a long mission: opening the view and drawing one
// channel's whole mission, one zoom or pan step redrawn at several zooms,
// "Go to" a time until the main window shows the frame, and an open view's
// update after an import against a read of a channel afresh. The mission is the
// archive named by QUORVAT_MISSION_ARCHIVE (made from scripts/make_mission_logs.py
// by quorvat-archive import), else 1,000,000 frames made up in memory.
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "form1.h"
#include "missionarchive.h"
#include "missionhub.h"
#include "missionmemory.h"
#include "missionview.h"

using namespace quorvat;

namespace {

constexpr int MemoryFrames = 1000000;
constexpr std::int64_t Start = 1483228800000;  // 2017-01-01 UTC

// A year of passes: five a day of 548 frames a second apart.
std::shared_ptr<quorvat::MissionSource> memoryMission() {
    std::vector<quorvat::MemoryFrame> frames(MemoryFrames);
    for (int k = 0; k < MemoryFrames; ++k) {
        quorvat::MemoryFrame& f = frames[k];
        const std::int64_t pass = k / 548;
        const std::int64_t t = Start + pass * 17280000 + (k % 548) * 1000;
        f.frame.satelliteMs = t;
        f.frame.receivedMs = t + 250;
        f.frame.busTime = static_cast<std::int32_t>((t - Start) / 1000);
        f.frame.stations = "KV-1";
        f.frame.digits = "00000000ED003001032001900110000100D007051718191A1B1C";
        f.epoch = 1;
        f.values[16] = 4.1 - 0.35 * k / MemoryFrames + 0.05 * std::sin(k / 917.0);
    }
    return std::make_shared<quorvat::MemoryMission>(std::move(frames), "memory");
}

std::shared_ptr<quorvat::MissionSource> openMission() {
    static std::shared_ptr<quorvat::MissionSource> mission;
    if (mission) return mission;
    const QByteArray path = qgetenv("QUORVAT_MISSION_ARCHIVE");
    if (path.isEmpty()) {
        mission = memoryMission();
    } else {
        std::string error;
        mission = quorvat::ArchiveMission::open(path.toStdString(), error);
        if (!mission) {
            std::fprintf(stderr, "bench_mission: %s: %s\n", path.constData(), error.c_str());
            std::exit(2);
        }
    }
    return mission;
}

void BM_OpenViewAndDrawWholeMission(benchmark::State& run) {
    const auto source = openMission();
    for (auto _ : run) {
        MissionView view(source, {});
        view.resize(1000, 620);
        view.show();
        view.chart->redraw();
        view.chart->plot()->replot(QCustomPlot::rpImmediateRefresh);
        view.chart->plot()->repaint();
        // The summary is counted on another thread and shows when it is
        // done; that wait is not part of opening the view.
        run.PauseTiming();
        while (view.summaryLabel->text().startsWith(QStringLiteral("Counting")))
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        run.ResumeTiming();
    }
}
BENCHMARK(BM_OpenViewAndDrawWholeMission)->Unit(benchmark::kMillisecond);

// One wheel step (zoom in, then out again) or one pan step, redrawn, with
// `range(0)` the shown share of the mission in thousandths.
void zoomOrPan(benchmark::State& run, bool pan) {
    MissionView view(openMission(), {});
    view.resize(1000, 620);
    view.show();
    QApplication::processEvents();
    MissionChart& chart = *view.chart;
    const auto [lower, upper] = chart.wholeSpan();
    const double shown = (upper - lower) * run.range(0) / 1000.0;
    const double centre = lower + (upper - lower) * 0.37;
    chart.showSpan(centre - shown / 2, centre + shown / 2);
    int step = 0;
    for (auto _ : run) {
        if (pan) {
            const double move = (step++ % 2 ? -0.05 : 0.05) * shown;
            chart.plot()->xAxis->moveRange(move);
        } else {
            chart.zoom(
                step++ % 2 ? 1 / MissionChart::WheelZoomFactor : MissionChart::WheelZoomFactor,
                centre);
        }
        chart.plot()->replot(QCustomPlot::rpImmediateRefresh);
        chart.plot()->repaint();
    }
}
void BM_ZoomStep(benchmark::State& run) {
    zoomOrPan(run, false);
}
void BM_PanStep(benchmark::State& run) {
    zoomOrPan(run, true);
}
BENCHMARK(BM_ZoomStep)->Arg(1000)->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanStep)->Arg(1000)->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond);

// An open view after an import, for one channel's whole mission: the update
// when frames were only added (here none: the check and an empty read), and a
// read afresh, which the update does when anything else changed.
void BM_UpdateAfterImport(benchmark::State& run) {
    const auto source = openMission();
    const auto axis = quorvat::TimeAxis::SatelliteTime;
    const quorvat::MissionMark mark = source->mark();
    const quorvat::MissionSeries held = source->series(16, axis, 0, mark.nextFrame);
    const quorvat::HeldSeries h{16, held.size(), held.x.back(), held.frame.back()};
    for (auto _ : run) benchmark::DoNotOptimize(source->update(mark, axis, {h}));
}
BENCHMARK(BM_UpdateAfterImport)->Unit(benchmark::kMillisecond);

void BM_ReadChannelAfresh(benchmark::State& run) {
    const auto source = openMission();
    for (auto _ : run)
        benchmark::DoNotOptimize(source->series(16, quorvat::TimeAxis::SatelliteTime));
}
BENCHMARK(BM_ReadChannelAfresh)->Unit(benchmark::kMillisecond);

// "Go to" a time until the main window shows the frame nearest it.
void BM_GoToTime(benchmark::State& run) {
    QTemporaryDir home;
    Form1 window(home.path(), quorvat::UserFolders{home.path(), home.path()});
    window.show();
    const auto source = openMission();
    window.missionHub()->sourceProvider = [&](std::string&) { return source; };
    MissionView* view = window.openMissionView();
    const auto summary = source->summary();
    const std::int64_t span = *summary.lastMs - *summary.firstMs;
    int step = 0;
    for (auto _ : run) {
        const std::int64_t at = *summary.firstMs + span * ((step++ * 37) % 100) / 100;
        view->goTo(at);
        window.repaint();
    }
}
BENCHMARK(BM_GoToTime)->Unit(benchmark::kMillisecond);

}  // namespace

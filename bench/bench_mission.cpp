// The mission view over a long mission, each figure timed until the chart
// shows its drawn result (the lines' points read on the workers and drawn),
// with the time the window's thread spent beside it where that differs:
// opening the view and drawing one channel's whole mission, ticking another
// channel, one zoom or pan step at several zooms, "Go to" a time until the main
// window shows the frame, and an open view's update after an import against
// a read of a channel afresh, and ticking a derived channel, whose values
// are computed from every frame of the mission; and, for a channel with a
// limit ticked and then updated, the longest the window's thread was busy
// at a time. The goals print beside the figures (goal_ms).
// The mission is the archive named by QUORVAT_MISSION_ARCHIVE (made from
// scripts/make_mission_logs.py by quorvat-archive import), else a small
// archive of a few days' passes made here.
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include "archive.h"
#include "definitions.h"
#include "form1.h"
#include "importer.h"
#include "logimport.h"
#include "missionarchive.h"
#include "missionderived.h"
#include "missionhub.h"
#include "missionlog.h"
#include "missionview.h"

using namespace quorvat;

namespace {

constexpr int FirstChannel = 16;  // Battery Voltage, which the view shows first
constexpr int OtherChannel = 17;  // ticked beside it
constexpr int SmallDays = 6;      // the archive made here: five passes a day
constexpr int WaitMs = 600000;    // for a drawn result, before giving up

std::shared_ptr<quorvat::MissionSource> openMission() {
    static std::shared_ptr<quorvat::MissionSource> mission;
    static QTemporaryDir folder;
    if (mission) return mission;
    std::string path = qEnvironmentVariable("QUORVAT_MISSION_ARCHIVE").toStdString();
    if (path.empty())
        path = quorvat::bench::smallMissionArchive(folder.path().toStdString(), SmallDays,
                                                   "bench_mission");
    std::string error;
    mission = quorvat::ArchiveMission::open(path, error);
    if (!mission) {
        std::fprintf(stderr, "bench_mission: %s: %s\n", path.c_str(), error.c_str());
        std::exit(2);
    }
    return mission;
}

// Whether every line of the chart shows what it was last asked to: its
// points drawn for the columns on show, nothing still read for them.
bool drawn(MissionChart& chart) {
    if (chart.lines().empty()) return false;
    for (std::size_t i = 0; i < chart.lines().size(); ++i) {
        MissionLine* line = chart.line(static_cast<int>(i));
        line->points();
        if (line->awaitingSource()) return false;
        if (chart.lines()[i].series.size() == 0 && !line->drawnFromSource()) return false;
    }
    return true;
}

// Runs the window's events until `done`, or stops the benchmark. It sleeps
// until an event comes, as the window's own loop does (processEvents with a
// time limit would spin, taking a core from the workers it waits for); a
// timer wakes it now and then to look at the deadline.
bool waitFor(benchmark::State& run, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (clock.elapsed() > WaitMs) {
            run.SkipWithError("no drawn result within the deadline");
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void paint(MissionView& view) {
    view.chart->plot()->replot(QCustomPlot::rpImmediateRefresh);
    view.chart->plot()->repaint();
}

// Until the chart is drawn, and until the lines' series are read as well (not
// timed: what the cursor and hover use comes later).
bool settle(benchmark::State& run, MissionView& view, bool timed) {
    if (!waitFor(run, [&] { return drawn(*view.chart); })) return false;
    paint(view);
    if (timed) run.PauseTiming();
    const bool ok = waitFor(run, [&] {
        return !view.updating() && !view.summaryLabel->text().startsWith(QStringLiteral("Count"));
    });
    if (timed) run.ResumeTiming();
    return ok;
}

void BM_OpenViewAndDrawWholeMission(benchmark::State& run) {
    const auto source = openMission();
    QElapsedTimer clock;
    double seriesMs = 0;
    for (auto _ : run) {
        MissionView view(source, {});
        view.resize(1000, 620);
        view.show();
        clock.start();
        if (!waitFor(run, [&] { return drawn(*view.chart); })) return;
        paint(view);
        run.PauseTiming();
        if (!waitFor(run, [&] { return !view.updating(); })) return;
        seriesMs += clock.elapsed();
        waitFor(run,
                [&] { return !view.summaryLabel->text().startsWith(QStringLiteral("Count")); });
        run.ResumeTiming();
    }
    run.counters["series_read_ms"] = seriesMs / static_cast<double>(run.iterations());
    run.counters["goal_ms"] = 300;
}
BENCHMARK(BM_OpenViewAndDrawWholeMission)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ticking a second channel beside the first until both are drawn (and
// taking it away again, not timed).
void BM_TickAnotherChannel(benchmark::State& run) {
    MissionView view(openMission(), {});
    view.resize(1000, 620);
    view.show();
    if (!settle(run, view, false)) return;
    for (auto _ : run) {
        view.setChannelChosen(OtherChannel, true);
        // The lines of both channels, not the one before the tick.
        if (!waitFor(run, [&] { return view.chart->lines().size() == 2; })) return;
        if (!settle(run, view, true)) return;
        run.PauseTiming();
        view.setChannelChosen(OtherChannel, false);
        const bool ok = waitFor(run, [&] { return view.chart->lines().size() == 1; }) &&
                        settle(run, view, false);
        run.ResumeTiming();
        if (!ok) return;
    }
    run.counters["goal_ms"] = 100;
}
BENCHMARK(BM_TickAnotherChannel)->Unit(benchmark::kMillisecond)->UseRealTime();

// One wheel step (zoom in, then out again) or one pan step until redrawn with
// the points read for it, with `range(0)` the shown share of the mission in
// thousandths; window_ms is the step's own time on the window's thread.
void zoomOrPan(benchmark::State& run, bool pan) {
    MissionView view(openMission(), {});
    view.resize(1000, 620);
    view.show();
    if (!settle(run, view, false)) return;
    MissionChart& chart = *view.chart;
    const auto [lower, upper] = chart.wholeSpan();
    const double shown = (upper - lower) * run.range(0) / 1000.0;
    const double centre = lower + (upper - lower) * 0.37;
    chart.showSpan(centre - shown / 2, centre + shown / 2);
    if (!waitFor(run, [&] { return drawn(chart); })) return;
    int step = 0;
    double windowMs = 0;
    QElapsedTimer clock;
    for (auto _ : run) {
        clock.start();
        if (pan) {
            const double move = (step++ % 2 ? -0.05 : 0.05) * shown;
            chart.plot()->xAxis->moveRange(move);
        } else {
            chart.zoom(
                step++ % 2 ? 1 / MissionChart::WheelZoomFactor : MissionChart::WheelZoomFactor,
                centre);
        }
        paint(view);
        windowMs += clock.nsecsElapsed() / 1e6;
        if (!waitFor(run, [&] { return drawn(chart); })) return;
        paint(view);
    }
    run.counters["window_ms"] = windowMs / static_cast<double>(run.iterations());
    run.counters["goal_ms"] = 16;
}
void BM_ZoomStep(benchmark::State& run) {
    zoomOrPan(run, false);
}
void BM_PanStep(benchmark::State& run) {
    zoomOrPan(run, true);
}
BENCHMARK(BM_ZoomStep)->Arg(1000)->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PanStep)->Arg(1000)->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// An open view after an import, for one channel's whole mission: the update
// when frames were only added (here none: the check and an empty read), and a
// read afresh, which the update does when anything else changed.
void BM_UpdateAfterImport(benchmark::State& run) {
    const auto source = openMission();
    const auto axis = quorvat::TimeAxis::SatelliteTime;
    const quorvat::MissionMark mark = source->mark();
    const quorvat::MissionSeries held = source->series(FirstChannel, axis, 0, mark.nextFrame);
    const quorvat::HeldSeries h{FirstChannel, held.size(), held.x.back(), held.frame.back()};
    for (auto _ : run) benchmark::DoNotOptimize(source->update(mark, axis, {h}));
}
BENCHMARK(BM_UpdateAfterImport)->Unit(benchmark::kMillisecond);

void BM_ReadChannelAfresh(benchmark::State& run) {
    const auto source = openMission();
    for (auto _ : run)
        benchmark::DoNotOptimize(source->series(FirstChannel, quorvat::TimeAxis::SatelliteTime));
}
BENCHMARK(BM_ReadChannelAfresh)->Unit(benchmark::kMillisecond);

// A mission whose updates the benchmark chooses: while `next` says so, an
// update brings one sample after each held series' last (Append) or reads
// each held series again (Reload), under a mark of its own that the view
// takes as changed; otherwise everything is the mission's own.
enum class NextUpdate { Real, Append, Reload };

class ScriptedMission : public quorvat::MissionSource {
  public:
    ScriptedMission(std::shared_ptr<quorvat::MissionSource> mission,
                    std::shared_ptr<std::atomic<NextUpdate>> next,
                    std::shared_ptr<std::atomic<std::int64_t>> count)
        : mission_(std::move(mission)), next_(std::move(next)), count_(std::move(count)) {}
    std::string fileName() const override { return mission_->fileName(); }
    quorvat::MissionSummary summary() override { return mission_->summary(); }
    std::unique_ptr<MissionSource> reopen() const override {
        std::shared_ptr<MissionSource> other = mission_->reopen();
        if (!other) return nullptr;
        return std::make_unique<ScriptedMission>(other, next_, count_);
    }
    bool reopens() const override { return mission_->reopens(); }
    bool catchUp() override { return mission_->catchUp(); }
    quorvat::MissionSeries series(int channel, quorvat::TimeAxis axis, std::int64_t first,
                                  std::int64_t end) override {
        return mission_->series(channel, axis, first, end);
    }
    std::optional<quorvat::MissionFrame> frame(std::int64_t id) override {
        return mission_->frame(id);
    }
    std::optional<quorvat::ReducedSeries> columnPoints(
        int channel, quorvat::TimeAxis axis, const quorvat::PixelScale& columns) override {
        return mission_->columnPoints(channel, axis, columns);
    }
    std::optional<std::pair<double, double>> columnSpan(int channel,
                                                        quorvat::TimeAxis axis) override {
        return mission_->columnSpan(channel, axis);
    }
    quorvat::MissionMark mark() override { return mission_->mark(); }
    bool onlyAddedSince(const quorvat::MissionMark& mark) override {
        return mission_->onlyAddedSince(mark);
    }
    quorvat::MissionUpdate update(const quorvat::MissionMark& since, quorvat::TimeAxis axis,
                                  const std::vector<quorvat::HeldSeries>& held) override {
        const NextUpdate next = next_->exchange(NextUpdate::Real);
        if (next == NextUpdate::Real) return mission_->update(since, axis, held);
        quorvat::MissionUpdate update;
        update.mark = since;
        update.mark.record.push_back(++*count_);
        for (const quorvat::HeldSeries& h : held) {
            quorvat::SeriesChange change;
            change.reload = next == NextUpdate::Reload;
            if (change.reload) {
                change.series = mission_->series(h.channel, axis, 0, since.nextFrame);
            } else {
                change.series.x = {h.lastX + 1};
                change.series.y = {1.0};
                change.series.frame = {h.lastFrame};
            }
            update.series.push_back(std::move(change));
        }
        return update;
    }
    quorvat::FramesAround framesAround(std::int64_t ms, int count) override {
        return mission_->framesAround(ms, count);
    }
    Csv exportCsv(quorvat::TimeAxis axis, std::optional<std::int64_t> from,
                  std::optional<std::int64_t> to, const std::vector<int>& channels) override {
        return mission_->exportCsv(axis, from, to, channels);
    }
    std::string frameRows(
        const std::vector<int>& channels, RowDetail detail,
        const std::function<bool(const quorvat::archive::ExportRow&)>& row) override {
        return mission_->frameRows(channels, detail, row);
    }

  private:
    std::shared_ptr<quorvat::MissionSource> mission_;
    std::shared_ptr<std::atomic<NextUpdate>> next_;
    std::shared_ptr<std::atomic<std::int64_t>> count_;
};

// How long the window's thread went without turning to its events: the
// largest gap between the ticks of a 1 ms timer, less the 1 ms (which takes
// in the time the thread waited for a core on a loaded machine), and the
// most processor time the thread used between two ticks (which does not).
class BusyWatch {
  public:
    struct Figures {
        double gapMs = 0;
        double busyMs = 0;
    };
    BusyWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        figures_ = {};
        clock_.start();
        last_ = 0;
        lastCpu_ = threadCpuNs();
        timer_.start(1);
    }
    // The figures since start(), in ms.
    Figures stop() {
        timer_.stop();
        tick();
        return {std::max(0.0, figures_.gapMs / 1e6 - 1.0), figures_.busyMs / 1e6};
    }

  private:
    static double threadCpuNs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1e9 + t.tv_nsec;
    }
    void tick() {
        const auto now = static_cast<double>(clock_.nsecsElapsed());
        const double cpu = threadCpuNs();
        figures_.gapMs = std::max(figures_.gapMs, now - last_);
        figures_.busyMs = std::max(figures_.busyMs, cpu - lastCpu_);
        last_ = now;
        lastCpu_ = cpu;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0;
    double lastCpu_ = 0;
    Figures figures_;  // in ns until stop()
};

// Ticking a channel with a limit (every reading beyond it: one red alarm,
// still active, whose period the chart shades), then an update that appends
// a sample to each line and one that reads them again, each until the chart
// shows the new series and their alarm periods. The figures are, for each
// step, the longest the window's thread was busy at a time (its processor
// time, *_busy_ms; and the longest gap between its turns to its events,
// *_gap_ms, waiting for a core included), against the 16 ms a frame of the
// screen has.
void BM_TickWithLimitsAndUpdate(benchmark::State& run) {
    const auto next = std::make_shared<std::atomic<NextUpdate>>(NextUpdate::Real);
    const auto source = std::make_shared<ScriptedMission>(
        openMission(), next, std::make_shared<std::atomic<std::int64_t>>(0));
    quorvat::LimitsTable limits;
    limits.channels[OtherChannel].redHigh = -1e300;
    MissionView view(source, limits);
    view.resize(1000, 620);
    view.show();
    if (!settle(run, view, false)) return;
    MissionChart& chart = *view.chart;
    // The other line's alarm period reaches its last sample.
    const auto shaded = [&] {
        if (chart.lines().size() != 2 || chart.lines()[1].series.size() == 0) return false;
        const auto& periods = chart.alarmPeriods(1);
        return !periods.empty() && periods.back().end == chart.lines()[1].series.x.back();
    };
    BusyWatch watch;
    BusyWatch::Figures tick, append, reload;
    const auto worst = [](BusyWatch::Figures& so, BusyWatch::Figures now) {
        so.gapMs = std::max(so.gapMs, now.gapMs);
        so.busyMs = std::max(so.busyMs, now.busyMs);
    };
    for (auto _ : run) {
        watch.start();
        view.setChannelChosen(OtherChannel, true);
        if (!waitFor(run, [&] { return chart.lines().size() == 2; }) || !settle(run, view, false) ||
            !waitFor(run, shaded))
            return;
        worst(tick, watch.stop());

        const std::size_t held = chart.lines()[1].series.size();
        watch.start();
        next->store(NextUpdate::Append);
        view.missionChanged();
        if (!waitFor(run, [&] { return chart.lines()[1].series.size() > held && shaded(); }) ||
            !settle(run, view, false))
            return;
        worst(append, watch.stop());

        watch.start();
        next->store(NextUpdate::Reload);
        view.missionChanged();
        if (!waitFor(run, [&] { return chart.lines()[1].series.size() == held && shaded(); }) ||
            !settle(run, view, false))
            return;
        worst(reload, watch.stop());

        run.PauseTiming();
        view.setChannelChosen(OtherChannel, false);
        const bool ok =
            waitFor(run, [&] { return chart.lines().size() == 1; }) && settle(run, view, false);
        run.ResumeTiming();
        if (!ok) return;
    }
    run.counters["tick_busy_ms"] = tick.busyMs;
    run.counters["tick_gap_ms"] = tick.gapMs;
    run.counters["append_busy_ms"] = append.busyMs;
    run.counters["append_gap_ms"] = append.gapMs;
    run.counters["reload_busy_ms"] = reload.busyMs;
    run.counters["reload_gap_ms"] = reload.gapMs;
    run.counters["goal_ms"] = 16;
}
BENCHMARK(BM_TickWithLimitsAndUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

// "Go to" a time until the main window shows the frame nearest it and the
// chart is redrawn about it.
void BM_GoToTime(benchmark::State& run) {
    QTemporaryDir home;
    Form1 window(home.path(), quorvat::UserFolders{home.path(), home.path()});
    window.show();
    const auto source = openMission();
    window.missionHub()->sourceProvider = [&](std::string&) { return source; };
    MissionView* view = window.openMissionView();
    if (!settle(run, *view, false)) return;
    const auto summary = source->summary();
    const std::int64_t span = *summary.lastMs - *summary.firstMs;
    int step = 0;
    for (auto _ : run) {
        const std::int64_t at = *summary.firstMs + span * ((step++ * 37) % 100) / 100;
        view->goTo(at);
        window.repaint();
        if (!waitFor(run, [&] { return drawn(*view->chart); })) return;
        paint(*view);
    }
    run.counters["goal_ms"] = 100;
}
BENCHMARK(BM_GoToTime)->Unit(benchmark::kMillisecond)->UseRealTime();

// The derived channel the derived cases draw: two stored channels carried on
// two pages.
const char* const BatteryPower =
    "Battery Power [W] = health_2_battery_voltage * health_1_comm_current / 1000\n";

// The process's peak resident memory so far, in MiB (0 where unknown).
double peakResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) != 0) continue;
        std::istringstream fields(line.substr(6));
        double kib = 0;
        fields >> kib;
        return kib / 1024.0;
    }
    return 0;
}

// Ticking a derived channel (Battery Power, from two stored channels carried
// on two pages) beside the first channel until both are drawn, and taking it
// away again (not timed). peak_rss_mb is the process's peak so far: run this
// case alone for its own figure.
void BM_TickDerivedChannel(benchmark::State& run) {
    MissionView view(openMission(), {});
    view.setDerived(quorvat::derived::parseDerived(BatteryPower));
    view.resize(1000, 620);
    view.show();
    if (!settle(run, view, false)) return;
    for (auto _ : run) {
        view.setDerivedChosen(0, true);
        if (!waitFor(run, [&] { return view.chart->lines().size() == 2; })) return;
        if (!settle(run, view, true)) return;
        run.PauseTiming();
        view.setDerivedChosen(0, false);
        const bool ok = waitFor(run, [&] { return view.chart->lines().size() == 1; }) &&
                        settle(run, view, false);
        run.ResumeTiming();
        if (!ok) return;
    }
    run.counters["peak_rss_mb"] = peakResidentMiB();
}
BENCHMARK(BM_TickDerivedChannel)->Unit(benchmark::kMillisecond)->UseRealTime();

// The derived line's work on a worker alone, for Battery Power over the whole
// mission on the satellite-time axis (the frames read in the export's order
// and the engine run over them), beside the frames read alone: the floor the
// export's row reader sets.

void BM_DerivedSeriesWholeMission(benchmark::State& run) {
    const auto source = openMission();
    const quorvat::derived::DerivedFile file = quorvat::derived::parseDerived(BatteryPower);
    std::size_t points = 0;
    for (auto _ : run) {
        const std::vector<quorvat::MissionSeries> series =
            quorvat::derivedSeries(*source, file, {0}, quorvat::TimeAxis::SatelliteTime);
        points = series[0].size();
    }
    run.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_DerivedSeriesWholeMission)->Unit(benchmark::kMillisecond);

void BM_FrameRowsWholeMission(benchmark::State& run) {
    const auto source = openMission();
    const quorvat::derived::DerivedFile file = quorvat::derived::parseDerived(BatteryPower);
    std::int64_t rows = 0;
    for (auto _ : run) {
        rows = 0;
        source->frameRows(file.storedInputs(), quorvat::MissionSource::RowDetail::Readings,
                          [&](const quorvat::archive::ExportRow&) {
                              ++rows;
                              return true;
                          });
    }
    run.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FrameRowsWholeMission)->Unit(benchmark::kMillisecond);

}  // namespace

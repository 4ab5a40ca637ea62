#include "missionfeed.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvat {

namespace {

// Reads of lines and of column points run on pools of their own, so that
// neither waits behind the other, nor behind a count or an alarm; alarms have
// one thread (only the latest computation counts). A pool outlives every feed
// (the work a feed left running ends on its own).
QThreadPool* newPool(int threads = 2) {
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    return pool;
}

QThreadPool* linesPool() {
    static QThreadPool* const pool = newPool();
    return pool;
}

QThreadPool* columnsPool() {
    static QThreadPool* const pool = newPool();
    return pool;
}

QThreadPool* alarmsPool() {
    static QThreadPool* const pool = newPool(1);
    return pool;
}

// Room for the samples that updates will append, made where a series is read:
// growing a whole mission's series on the window's thread would copy it there.
void roomToGrow(MissionSeries& series) {
    const std::size_t room = series.size() + std::max<std::size_t>(series.size() / 8, 4096);
    series.x.reserve(room);
    series.y.reserve(room);
    series.frame.reserve(room);
}

}  // namespace

QThreadPool* MissionFeed::workPool() {
    static QThreadPool* const pool = newPool();
    return pool;
}

MissionFeed::MissionFeed(std::shared_ptr<MissionSource> source, QObject* parent)
    : QObject(parent), source_(std::move(source)) {}

MissionFeed::~MissionFeed() {
    // Work not begun yet is dropped.
    *alive_ = false;
    stopAlarms();
}

std::int64_t MissionFeed::beginRead(TimeAxis axis) {
    axis_ = axis;
    mark_ = source_->mark();
    ++generation_;
    return mark_.known() ? mark_.nextFrame : NoFrameLimit;
}

void MissionFeed::countSummary() {
    // A mission of a million frames takes a second to count: that is done on
    // another connection off the window's thread, one count at a time, and
    // shown when it is done. Changes while a count runs are counted once more
    // after it.
    if (summaryCounting_) {
        summaryPending_ = true;
        return;
    }
    if (!source_->reopens()) {
        if (showSummary) showSummary(source_->summary());
        return;
    }
    if (countingStarted) countingStarted();
    summaryCounting_ = true;
    struct Count {
        std::shared_ptr<MissionSource> source;
        MissionSummary summary;
    };
    auto* watcher = new QFutureWatcher<Count>(this);
    connect(watcher, &QFutureWatcher<Count>::finished, this, [this, watcher] {
        summaryCounting_ = false;
        Count count = watcher->future().takeResult();
        watcher->deleteLater();
        summarySource_ = count.source;
        if (showSummary) showSummary(count.source ? count.summary : source_->summary());
        if (summaryPending_) {
            summaryPending_ = false;
            countSummary();
        }
    });
    // The connection is opened there too: opening may make stand-ins.
    watcher->setFuture(QtConcurrent::run(workPool(), [counter = summarySource_, front = source_] {
        Count count{counter ? counter : std::shared_ptr(front->reopen()), {}};
        if (count.source) count.summary = count.source->summary();
        return count;
    }));
}

void MissionFeed::missionChanged() {
    if (updating_ || reading_) {
        updatePending_ = true;
        return;
    }
    startUpdate();
}

void MissionFeed::updateHere() {
    applyUpdate(source_->update(mark_, axis_, heldSeries()), generation_, false);
}

void MissionFeed::lookForChanges() {
    if (updating_ || reading_) return;
    startUpdate(true);
}

void MissionFeed::startUpdate(bool onlyIfChanged) {
    const int generation = generation_;
    if (!source_->reopens()) {
        if (!onlyIfChanged) updateHere();
        return;
    }
    // On the worker connection, opened there the first time: it catches up
    // with other programs' writes there, and its update is read from that state.
    struct Work {
        std::shared_ptr<MissionSource> source;
        std::optional<MissionUpdate> update;
    };
    updating_ = true;
    auto* watcher = new QFutureWatcher<Work>(this);
    connect(watcher, &QFutureWatcher<Work>::finished, this,
            [this, watcher, generation, onlyIfChanged] {
                updating_ = false;
                Work work = watcher->future().takeResult();
                watcher->deleteLater();
                updateSource_ = work.source;
                if (work.update)
                    applyUpdate(std::move(*work.update), generation, true);
                else if (!work.source && !onlyIfChanged)
                    updateHere();  // no other connection
                if (updatePending_ && !reading_) {
                    updatePending_ = false;
                    startUpdate();
                }
            });
    watcher->setFuture(
        QtConcurrent::run(workPool(), [back = updateSource_, front = source_, mark = mark_,
                                       axis = axis_, held = heldSeries(), onlyIfChanged] {
            Work work{back ? back : std::shared_ptr(front->reopen()), std::nullopt};
            if (!work.source) return work;
            // A connection opened now may hold what this thread's does not.
            if (work.source->catchUp() || !back || !onlyIfChanged) {
                work.update = work.source->update(mark, axis, held);
                for (SeriesChange& change : work.update->series)
                    if (change.reload) roomToGrow(change.series);
            }
            return work;
        }));
}

void MissionFeed::applyUpdate(MissionUpdate update, int generation, bool fromWorker) {
    // Lines read again since (other channels, another axis), or being read,
    // are newer; they are brought up to date from the worker connection once
    // more.
    if (generation != generation_ || reading_ || update.series.size() != heldSeries().size()) {
        countSummary();
        if (fromWorker) updatePending_ = true;
        return;
    }
    // An import of what the mission held already changes nothing to count or draw.
    if (update.mark.known() && update.mark.nextFrame == mark_.nextFrame &&
        update.mark.record == mark_.record)
        return;
    // The worker connection now holds what the lines show: this thread reads
    // it from now on, and the worker opens another.
    if (fromWorker) takeAsFront(std::exchange(updateSource_, nullptr));
    countSummary();
    mark_ = update.mark;
    if (applyToLines) applyToLines(std::move(update));
}

void MissionFeed::takeAsFront(std::shared_ptr<MissionSource> source) {
    // The connection it replaces serves the next read, unless the caller gave it.
    std::shared_ptr<MissionSource> old = std::exchange(source_, std::move(source));
    if (frontIsOwn_ && !readSource_) readSource_ = std::move(old);
    frontIsOwn_ = true;
}

void MissionFeed::readLines(TimeAxis axis, std::vector<int> channels) {
    if (!source_->reopens()) {
        const std::int64_t end = beginRead(axis);
        std::vector<MissionSeries> series;
        for (int ch : channels) series.push_back(source_->series(ch, axis, 0, end));
        if (showLines) showLines(axis, channels, std::move(series));
        return;
    }
    // Updates read for the lines before are dropped.
    axis_ = axis;
    ++generation_;
    wanted_ = WantedLines{axis, std::move(channels)};
    if (!reading_) startRead();
}

namespace {

std::vector<MissionSeries> readWith(const MissionFeed::LineReader& reader, MissionSource& source,
                                    TimeAxis axis, const std::vector<int>& channels,
                                    std::int64_t end) {
    if (reader) return reader(source, axis, channels, end);
    std::vector<MissionSeries> series;
    for (int ch : channels) series.push_back(source.series(ch, axis, 0, end));
    return series;
}

}  // namespace

void MissionFeed::startRead() {
    WantedLines wanted = std::move(*wanted_);
    wanted_.reset();
    if (!reading_ && readingChanged) readingChanged(true);
    reading_ = true;
    // The spans first, where the source tells them: the lines are drawn from
    // their column points while their series are read.
    struct Spans {
        std::shared_ptr<MissionSource> source;
        MissionMark mark;
        std::optional<std::vector<std::pair<double, double>>> spans;
    };
    auto* watcher = new QFutureWatcher<Spans>(this);
    connect(watcher, &QFutureWatcher<Spans>::finished, this, [this, watcher, wanted] {
        Spans read = watcher->future().takeResult();
        watcher->deleteLater();
        if (read.source) readSource_ = read.source;
        // Asked for other lines meanwhile: this read is stale.
        if (wanted_) {
            startRead();
            return;
        }
        if (!read.source) {
            finishRead(wanted.axis, wanted.channels, nullptr, {}, {});
            return;
        }
        if (read.spans && showSpans) {
            showSpans(wanted.axis, wanted.channels, *read.spans);
            // The lines drawn from their spans asked for their column points:
            // the series are read once those are, so as not to slow them.
            if (columnsQueued_ || columnsReading_) {
                seriesWaiting_ = [this, source = read.source, mark = read.mark, wanted] {
                    if (wanted_)
                        startRead();
                    else
                        startSeriesRead(source, mark, wanted.axis, wanted.channels);
                };
                return;
            }
        }
        startSeriesRead(read.source, read.mark, wanted.axis, wanted.channels);
    });
    watcher->setFuture(QtConcurrent::run(
        linesPool(), [alive = alive_, back = readSource_, front = source_, wanted] {
            Spans read;
            if (!*alive) return read;
            read.source = back ? back : std::shared_ptr(front->reopen());
            if (!read.source) return read;
            read.source->catchUp();
            read.mark = read.source->mark();
            std::vector<std::pair<double, double>> spans;
            for (int ch : wanted.channels) {
                const auto span = read.source->columnSpan(ch, wanted.axis);
                if (!span) return read;
                spans.push_back(*span);
            }
            if (!spans.empty()) read.spans = std::move(spans);
            return read;
        }));
}

void MissionFeed::startSeriesRead(std::shared_ptr<MissionSource> source, MissionMark mark,
                                  TimeAxis axis, std::vector<int> channels) {
    using Series = std::vector<MissionSeries>;
    auto* watcher = new QFutureWatcher<Series>(this);
    connect(watcher, &QFutureWatcher<Series>::finished, this,
            [this, watcher, source, mark, axis, channels] {
                // Moved out: a whole mission's lines are hundreds of megabytes.
                Series series = watcher->future().takeResult();
                watcher->deleteLater();
                if (wanted_) {
                    startRead();
                    return;
                }
                finishRead(axis, channels, source, mark, std::move(series));
            });
    const std::int64_t end = mark.known() ? mark.nextFrame : NoFrameLimit;
    watcher->setFuture(QtConcurrent::run(
        linesPool(), [alive = alive_, source, end, axis, channels, reader = lineReader_] {
            if (!*alive) return Series{};
            Series series = readWith(reader, *source, axis, channels, end);
            for (MissionSeries& s : series) roomToGrow(s);
            return series;
        }));
}

void MissionFeed::finishRead(TimeAxis axis, const std::vector<int>& channels,
                             std::shared_ptr<MissionSource> source, MissionMark mark,
                             std::vector<MissionSeries>&& series) {
    reading_ = false;
    if (source) {
        readSource_ = nullptr;
        takeAsFront(std::move(source));
        mark_ = std::move(mark);
    } else {
        // No other connection: read here.
        const std::int64_t end = beginRead(axis);
        series = readWith(lineReader_, *source_, axis, channels, end);
    }
    if (readingChanged) readingChanged(false);
    if (showLines) showLines(axis, channels, std::move(series));
    if (updatePending_ && !updating_) {
        updatePending_ = false;
        startUpdate();
    }
}

void MissionFeed::readColumns(int channel, TimeAxis axis, const PixelScale& columns,
                              PointsReady ready) {
    if (!source_->reopens()) {
        ready(source_->columnPoints(channel, axis, columns));
        return;
    }
    columnsWanted_[channel] = WantedColumns{axis, columns, std::move(ready)};
    // The lines of one redraw ask one after another: their reads go together,
    // begun once this turn of the event loop is over.
    if (columnsReading_ || columnsQueued_) return;
    columnsQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            columnsQueued_ = false;
            if (columnsReading_) return;
            if (!columnsWanted_.empty())
                startColumns();
            else if (seriesWaiting_)
                std::exchange(seriesWaiting_, nullptr)();
        },
        Qt::QueuedConnection);
}

void MissionFeed::startColumns() {
    struct Ask {
        int channel;
        TimeAxis axis;
        PixelScale columns;
    };
    std::vector<Ask> asks;
    std::vector<PointsReady> readies;
    for (auto& [channel, wanted] : columnsWanted_) {
        asks.push_back({channel, wanted.axis, wanted.columns});
        readies.push_back(std::move(wanted.ready));
    }
    columnsWanted_.clear();
    columnsReading_ = true;
    struct Read {
        std::shared_ptr<MissionSource> source;
        std::vector<std::optional<ReducedSeries>> points;
    };
    auto* watcher = new QFutureWatcher<Read>(this);
    connect(watcher, &QFutureWatcher<Read>::finished, this,
            [this, watcher, readies = std::move(readies)] {
                Read read = watcher->future().takeResult();
                watcher->deleteLater();
                columnsReading_ = false;
                if (read.source) columnsSource_ = read.source;
                for (std::size_t i = 0; i < readies.size(); ++i)
                    readies[i](i < read.points.size() ? std::move(read.points[i]) : std::nullopt);
                if (seriesWaiting_) std::exchange(seriesWaiting_, nullptr)();
                if (!columnsWanted_.empty() && !columnsReading_ && !columnsQueued_) startColumns();
            });
    watcher->setFuture(QtConcurrent::run(columnsPool(), [alive = alive_, back = columnsSource_,
                                                         front = source_, asks] {
        Read read;
        if (!*alive) return read;
        read.source = back ? back : std::shared_ptr(front->reopen());
        if (!read.source) return read;
        read.source->catchUp();
        for (const Ask& ask : asks)
            read.points.push_back(read.source->columnPoints(ask.channel, ask.axis, ask.columns));
        return read;
    }));
}

// A computation of alarm periods: whether it is to stop, and whether it is
// reading its lines' series.
struct MissionFeed::AlarmRun {
    std::atomic<bool> stop = false;
    std::mutex mutex;
    std::condition_variable ended;
    bool reading = false;
};

void MissionFeed::computeAlarms(std::vector<AlarmLine> lines) {
    stopAlarms();
    const int generation = ++alarmGeneration_;
    ++alarmsComputing_;
    auto run = std::make_shared<AlarmRun>();
    alarmRun_ = run;
    using Periods = std::vector<std::vector<AlarmPeriod>>;
    auto* watcher = new QFutureWatcher<Periods>(this);
    QObject::connect(watcher, &QFutureWatcher<Periods>::finished, this,
                     [this, watcher, generation] {
                         Periods periods = watcher->future().takeResult();
                         watcher->deleteLater();
                         --alarmsComputing_;
                         if (generation == alarmGeneration_ && showAlarms)
                             showAlarms(std::move(periods));
                     });
    watcher->setFuture(QtConcurrent::run(alarmsPool(), [lines = std::move(lines), run] {
        Periods periods;
        {
            const std::lock_guard<std::mutex> lock(run->mutex);
            if (run->stop) return periods;
            run->reading = true;
        }
        for (const AlarmLine& line : lines) {
            if (run->stop) break;
            periods.push_back(line.series
                                  ? alarmPeriods(*line.series, line.limits, line.change, &run->stop)
                                  : std::vector<AlarmPeriod>{});
        }
        const std::lock_guard<std::mutex> lock(run->mutex);
        run->reading = false;
        run->ended.notify_all();
        return periods;
    }));
}

void MissionFeed::release(std::vector<MissionSeries>&& series) {
    if (series.empty()) return;
    // Freed in the worker's run, not where the task is destroyed.
    (void)QtConcurrent::run(workPool(), [gone = std::move(series)]() mutable {
        std::vector<MissionSeries>().swap(gone);
    });
}

void MissionFeed::stopAlarms() {
    if (!alarmRun_) return;
    const std::shared_ptr<AlarmRun> run = std::exchange(alarmRun_, nullptr);
    ++alarmGeneration_;
    // One not begun yet sees the stop when it begins, and reads nothing.
    std::unique_lock<std::mutex> lock(run->mutex);
    run->stop = true;
    run->ended.wait(lock, [&run] { return !run->reading; });
}

}  // namespace quorvat

#include "missionfeed.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <optional>
#include <utility>

namespace quorvat {

MissionFeed::MissionFeed(std::shared_ptr<MissionSource> source, QObject* parent)
    : QObject(parent), source_(std::move(source)) {}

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
        Count count = watcher->result();
        watcher->deleteLater();
        summarySource_ = count.source;
        if (showSummary) showSummary(count.source ? count.summary : source_->summary());
        if (summaryPending_) {
            summaryPending_ = false;
            countSummary();
        }
    });
    // The connection is opened there too: opening may make stand-ins.
    watcher->setFuture(QtConcurrent::run([counter = summarySource_, front = source_] {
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
                Work work = watcher->result();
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
    watcher->setFuture(QtConcurrent::run([back = updateSource_, front = source_, mark = mark_,
                                          axis = axis_, held = heldSeries(), onlyIfChanged] {
        Work work{back ? back : std::shared_ptr(front->reopen()), std::nullopt};
        if (!work.source) return work;
        // A connection opened now may hold what this thread's does not.
        if (work.source->catchUp() || !back || !onlyIfChanged)
            work.update = work.source->update(mark, axis, held);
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
    struct Read {
        std::shared_ptr<MissionSource> source;
        MissionMark mark;
        std::vector<MissionSeries> series;
    };
    auto* watcher = new QFutureWatcher<Read>(this);
    connect(watcher, &QFutureWatcher<Read>::finished, this, [this, watcher, wanted] {
        Read read = watcher->result();
        watcher->deleteLater();
        if (read.source) readSource_ = read.source;
        // Asked for other lines meanwhile: this read is stale.
        if (wanted_) {
            startRead();
            return;
        }
        reading_ = false;
        if (read.source) {
            readSource_ = nullptr;
            takeAsFront(read.source);
            mark_ = read.mark;
        } else {
            // No other connection: read here.
            const std::int64_t end = beginRead(wanted.axis);
            read.series = readWith(lineReader_, *source_, wanted.axis, wanted.channels, end);
        }
        if (readingChanged) readingChanged(false);
        if (showLines) showLines(wanted.axis, wanted.channels, std::move(read.series));
        if (updatePending_ && !updating_) {
            updatePending_ = false;
            startUpdate();
        }
    });
    watcher->setFuture(
        QtConcurrent::run([back = readSource_, front = source_, wanted, reader = lineReader_] {
            Read read{back ? back : std::shared_ptr(front->reopen()), {}, {}};
            if (!read.source) return read;
            read.source->catchUp();
            read.mark = read.source->mark();
            const std::int64_t end = read.mark.known() ? read.mark.nextFrame : NoFrameLimit;
            read.series = readWith(reader, *read.source, wanted.axis, wanted.channels, end);
            return read;
        }));
}

void MissionFeed::computeAlarms(std::vector<AlarmLine> lines) {
    const int generation = ++alarmGeneration_;
    ++alarmsComputing_;
    using Periods = std::vector<std::vector<AlarmPeriod>>;
    auto* watcher = new QFutureWatcher<Periods>(this);
    QObject::connect(watcher, &QFutureWatcher<Periods>::finished, this,
                     [this, watcher, generation] {
                         Periods periods = watcher->result();
                         watcher->deleteLater();
                         --alarmsComputing_;
                         if (generation == alarmGeneration_ && showAlarms)
                             showAlarms(std::move(periods));
                     });
    watcher->setFuture(QtConcurrent::run([lines = std::move(lines)] {
        Periods periods;
        for (const AlarmLine& line : lines)
            periods.push_back(alarmPeriods(line.series, line.limits, line.change));
        return periods;
    }));
}

}  // namespace quorvat

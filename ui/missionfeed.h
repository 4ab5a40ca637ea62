// What the mission view reads, and on which thread: the connection the
// window's thread reads, a connection of its own on a worker thread that
// brings the held series up to date (and looks once a second whether another
// program changed the mission), and one that counts the summary. Updates and
// counts run one at a time; a change reported while one runs is taken up by
// exactly one more after it. A read of new lines counts up a generation, so
// that an update read for the lines before it is dropped and read again.
// Reading the chosen lines whole is done on a third worker connection, one
// read at a time; a read asked for while one runs replaces it, and the one
// running is dropped when it ends. Updates wait for the read. Work that can
// take seconds (opening a connection, catching up with another program's
// writes, reading a whole series, an export) is done on workers' connections
// only; after a read, or an update that changed what the lines show, the
// worker's connection becomes the window thread's (the one the feed was given
// is never handed to a worker: it may be shared). The alarm periods of the
// lines on show are computed on a worker thread too, always, the latest asked
// for only, reading the caller's series where they are (no copy). The feed's
// work runs on thread pools of its own: Qt paints large areas on the global
// pool, which a read of seconds would hold up.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "limitstable.h"
#include "missionalarms.h"
#include "missionsource.h"

namespace quorvat {

class MissionFeed : public QObject {
  public:
    explicit MissionFeed(std::shared_ptr<MissionSource> source, QObject* parent = nullptr);
    ~MissionFeed() override;

    // The connection the window's thread reads.
    MissionSource& source() const { return *source_; }
    // The lines the caller holds, as an update needs them. Set before the
    // first update.
    std::function<std::vector<HeldSeries>()> heldSeries;
    // Change the held lines as the update says, on the window's thread (it
    // has one change per held line and a mark other than the last one).
    std::function<void(MissionUpdate&& update)> applyToLines;
    // Show a counted summary; told when a count on a worker begins.
    std::function<void(const MissionSummary& summary)> showSummary;
    std::function<void()> countingStarted;

    // The caller reads new lines on `axis` from source(): the frames before
    // the returned end (NoFrameLimit when the mission has no mark). What is
    // added meanwhile comes with the next update.
    std::int64_t beginRead(TimeAxis axis);
    // The mission changed: its summary and the held lines follow.
    void missionChanged();
    // Reads an update only when another program changed the mission since the
    // worker's connection last looked (the view calls it once a second).
    void lookForChanges();
    // Counts the summary again (on a worker when the source reopens).
    void countSummary();
    // Whether an update is being read.
    bool updating() const { return updating_; }

    // Reads the whole series of `channels` on `axis` for new lines and hands
    // them to showLines: on a worker when the source reopens (showLines then
    // comes later, for the last read asked for only), else here at once.
    // Where the source tells every channel's span without its series
    // (MissionSource::columnSpan), showSpans has the lines drawn from their
    // column points first, and showLines then brings their series, read once
    // the column points those lines asked for are.
    void readLines(TimeAxis axis, std::vector<int> channels);
    std::function<void(TimeAxis axis, const std::vector<int>& channels,
                       const std::vector<std::pair<double, double>>& spans)>
        showSpans;
    std::function<void(TimeAxis axis, const std::vector<int>& channels,
                       std::vector<MissionSeries>&& series)>
        showLines;
    // How a read reads the lines of `channels` on `axis` from a source, the
    // frames before `end`; each channel's series by default. A read on a
    // worker calls the reader it was begun with.
    using LineReader = std::function<std::vector<MissionSeries>(
        MissionSource& source, TimeAxis axis, const std::vector<int>& channels, std::int64_t end)>;
    void setLineReader(LineReader reader) { lineReader_ = std::move(reader); }
    // Told when a read on a worker begins (true) and when its lines are shown.
    std::function<void(bool reading)> readingChanged;
    // Whether lines are being read.
    bool reading() const { return reading_; }

    // Reads the points of `channel` on `axis` over `columns`
    // (MissionSource::columnPoints) and hands them to `ready`: on a worker
    // connection of its own when the source reopens, one read at a time, the
    // last asked for each channel only (an earlier ask not begun is dropped
    // and its `ready` never told), the asks of one turn of the event loop in
    // one read; else here at once.
    using PointsReady = std::function<void(std::optional<ReducedSeries> points)>;
    void readColumns(int channel, TimeAxis axis, const PixelScale& columns, PointsReady ready);
    bool readingColumns() const { return columnsReading_; }

    // Computes the alarm periods of each line (its series judged by its
    // limits, or a `change` line) on a worker thread and hands them to
    // showAlarms here, in the lines' order; a later call drops what an
    // earlier one would have shown. The series are read where the caller
    // keeps them: each must stay as it is (neither changed nor freed) until
    // the periods are shown or stopAlarms() returns.
    struct AlarmLine {
        const MissionSeries* series = nullptr;  // null: no alarms
        ChannelLimits limits;
        bool change = false;
    };
    void computeAlarms(std::vector<AlarmLine> lines);
    // Frees `series` on a worker: a whole mission's take a while to free.
    void release(std::vector<MissionSeries>&& series);
    // Stops the computation under way, if any, and returns once it no longer
    // reads its series (at once: it looks every few thousand readings); what
    // it found is never shown.
    void stopAlarms();
    std::function<void(std::vector<std::vector<AlarmPeriod>>&& periods)> showAlarms;
    bool computingAlarms() const { return alarmsComputing_ > 0; }

    // Runs `work` on a connection of its own on a worker when the source
    // reopens, and then `done` with its result on this thread; else both here
    // at once. A feed destroyed meanwhile calls no `done`.
    template <typename Result>
    void run(std::function<Result(MissionSource&)> work, std::function<void(Result)> done) {
        if (!source_->reopens()) {
            done(work(*source_));
            return;
        }
        auto* watcher = new QFutureWatcher<std::optional<Result>>(this);
        QObject::connect(watcher, &QFutureWatcher<std::optional<Result>>::finished, this,
                         [this, watcher, work, done] {
                             std::optional<Result> result = watcher->future().takeResult();
                             watcher->deleteLater();
                             // No other connection: done here.
                             done(result ? std::move(*result) : work(*source_));
                         });
        watcher->setFuture(
            QtConcurrent::run(workPool(), [front = source_, work]() -> std::optional<Result> {
                const std::unique_ptr<MissionSource> own = front->reopen();
                if (!own) return std::nullopt;
                return work(*own);
            }));
    }

  private:
    // Where counts, updates and run() work.
    static QThreadPool* workPool();
    void startUpdate(bool onlyIfChanged = false);
    void updateHere();
    void applyUpdate(MissionUpdate update, int generation, bool fromWorker);
    void startRead();
    void startSeriesRead(std::shared_ptr<MissionSource> source, MissionMark mark, TimeAxis axis,
                         std::vector<int> channels);
    void finishRead(TimeAxis axis, const std::vector<int>& channels,
                    std::shared_ptr<MissionSource> source, MissionMark mark,
                    std::vector<MissionSeries>&& series);
    void startColumns();
    // Makes a worker's connection the window thread's.
    void takeAsFront(std::shared_ptr<MissionSource> source);

    std::shared_ptr<MissionSource> source_;
    TimeAxis axis_ = TimeAxis::SatelliteTime;
    std::shared_ptr<MissionSource> updateSource_;
    MissionMark mark_;
    int generation_ = 0;
    bool updating_ = false;
    bool updatePending_ = false;
    std::shared_ptr<MissionSource> summarySource_;
    bool summaryCounting_ = false;
    bool summaryPending_ = false;
    struct WantedLines {
        TimeAxis axis;
        std::vector<int> channels;
    };
    std::optional<WantedLines> wanted_;  // the read to begin next
    std::shared_ptr<MissionSource> readSource_;
    bool reading_ = false;
    LineReader lineReader_;
    struct WantedColumns {
        TimeAxis axis;
        PixelScale columns;
        PointsReady ready;
    };
    std::map<int, WantedColumns> columnsWanted_;  // by channel
    bool columnsQueued_ = false;                  // a start of their read is posted
    std::function<void()> seriesWaiting_;         // a series read begun after them
    std::shared_ptr<MissionSource> columnsSource_;
    bool columnsReading_ = false;
    bool frontIsOwn_ = false;  // source_ came from a worker, not from the caller
    // Cleared when the feed goes: work of it not begun is then dropped.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    int alarmGeneration_ = 0;
    int alarmsComputing_ = 0;
    struct AlarmRun;
    std::shared_ptr<AlarmRun> alarmRun_;  // the latest computation
};

}  // namespace quorvat

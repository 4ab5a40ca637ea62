// The alarm actions' road to and from the mission archive, off the window's thread.
#include "alarmarchive.h"

#include <QFutureWatcher>
#include <QtConcurrent>
#include <memory>
#include <vector>

#include "alarmmonitor.h"
#include "filepath.h"

namespace quorvat {

namespace {

// The result of one background read: the rows returned after the last id seen, or an error text.
struct ReadActions {
    std::vector<quorvat::archive::AlarmAction> actions;
    QString error;
};

// For example, a reason "x" gives the note ending in ": x.".
QString runOnlyNote(const QString& why) {
    return QStringLiteral("Acknowledgements and shelves last for this run only: ") + why + '.';
}

}  // namespace

AlarmArchiveLink::AlarmArchiveLink(AlarmMonitor* monitor, QObject* parent)
    : QObject(parent), monitor_(monitor) {
    // A single worker thread makes archive reads and writes run one at a time.
    worker_.setMaxThreadCount(1);
    timer_.setInterval(2000);
    connect(&timer_, &QTimer::timeout, this, &AlarmArchiveLink::poll);
    // The recorder turns each monitor action into an archive row; it captures this, so the
    // destructor clears it.
    monitor_->recorder = [this](AlarmMonitor::Action what, const quorvat::Alarm& alarm,
                                const std::string& user, std::int64_t atMs,
                                quorvat::ShelfLength shelf) {
        quorvat::archive::AlarmAction action;
        action.atMs = atMs;
        action.user = user;
        action.what = what == AlarmMonitor::Action::Acknowledge
                          ? quorvat::archive::AlarmAction::What::Acknowledge
                      : what == AlarmMonitor::Action::Shelve
                          ? quorvat::archive::AlarmAction::What::Shelve
                          : quorvat::archive::AlarmAction::What::Unshelve;
        action.channel = alarm.channel;
        action.kind = alarm.kind;
        action.firstFrame = alarm.first.place.frame;
        action.severity = alarm.severity;
        action.shelf = shelf;
        record(action);
    };
    // No archive is set yet, so the note starts as run-only.
    setNote(runOnlyNote(QStringLiteral("frames are not kept in the mission archive")));
}

AlarmArchiveLink::~AlarmArchiveLink() {
    // Clearing the recorder first stops new writes from being queued; waitForDone then lets queued
    // tasks finish before the members go.
    if (monitor_) monitor_->recorder = nullptr;
    timer_.stop();
    worker_.waitForDone();
}

void AlarmArchiveLink::setNote(const QString& note) {
    if (note == note_) return;
    note_ = note;
    emit noteChanged();
}

void AlarmArchiveLink::setArchive(const QString& path, bool keep) {
    const QString kept = keep ? path : QString();
    // Nothing changes when the path is the same and the timer already matches it: stopped for an
    // empty path, running for a kept one.
    if (kept == path_ && kept.isEmpty() != timer_.isActive()) return;
    // A different archive starts again from id 0, so all of its rows are read.
    if (kept != path_) lastId_ = 0;
    path_ = kept;
    if (path_.isEmpty()) {
        timer_.stop();
        setNote(runOnlyNote(QStringLiteral("frames are not kept in the mission archive")));
        return;
    }
    setNote({});
    timer_.start();
    // Polls at once rather than waiting for the first tick.
    poll();
}

void AlarmArchiveLink::record(const quorvat::archive::AlarmAction& action) {
    if (path_.isEmpty()) return;
    // The path and action are captured by value, so the task never reads path_ on the worker
    // thread.
    const std::filesystem::path path = quorvat::filesystemPath(path_);
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher] {
        const QString error = watcher->result();
        watcher->deleteLater();
        // A failure sets the note; a later successful write does not clear it.
        if (!error.isEmpty())
            setNote(runOnlyNote(QStringLiteral("the mission archive cannot be written (") + error +
                                ')'));
    });
    watcher->setFuture(QtConcurrent::run(&worker_, [path, action]() -> QString {
        quorvat::archive::OpenResult opened = quorvat::archive::Archive::open(path);
        if (!opened.archive) return QString::fromStdString(opened.error);
        return QString::fromStdString(quorvat::archive::recordAlarmAction(*opened.archive, action));
    }));
}

void AlarmArchiveLink::poll() {
    // polling_ keeps reads from overlapping; only the finished handler resets it.
    if (path_.isEmpty() || polling_) return;
    polling_ = true;
    const std::filesystem::path path = quorvat::filesystemPath(path_);
    const std::int64_t after = lastId_;
    auto* watcher = new QFutureWatcher<std::shared_ptr<ReadActions>>(this);
    connect(watcher, &QFutureWatcher<std::shared_ptr<ReadActions>>::finished, this,
            [this, watcher] {
                const std::shared_ptr<ReadActions> read = watcher->result();
                watcher->deleteLater();
                polling_ = false;
                // On an error or no new rows, lastId_ stays, so the next poll asks for the same
                // rows again.
                if (!monitor_ || !read->error.isEmpty() || read->actions.empty()) return;
                // The last row's id becomes the starting point of the next read.
                lastId_ = read->actions.back().id;
                quorvat::archive::applyAlarmActions(read->actions, monitor_->boardForRestoring());
                monitor_->restored();
            });
    watcher->setFuture(QtConcurrent::run(&worker_, [path, after] {
        auto read = std::make_shared<ReadActions>();
        std::error_code ec;
        // A missing archive file is not an error: the read returns no rows.
        if (!std::filesystem::exists(path, ec)) return read;
        quorvat::archive::OpenResult opened = quorvat::archive::Archive::openForReading(path);
        if (!opened.archive) {
            read->error = QString::fromStdString(opened.error);
            return read;
        }
        read->error = QString::fromStdString(
            quorvat::archive::readAlarmActions(*opened.archive, after, read->actions));
        return read;
    }));
}

}  // namespace quorvat

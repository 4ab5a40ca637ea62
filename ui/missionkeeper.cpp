/*
 * Imports receiver logs into the mission archive on a worker thread, through one archive
 * connection that the worker opens on first use and keeps. MissionKeeper lives on the caller's
 * thread and hands each request to the worker as a queued call. It relays the worker's signals
 * back and lowers its pending count on each imported(). A whole import scans the file once and
 * commits once. Following keeps a LogFollower and an Importer open together, drains the follower
 * every second on a timer and commits what it added. followLog ends any earlier following first,
 * so one log at most is followed at a time.
 */
#include "missionkeeper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

#include "archive.h"
#include "follower.h"
#include "importer.h"
#include "intake.h"
#include "reception.h"

namespace {

// Interval of the timer that drains a followed log, in milliseconds.
constexpr int FollowBatchMs = 1000;

}  // namespace

// Lives on the keeper's thread; every slot runs there.
class MissionKeeperWorker : public QObject {
    Q_OBJECT
  public:
    // The archive is not opened here but on first use, inside a slot that runs on the worker
    // thread.
    explicit MissionKeeperWorker(QString archivePath) : archivePath_(std::move(archivePath)) {}

  public slots:
    // imported() is emitted whether the import worked or not, with zero frames and the error on
    // failure, so the keeper's pending count always comes back down.
    void importLog(const QString& path) {
        QString error;
        const qint64 framesNew = importWhole(path, error);
        emit imported(path, framesNew, error);
    }

    void followLog(const QString& path) {
        // Ending the earlier follow first commits what its follower had read, so switching logs
        // keeps what was already appended.
        stopFollowing();
        QString error;
        quorvat::archive::Archive* store = archive(error);
        if (store == nullptr) {
            emit imported(path, 0, error);
            return;
        }
        const std::string name = QFile::encodeName(path).toStdString();
        importer_ = std::make_unique<quorvat::archive::Importer>(*store);
        importer_->beginLog(name, context(path));
        // Reset for the new importer, so that a failure of an earlier followed log does not keep
        // this one from storing.
        stored_ = true;
        // The callback runs inside follower_->poll(), which only take() calls, while importer_ is
        // set. After one add() fails, stored_ stays false and later lines are skipped until take()
        // reports the error.
        follower_ =
            std::make_unique<quorvat::LogFollower>(name, [this](const quorvat::FrameLine& line) {
                if (stored_) stored_ = importer_->add(line.before, line.text, line.number);
            });
        follower_->start(0);
        // The first drain, right after start, commits what the follower reads now, and imported()
        // reports those frames.
        const qint64 framesNew = take(error);
        emit imported(path, framesNew, error);
        // The timer is made once, as the worker's child so it belongs to the worker thread, and
        // later follows reuse it. A quiet second, with no new frames and no error, emits nothing.
        if (!timer_) {
            timer_ = new QTimer(this);
            timer_->setInterval(FollowBatchMs);
            connect(timer_, &QTimer::timeout, this, [this] {
                QString error;
                const qint64 framesNew = take(error);
                if (framesNew > 0 || !error.isEmpty()) emit arrived(framesNew, error);
            });
        }
        timer_->start();
    }

    void stopFollowing() {
        // Stopped first, so no later timeout drains while the objects below are being dropped.
        if (timer_) timer_->stop();
        if (follower_) {
            QString error;
            // This last drain is committed but not reported: no arrived() follows it.
            take(error);
        }
        follower_.reset();
        importer_.reset();
    }

  signals:
    void imported(const QString& path, qint64 framesNew, const QString& error);
    void arrived(qint64 framesNew, const QString& error);

  private:
    quorvat::archive::Archive* archive(QString& error) {
        if (archive_) return archive_.get();
        // The archive's folder is made first, so a first run can create the archive where no
        // folder exists yet.
        QDir().mkpath(QFileInfo(archivePath_).absolutePath());
        quorvat::archive::OpenResult opened =
            quorvat::archive::Archive::open(QFile::encodeName(archivePath_).toStdString());
        // Nothing is cached on failure, so the next call tries to open the archive again.
        if (!opened.archive) {
            error = QString::fromStdString(opened.error);
            return nullptr;
        }
        archive_ = std::move(opened.archive);
        return archive_.get();
    }

    static quorvat::ReceptionContext context(const QString& path) {
        quorvat::ReceptionContext context;
        context.fallbackStation =
            quorvat::stationFromFileName(QFileInfo(path).fileName().toStdString());
        return context;
    }

    // Reads what the followed file gained and commits it; the frames new to
    // the archive since the last call.
    qint64 take(QString& error) {
        if (!follower_ || !importer_) return 0;
        const std::uint64_t before = importer_->counts().framesNew;
        // The three events jump back to the poll without looking at `more`; a read error is kept
        // in `error`, but the loop ends only when the follower says there is no more.
        for (;;) {
            const quorvat::FollowPoll poll = follower_->poll();
            if (poll.event == quorvat::FollowEvent::Truncated ||
                poll.event == quorvat::FollowEvent::Replaced ||
                poll.event == quorvat::FollowEvent::Returned)
                continue;  // read the file again from its beginning
            if (poll.event == quorvat::FollowEvent::ReadError)
                error = QString::fromStdString(poll.error);
            if (!poll.more) break;
        }
        // A failed add or a failed commit drops both the importer and the follower, so following
        // ends here and later timeouts return 0 at the first check. The importer's error replaces
        // any read error set above.
        if (!stored_ || !importer_->finish()) {
            error = QString::fromStdString(importer_->error());
            importer_.reset();
            follower_.reset();
            return 0;
        }
        // framesNew counts from the importer's start, so the difference is this drain alone: 120
        // before and 135 after gives 15.
        return static_cast<qint64>(importer_->counts().framesNew - before);
    }

    qint64 importWhole(const QString& path, QString& error) {
        quorvat::archive::Archive* store = archive(error);
        if (store == nullptr) return 0;
        const std::string name = QFile::encodeName(path).toStdString();
        // scanStream reads a FILE*; the unique_ptr with fclose closes it on every return below.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> input(std::fopen(name.c_str(), "rb"),
                                                              &std::fclose);
        if (!input) {
            // errno is read right after fopen fails, before any other call can change it.
            error = QStringLiteral("cannot open %1: %2")
                        .arg(QDir::toNativeSeparators(path),
                             QString::fromLocal8Bit(std::strerror(errno)));
            return 0;
        }
        quorvat::archive::Importer importer(*store);
        importer.beginLog(name, context(path));
        bool stored = true;
        // Once an add fails, `stored` stays false, later lines are skipped, and the last callback
        // hands that flag to scanStream.
        quorvat::FrameLineScanner scanner([&](const quorvat::FrameLine& line) {
            if (stored) stored = importer.add(line.before, line.text, line.number);
        });
        quorvat::scanStream(input.get(), scanner, quorvat::ReadBlockSize,
                            [&](std::uint64_t) { return stored; });
        // The scanner is finished only when every add worked, so nothing more is added after a
        // failure.
        if (stored) scanner.finish();
        if (!stored || !importer.finish()) {
            error = QString::fromStdString(importer.error());
            return 0;
        }
        return static_cast<qint64>(importer.counts().framesNew);
    }

    QString archivePath_;
    std::unique_ptr<quorvat::archive::Archive> archive_;
    std::unique_ptr<quorvat::archive::Importer> importer_;
    std::unique_ptr<quorvat::LogFollower> follower_;
    bool stored_ = true;
    QTimer* timer_ = nullptr;
};

// The worker has no parent, so it can be moved to thread_. deleteLater on finished deletes it
// after the thread's loop ends.
MissionKeeper::MissionKeeper(const QString& archivePath, QObject* parent)
    : QObject(parent), archivePath_(archivePath), worker_(new MissionKeeperWorker(archivePath)) {
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    // Each imported() answers one importLog() or followLog(), so pending_ comes down by one here.
    connect(worker_, &MissionKeeperWorker::imported, this,
            [this](const QString& path, qint64 framesNew, const QString& error) {
                --pending_;
                emit imported(path, framesNew, error);
            });
    connect(worker_, &MissionKeeperWorker::arrived, this, &MissionKeeper::arrived);
    thread_.start();
}

MissionKeeper::~MissionKeeper() {
    // The worker's follow is ended by a queued call; the wait below returns once the thread has
    // finished.
    QMetaObject::invokeMethod(worker_, &MissionKeeperWorker::stopFollowing, Qt::QueuedConnection);
    thread_.quit();
    thread_.wait();
}

void MissionKeeper::importLog(const QString& path) {
    // Raised before the job is posted and lowered when its imported() comes back.
    ++pending_;
    QMetaObject::invokeMethod(
        worker_, [w = worker_, path] { w->importLog(path); }, Qt::QueuedConnection);
}

void MissionKeeper::followLog(const QString& path) {
    ++pending_;
    QMetaObject::invokeMethod(
        worker_, [w = worker_, path] { w->followLog(path); }, Qt::QueuedConnection);
}

void MissionKeeper::stopFollowing() {
    // pending_ is not touched, since stopping emits no imported().
    QMetaObject::invokeMethod(worker_, &MissionKeeperWorker::stopFollowing, Qt::QueuedConnection);
}

#include "missionkeeper.moc"

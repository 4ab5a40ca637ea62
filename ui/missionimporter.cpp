#include "missionimporter.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <optional>
#include <vector>

#include "archive.h"
#include "followsession.h"
#include "logimport.h"
#include "outbox.h"
#include "reception.h"

namespace quorvat {

namespace {

// The least time between two writes of a followed log's arrivals.
constexpr int FollowBatchMs = 1000;

}  // namespace

// Lives on the importer's thread; every slot runs there.
class MissionImporterWorker : public QObject {
    Q_OBJECT
  public:
    MissionImporterWorker(QString archivePath, const quorvat::archive::ImportStop& stop)
        : archivePath_(std::move(archivePath)), stop_(stop), timer_(new QTimer(this)) {
        timer_->setSingleShot(true);
        connect(timer_, &QTimer::timeout, this, [this] { writeArrivals(); });
    }

    void importLog(const QString& path) {
        if (stop_.requested()) return;
        ImporterPtr importer;
        QString error;
        std::uint64_t lines = 0;
        const qint64 framesNew = importFile(importer, path, {}, lines, error);
        if (!stop_.requested()) emit imported(path, framesNew, error, false);
    }

    void followLog(const QString& path, std::uint64_t offset) {
        stopFollowing();
        if (stop_.requested()) return;
        followedPath_ = path;
        QString error;
        const qint64 framesNew = importFile(followed_, path, offset, lineBase_, error);
        // What arrives from now on is judged as it comes.
        if (followed_) followed_->setClockCheck(quorvat::archive::ClockCheckMode::OneByOne);
        listen();
        sent_ = 0;
        if (!stop_.requested()) emit imported(path, framesNew, error, true);
    }

    void takeArrivals(const std::shared_ptr<const FollowedLines>& lines) {
        if (!followed_) return;
        arrivals_.push_back(lines);
        if (timer_->isActive()) return;
        const qint64 since = written_.isValid() ? written_.elapsed() : FollowBatchMs;
        if (since >= FollowBatchMs)
            writeArrivals();
        else
            timer_->start(static_cast<int>(FollowBatchMs - since));
    }

    void setSharing(const quorvat::net::ShareTarget& target) {
        if (target.url.empty())
            share_.reset();
        else
            share_ = target;
        sentEarlier_ = false;
        listen();
    }

    // What arrived is written once more; what still cannot be is given up.
    void stopFollowing() {
        writeArrivals();
        arrivals_.clear();
        followed_.reset();
    }

    // The last job before the thread ends: what arrived is committed (its
    // epochs are brought up to date when the archive is next opened).
    void close() {
        writeArrivals(false);
        arrivals_.clear();
        followed_.reset();
    }

  signals:
    void imported(const QString& path, qint64 framesNew, const QString& error, bool followed);
    void arrived(qint64 framesNew, const QString& error, bool retrying);
    void shared(qint64 sent, qint64 waiting);

  private:
    using ImporterPtr = std::unique_ptr<quorvat::archive::Importer>;

    quorvat::archive::Archive* archive(QString& error) {
        if (archive_) return archive_.get();
        quorvat::archive::OpenResult opened = quorvat::archive::Archive::open(
            QFile::encodeName(archivePath_).toStdString(), /*makeFolder=*/true);
        if (!opened.archive) {
            error = QString::fromStdString(opened.error);
            return nullptr;
        }
        archive_ = std::move(opened.archive);
        return archive_.get();
    }

    // A new importer for the arrivals of the followed log `name`, judged as
    // they come by the clock check.
    ImporterPtr makeImporter(quorvat::archive::Archive& store, const std::string& name,
                             const QString& fileName) {
        auto importer = std::make_unique<quorvat::archive::Importer>(store);
        importer->stopOn(&stop_);
        quorvat::ReceptionContext context;
        context.fallbackStation = quorvat::stationFromFileName(fileName.toStdString());
        importer->beginLog(name, context, quorvat::archive::ClockCheckMode::OneByOne);
        return importer;
    }

    // The followed log's importer tells the receptions it takes, for the
    // outbox, while sharing.
    void listen() {
        toShare_.clear();
        if (!followed_) return;
        if (!share_) {
            followed_->onTaken({});
            return;
        }
        followed_->onTaken([this](const quorvat::archive::IncomingReception& r) {
            if (r.receivedMs)
                toShare_.push_back(quorvat::net::shareEntry(*share_, *r.receivedMs, r.frameLine));
        });
    }

    // The stored arrivals go into the outbox; what is due goes to the server.
    void share() {
        QString ignored;
        quorvat::archive::Archive* store = archive(ignored);
        if (!share_ || store == nullptr) return;
        try {
            quorvat::archive::Outbox outbox(*store);
            outbox.add(toShare_);
            toShare_.clear();
            quorvat::net::SendRun run;
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            quorvat::net::sendDue(
                outbox, share_->url, now, !sentEarlier_, [this] { return stop_.requested(); },
                quorvat::net::submitOverHttp, run);
            sentEarlier_ = true;
            sent_ += run.sent;
            emit shared(sent_, outbox.counts(share_->url).waiting);
        } catch (const std::exception&) {
            // The archive is busy: what was taken goes in after a later write.
        }
    }

    // A log kept out: "pass.log: it looks like a binary file, not a receiver
    // log", or what the clock check saw and what to do.
    static QString refusedText(const QString& path, const quorvat::archive::Importer& importer,
                               const std::string& reason) {
        QString text =
            QFileInfo(path).fileName() + QStringLiteral(": ") + QString::fromStdString(reason);
        if (importer.refusal())
            text += QStringLiteral("; give its zone once with quorvat-archive import --zone");
        return text;
    }

    static QString failed(ImporterPtr& importer) {
        const QString error = QString::fromStdString(importer->error());
        importer.reset();
        return error;
    }

    // Imports the log at `path` (its first `limit` bytes, when given) with a
    // new importer left in `importer` (null on failure): the frames new to the
    // archive, and in `lines` the lines read.
    qint64 importFile(ImporterPtr& importer, const QString& path,
                      std::optional<std::uint64_t> limit, std::uint64_t& lines, QString& error) {
        importer.reset();
        quorvat::archive::Archive* store = archive(error);
        if (store == nullptr) return 0;
        importer = std::make_unique<quorvat::archive::Importer>(*store);
        importer->stopOn(&stop_);
        quorvat::archive::LogImportOptions options;
        options.context.fallbackStation =
            quorvat::stationFromFileName(QFileInfo(path).fileName().toStdString());
        options.byteLimit = limit;
        const quorvat::archive::LogImport read =
            quorvat::archive::importLog(*importer, QFile::encodeName(path).toStdString(), options);
        lines = read.linesRead;
        using Outcome = quorvat::archive::LogImport::Outcome;
        // Stopped by closing: what was committed stays as it is.
        if (read.outcome == Outcome::Stopped) return 0;
        if (read.outcome == Outcome::NotRead) {
            error = QStringLiteral("cannot %1 %2: %3")
                        .arg(read.readError != 0 ? QStringLiteral("read") : QStringLiteral("open"),
                             QDir::toNativeSeparators(path), QString::fromStdString(read.reason));
            importer.reset();
            return 0;
        }
        if (read.outcome == Outcome::Refused) {
            error = refusedText(path, *importer, read.reason);
            importer.reset();
            return 0;
        }
        if (!read.ok() || !importer->finish()) {
            error = failed(importer);
            return 0;
        }
        return static_cast<qint64>(importer->counts().framesNew);
    }

    // Stores the arrivals taken since the last write and commits them, with
    // the epochs brought up to date when `finishing`. A write that fails (the
    // archive busy or its disk full for a moment) loses only its batch: the
    // same arrivals, and those that come meanwhile, are written again by a
    // new importer a moment later, until they are stored or following ends.
    void writeArrivals(bool finishing = true) {
        timer_->stop();
        if (!followed_ || arrivals_.empty()) {
            arrivals_.clear();
            return;
        }
        quorvat::archive::Importer& importer = *followed_;
        const std::uint64_t before = importer.counts().framesNew;
        bool taking = true;
        for (const auto& lines : arrivals_) {
            for (std::size_t i = 0; taking && i < lines->frames.size(); ++i)
                taking =
                    importer.add(lines->before[i], lines->frames[i], lineBase_ + lines->numbers[i]);
        }
        written_.start();
        if (importer.stopped()) {
            arrivals_.clear();
            return;
        }
        const bool written = taking && (finishing ? importer.finish() : importer.commit());
        if (importer.refused()) {
            const QString error = refusedText(followedPath_, importer, importer.error());
            toShare_.clear();
            followed_.reset();
            arrivals_.clear();
            emit arrived(0, error, false);
            return;
        }
        if (!written) {
            const QString error = failed(followed_);
            QString ignored;
            if (quorvat::archive::Archive* store = archive(ignored))
                followed_ = makeImporter(*store, QFile::encodeName(followedPath_).toStdString(),
                                         QFileInfo(followedPath_).fileName());
            listen();
            timer_->start(FollowBatchMs);
            emit arrived(0, error, true);
            return;
        }
        arrivals_.clear();
        emit arrived(static_cast<qint64>(importer.counts().framesNew - before), QString(), false);
        share();
    }

    QString archivePath_;
    const quorvat::archive::ImportStop& stop_;
    std::unique_ptr<quorvat::archive::Archive> archive_;
    // The followed log's importer, the lines before the place its arrivals
    // are counted from, the arrivals not yet written and when they last were.
    ImporterPtr followed_;
    QString followedPath_;
    std::uint64_t lineBase_ = 0;
    std::vector<std::shared_ptr<const FollowedLines>> arrivals_;
    QElapsedTimer written_;
    QTimer* timer_;
    // Sharing: with whom, the arrivals taken for the outbox since the last
    // write, whether what earlier runs left was sent, and what was sent.
    std::optional<quorvat::net::ShareTarget> share_;
    std::vector<quorvat::archive::OutboxEntry> toShare_;
    bool sentEarlier_ = false;
    qint64 sent_ = 0;
};

MissionImporter::MissionImporter(const QString& archivePath, QObject* parent)
    : QObject(parent),
      archivePath_(archivePath),
      worker_(new MissionImporterWorker(archivePath, stop_)) {
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &MissionImporterWorker::imported, this,
            [this](const QString& path, qint64 framesNew, const QString& error, bool followed) {
                --pending_;
                emit imported(path, framesNew, error, followed);
            });
    connect(worker_, &MissionImporterWorker::arrived, this, &MissionImporter::arrived);
    connect(worker_, &MissionImporterWorker::shared, this, &MissionImporter::shared);
    thread_.start();
}

MissionImporter::~MissionImporter() {
    stop_.request();
    // The jobs handed on before run first, each ending at its next batch.
    QMetaObject::invokeMethod(
        worker_,
        [w = worker_] {
            w->close();
            w->thread()->quit();
        },
        Qt::QueuedConnection);
    thread_.wait();
}

void MissionImporter::importLog(const QString& path) {
    ++pending_;
    QMetaObject::invokeMethod(
        worker_, [w = worker_, path] { w->importLog(path); }, Qt::QueuedConnection);
}

void MissionImporter::followLog(const QString& path, std::uint64_t offset) {
    ++pending_;
    following_ = true;
    QMetaObject::invokeMethod(
        worker_, [w = worker_, path, offset] { w->followLog(path, offset); }, Qt::QueuedConnection);
}

void MissionImporter::takeArrivals(const std::shared_ptr<const FollowedLines>& lines) {
    if (!following_) return;
    QMetaObject::invokeMethod(
        worker_, [w = worker_, lines] { w->takeArrivals(lines); }, Qt::QueuedConnection);
}

void MissionImporter::setSharing(const quorvat::net::ShareTarget& target) {
    QMetaObject::invokeMethod(
        worker_, [w = worker_, target] { w->setSharing(target); }, Qt::QueuedConnection);
}

void MissionImporter::stopFollowing() {
    if (!following_) return;
    following_ = false;
    QMetaObject::invokeMethod(worker_, &MissionImporterWorker::stopFollowing, Qt::QueuedConnection);
}

}  // namespace quorvat

#include "missionimporter.moc"

// Keeping the window's frames in the mission archive, off the window's
// thread. A MissionImporter owns a worker thread with its own connection to the
// archive; importLog() imports a whole log there. A followed log is read once,
// by the window: followLog() imports what the window's load of it read, and
// takeArrivals() the lines the window's FollowSession hands on after that,
// written in batches at most a second apart. Results come back as signals on
// the window's thread. Closing stops a running import at its next committed
// batch: what it committed stays, and the next import of the log adds the rest.
// With sharing set, a followed log's arrivals also go into the archive's
// outbox once stored, and what is due is sent to the SiDS server after each
// write (what earlier runs left, with the first).
#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <cstdint>
#include <memory>

#include "importer.h"
#include "sidsclient.h"

namespace quorvat {

class MissionImporterWorker;
struct FollowedLines;

class MissionImporter : public QObject {
    Q_OBJECT
  public:
    explicit MissionImporter(const QString& archivePath, QObject* parent = nullptr);
    // Stops a running import at its next batch and waits only for that.
    ~MissionImporter() override;

    const QString& archivePath() const { return archivePath_; }
    // Imports the whole log at `path`; imported() tells the result.
    void importLog(const QString& path);
    // Imports the first `offset` bytes of the followed log at `path` (what the
    // window's load read, ending at a line end; again after each fresh load);
    // imported() tells the result. The lines that arrive after them come by
    // takeArrivals().
    void followLog(const QString& path, std::uint64_t offset);
    // Stores frame lines of the followed log that arrived after `offset`;
    // arrived() tells the result of each batch written. A batch that could
    // not be written is tried again a second later, with the lines that
    // arrived meanwhile, until it is stored or following stops (`retrying`);
    // a station the clock check refuses keeps the log out from then on.
    void takeArrivals(const std::shared_ptr<const FollowedLines>& lines);
    // Shares the arrivals of followed logs with `target`'s server from now
    // on; an empty URL shares nothing.
    void setSharing(const quorvat::net::ShareTarget& target);
    // Writes what arrived up to now, then stops following.
    void stopFollowing();
    bool following() const { return following_; }
    // Jobs handed to the worker and not yet reported.
    int pending() const { return pending_; }

  signals:
    // `followed`: the import began or went on following the log.
    void imported(const QString& path, qint64 framesNew, const QString& error, bool followed);
    void arrived(qint64 framesNew, const QString& error, bool retrying);
    // After each write while sharing: receptions sent since following began,
    // and how many wait for the server.
    void shared(qint64 sent, qint64 waiting);

  private:
    QString archivePath_;
    quorvat::archive::ImportStop stop_;
    QThread thread_;
    MissionImporterWorker* worker_;
    int pending_ = 0;
    bool following_ = false;
};

}  // namespace quorvat

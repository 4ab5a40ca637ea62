// Keeping the window's frames in the mission archive, off the window's
// thread. A MissionKeeper owns a worker thread with its own connection to the
// archive; importLog() imports a whole log there, followLog() imports a
// followed log and then, once a second, what was appended to it (the
// worker follows the file itself, so the window's follow latency does not
// depend on the archive). Results come back as signals on the window's thread.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <cstdint>

class MissionKeeperWorker;

class MissionKeeper : public QObject {
    Q_OBJECT
  public:
    explicit MissionKeeper(const QString& archivePath, QObject* parent = nullptr);
    ~MissionKeeper() override;

    const QString& archivePath() const { return archivePath_; }
    // Imports the whole log at `path`; imported() tells the result.
    void importLog(const QString& path);
    // Imports the log at `path` and then what is appended to it, a batch at
    // most every second; arrived() tells each batch's result.
    void followLog(const QString& path);
    // Imports what was appended up to now, then stops following.
    void stopFollowing();
    // Jobs handed to the worker and not yet reported.
    int pending() const { return pending_; }

  signals:
    void imported(const QString& path, qint64 framesNew, const QString& error);
    void arrived(qint64 framesNew, const QString& error);

  private:
    QString archivePath_;
    QThread thread_;
    MissionKeeperWorker* worker_;
    int pending_ = 0;
};

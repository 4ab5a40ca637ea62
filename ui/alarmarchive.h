// Keeps the window's acknowledgements and shelves in the mission archive and
// takes in those of other windows on the same archive: each action is written
// to the archive's alarm_action table, and every two seconds the rows others
// added are read back and applied to the monitor's board. Reads and writes run
// on a worker thread of their own, one at a time, never on the window's.
// Without an archive kept, or on one that cannot be written, the actions last
// for the run, and note() says so.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <cstdint>

#include "alarmactions.h"

namespace quorvat {

class AlarmMonitor;

class AlarmArchiveLink : public QObject {
    Q_OBJECT

  public:
    explicit AlarmArchiveLink(AlarmMonitor* monitor, QObject* parent = nullptr);
    ~AlarmArchiveLink() override;

    // The archive to keep actions in; `keep` false (frames are not kept
    // there) or an empty path keeps them for the run only.
    void setArchive(const QString& path, bool keep);
    // Why actions last for this run only, or empty.
    QString note() const { return note_; }
    // Reads the rows others added now (the timer does every two seconds).
    void poll();
    // The poll interval; tests may shorten it.
    void setPollInterval(int ms) { timer_.setInterval(ms); }

  signals:
    void noteChanged();

  private:
    void record(const quorvat::archive::AlarmAction& action);
    void setNote(const QString& note);

    // The window may destroy the monitor first: its children go in the order made.
    QPointer<AlarmMonitor> monitor_;
    QString path_;
    QString note_;
    QThreadPool worker_;
    QTimer timer_;
    std::int64_t lastId_ = 0;
    bool polling_ = false;
};

}  // namespace quorvat

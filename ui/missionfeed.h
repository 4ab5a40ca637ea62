// What the mission view reads, and on which thread: the connection the
// window's thread reads, a connection of its own on a worker thread that
// brings the held series up to date (and looks once a second whether another
// program changed the mission), and one that counts the summary. Updates and
// counts run one at a time; a change reported while one runs is taken up by
// exactly one more after it. A read of new lines counts up a generation, so
// that an update read for the lines before it is dropped and read again.
// Work that can take seconds (opening a connection, catching up with another
// program's writes) is done on the workers' connections only; after an
// update that changed what the lines show, the worker's connection becomes
// the window thread's (one read there is never handed to a worker: the one
// the feed was given may be shared).
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "missionsource.h"

namespace quorvat {

class MissionFeed : public QObject {
  public:
    explicit MissionFeed(std::shared_ptr<MissionSource> source, QObject* parent = nullptr);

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

  private:
    void startUpdate(bool onlyIfChanged = false);
    void updateHere();
    void applyUpdate(MissionUpdate update, int generation, bool fromWorker);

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
};

}  // namespace quorvat

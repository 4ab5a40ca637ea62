// Following a growing log for the window. A FollowSession owns the core's
// follower of one file, the file watcher that wakes it when the file or its
// folder changes, and a one-second timer that looks at files the watcher
// misses and keeps the status line's age current. It reads and reports: the
// window listens to its signals, puts arrived frame lines in its store and
// does the fresh loads the session asks for; the mission importer stores the
// same arrivals in the archive.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "follower.h"

class QFileSystemWatcher;
class QTimer;

namespace quorvat {

class FollowSession : public QObject {
    Q_OBJECT

  public:
    using Clock = std::function<QDateTime()>;

    // `mayLook` says whether the file may be read now (not while a load of the
    // window runs, whose end decides what happens next); `clock` tells the
    // time, for the age of the newest data.
    FollowSession(const QString& path, std::function<bool()> mayLook, Clock clock,
                  QObject* parent = nullptr);
    ~FollowSession() override;

    const QString& path() const { return path_; }
    const QString& fileName() const { return fileName_; }
    bool gone() const { return follower_.gone(); }
    // The file has not been there since following began.
    bool awaited() const { return awaited_; }

    // Follows from where a load of the file ended (`mark` says what it read),
    // and watches the file. A fresh load that was due is done.
    void start(const quorvat::FileMark& mark);
    // Waits for a file that does not exist yet: its appearance asks for a
    // fresh load (without a note).
    void startWaiting();
    // The fresh load that was asked for failed: it stays due and is asked for
    // again at the next look.
    void freshLoadFailed(const QString& error);
    // Reads what was appended since the last look and a last line without its
    // line end, hands them on, and stops looking.
    void stop();
    // Stops looking at once.
    void halt();
    // Looks at the file now, and watches it (again, if it came back).
    void poll();
    void watch();

    // Why the file was last read from its beginning, until the next change.
    const QString& restartNote() const { return restart_; }
    void setRestartNote(const QString& note) { restart_ = note; }
    // Whether a new file under the name went on from the one read to its end
    // (a rotated log), since following began or the file was last loaded.
    bool continued() const { return continued_; }
    // Why the file could not be read just now, or empty.
    const QString& error() const { return error_; }
    void setError(const QString& error) { error_ = error; }
    // The age of the newest data: since the file was last written when
    // following began or it was loaded afresh, since the last arrival after.
    std::int64_t secondsSinceData() const { return newestData_.secsTo(clock_()); }

  signals:
    // Complete frame lines appended to the file, every one of them (a look
    // reads a bounded number of bytes).
    void framesArrived(const std::shared_ptr<const FollowedLines>& lines);
    // The file must be loaded afresh (it was truncated, rewritten or
    // replaced, or came back, other than by a rotation, whose new file's lines
    // arrive after the old one's); `why` says so for the status line. Lines
    // read from the end of a replaced file went out as arrivals before.
    void freshLoadDue(const QString& why);
    // A look ended; `news` when it found something to say even over another
    // command's status text.
    void looked(bool news);

  private:
    void handOn();
    void askForFreshLoad(const QString& why);
    void keepLooking();

    QString path_;
    QString fileName_;
    std::function<bool()> mayLook_;
    std::shared_ptr<FollowedLines> arrived_;  // complete frame lines not yet handed on
    quorvat::LogFollower follower_;
    QFileSystemWatcher* watcher_;
    QTimer* timer_;
    Clock clock_;
    QDateTime newestData_;
    bool awaited_ = false;
    bool loadDue_ = false;
    bool continued_ = false;
    QString dueWhy_;
    QString restart_;
    QString error_;
};

}  // namespace quorvat

// The window's status line: one line of text at the bottom of the window,
// always shown from its start, and the wording of what it says about loads,
// following and the mission archive. A message stays until the next one. A ticking
// message (the following status with its age) may be written again with new
// figures, but only while it is still on show, so that the tick never writes
// over what another command said there.
#pragma once

#include <QString>
#include <cstdint>

#include "intake.h"

class QLineEdit;

namespace quorvat {

class StatusLine {
  public:
    explicit StatusLine(QLineEdit* box) : box_(box) {}

    // Shows a message that stays until the next one.
    void show(const QString& text);
    // Shows a message that later ticks may bring up to date.
    void showTicking(const QString& text);
    // Whether the line still shows the last ticking message.
    bool showsTicking() const;
    QString text() const;

  private:
    QLineEdit* box_;
    QString ticking_;  // the ticking message last written
};

// One line for the status box after a successful load from `source` (a file
// name or "pasted text").
QString loadStatusText(const QString& source, const quorvat::LoadResult& result);
// What that line adds after the frames decoded: ", 2 frame lines with missing
// or bad digits" and the like; empty when there is nothing to note.
QString loadNotes(const quorvat::LoadResult& result);

// What the status line says while a log is followed.
struct FollowStatus {
    QString fileName;
    int frames = 0;                  // frames held
    std::int64_t framesDropped = 0;  // older frames of the log no longer held
    std::int32_t newestBusTime = 0;  // of the newest frame held, when frames > 0
    // The age of the newest data: since the file was last written when it was
    // loaded, since the last frames arrived after that.
    std::int64_t secondsSinceArrival = 0;
    bool gone = false;          // the file was deleted; following resumes when it returns
    bool awaited = false;       // the file does not exist yet; following begins when it appears
    bool showsEarlier = false;  // no frames held: the values on show were read before
    QString restart;            // why the file was read again from its beginning, or empty
    QString error;              // why the file could not be read just now, or empty
    QString limits;             // the channels beyond their limits at the newest frame, or empty
    QString archive;            // what the mission archive got, or empty when it is not kept
};

// What the mission archive got of a log: "212 new in the mission archive", or
// why it was not kept.
QString missionArchiveNote(qint64 framesNew, const QString& error);

// The status line while following, e.g. "Following pass_0412.log: 312 frames,
// newest 13d 22:16:44, 3 s ago".
QString followStatusText(const FollowStatus& status);

}  // namespace quorvat

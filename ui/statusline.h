// The window's status line: one line of text at the bottom of the window,
// always shown from its start, and the wording of all it says (loads,
// following, limits, the outputs and the mission archive; the reasons of a
// failure come from below). A message stays until the next one. A ticking
// message (the following status with its age) may be written again with new
// figures, but only while it is still on show, so that the tick never writes
// over what another command said there. The alarms' part ("2 alarms (1 red)
// unacknowledged") ends every other message while there are any, and is
// written again in the message on show when the count changes; a ticking
// message places it itself (FollowStatus::alarms).
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "intake.h"

class QLineEdit;

namespace quorvat {

class StatusLine {
  public:
    explicit StatusLine(QLineEdit* box) : box_(box) {}

    // Shows a message that stays until the next one, the alarms' part after it.
    void show(const QString& text);
    // Shows a message that later ticks may bring up to date.
    void showTicking(const QString& text);
    // Whether the line still shows the last ticking message.
    bool showsTicking() const;
    // The message on show, without the alarms' part (which show() adds again).
    QString text() const;

    // The alarms' part, empty when there are no unacknowledged alarms.
    void setAlarms(const QString& part);
    const QString& alarms() const { return alarms_; }

  private:
    // The message with the alarms' part.
    QString shown() const;

    QLineEdit* box_;
    QString ticking_;  // the ticking message last written
    QString message_;  // the message last shown with show()
    QString alarms_;
};

// One line for the status box after a successful load from `source` (a file
// name or "pasted text").
QString loadStatusText(const QString& source, const quorvat::LoadResult& result);
// What that line adds after the frames decoded: ", 2 frame lines with missing
// or bad digits" and the like; empty when there is nothing to note.
QString loadNotes(const quorvat::LoadResult& result);

// What the status line says while a log is followed. Its parts come in this
// order, each left out when absent: the frames held with the newest one's bus
// time, receive time and age; the limits; what the mission archive got; the
// frame lines with missing or bad digits; sharing; alarms; a rotation of the
// log; a failed archive write being retried.
struct FollowStatus {
    QString fileName;
    int frames = 0;                  // frames held
    std::int64_t framesDropped = 0;  // older frames of the log no longer held
    std::int32_t newestBusTime = 0;  // of the newest frame held, when frames > 0
    // When the newest frame held was received, where its line says.
    std::optional<std::int64_t> newestReceivedMs;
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
    std::int64_t faultyFrameLines = 0;  // frame lines with missing or bad digits read so far
    QString sharing;                    // "212 shared, 3 waiting", or empty when nothing is shared
    QString alarms;                     // "2 alarms (1 red) unacknowledged", or empty
    bool continued = false;             // the log was rotated: a new file under its name goes on
    bool archiveRetrying = false;       // a write to the mission archive failed and is tried again
};

// What the mission archive got of a log: "212 new in the mission archive", or
// why it was not kept.
QString missionArchiveNote(qint64 framesNew, const QString& error);

// A moment as the status line gives it: "2026-03-04 01:11:46 UTC".
QString utcSecondsText(std::int64_t ms);

// The status line while following, e.g. "Following pass_0412.log: 312 frames,
// newest 13d 22:16:44, received 2026-03-04 01:11:46 UTC, 3 s ago; 212 new in
// the mission archive".
QString followStatusText(const FollowStatus& status);

// What the status line says while the window shows frames from the mission
// archive and a log is still followed.
struct LookBackStatus {
    int frames = 0;  // frames on show
    QString moment;  // "2026-03-04 01:11:46 UTC"
    QString fileName;
    std::int64_t framesArrived = 0;  // frames of the followed log that arrived since
    QString sharing;                 // "212 shared, 3 waiting", or empty when nothing is shared
    bool archiveRetrying = false;
};

// "Looking at 1000 frames around 2026-03-04 01:11:46 UTC; following pass.log
// goes on: 12 new frames; 212 shared, 3 waiting".
QString lookBackStatusText(const LookBackStatus& status);

// When following stops: "Stopped following pass.log: 312 frames held", or,
// while frames from the mission archive are on show, "Stopped following
// pass.log; showing 1000 frames around 2026-03-04 01:11:46 UTC".
QString stoppedFollowingText(const QString& fileName, int framesHeld);
QString stoppedFollowingText(const QString& fileName, int framesShown, const QString& moment);

// A status with what else happened added after "; ": the followed log whose
// following a paste ended ("; following pass.log stopped", nothing when
// `followed` is empty), following ended by cancelling its fresh load ("; following
// stopped"), and a note such as what the mission archive got.
QString withFollowingStopped(const QString& status, const QString& followed);
QString withFollowingEnded(const QString& status);
QString withNote(const QString& status, const QString& note);

// A paste without frame lines while a log is followed: "pasted text: no frame
// lines found; still following pass.log".
QString pasteKeepsFollowingText(const QString& followed);

// A log to follow in a folder that does not exist: "Could not follow
// "/logs/x/pass.log": neither it nor its folder exists; a log is waited for
// only in a folder that exists".
QString followFolderMissingText(const QString& path);

// A Recent Files entry whose file is gone: "/logs/pass.log no longer exists;
// it was removed from Recent Files".
QString recentFileGoneText(const QString& path);

// A load's progress: "Reading big.log… 42 %" of a file of known size
// (`percent`), else "Reading big.log… 17 MiB"; and a load stopped by Esc.
QString loadProgressText(const QString& name, std::int64_t shown, bool percent);
QString loadCancelledText(const QString& name);

// Frames loaded from the mission archive: "Mission archive: 1000 frames around
// 2017-11-24 10:12:00 UTC" with the load's notes; and why the mission view
// could not be opened.
QString missionFramesText(const QString& moment, const quorvat::LoadResult& result);
QString missionHistoryRefusedText(const QString& reason);

// The limits file read at start-up: "limits.ini: limits for 2 channels",
// "limits.ini not read: <why>", "limits.ini: 3 lines ignored, the first is
// line 4: <why>".
QString limitsReadText(const QString& fileName, std::int64_t channelsGiven);
QString limitsNotReadText(const QString& fileName, const QString& reason);
QString limitsIgnoredText(const QString& fileName, std::int64_t ignored, std::int64_t firstLine,
                          const QString& firstReason);
// The derived channels' file read at start-up: "derived.ini: 3 derived
// channels", "derived.ini: 2 lines left out, the first is line 4: <why>"
// (and limitsNotReadText when it cannot be read).
QString derivedReadText(const QString& fileName, std::int64_t channels);
QString derivedLeftOutText(const QString& fileName, std::int64_t leftOut, std::int64_t firstLine,
                           const QString& firstReason);

// The outputs: the screenshot saved and its PNG conversion, and the CSV export.
QString screenshotSavedText(const QString& path);
QString pngConvertedText(const QString& pngPath);
QString pngConversionFailedText(const QString& reason);
QString csvExportedText(std::int64_t frames, const QString& path);

}  // namespace quorvat

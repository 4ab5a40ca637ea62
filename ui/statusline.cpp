/*
 * Keeps the status box in step with three strings: the last plain message, the last ticking
 * message and the alarms' part. Which of them is on show is decided only by comparing the box's
 * current text with them. The free functions word each status message from plain values; most of
 * them join their parts with "; " and omit any part that is empty or zero.
 */
#include "statusline.h"

#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QTimeZone>

#include "follower.h"
#include "valuetext.h"
#include "windowstyle.h"

namespace quorvat {

using windowstyle::counted;
using windowstyle::fromUtf8;

// The cursor goes back to 0 after every write so the start of a line too long for the box stays
// visible.
void StatusLine::show(const QString& text) {
    message_ = text;
    box_->setText(shown());
    box_->setCursorPosition(0);
}

// Only ticking_ changes here, not message_, so text() afterwards takes the path that strips the
// alarms' part. An unchanged text is not written again, which leaves the cursor where the user put
// it.
void StatusLine::showTicking(const QString& text) {
    ticking_ = text;
    if (box_->text() == text) return;
    box_->setText(text);
    box_->setCursorPosition(0);
}

// The test is purely by text, so a plain message that happens to equal the last ticking one also
// counts as ticking.
bool StatusLine::showsTicking() const {
    return box_->text() == ticking_;
}

// When the box shows message_ with the alarms' part, message_ is returned. Otherwise the ticking
// message is on show, and every "; " + alarms_ is removed from it. For example, with alarms_ "2
// alarms (1 red) unacknowledged", a box showing "Following a.log: 3 frames; 2 alarms (1 red)
// unacknowledged" gives "Following a.log: 3 frames".
QString StatusLine::text() const {
    if (box_->text() == shown()) return message_;
    // A ticking message placed the alarms' part itself.
    QString text = box_->text();
    if (!alarms_.isEmpty()) text.remove(QStringLiteral("; ") + alarms_);
    return text;
}

QString StatusLine::shown() const {
    return alarms_.isEmpty() ? message_ : message_ + QStringLiteral("; ") + alarms_;
}

void StatusLine::setAlarms(const QString& part) {
    if (part == alarms_) return;
    // This must be judged before alarms_ changes, because shown() depends on it. A ticking message
    // on show is left alone, since the next tick brings its own alarms part.
    const bool onShow = box_->text() == shown() && !showsTicking();
    alarms_ = part;
    if (onShow) {
        box_->setText(shown());
        box_->setCursorPosition(0);
    }
}

// With no frame decoded, only the loader's notice is added, after ". ", and loadNotes() is
// skipped; otherwise the notes follow "N frames decoded" directly.
QString loadStatusText(const QString& source, const quorvat::LoadResult& result) {
    if (result.framesDecoded == 0) {
        QString text =
            QStringLiteral("%1: no frame lines found; the shown values are unchanged").arg(source);
        if (!result.notice.empty()) text += QStringLiteral(". ") + fromUtf8(result.notice);
        return text;
    }
    return QStringLiteral("%1: %2 decoded")
               .arg(source)
               .arg(counted(result.framesDecoded, "frame", "frames")) +
           loadNotes(result);
}

// Each note starts with ", ", so the result can be appended directly; it is empty when all three
// counts are zero.
QString loadNotes(const quorvat::LoadResult& result) {
    QString text;
    if (result.framesPassedOver > 0) {
        text += QStringLiteral(", %1 more passed over (limit of %2 frames)")
                    .arg(result.framesPassedOver)
                    .arg(quorvat::HistorySize);
    }
    if (result.faultyFrameLines > 0) {
        text += QStringLiteral(", %1").arg(counted(result.faultyFrameLines,
                                                   "frame line with missing or bad digits",
                                                   "frame lines with missing or bad digits"));
    }
    if (result.cutFrameLines > 0) {
        text +=
            QStringLiteral(", %1 cut at %2 characters")
                .arg(counted(result.cutFrameLines, "overlong frame line", "overlong frame lines"))
                .arg(quorvat::MaxFrameLineLength);
    }
    return text;
}
QString utcSecondsText(std::int64_t ms) {
    // Negative times round toward earlier seconds rather than toward zero: -1 ms gives -((1 + 999)
    // / 1000) = -1 s, which is 23:59:59 on the day before the epoch, while -1000 also gives -1.
    // Positive values truncate, so 1500 gives 1.
    const std::int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc())
               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" UTC");
}

QString followStatusText(const FollowStatus& status) {
    QString text = QStringLiteral("Following ") + status.fileName;
    if (!status.restart.isEmpty()) text += QStringLiteral(" (") + status.restart + QLatin1Char(')');
    text += QStringLiteral(": ");
    // A file not yet present takes precedence over a file that is gone when both flags are set.
    if (status.awaited)
        text += QStringLiteral("the file does not exist yet, waiting for it; ");
    else if (status.gone)
        text += QStringLiteral("the file is gone, waiting for it to come back; ");
    // With no frames, the frame-dependent parts are omitted: bus time, receive time, age and
    // limits.
    if (status.frames == 0) {
        text += QStringLiteral("no frame lines yet");
        if (status.showsEarlier) text += QStringLiteral("; the values shown were read before");
    } else {
        text += counted(status.frames, "frame", "frames");
        if (status.framesDropped > 0)
            text += QStringLiteral(" (the newest; %1 older dropped)").arg(status.framesDropped);
        text +=
            QStringLiteral(", newest ") + fromUtf8(quorvat::FormatBusTime(status.newestBusTime));
        if (status.newestReceivedMs)
            text += QStringLiteral(", received ") + utcSecondsText(*status.newestReceivedMs);
        text += QStringLiteral(", ") + fromUtf8(quorvat::ageText(status.secondsSinceArrival));
        if (!status.limits.isEmpty()) text += QStringLiteral("; ") + status.limits;
    }
    // Skipping empty parts keeps the text free of a dangling "; " when sharing, alarms or archive
    // have nothing to say.
    const auto part = [&text](const QString& more) {
        if (!more.isEmpty()) text += QStringLiteral("; ") + more;
    };
    part(status.archive);
    if (status.faultyFrameLines > 0)
        part(counted(status.faultyFrameLines, "frame line with missing or bad digits",
                     "frame lines with missing or bad digits"));
    part(status.sharing);
    part(status.alarms);
    if (status.continued) part(QStringLiteral("continued in the new ") + status.fileName);
    if (status.archiveRetrying) part(QStringLiteral("archive write failed, retrying"));
    // The error comes last, after ". ", so it follows all the other parts.
    if (!status.error.isEmpty()) text += QStringLiteral(". ") + status.error;
    return text;
}

QString lookBackStatusText(const LookBackStatus& status) {
    // A single multi-argument arg() fills %1 to %4 in one pass, so a file name or moment that
    // itself contains "%2" is not substituted a second time.
    QString text =
        QStringLiteral("Looking at %1 around %2; following %3 goes on: %4")
            .arg(counted(status.frames, "frame", "frames"), status.moment, status.fileName,
                 counted(status.framesArrived, "new frame", "new frames"));
    if (!status.sharing.isEmpty()) text += QStringLiteral("; ") + status.sharing;
    if (status.archiveRetrying) text += QStringLiteral("; archive write failed, retrying");
    return text;
}

QString missionArchiveNote(qint64 framesNew, const QString& error) {
    // An empty error means the frames were kept, and only the count of new ones is reported.
    return error.isEmpty() ? QStringLiteral("%1 new in the mission archive").arg(framesNew)
                           : QStringLiteral("not kept in the mission archive: ") + error;
}

QString stoppedFollowingText(const QString& fileName, int framesHeld) {
    return QStringLiteral("Stopped following %1: %2 held")
        .arg(fileName, counted(framesHeld, "frame", "frames"));
}

QString stoppedFollowingText(const QString& fileName, int framesShown, const QString& moment) {
    return QStringLiteral("Stopped following %1; showing %2 around %3")
        .arg(fileName, counted(framesShown, "frame", "frames"), moment);
}

QString withFollowingStopped(const QString& status, const QString& followed) {
    // Nothing was being followed, so the status is returned unchanged, with no trailing "; ".
    if (followed.isEmpty()) return status;
    return status + QStringLiteral("; following %1 stopped").arg(followed);
}

QString withFollowingEnded(const QString& status) {
    return status + QStringLiteral("; following stopped");
}

QString withNote(const QString& status, const QString& note) {
    return status + QStringLiteral("; ") + note;
}

QString pasteKeepsFollowingText(const QString& followed) {
    return QStringLiteral("pasted text: no frame lines found; still following %1").arg(followed);
}

QString followFolderMissingText(const QString& path) {
    return QStringLiteral(
               "Could not follow \"%1\": neither it nor its folder exists; a log is waited for "
               "only in a folder that exists")
        .arg(QDir::toNativeSeparators(path));
}

QString recentFileGoneText(const QString& path) {
    return QStringLiteral("%1 no longer exists; it was removed from Recent Files")
        .arg(QDir::toNativeSeparators(path));
}

QString loadProgressText(const QString& name, std::int64_t shown, bool percent) {
    return percent ? QStringLiteral("Reading %1\u2026 %2 %").arg(name).arg(shown)
                   : QStringLiteral("Reading %1\u2026 %2 MiB").arg(name).arg(shown);
}

QString loadCancelledText(const QString& name) {
    return QStringLiteral("Reading %1 cancelled; the shown values are unchanged").arg(name);
}

QString missionFramesText(const QString& moment, const quorvat::LoadResult& result) {
    return QStringLiteral("Mission archive: %1 around %2")
               .arg(counted(result.framesDecoded, "frame", "frames"), moment) +
           loadNotes(result);
}

QString missionHistoryRefusedText(const QString& reason) {
    return QStringLiteral("Mission History: ") + reason;
}

QString limitsReadText(const QString& fileName, std::int64_t channelsGiven) {
    return QStringLiteral("%1: limits for %2")
        .arg(fileName)
        .arg(counted(channelsGiven, "channel", "channels"));
}

QString limitsNotReadText(const QString& fileName, const QString& reason) {
    return QStringLiteral("%1 not read: %2").arg(fileName, reason);
}

QString limitsIgnoredText(const QString& fileName, std::int64_t ignored, std::int64_t firstLine,
                          const QString& firstReason) {
    return QStringLiteral("%1: %2 ignored, the first is line %3: %4")
        .arg(fileName)
        .arg(counted(ignored, "line", "lines"))
        .arg(firstLine)
        .arg(firstReason);
}

QString derivedReadText(const QString& fileName, std::int64_t channels) {
    return QStringLiteral("%1: %2").arg(fileName,
                                        counted(channels, "derived channel", "derived channels"));
}

QString derivedLeftOutText(const QString& fileName, std::int64_t leftOut, std::int64_t firstLine,
                           const QString& firstReason) {
    return QStringLiteral("%1: %2 left out, the first is line %3: %4")
        .arg(fileName)
        .arg(counted(leftOut, "line", "lines"))
        .arg(firstLine)
        .arg(firstReason);
}

QString screenshotSavedText(const QString& path) {
    return path + QStringLiteral(" saved");
}

QString pngConvertedText(const QString& pngPath) {
    // Separators are converted for the platform here, while screenshotSavedText shows its path as
    // it is given.
    return QDir::toNativeSeparators(pngPath) + QStringLiteral(" converted and saved");
}

QString pngConversionFailedText(const QString& reason) {
    return QStringLiteral("PNG conversion failed: ") + reason;
}

QString csvExportedText(std::int64_t frames, const QString& path) {
    return QStringLiteral("%1 exported to %2").arg(counted(frames, "frame", "frames"), path);
}

}  // namespace quorvat

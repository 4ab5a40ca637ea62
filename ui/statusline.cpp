#include "statusline.h"

#include <QLineEdit>

#include "follower.h"
#include "valuetext.h"
#include "windowstyle.h"

namespace quorvat {

using windowstyle::counted;
using windowstyle::fromUtf8;

void StatusLine::show(const QString& text) {
    box_->setText(text);
    box_->setCursorPosition(0);
}

void StatusLine::showTicking(const QString& text) {
    ticking_ = text;
    if (box_->text() == text) return;
    show(text);
}

bool StatusLine::showsTicking() const {
    return box_->text() == ticking_;
}

QString StatusLine::text() const {
    return box_->text();
}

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
QString followStatusText(const FollowStatus& status) {
    QString text = QStringLiteral("Following ") + status.fileName;
    if (!status.restart.isEmpty()) text += QStringLiteral(" (") + status.restart + QLatin1Char(')');
    text += QStringLiteral(": ");
    if (status.awaited)
        text += QStringLiteral("the file does not exist yet, waiting for it; ");
    else if (status.gone)
        text += QStringLiteral("the file is gone, waiting for it to come back; ");
    if (status.frames == 0) {
        text += QStringLiteral("no frame lines yet");
        if (status.showsEarlier) text += QStringLiteral("; the values shown were read before");
    } else {
        text += windowstyle::counted(status.frames, "frame", "frames");
        if (status.framesDropped > 0)
            text += QStringLiteral(" (the newest; %1 older dropped)").arg(status.framesDropped);
        text += QStringLiteral(", newest ") +
                windowstyle::fromUtf8(quorvat::FormatBusTime(status.newestBusTime)) +
                QStringLiteral(", ") +
                windowstyle::fromUtf8(quorvat::ageText(status.secondsSinceArrival));
        if (!status.limits.isEmpty()) text += QStringLiteral("; ") + status.limits;
    }
    if (!status.archive.isEmpty()) text += QStringLiteral("; ") + status.archive;
    if (!status.error.isEmpty()) text += QStringLiteral(". ") + status.error;
    return text;
}

QString missionArchiveNote(qint64 framesNew, const QString& error) {
    return error.isEmpty() ? QStringLiteral("%1 new in the mission archive").arg(framesNew)
                           : QStringLiteral("not kept in the mission archive: ") + error;
}

}  // namespace quorvat

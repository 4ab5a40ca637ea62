// Following a growing log in the window. The File menu's "Follow Log File…"
// loads the file through the open command's own path (with its progress and
// Esc), then hands it to a FollowSession, which reads what is appended. The
// window appends the complete frame lines that arrive to the store, which
// keeps the newest 1000, and updates the values, the chart and the status
// line. A file that shrinks or is rewritten in place is loaded afresh; a
// rotated log (the name holds a new file once the old one was read to its
// end) goes on with the new file's frames after the old one's; a deleted file
// keeps what is shown until it returns. Following
// starts at the newest frame, and a position at the newest frame stays there
// through arrivals and fresh loads.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

#include "filepath.h"
#include "followsession.h"
#include "form1.h"
#include "newestframes.h"
#include "reception.h"
#include "statusline.h"
#include "valuetext.h"
#include "windowstyle.h"

namespace quorvat {

namespace {

const QString FollowText = QStringLiteral("Follow Log File\u2026");
const QString StopText = QStringLiteral("Stop Following");

}  // namespace

void Form1::MenuFollowLog_Click() {
    if (following()) {
        stopFollowing();
        return;
    }
    followInputFile(followFileNameProvider());
}

QString Form1::followDialogFilter() {
    return QStringLiteral("Receiver Logs (*.txt *.log);;All Files (*)");
}

bool Form1::followInputFile(const QString& fileName, bool waitIfMissing) {
    // A log in an existing folder whose receiver has not started yet.
    const bool awaited = waitIfMissing && !fileName.isEmpty() && !QFileInfo::exists(fileName) &&
                         QFileInfo(fileName).absoluteDir().exists();
    if (waitIfMissing && !fileName.isEmpty() && !QFileInfo::exists(fileName) && !awaited) {
        showStatus(followFolderMissingText(fileName));
        return false;
    }
    quorvat::LoadResult result;
    if (awaited) {
        if (load_) return false;
        stopFollowing();
        state_->InputFileName = fileName;
        state_->LastOpenFolder = QFileInfo(fileName).absolutePath();
    } else {
        quorvat::FileLoadOptions options;
        options.following = true;
        result = openFile(fileName, options);  // stops earlier following
        if (!result.ok()) return false;
    }

    follow_ = new FollowSession(
        fileName, [this] { return !load_; }, clock, this);
    connect(follow_, &FollowSession::framesArrived, this, &Form1::takeArrivals);
    connect(follow_, &FollowSession::freshLoadDue, this, &Form1::reloadFollowedFile);
    connect(follow_, &FollowSession::looked, this, [this](bool news) {
        if (news || status_->showsTicking()) showFollowStatus();
    });
    if (awaited) {
        follow_->startWaiting();
    } else {
        follow_->start(result.mark);
        keepFollowedLog(fileName, result.mark.offset);
    }
    followFramesDropped_ = result.framesPassedOver;
    followFaultyLines_ = result.faultyFrameLines;
    followShowsEarlier_ = false;
    MenuFollowLog->setText(StopText);
    // Who starts following wants to watch the live end.
    HScroll1->setValue(HScroll1->maximum());
    showFollowStatus();
    return true;
}

void Form1::endFollowing() {
    lookBack_.reset();
    ViewBackToFollowed->setEnabled(false);
    stopKeepingFollowedLog();
    follow_->halt();
    follow_->disconnect(this);
    // Deleted later: it may be the sender of the signal that ends following.
    follow_->deleteLater();
    follow_ = nullptr;
    MenuFollowLog->setText(FollowText);
}

void Form1::stopFollowing() {
    if (!follow_) return;
    // What was appended since the last look, and a last line without its line end.
    follow_->stop();
    const QString name = follow_->fileName();
    const std::optional<LookBack> lookBack = std::move(lookBack_);
    endFollowing();
    showStatus(lookBack ? stoppedFollowingText(name, lookBack->frames, lookBack->moment)
                        : stoppedFollowingText(name, state_->telemetry.FrameCount));
}

void Form1::pollFollowedFile() {
    if (follow_) follow_->poll();
}

void Form1::reloadFollowedFile(const QString& why) {
    if (lookBack_) {
        // The followed log's frames are not on show: they are read afresh
        // without the window's progress, and shown when the user goes back.
        FollowSession& f = *follow_;
        quorvat::FileLoadOptions options;
        options.following = true;
        const quorvat::LoadResult result = quorvat::LoadTelemetryFile(
            lookBack_->followed, quorvat::filesystemPath(f.path()), nullptr, options);
        if (!result.ok()) {
            f.freshLoadFailed(QString::fromLocal8Bit(result.error));
        } else {
            f.start(result.mark);
            keepFollowedLog(f.path(), result.mark.offset);
            followFramesDropped_ = result.framesPassedOver;
            followFaultyLines_ = result.faultyFrameLines;
            f.setRestartNote(why);
            f.setError(QString());
        }
        showFollowStatus();
        return;
    }
    // What the user chose to look at outlives the fresh load: the channel, a
    // position at the newest frame (or else the position itself) and the
    // chart's zoom.
    quorvat::TelemetryState& telemetry = state_->telemetry;
    const LookedAt before = lookedAt();
    const bool shown = telemetry.FrameCount > 0 || followShowsEarlier_;
    quorvat::FileLoadOptions options;
    options.following = true;
    const quorvat::LoadResult result = loadFile(follow_->path(), options);
    if (!follow_) return;
    FollowSession& f = *follow_;
    if (result.cancelled) {
        // Esc stopped the fresh load: following ends with what is shown.
        const QString status = status_->text();
        endFollowing();
        showStatus(withFollowingEnded(status));
        return;
    }
    if (!result.ok()) {
        f.freshLoadFailed(QString::fromLocal8Bit(result.error));
    } else {
        f.start(result.mark);
        // The archive takes the new file as far as the load read it.
        keepFollowedLog(f.path(), result.mark.offset);
        followFramesDropped_ = result.framesPassedOver;
        // The file is read afresh: its lines are counted afresh.
        followFaultyLines_ = result.faultyFrameLines;
        // A log truncated to nothing leaves the values read before on show.
        followShowsEarlier_ = result.framesDecoded == 0 && shown;
        f.setRestartNote(why);
        f.setError(QString());
        showLookedAt(before);
    }
    showFollowStatus();
}

void Form1::showLookedAt(const LookedAt& before) {
    if (before.channel != state_->telemetry.SelectedChannel) {
        Option1[before.channel]->setChecked(true);
        if (before.channel != state_->telemetry.SelectedChannel) Option1_Click(before.channel);
    }
    HScroll1->setValue(before.atNewest ? HScroll1->maximum()
                                       : std::min(before.position, positionCount()));
    HScroll1_Change();
    if (before.zoomed) MSChart1->showRows(before.rows.first, before.rows.second);
}

void Form1::backToFollowedLog() {
    if (!lookBack_) return;
    LookBack back = std::move(*lookBack_);
    lookBack_.reset();
    ViewBackToFollowed->setEnabled(false);
    state_->telemetry = std::move(back.followed);
    state_->InputFileName = back.inputFileName;
    state_->LoadedFile = back.loadedFile;
    state_->LoadedText = back.loadedText;
    state_->loadedFromText = back.loadedFromText;
    InitChannelLabels();
    // The store changed under the channel shown: its scroll bar and chart anew.
    const int channel = back.before.channel;
    state_->telemetry.SelectedChannel = static_cast<std::int16_t>(channel);
    Option1[channel]->setChecked(true);
    Option1_Click(channel);
    showLookedAt(back.before);
    showFollowStatus();
}

Form1::LookedAt Form1::lookedAt() const {
    const int position = HScroll1->value();
    return {state_->telemetry.SelectedChannel, position, position >= positionCount(),
            MSChart1->zoomedIn(), MSChart1->visibleRows()};
}

void Form1::appendFollowedFrames(quorvat::TelemetryState& telemetry,
                                 const std::shared_ptr<const FollowedLines>& lines,
                                 quorvat::NewestFrames& added) {
    std::vector<std::optional<std::int64_t>> received;
    received.reserve(lines->before.size());
    for (const std::string& before : lines->before)
        received.push_back(before.empty() ? std::nullopt
                                          : quorvat::parseReception(before, {}).receivedMs);
    added = quorvat::appendNewestFrames(telemetry, lines->frames, received);
    followFramesDropped_ += added.framesDropped + added.linesSkipped;
    followFaultyLines_ += added.faultyLines;
    followShowsEarlier_ = false;
}

void Form1::takeArrivals(const std::shared_ptr<const FollowedLines>& lines) {
    quorvat::NewestFrames added;
    if (lookBack_) {
        // Kept for the way back, where a chosen older frame has moved down.
        appendFollowedFrames(lookBack_->followed, lines, added);
        lookBack_->arrived += static_cast<std::int64_t>(lines->frames.size());
        LookedAt& before = lookBack_->before;
        if (!before.atNewest) {
            const int shift = view_ == quorvat::BrowseView::ByFrame
                                  ? added.framesDropped
                                  : added.samplesDropped[before.channel];
            before.position = std::max(1, before.position - shift);
            before.rows = {before.rows.first - shift, before.rows.second - shift};
        }
        keepArrivals(lines);
        return;
    }
    quorvat::TelemetryState& telemetry = state_->telemetry;
    // At (or past) the newest position the position moves on with each arrival.
    const auto [ch, position, atNewest, zoomed, rows] = lookedAt();
    appendFollowedFrames(telemetry, lines, added);

    const int count = positionCount();
    // By frame a position is a frame, which moves down as older frames go.
    const int shift =
        view_ == quorvat::BrowseView::ByFrame ? added.framesDropped : added.samplesDropped[ch];
    const int target = atNewest ? std::max(1, count) : std::max(1, position - shift);
    {
        const QSignalBlocker quiet(HScroll1);
        HScroll1->setMaximum(std::max(1, count));
        HScroll1->setValue(target);
    }
    replotChart();
    // A derived channel's rows are frames.
    const int rowShift = plottedDerived_ ? added.framesDropped : shift;
    if (zoomed) MSChart1->showRows(rows.first - rowShift, rows.second - rowShift);
    showPositionText();
    HScroll1_Change();
    keepArrivals(lines);
    updateAlarms(true);
}

void Form1::showFollowStatus() {
    const FollowSession& f = *follow_;
    if (lookBack_) {
        LookBackStatus status;
        status.frames = lookBack_->frames;
        status.moment = lookBack_->moment;
        status.fileName = f.fileName();
        status.framesArrived = lookBack_->arrived;
        status.sharing = followShared_;
        status.archiveRetrying = followArchiveRetrying_;
        status_->showTicking(lookBackStatusText(status));
        return;
    }
    const quorvat::TelemetryState& telemetry = state_->telemetry;
    FollowStatus status;
    status.fileName = f.fileName();
    status.frames = telemetry.FrameCount;
    status.framesDropped = followFramesDropped_;
    status.newestBusTime = telemetry.time(quorvat::FrameClockChannel, telemetry.FrameCount);
    if (telemetry.FrameCount > 0 && !telemetry.Frames.empty())
        status.newestReceivedMs = telemetry.Frames.back().receivedMs;
    status.faultyFrameLines = followFaultyLines_;
    status.continued = f.continued();
    status.archiveRetrying = followArchiveRetrying_;
    status.secondsSinceArrival = f.secondsSinceData();
    status.gone = f.gone();
    status.awaited = f.awaited();
    status.showsEarlier = followShowsEarlier_;
    status.restart = f.restartNote();
    status.error = f.error();
    status.limits =
        windowstyle::fromUtf8(quorvat::newestLimitsText(state_->limits, state_->telemetry));
    if (followArchived_) status.archive = missionArchiveNote(*followArchived_, followArchiveError_);
    status.alarms = status_->alarms();
    status.sharing = followShared_;
    status_->showTicking(followStatusText(status));
}

}  // namespace quorvat

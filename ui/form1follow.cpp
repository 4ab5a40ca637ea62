// Following a growing log in the window. The File menu's "Follow Log File…"
// loads the file through the open command's own path (with its progress and
// Esc), then hands it to the core's follower. The file watcher wakes the
// window when the file changes; each look reads what was appended (a bounded
// amount at a time, so the window stays responsive), appends the complete
// frame lines to the store, which keeps the newest 1000, and updates the
// values, the chart and the status line. A file that shrinks, or a name that
// holds another file, is loaded afresh; a deleted file keeps what is shown
// until it returns. Following starts at the newest frame, and a position at
// the newest frame stays there through arrivals and fresh loads.
#include "form1follow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

#include "newestframes.h"
#include "statusline.h"
#include "valuetext.h"
#include "windowstyle.h"

namespace {

// Bytes read per look at the file: a burst bigger than this is read over
// several turns of the event loop.
constexpr std::uint64_t MaxBytesPerLook = std::uint64_t{4} << 20;
constexpr int StatusIntervalMs = 1000;

const QString FollowText = QStringLiteral("Follow Log File\u2026");
const QString StopText = QStringLiteral("Stop Following");

}  // namespace

QString followStatusText(const FollowStatus& status) {
    QString text = QStringLiteral("Following ") + status.fileName;
    if (!status.restart.isEmpty()) text += QStringLiteral(" (") + status.restart + QLatin1Char(')');
    text += QStringLiteral(": ");
    if (status.gone) text += QStringLiteral("the file is gone, waiting for it to come back; ");
    if (status.frames == 0) {
        text += QStringLiteral("no frame lines yet");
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
    if (!status.error.isEmpty()) text += QStringLiteral(". ") + status.error;
    return text;
}

Form1::Following::Following(const QString& filePath, const std::string& encodedPath, QObject* owner)
    : path(filePath),
      fileName(QFileInfo(filePath).fileName()),
      follower(encodedPath,
               [this](std::string_view line) {
                   arrived.emplace_back(line);
                   // Only the newest frames can reach the store: give up the
                   // older half of a long burst rather than hold it all.
                   if (arrived.size() >= 2 * static_cast<std::size_t>(quorvat::HistorySize)) {
                       arrived.erase(arrived.begin(), arrived.begin() + quorvat::HistorySize);
                       skipped += quorvat::HistorySize;
                   }
               }),
      watcher(new QFileSystemWatcher(owner)),
      clock(new QTimer(owner)) {
    clock->setInterval(StatusIntervalMs);
    sinceArrival.start();
}

Form1::Following::~Following() {
    watcher->disconnect();
    watcher->deleteLater();
    clock->stop();
    clock->disconnect();
    clock->deleteLater();
}

void Form1::Following::watch() {
    if (!watcher->files().contains(path) && QFileInfo::exists(path)) watcher->addPath(path);
    const QString folder = QFileInfo(path).absolutePath();
    if (!watcher->directories().contains(folder)) watcher->addPath(folder);
}

void Form1::MenuFollowLog_Click() {
    if (following()) {
        stopFollowing();
        return;
    }
    followInputFile(openFileNameProvider());
}

bool Form1::followInputFile(const QString& fileName) {
    quorvat::FileLoadOptions options;
    options.following = true;
    const quorvat::LoadResult result = openFile(fileName, options);  // stops earlier following
    if (!result.ok()) return false;

    follow_ =
        std::make_unique<Following>(fileName, QFile::encodeName(fileName).toStdString(), this);
    Following& f = *follow_;
    f.follower.start(result.resumeOffset);
    f.framesDropped = result.framesPassedOver;
    connect(f.watcher, &QFileSystemWatcher::fileChanged, this, &Form1::pollFollowedFile);
    connect(f.watcher, &QFileSystemWatcher::directoryChanged, this, &Form1::pollFollowedFile);
    connect(f.clock, &QTimer::timeout, this, &Form1::pollFollowedFile);
    f.watch();
    f.clock->start();
    MenuFollowLog->setText(StopText);
    // Who starts following wants to watch the live end.
    HScroll1->setValue(HScroll1->maximum());
    showFollowStatus();
    return true;
}

void Form1::stopFollowing() {
    if (!follow_) return;
    Following& f = *follow_;
    // What was appended since the last look, and a last line without its line end.
    if (!load_ && !f.follower.gone()) f.follower.poll(MaxBytesPerLook);
    f.follower.finish();
    takeArrivals();
    const QString name = f.fileName;
    follow_.reset();
    MenuFollowLog->setText(FollowText);
    showStatus(
        QStringLiteral("Stopped following %1: %2 held")
            .arg(name, windowstyle::counted(state_->telemetry.FrameCount, "frame", "frames")));
}

void Form1::pollFollowedFile() {
    // A load under way lets events run; its end decides what happens next.
    if (!follow_ || load_) return;
    Following& f = *follow_;
    const quorvat::FollowPoll poll = f.follower.poll(MaxBytesPerLook);
    bool news = false;  // something to say even over another command's status text
    switch (poll.event) {
        case quorvat::FollowEvent::Truncated:
            reloadFollowedFile(QStringLiteral("truncated, read from its beginning"));
            return;
        case quorvat::FollowEvent::Replaced:
            reloadFollowedFile(QStringLiteral("replaced by another file, read from its beginning"));
            return;
        case quorvat::FollowEvent::Returned:
            reloadFollowedFile(QStringLiteral("back again, read from its beginning"));
            return;
        case quorvat::FollowEvent::ReadError: {
            const QString error = QString::fromLocal8Bit(poll.error);
            news = error != f.error;
            f.error = error;
            f.restart.clear();
            break;
        }
        case quorvat::FollowEvent::Appended:
            news = !f.arrived.empty() || !f.error.isEmpty();
            f.error.clear();
            takeArrivals();
            if (poll.more) QTimer::singleShot(0, this, &Form1::pollFollowedFile);
            break;
        case quorvat::FollowEvent::Gone:
            news = true;
            f.restart.clear();
            break;
        case quorvat::FollowEvent::Unchanged:
            break;
    }
    if (!f.follower.gone()) f.watch();
    if (news || status_->showsTicking()) showFollowStatus();
}

void Form1::reloadFollowedFile(const QString& why) {
    const bool atNewest =
        HScroll1->value() >= state_->telemetry.count(state_->telemetry.SelectedChannel);
    follow_->arrived.clear();
    follow_->skipped = 0;
    quorvat::FileLoadOptions options;
    options.following = true;
    const quorvat::LoadResult result = loadFile(follow_->path, options);
    if (!follow_) return;
    Following& f = *follow_;
    if (result.cancelled) {
        // Esc stopped the fresh load: following ends with what is shown.
        const QString status = status_->text();
        follow_.reset();
        MenuFollowLog->setText(FollowText);
        showStatus(status + QStringLiteral("; following stopped"));
        return;
    }
    if (!result.ok()) {
        f.error = QString::fromLocal8Bit(result.error);
        f.restart.clear();
    } else {
        f.follower.start(result.resumeOffset);
        f.framesDropped = result.framesPassedOver;
        f.restart = why;
        f.error.clear();
        f.sinceArrival.restart();
        if (atNewest) HScroll1->setValue(HScroll1->maximum());
    }
    f.watch();
    showFollowStatus();
}

void Form1::takeArrivals() {
    Following& f = *follow_;
    if (f.arrived.empty()) return;
    quorvat::TelemetryState& telemetry = state_->telemetry;
    const int ch = telemetry.SelectedChannel;
    const int position = HScroll1->value();
    // At (or past) the newest sample the position moves on with each arrival.
    const bool atNewest = position >= telemetry.count(ch);
    const bool zoomed = MSChart1->zoomedIn();
    const std::pair<double, double> rows = MSChart1->visibleRows();

    const quorvat::NewestFrames added = quorvat::appendNewestFrames(telemetry, f.arrived);
    f.framesDropped += added.framesDropped + added.linesSkipped + f.skipped;
    f.arrived.clear();
    f.skipped = 0;
    f.sinceArrival.restart();

    const int count = telemetry.count(ch);
    const int shift = added.samplesDropped[ch];
    const int target = atNewest ? std::max(1, count) : std::max(1, position - shift);
    {
        const QSignalBlocker quiet(HScroll1);
        HScroll1->setMaximum(std::max(1, count));
        HScroll1->setValue(target);
    }
    PlotChannel(ch);
    if (zoomed) MSChart1->showRows(rows.first - shift, rows.second - shift);
    showPositionText();
    HScroll1_Change();
}

void Form1::showFollowStatus() {
    const Following& f = *follow_;
    const quorvat::TelemetryState& telemetry = state_->telemetry;
    FollowStatus status;
    status.fileName = f.fileName;
    status.frames = telemetry.FrameCount;
    status.framesDropped = f.framesDropped;
    status.newestBusTime = telemetry.time(26, telemetry.FrameCount);
    status.secondsSinceArrival = f.sinceArrival.elapsed() / 1000;
    status.gone = f.follower.gone();
    status.restart = f.restart;
    status.error = f.error;
    status.limits =
        windowstyle::fromUtf8(quorvat::newestLimitsText(state_->limits, state_->telemetry));
    status_->showTicking(followStatusText(status));
}

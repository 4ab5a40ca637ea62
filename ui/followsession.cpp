#include "followsession.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include "telemetry.h"

namespace {

// Bytes read per look at the file: a burst bigger than this is read over
// several turns of the event loop.
constexpr std::uint64_t MaxBytesPerLook = std::uint64_t{4} << 20;
constexpr int StatusIntervalMs = 1000;

}  // namespace

FollowSession::FollowSession(const QString& path, std::function<bool()> mayLook, QObject* parent)
    : QObject(parent),
      path_(path),
      fileName_(QFileInfo(path).fileName()),
      mayLook_(std::move(mayLook)),
      follower_(QFile::encodeName(path).toStdString(),
                [this](std::string_view line) {
                    arrived_.emplace_back(line);
                    // Only the newest frames can reach the store: give up the
                    // older half of a long burst rather than hold it all.
                    if (arrived_.size() >= 2 * static_cast<std::size_t>(quorvat::HistorySize)) {
                        arrived_.erase(arrived_.begin(), arrived_.begin() + quorvat::HistorySize);
                        skipped_ += quorvat::HistorySize;
                    }
                }),
      watcher_(new QFileSystemWatcher(this)),
      clock_(new QTimer(this)) {
    clock_->setInterval(StatusIntervalMs);
    sinceArrival_.start();
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &FollowSession::poll);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &FollowSession::poll);
    connect(clock_, &QTimer::timeout, this, &FollowSession::poll);
}

FollowSession::~FollowSession() = default;

void FollowSession::watch() {
    if (!watcher_->files().contains(path_) && QFileInfo::exists(path_)) watcher_->addPath(path_);
    const QString folder = QFileInfo(path_).absolutePath();
    if (!watcher_->directories().contains(folder)) watcher_->addPath(folder);
}

void FollowSession::start(std::uint64_t offset) {
    follower_.start(offset);
    watch();
    clock_->start();
}

void FollowSession::halt() {
    clock_->stop();
    watcher_->disconnect(this);
}

void FollowSession::stop() {
    halt();
    if (mayLook_() && !follower_.gone()) follower_.poll(MaxBytesPerLook);
    follower_.finish();
    handOn();
}

void FollowSession::handOn() {
    if (arrived_.empty()) return;
    const std::vector<std::string> lines = std::move(arrived_);
    const std::int64_t skipped = skipped_;
    arrived_.clear();
    skipped_ = 0;
    sinceArrival_.restart();
    emit framesArrived(lines, skipped);
}

void FollowSession::poll() {
    // A load under way lets events run; its end decides what happens next.
    if (!mayLook_()) return;
    const quorvat::FollowPoll poll = follower_.poll(MaxBytesPerLook);
    bool news = false;  // something to say even over another command's status text
    switch (poll.event) {
        case quorvat::FollowEvent::Truncated:
            emit freshLoadDue(QStringLiteral("truncated, read from its beginning"));
            return;
        case quorvat::FollowEvent::Replaced:
            emit freshLoadDue(QStringLiteral("replaced by another file, read from its beginning"));
            return;
        case quorvat::FollowEvent::Returned:
            emit freshLoadDue(QStringLiteral("back again, read from its beginning"));
            return;
        case quorvat::FollowEvent::ReadError: {
            const QString error = QString::fromLocal8Bit(poll.error);
            news = error != error_;
            error_ = error;
            restart_.clear();
            break;
        }
        case quorvat::FollowEvent::Appended:
            news = !arrived_.empty() || !error_.isEmpty();
            error_.clear();
            handOn();
            if (poll.more) QTimer::singleShot(0, this, &FollowSession::poll);
            break;
        case quorvat::FollowEvent::Gone:
            news = true;
            restart_.clear();
            break;
        case quorvat::FollowEvent::Unchanged:
            break;
    }
    if (!follower_.gone()) watch();
    emit looked(news);
}

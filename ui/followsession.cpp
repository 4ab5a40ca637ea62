#include "followsession.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include "filepath.h"

namespace quorvat {

namespace {

// Bytes read per look at the file: a burst bigger than this is read over
// several turns of the event loop.
constexpr std::uint64_t MaxBytesPerLook = std::uint64_t{4} << 20;
constexpr int StatusIntervalMs = 1000;

}  // namespace

FollowSession::FollowSession(const QString& path, std::function<bool()> mayLook, Clock clock,
                             QObject* parent)
    : QObject(parent),
      path_(path),
      fileName_(QFileInfo(path).fileName()),
      mayLook_(std::move(mayLook)),
      arrived_(std::make_shared<FollowedLines>()),
      follower_(quorvat::filesystemPath(path),
                [this](const quorvat::FrameLine& line) {
                    arrived_->frames.emplace_back(line.text);
                    arrived_->before.emplace_back(line.before);
                    arrived_->numbers.push_back(line.number);
                }),
      watcher_(new QFileSystemWatcher(this)),
      timer_(new QTimer(this)),
      clock_(std::move(clock)),
      newestData_(clock_()) {
    timer_->setInterval(StatusIntervalMs);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &FollowSession::poll);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &FollowSession::poll);
    connect(timer_, &QTimer::timeout, this, &FollowSession::poll);
}

FollowSession::~FollowSession() = default;

void FollowSession::watch() {
    if (!watcher_->files().contains(path_) && QFileInfo::exists(path_)) watcher_->addPath(path_);
    const QString folder = QFileInfo(path_).absolutePath();
    if (!watcher_->directories().contains(folder) && QFileInfo(folder).isDir())
        watcher_->addPath(folder);
}

void FollowSession::keepLooking() {
    watch();
    if (!timer_->isActive()) timer_->start();
}

void FollowSession::start(const quorvat::FileMark& mark) {
    follower_.start(mark);
    awaited_ = false;
    loadDue_ = false;
    continued_ = false;
    const QDateTime written = QFileInfo(path_).lastModified();
    newestData_ = written.isValid() ? written : clock_();
    keepLooking();
}

void FollowSession::startWaiting() {
    follower_.start();
    awaited_ = follower_.gone();
    keepLooking();
}

void FollowSession::freshLoadFailed(const QString& error) {
    error_ = error;
    restart_.clear();
    keepLooking();
}

void FollowSession::halt() {
    timer_->stop();
    watcher_->disconnect(this);
}

void FollowSession::stop() {
    halt();
    if (mayLook_() && !follower_.gone() && !loadDue_) follower_.poll(MaxBytesPerLook);
    follower_.finish();
    handOn();
}

void FollowSession::handOn() {
    if (arrived_->frames.empty()) return;
    const std::shared_ptr<const FollowedLines> lines = std::move(arrived_);
    arrived_ = std::make_shared<FollowedLines>();
    newestData_ = clock_();
    emit framesArrived(lines);
}

void FollowSession::askForFreshLoad(const QString& why) {
    loadDue_ = true;
    dueWhy_ = why;
    emit freshLoadDue(why);
}

void FollowSession::poll() {
    // A load under way lets events run; its end decides what happens next.
    if (!mayLook_()) return;
    // A fresh load that failed is tried again while the file is there: going
    // on at the follower's offset would put the new file after the old one.
    if (loadDue_) {
        // Gone meanwhile: wait for it to come back.
        if (!QFileInfo::exists(path_)) follower_.start();
        if (follower_.gone()) {
            loadDue_ = false;
            restart_.clear();
            emit looked(true);
        } else {
            askForFreshLoad(dueWhy_);
        }
        return;
    }
    const quorvat::FollowPoll poll = follower_.poll(MaxBytesPerLook);
    // The end of a log read before it was let go, or what was appended.
    const bool arrivals = !arrived_->frames.empty();
    handOn();
    bool news = arrivals;  // something to say even over another command's status text
    if (poll.continues) {
        // A rotated log: the new file's lines go on after the old one's.
        continued_ = true;
        restart_.clear();
        error_.clear();
        QTimer::singleShot(0, this, &FollowSession::poll);
        emit looked(true);
        return;
    }
    switch (poll.event) {
        case quorvat::FollowEvent::Truncated:
        case quorvat::FollowEvent::Rewritten:
        case quorvat::FollowEvent::Replaced:
            askForFreshLoad(
                poll.event == quorvat::FollowEvent::Replaced
                    ? QStringLiteral("replaced by another file, read from its beginning")
                    : QLatin1String(quorvat::restartWord(poll.event)) +
                          QStringLiteral(", read from its beginning"));
            return;
        case quorvat::FollowEvent::Returned:
            askForFreshLoad(awaited_ ? QString()
                                     : QStringLiteral("back again, read from its beginning"));
            return;
        case quorvat::FollowEvent::ReadError: {
            const QString error = QString::fromLocal8Bit(poll.error);
            news = news || error != error_;
            error_ = error;
            restart_.clear();
            break;
        }
        case quorvat::FollowEvent::Appended:
            news = news || !error_.isEmpty();
            error_.clear();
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

}  // namespace quorvat

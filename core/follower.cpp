// Reading a followed file: a cheap look at its size and identity on every
// poll, and a read only when it grew.
#include "follower.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "inputfile.h"

namespace quorvat {

namespace {

// Followed files are read in blocks of 64 KiB (1 << 16 bytes).
constexpr std::size_t FollowBlockSize = std::size_t{1} << 16;

// Opens a followed file, unbuffered: a buffer would answer a later look at
// bytes it holds with what they were when it read them. Null when it cannot
// be opened, and `reason` says why.
std::FILE* openFollowed(const std::filesystem::path& path, std::string* reason = nullptr) {
    OpenedInput input = openInput(path);
    if (!input) {
        if (reason) *reason = input.reason;
        return nullptr;
    }
    // Done before any read on the stream, as setvbuf requires.
    std::setvbuf(input.file.get(), nullptr, _IONBF, 0);
    // The caller takes ownership of the stream and must close it; the follower's File does.
    return input.file.release();
}

}  // namespace

const char* restartWord(FollowEvent event) {
    switch (event) {
        case FollowEvent::Truncated:
            return "truncated";
        case FollowEvent::Rewritten:
            return "rewritten";
        case FollowEvent::Replaced:
            return "replaced";
        default:
            return "";
    }
}

LogFollower::LogFollower(std::filesystem::path path, FrameLineScanner::Sink sink,
                         IdentityProbe probe, bool countLines)
    : path_(std::move(path)),
      sink_(std::move(sink)),
      probe_(std::move(probe)),
      countLines_(countLines),
      scanner_(makeScanner()) {}

LogFollower::LogFollower(std::filesystem::path path, FrameLineScanner::LineSink sink,
                         IdentityProbe probe)
    : path_(std::move(path)),
      lineSink_(std::move(sink)),
      probe_(std::move(probe)),
      countLines_(true),
      scanner_(makeScanner()) {}

FrameLineScanner LogFollower::makeScanner() const {
    // A line sink wins over the plain sink: with it every frame line comes with its text before
    // the marker and its line number.
    return lineSink_ ? FrameLineScanner(lineSink_) : FrameLineScanner(sink_, countLines_);
}

LogFollower::~LogFollower() = default;

void LogFollower::restart(std::optional<FileIdentity> identity) {
    // The counts of the scanner being replaced are banked first, so linesRead() and
    // cutFrameLines() keep totals over every file. A frame line still held without a line end goes
    // away with the old scanner unhanded.
    linesBefore_ += scanner_.linesRead();
    cutBefore_ += scanner_.cutFrameLines();
    scanner_ = makeScanner();
    offset_ = 0;
    head_.clear();
    before_.clear();
    identity_ = identity;
    // Also lets go of the file kept open after its name went away.
    goneFile_.reset();
}

void LogFollower::adopt(const FileMark& mark) {
    offset_ = mark.offset;
    identity_ = mark.identity;
    head_ = mark.head;
    before_ = mark.before;
}

void LogFollower::start(std::uint64_t offset) {
    restart(probe_(path_));
    file_.reset(openFollowed(path_));
    std::error_code ec;
    // Gone only when the open failed and the path is known not to exist (the existence check
    // itself did not fail); a path that exists but cannot be opened is not gone, and the first
    // poll reports why.
    gone_ = !file_ && !std::filesystem::exists(path_, ec) && !ec;
    drainedWhenGone_ = false;
    offset_ = offset;
    if (file_ && offset > 0) {
        // The marks are read from the freshly opened file, but the identity stays the one probed
        // before opening.
        FileMark mark = markFile(file_.get(), offset);
        mark.identity = identity_;
        adopt(mark);
    }
}

void LogFollower::start(const FileMark& mark) {
    restart(mark.identity);
    // After restart(), which clears the offset, head and before bytes that adopt() then sets from
    // the mark.
    adopt(mark);
    gone_ = false;
    drainedWhenGone_ = false;
    file_.reset(openFollowed(path_));
    // The name may hold another file by now: the first poll finds it.
    if (file_ && identity_ && openFileIdentity(file_.get()) != identity_) file_.reset();
}

bool LogFollower::marksChanged() {
    // A read that comes up short, because the file shrank, also differs from the kept bytes.
    if (!head_.empty() && readAt(file_.get(), 0, head_.size()) != head_) return true;
    return !before_.empty() &&
           readAt(file_.get(), offset_ - before_.size(), before_.size()) != before_;
}

std::uint64_t LogFollower::readOn(std::uint64_t maxBytes, FollowPoll& result) {
    std::FILE* file = file_.get();
    std::uint64_t read = 0;
    // A failed seek reads nothing and leaves the offset and marks as they were.
    if (!seekFile(file, offset_)) return read;
    std::vector<char> block(FollowBlockSize);
    while (read < maxBytes) {
        const std::size_t room =
            static_cast<std::size_t>(std::min<std::uint64_t>(FollowBlockSize, maxBytes - read));
        const std::size_t got = std::fread(block.data(), 1, room, file);
        if (got == 0) break;
        // The head grows only while it holds exactly the bytes from 0 to the offset and is short
        // of MarkBytes: at offset 40 with a 40-byte head, this block gives it 24 more.
        if (head_.size() == offset_ && offset_ < MarkBytes)
            head_.append(block.data(), std::min<std::size_t>(MarkBytes - head_.size(), got));
        // before_ keeps the last MarkBytes bytes read: a block of 64 or more replaces it with its
        // tail; a shorter block is appended and the front trimmed (64 + 10 bytes, then the first
        // 10 erased).
        if (got >= MarkBytes) {
            before_.assign(block.data() + got - MarkBytes, MarkBytes);
        } else {
            before_.append(block.data(), got);
            if (before_.size() > MarkBytes) before_.erase(0, before_.size() - MarkBytes);
        }
        offset_ += got;
        read += got;
        scanner_.feed(block.data(), got);
        // A block shorter than asked means the file's end for now.
        if (got < room) break;
    }
    // Clears the end-of-file flag so that the next poll can read what is appended later.
    std::clearerr(file);
    result.bytesRead += read;
    return read;
}

void LogFollower::drain(FollowPoll& result, bool hold) {
    if (!file_) return;
    // No budget here: the file is read to its end before being let go.
    readOn(std::numeric_limits<std::uint64_t>::max(), result);
    // Nothing more will be written to this file under the followed name.
    scanner_.finish();
    if (hold)
        goneFile_ = std::move(file_);
    else
        file_.reset();
}

FollowPoll LogFollower::poll(std::uint64_t maxBytes) {
    FollowPoll result;
    std::error_code ec;
    const std::uintmax_t pathSize = std::filesystem::file_size(path_, ec);
    if (ec) {
        if (!std::filesystem::exists(path_, ec) && !ec) {
            if (!gone_) {
                // Whether a followed file was open and so was read to its end; the poll that finds
                // the name again uses this for `continues`.
                drainedWhenGone_ = file_ != nullptr;
                // Held open until a file comes back, so that a new file
                // cannot take its identity.
                drain(result, true);
                // Reported only by the poll that first finds the name missing; later polls while
                // it stays missing return Unchanged.
                result.event = FollowEvent::Gone;
            }
            gone_ = true;
            return result;
        }
        result.event = FollowEvent::ReadError;
        // ec now holds the result of exists(): when that check did not fail, the name exists, and
        // its size could not be had because it is not a regular file.
        result.error = "Could not read \"" + pathText(path_) +
                       "\": " + (ec ? ec.message() : std::string("it is not a regular file")) + ".";
        return result;
    }
    const std::optional<FileIdentity> identity = probe_(path_);
    if (gone_) {
        gone_ = false;
        // After a drain with hold, the stream is already in goneFile_, which restart() then
        // releases.
        file_.reset();
        // A rotation only when the old file was read to its end and both identities are known and
        // differ; a file that comes back with the same identity does not continue.
        result.continues = drainedWhenGone_ && identity && identity_ && *identity != *identity_;
        drainedWhenGone_ = false;
        restart(identity);
        result.event = FollowEvent::Returned;
        return result;
    }
    if (identity && identity_ && *identity != *identity_) {
        // Continues only when there was an open file to read to its end.
        result.continues = file_ != nullptr;
        drain(result);
        restart(identity);
        result.event = FollowEvent::Replaced;
        return result;
    }
    // Without identities the name is the only tie to the file: open it again.
    if (!file_ || !identity || !identity_) {
        std::string reason;
        file_.reset(openFollowed(path_, &reason));
        if (!file_) {
            result.event = FollowEvent::ReadError;
            result.error = "Could not open \"" + pathText(path_) + "\": " + reason + ".";
            return result;
        }
    }
    // The size of the open stream is preferred; the size found by name is used only when the
    // stream's size cannot be had.
    const std::uint64_t size = openFileSize(file_.get()).value_or(pathSize);
    // A file shorter than the offset was truncated: the follower stands at 0 and reads nothing in
    // this poll.
    if (size < offset_) {
        restart(identity);
        result.event = FollowEvent::Truncated;
        return result;
    }
    // Same size: nothing new. The marks are not compared here, so a rewrite that keeps the size is
    // found only once the file grows.
    if (size == offset_) return result;
    if (marksChanged()) {
        // Only identities tell the same file from another one that begins alike.
        const bool sameFile = identity && identity_;
        restart(identity);
        result.event = sameFile ? FollowEvent::Rewritten : FollowEvent::Replaced;
        return result;
    }
    // A follower that started without an identity takes the first one a poll finds.
    if (!identity_) identity_ = identity;
    readOn(maxBytes, result);
    if (result.bytesRead > 0) result.event = FollowEvent::Appended;
    // Set when the budget was used up, so the caller knows to poll again soon.
    result.more = result.bytesRead >= maxBytes;
    return result;
}

std::string ageText(std::int64_t seconds) {
    // Integer division truncates: 119 gives "1 min ago", 7199 gives "1 h ago".
    if (seconds < 0) seconds = 0;
    if (seconds < 60) return std::to_string(seconds) + " s ago";
    if (seconds < 3600) return std::to_string(seconds / 60) + " min ago";
    return std::to_string(seconds / 3600) + " h ago";
}

}  // namespace quorvat

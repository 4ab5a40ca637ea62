// Reading a followed file: a cheap look at its size and identity on every
// poll, and an open and a read only when it grew.
#include "follower.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace quorvat {

namespace {

constexpr std::size_t HeadSize = 64;
constexpr std::size_t FollowBlockSize = std::size_t{1} << 16;

}  // namespace

LogFollower::LogFollower(std::string path, FrameLineScanner::Sink sink, IdentityProbe probe,
                         bool countLines)
    : path_(std::move(path)),
      sink_(std::move(sink)),
      probe_(std::move(probe)),
      countLines_(countLines),
      scanner_(makeScanner()) {}

LogFollower::LogFollower(std::string path, FrameLineScanner::LineSink sink, IdentityProbe probe)
    : path_(std::move(path)),
      lineSink_(std::move(sink)),
      probe_(std::move(probe)),
      countLines_(true),
      scanner_(makeScanner()) {}

FrameLineScanner LogFollower::makeScanner() const {
    return lineSink_ ? FrameLineScanner(lineSink_) : FrameLineScanner(sink_, countLines_);
}

void LogFollower::restart(std::optional<FileIdentity> identity) {
    linesBefore_ += scanner_.linesRead();
    cutBefore_ += scanner_.cutFrameLines();
    scanner_ = makeScanner();
    offset_ = 0;
    head_.clear();
    identity_ = identity;
}

void LogFollower::start(std::uint64_t offset) {
    restart(probe_(path_));
    gone_ = false;
    offset_ = offset;
    if (offset > 0) {
        std::ifstream in(path_, std::ios::binary);
        head_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(offset, HeadSize)));
        in.read(head_.data(), static_cast<std::streamsize>(head_.size()));
        head_.resize(static_cast<std::size_t>(in.gcount()));
    }
}

bool LogFollower::headChanged(std::istream& in) {
    if (head_.empty()) return false;
    std::string now(head_.size(), '\0');
    in.read(now.data(), static_cast<std::streamsize>(now.size()));
    now.resize(static_cast<std::size_t>(in.gcount()));
    in.clear();
    return now != head_;
}

FollowPoll LogFollower::poll(std::uint64_t maxBytes) {
    FollowPoll result;
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(path_, ec);
    if (ec) {
        if (!std::filesystem::exists(path_, ec) && !ec) {
            if (!gone_) result.event = FollowEvent::Gone;
            gone_ = true;
            return result;
        }
        result.event = FollowEvent::ReadError;
        result.error = "Could not read \"" + path_ +
                       "\": " + (ec ? ec.message() : std::string("it is not a regular file")) + ".";
        return result;
    }
    const std::optional<FileIdentity> identity = probe_(path_);
    if (gone_) {
        gone_ = false;
        restart(identity);
        result.event = FollowEvent::Returned;
        return result;
    }
    if (identity && identity_ && *identity != *identity_) {
        restart(identity);
        result.event = FollowEvent::Replaced;
        return result;
    }
    if (size < offset_) {
        restart(identity);
        result.event = FollowEvent::Truncated;
        return result;
    }
    if (size == offset_) return result;

    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        result.event = FollowEvent::ReadError;
        result.error = "Could not open \"" + path_ + "\": " + std::strerror(errno) + ".";
        return result;
    }
    if (headChanged(in)) {
        restart(identity);
        result.event = FollowEvent::Replaced;
        return result;
    }
    if (!identity_) identity_ = identity;
    in.seekg(static_cast<std::streamoff>(offset_));
    std::unique_ptr<char[]> block(new char[FollowBlockSize]);
    while (result.bytesRead < maxBytes) {
        const std::uint64_t room =
            std::min<std::uint64_t>(FollowBlockSize, maxBytes - result.bytesRead);
        in.read(block.get(), static_cast<std::streamsize>(room));
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        if (head_.size() == offset_ && offset_ < HeadSize) {
            const std::size_t want = std::min<std::size_t>(HeadSize - head_.size(), got);
            head_.append(block.get(), want);
        }
        offset_ += got;
        result.bytesRead += got;
        scanner_.feed(block.get(), got);
        if (got < room) break;
    }
    if (result.bytesRead > 0) result.event = FollowEvent::Appended;
    result.more = result.bytesRead >= maxBytes;
    return result;
}

std::string ageText(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds < 60) return std::to_string(seconds) + " s ago";
    if (seconds < 3600) return std::to_string(seconds / 60) + " min ago";
    return std::to_string(seconds / 3600) + " h ago";
}

}  // namespace quorvat

// Following a growing log. A LogFollower owns the read offset into one named
// file, the line scanner that holds back a line until its line end has
// arrived, and the checks that tell appended bytes from a file that shrank
// (truncated), a name that now holds another file (replaced), a file that was
// deleted (gone) and one that came back. It keeps no clock and starts no
// thread: whoever owns it calls poll() when it may have news (a timer, a file
// watcher's wake-up, a loop), and poll() reads what was appended since.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "fileidentity.h"
#include "intake.h"

namespace quorvat {

enum class FollowEvent {
    Unchanged,  // nothing new, or still gone
    Appended,   // bytes were read; complete frame lines went to the sink
    Truncated,  // the file shrank: the follower now stands at its beginning
    Replaced,   // another file holds the name: the follower stands at its beginning
    Gone,       // the file is no longer there (reported once)
    Returned,   // the file is there again: the follower stands at its beginning
    ReadError,  // the file is there but could not be read; `error` says why
};

struct FollowPoll {
    FollowEvent event = FollowEvent::Unchanged;
    std::uint64_t bytesRead = 0;
    bool more = false;  // stopped at the byte budget with more to read
    std::string error;
};

class LogFollower {
  public:
    using IdentityProbe = std::function<std::optional<FileIdentity>(const std::string& path)>;

    // `probe` tells which file a path names; by default the platform's answer.
    // With `countLines`, linesRead() counts every line read.
    LogFollower(std::string path, FrameLineScanner::Sink sink, IdentityProbe probe = fileIdentity,
                bool countLines = false);
    // Hands on every frame line with the text before its marker and its line
    // number in the file (counting from 1 again when the file starts over).
    LogFollower(std::string path, FrameLineScanner::LineSink sink,
                IdentityProbe probe = fileIdentity);

    // Follows from `offset`: the bytes before it were read elsewhere and end at
    // a line end (or the offset is 0).
    void start(std::uint64_t offset = 0);

    // Reads what was appended since the last poll, at most `maxBytes` of it.
    // After Truncated, Replaced or Returned nothing was read yet: poll again
    // to read the file from its beginning, or load it elsewhere and start().
    FollowPoll poll(std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());

    // Hands on a last line that has no line end (when following stops).
    void finish() { scanner_.finish(); }

    const std::string& path() const { return path_; }
    std::uint64_t offset() const { return offset_; }
    bool gone() const { return gone_; }
    // Lines read (when counting) and frame lines cut short, over every file
    // that the path held since the follower was made.
    std::uint64_t linesRead() const { return linesBefore_ + scanner_.linesRead(); }
    std::uint64_t cutFrameLines() const { return cutBefore_ + scanner_.cutFrameLines(); }

  private:
    void restart(std::optional<FileIdentity> identity);
    bool headChanged(std::istream& in);
    FrameLineScanner makeScanner() const;

    std::string path_;
    FrameLineScanner::Sink sink_;
    FrameLineScanner::LineSink lineSink_;  // instead of sink_ when set
    IdentityProbe probe_;
    bool countLines_;
    FrameLineScanner scanner_;
    std::uint64_t linesBefore_ = 0;  // counted by the scanners of earlier files
    std::uint64_t cutBefore_ = 0;
    std::uint64_t offset_ = 0;
    std::optional<FileIdentity> identity_;
    // The first bytes of the file as read: a file whose beginning differs is
    // another file, also where no identity is known or an inode was reused.
    std::string head_;
    bool gone_ = false;
};

// "3 s ago", "4 min ago", "2 h ago": how long ago something happened.
std::string ageText(std::int64_t seconds);

}  // namespace quorvat

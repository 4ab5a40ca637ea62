// Following a growing log. A LogFollower owns the read offset into one named
// file, the line scanner that holds back a line until its line end has
// arrived, and the checks that tell appended bytes from a file that shrank
// (truncated), whose bytes already read changed (rewritten), a name that now
// holds another file (replaced), a file that was deleted (gone) and one that
// came back. Like `tail -F` it keeps the followed file open, so that what was
// appended to it just before it was renamed or deleted is still read. It
// keeps no clock and starts no thread: whoever owns it calls poll() when it
// may have news (a timer, a file watcher's wake-up, a loop), and poll() reads
// what was appended since.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fileidentity.h"
#include "intake.h"

namespace quorvat {

enum class FollowEvent {
    Unchanged,  // nothing new, or still gone
    Appended,   // bytes were read; complete frame lines went to the sink
    Truncated,  // the file shrank: the follower now stands at its beginning
    Rewritten,  // the same file's bytes before the offset changed: it stands at its beginning
    Replaced,   // another file holds the name: the follower stands at its beginning
    Gone,       // the file is no longer there (reported once)
    Returned,   // the file is there (again): the follower stands at its beginning
    ReadError,  // the file is there but could not be read; `error` says why
};

// What the word for a fresh start is: "truncated", "rewritten", "replaced",
// or empty for the other events.
const char* restartWord(FollowEvent event);

struct FollowPoll {
    FollowEvent event = FollowEvent::Unchanged;
    // Bytes read. With Replaced or Gone these are the rest of the file that was
    // followed until then, read to its end (its last line handed on even
    // without a line end) before the follower let go of it.
    std::uint64_t bytesRead = 0;
    bool more = false;  // stopped at the byte budget with more to read
    // With Replaced or Returned: the file followed before was read to its end
    // before the follower let go of it, and the name now holds another file,
    // which goes on from its beginning (a log rotated by its writer).
    bool continues = false;
    std::string error;
};

class LogFollower {
  public:
    using IdentityProbe =
        std::function<std::optional<FileIdentity>(const std::filesystem::path& path)>;

    // `probe` tells which file a path names; by default the platform's answer.
    // With `countLines`, linesRead() counts every line read.
    LogFollower(std::filesystem::path path, FrameLineScanner::Sink sink,
                IdentityProbe probe = fileIdentity, bool countLines = false);
    // Hands on every frame line with the text before its marker and its line
    // number in the file (counting from 1 again when the file starts over).
    LogFollower(std::filesystem::path path, FrameLineScanner::LineSink sink,
                IdentityProbe probe = fileIdentity);
    ~LogFollower();

    // Follows from `offset` of the file the path names now: the bytes before
    // it were read elsewhere and end at a line end (or the offset is 0). A
    // path that names no file yet is waited for: the first poll that finds it
    // reports Returned.
    void start(std::uint64_t offset = 0);
    // Follows from where a load of the file stopped: `mark` tells which file
    // the load read and what it saw, so that a file replaced or rewritten
    // while the load ran is found by the first poll.
    void start(const FileMark& mark);

    // Reads what was appended since the last poll, at most `maxBytes` of it.
    // After Truncated, Rewritten, Replaced or Returned nothing of the new
    // content was read yet: poll again to read the file from its beginning,
    // or load it elsewhere and start().
    FollowPoll poll(std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());

    // Hands on a last line that has no line end (when following stops).
    void finish() { scanner_.finish(); }

    const std::filesystem::path& path() const { return path_; }
    std::uint64_t offset() const { return offset_; }
    bool gone() const { return gone_; }
    // Lines read (when counting) and frame lines cut short, over every file
    // that the path held since the follower was made.
    std::uint64_t linesRead() const { return linesBefore_ + scanner_.linesRead(); }
    std::uint64_t cutFrameLines() const { return cutBefore_ + scanner_.cutFrameLines(); }

  private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    using File = std::unique_ptr<std::FILE, FileCloser>;

    void restart(std::optional<FileIdentity> identity);
    FrameLineScanner makeScanner() const;
    void adopt(const FileMark& mark);
    // Whether the bytes read before the offset are still the same.
    bool marksChanged();
    std::uint64_t readOn(std::uint64_t maxBytes, FollowPoll& result);
    // Reads the rest of the followed file and lets go of it (or, with `hold`,
    // keeps it open in goneFile_).
    void drain(FollowPoll& result, bool hold = false);

    std::filesystem::path path_;
    FrameLineScanner::Sink sink_;
    FrameLineScanner::LineSink lineSink_;  // instead of sink_ when set
    IdentityProbe probe_;
    bool countLines_;
    FrameLineScanner scanner_;
    std::uint64_t linesBefore_ = 0;  // counted by the scanners of earlier files
    std::uint64_t cutBefore_ = 0;
    std::uint64_t offset_ = 0;
    // The followed file, kept open while the path names it (or, where no
    // identity is known, opened again at every poll).
    File file_;
    File goneFile_;  // the file that was followed until its name went away
    std::optional<FileIdentity> identity_;
    // The first bytes of the file and the bytes just before the offset as
    // read: a file where they differ was rewritten or replaced, also where no
    // identity is known or an inode was reused.
    std::string head_;
    std::string before_;
    bool gone_ = false;
    bool drainedWhenGone_ = false;  // the file that went was read to its end
};

// The complete frame lines of one look at a followed log, oldest first, with
// what the mission archive takes from each: the text before its marker
// (receive time, station) and its line number, counted from the line after
// the place following started from (where the load that preceded it stopped).
struct FollowedLines {
    std::vector<std::string> frames;  // from the marker on
    std::vector<std::string> before;
    std::vector<std::uint64_t> numbers;
};

// "3 s ago", "4 min ago", "2 h ago": how long ago something happened.
std::string ageText(std::int64_t seconds);

}  // namespace quorvat

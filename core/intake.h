// The two roads by which beacon text reaches the decoder: a file read from disk
// in blocks, and a whole text held in memory (the paste box). Both scan for
// lines holding the frame marker and decode them into a fresh store; the window
// is told through LoadFeedback, which does nothing when there is no window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileidentity.h"
#include "telemetry.h"

namespace quorvat {

struct LoadResult {
    int framesDecoded = 0;
    std::int64_t framesPassedOver = 0;  // marker lines beyond the 1000 a load keeps
    std::int64_t faultyFrameLines = 0;  // marker lines with missing or non-hex digits
    std::int64_t cutFrameLines = 0;     // marker lines kept only up to MaxFrameLineLength
    std::string notice;                 // a hint when nothing was found, e.g. UTF-16 text
    std::string error;                  // empty on success; the store is unchanged otherwise
    bool cancelled = false;             // the load was asked to stop; the store is unchanged
    // Bytes of the file up to its last line end: where a follower goes on
    // reading after a following load (the whole file read otherwise).
    std::uint64_t resumeOffset = 0;
    // A following load's mark at resumeOffset, taken from the file it read:
    // the follower checks against it that it goes on in the same file.
    FileMark mark;
    bool ok() const { return error.empty() && !cancelled; }
};

// What a load tells the window. Every hook defaults to doing nothing.
class LoadFeedback {
  public:
    virtual ~LoadFeedback() = default;
    virtual void loadStarted(std::string_view /*path*/) {}   // busy pointer, path display
    virtual void loadFinished() {}                           // pointer back to normal
    virtual void afterLoad(const LoadResult& /*result*/) {}  // select 26, show position
    // Called now and then during a long file read with bytes read so far and
    // the file size (0 when unknown).
    virtual void progress(std::uint64_t /*bytesRead*/, std::uint64_t /*bytesTotal*/) {}
    // Asked after every block of a file read: true stops the load, which then
    // leaves the store as it was, reports itself cancelled and raises no
    // after-load notice (loadFinished still comes).
    virtual bool cancelRequested() { return false; }
};

// Longest frame line kept, marker included. A frame needs 64 characters; what a
// receiver writes beyond a few hundred is not telemetry, and the cut keeps
// memory and the window's line display bounded whatever the input.
inline constexpr std::size_t MaxFrameLineLength = 4096;

// One frame line as the scanner hands it on: the line from its first marker
// on, the text before that marker (empty when it is longer than
// MaxFrameLineLength), and the line's number in the stream, counting from 1.
struct FrameLine {
    std::string_view text;
    std::string_view before;
    std::uint64_t number = 0;
};

// Splits a byte stream into lines (ended by CR LF, CR or LF) and hands every
// line that holds the frame marker to the sink, cut so that it begins at the
// first marker and ends after at most MaxFrameLineLength characters. Lines
// without the marker cost nothing but the search. A scanner made with a
// LineSink also hands on each frame line's text before the marker and, with
// `numberLines`, its line number (and counts lines).
class FrameLineScanner {
  public:
    using Sink = std::function<void(std::string_view frameLine)>;
    using LineSink = std::function<void(const FrameLine& line)>;

    explicit FrameLineScanner(Sink sink, bool countLines = false);
    explicit FrameLineScanner(LineSink sink, bool numberLines = true);
    void feed(const char* data, std::size_t size);
    void finish();

    std::uint64_t linesRead() const { return lines_; }  // only when counting lines
    std::uint64_t frameLines() const { return frames_; }
    std::uint64_t cutFrameLines() const { return cutLines_; }  // longer than MaxFrameLineLength

  private:
    void scan(const char* data, std::size_t size);
    void appendPending(const char* data, std::size_t size);
    void emitLine(std::string_view line, std::string_view before, std::uint64_t number);
    void emitPending();
    void countLineEnds(const char* data, std::size_t size);
    // The number of the line that holds data[at], counting the line ends before it.
    std::uint64_t lineNumberAt(const char* data, std::size_t at);
    // The text from the start of the line to data[at], where that line may have
    // begun in an earlier block; `backInHead` bytes of the open line's head
    // that lie before data[0] belong to the marker, not to the text before it.
    std::string_view textBefore(const char* data, std::size_t at, std::size_t backInHead = 0);
    void keepLineHead(const char* data, std::size_t size);

    LineSink sink_;
    bool countLines_;
    bool detailed_ = false;     // hand on the text before the marker
    bool numbered_ = false;     // and the line number
    bool inFrameLine_ = false;  // the current line held a marker: collect it to its end
    bool lastWasCr_ = false;
    bool lineOpen_ = false;          // bytes seen since the last line end (for counting)
    std::string pending_;            // frame line collected across blocks
    std::string carry_;              // tail of the last block that may begin a marker
    std::string lineHead_;           // the open line's bytes from earlier blocks (detailed)
    bool lineHeadOverflow_ = false;  // the open line grew past MaxFrameLineLength
    std::string before_;             // text before the marker of a line held across blocks
    std::string pendingBefore_;
    std::uint64_t pendingNumber_ = 0;
    std::size_t countedTo_ = 0;  // bytes of the current block whose line ends were counted
    std::uint64_t lines_ = 0;
    std::uint64_t frames_ = 0;
    std::uint64_t cutLines_ = 0;
};

// Size of the blocks a file is read in.
inline constexpr std::size_t ReadBlockSize = std::size_t{1} << 20;

struct StreamScan {
    std::string head;  // the first bytes of the input, for looksLikeUtf16
    std::uint64_t bytesRead = 0;
    std::uint64_t lineEndBytes = 0;  // bytes up to and including the last line end
    int readError = 0;               // errno of a failed read, 0 when the input was read to its end
    bool stopped = false;            // `chunkRead` asked to stop before the end
};

// Told the bytes read so far after a chunk of the input; false stops the read.
using ChunkRead = std::function<bool(std::uint64_t bytesRead)>;

// Reads `file` to its end and feeds every chunk to the scanner; the caller
// finishes the scanner. A regular file is read in blocks of `blockSize`
// bytes; a pipe, a terminal or a device as its bytes come, a chunk being what
// it has at the moment, so that the lines that ended can be handed on before
// more arrives. `chunkRead` is called after every chunk that did not end the
// input (a short block of a file ends it, as does the end of a pipe), and
// when a signal interrupts a wait for a pipe's bytes. With
// `byteLimit`, no more than that many bytes are read: what follows them is
// left in the file for another reader.
StreamScan scanStream(std::FILE* file, FrameLineScanner& scanner,
                      std::size_t blockSize = ReadBlockSize, const ChunkRead& chunkRead = {},
                      std::optional<std::uint64_t> byteLimit = std::nullopt);

// Reads `file` from where it stands to its end as scanStream does: a
// regular file through a memory map with sequential read-ahead, without
// copying its bytes, then what was added to it since; a pipe, a terminal or a
// device, or any input on a system without maps, through scanStream. A file
// cut shorter while it is mapped ends the program (its pages past the new end
// cannot be read): for a one-pass reader of logs, not for a followed log.
StreamScan scanFile(std::FILE* file, FrameLineScanner& scanner, const ChunkRead& chunkRead = {});

// Whether the start of an input looks like UTF-16 text (a byte order mark, or
// ASCII with every other byte NUL), in which no marker can be found.
bool looksLikeUtf16(std::string_view head);

struct FileLoadOptions {
    // The load of a file that is being followed: it keeps the newest
    // HistorySize frames instead of the first, and leaves a last line without
    // a line end for the follower, since its writer may be halfway through it.
    bool following = false;
};

// Reads a whole file; on failure the store is left as it was and the result
// says why. A file without marker lines sets FrameCount to 0 and keeps the
// histories.
LoadResult LoadTelemetryFile(TelemetryState& state, const std::filesystem::path& path,
                             LoadFeedback* feedback = nullptr, const FileLoadOptions& options = {});

// Decodes a whole text, as the paste box does on every change.
LoadResult LoadTelemetryText(TelemetryState& state, std::string_view text,
                             LoadFeedback* feedback = nullptr);

// A frame kept elsewhere (the mission archive): its digits after the marker,
// and when and by which station it was first received, where known.
struct ReceivedFrame {
    std::string digits;
    std::optional<std::int64_t> receivedMs;
    std::string station;
    bool operator==(const ReceivedFrame&) const = default;
};

// The log of such frames, one line each, as a receiver writes it: the receive
// time (as "2017-11-24T10:12:00.123Z") and the station before the marker,
// where the time is known, so that reading the log again finds both.
std::string receivedFramesLog(const std::vector<ReceivedFrame>& frames);

// Loads frames from their digits as a load of their log does; `log` is that
// log (receivedFramesLog), for reading it again.
LoadResult LoadTelemetryFrames(TelemetryState& state, const std::vector<ReceivedFrame>& frames,
                               std::string& log, LoadFeedback* feedback = nullptr);

}  // namespace quorvat

// Line scanning for the frame marker, and the file and text loads built on it.
// A load decodes into a fresh store and replaces the caller's only when it
// found frames, so a failed or empty load never disturbs what is shown.
#include "intake.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>
#if defined(_WIN32)
#include <io.h>
#else
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "decoder.h"
#include "inputfile.h"
#include "newestframes.h"
#include "reception.h"

namespace quorvat {

namespace {

// A marker cut by a block boundary leaves at most MarkerSize - 1 of its bytes in the earlier
// block; the scanner carries that many.
constexpr std::size_t MarkerSize = FrameMarker.size();

// Position of the first CR or LF at or after `from`, or `size` when there is none.
std::size_t findLineEnd(const char* data, std::size_t from, std::size_t size) {
    if (from >= size) return size;
    // LF is searched over the rest of the data, CR only up to the LF found, so the earlier of the
    // two wins: in "ab\r\n" from 0 the result is 2, the CR.
    const void* lf = std::memchr(data + from, '\n', size - from);
    const std::size_t lfPos = lf ? static_cast<const char*>(lf) - data : size;
    const void* cr = std::memchr(data + from, '\r', lfPos - from);
    return cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : lfPos;
}

const char* findMarker(const char* data, std::size_t size) {
    const std::size_t at = std::string_view(data, size).find(FrameMarker);
    return at == std::string_view::npos ? nullptr : data + at;
}

// Reads what the input has now, waiting only until something arrives: 0 at
// its end, -1 on an error.
long readAvailable(std::FILE* file, char* buffer, std::size_t size) {
#if defined(_WIN32)
    // A raw read on the descriptor bypasses stdio buffering and returns as soon as any bytes are
    // there, instead of waiting to fill the block.
    return _read(_fileno(file), buffer, static_cast<unsigned>(size));
#else
    return static_cast<long>(read(fileno(file), buffer, size));
#endif
}

}  // namespace

FrameLineScanner::FrameLineScanner(Sink sink, bool countLines)
    : sink_([sink = std::move(sink)](const FrameLine& line) { sink(line.text); }),
      countLines_(countLines) {}

// With a line sink, numberLines both counts lines and numbers the frame lines.
FrameLineScanner::FrameLineScanner(LineSink sink, bool numberLines)
    : sink_(std::move(sink)), countLines_(numberLines), detailed_(true), numbered_(numberLines) {}

void FrameLineScanner::appendPending(const char* data, std::size_t size) {
    // Room up to MaxFrameLineLength + 1 bytes: the one byte past the limit lets emitLine see the
    // line was too long and count it cut, without storing the rest. A pending line already at that
    // length gets room 0.
    const std::size_t room =
        MaxFrameLineLength + 1 - std::min(pending_.size(), MaxFrameLineLength + 1);
    pending_.append(data, std::min(size, room));
}

void FrameLineScanner::emitLine(std::string_view line, std::string_view before,
                                std::uint64_t number) {
    ++frames_;
    // A line past the limit is handed on cut to MaxFrameLineLength bytes and counted.
    if (line.size() > MaxFrameLineLength) {
        ++cutLines_;
        line = line.substr(0, MaxFrameLineLength);
    }
    sink_(FrameLine{line, before, number});
}

void FrameLineScanner::countLineEnds(const char* data, std::size_t size) {
    if (size == 0) return;
    // Every LF ends a line; a CR ends one unless an LF follows it.
    std::uint64_t ends = static_cast<std::uint64_t>(std::count(data, data + size, '\n'));
    const char* end = data + size;
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\r', end - p)));) {
        ++p;
        if (p == end || *p != '\n') ++ends;
    }
    // A CR that ended the last block was counted there; an LF opening this one pairs with it.
    if (lastWasCr_ && data[0] == '\n') --ends;
    // lines_ counts completed lines over every block fed so far.
    lines_ += ends;
    const char last = data[size - 1];
    // Whether the block ended on a CR carries over to the next block, for the CR LF pair split
    // between blocks.
    lastWasCr_ = last == '\r';
    // An open last line is counted by finish() when no line end ever arrives for it.
    lineOpen_ = last != '\r' && last != '\n';
}

std::uint64_t FrameLineScanner::lineNumberAt(const char* data, std::size_t at) {
    // Without numbering every frame line gets number 0.
    if (!numbered_) return 0;
    // Counts lazily, only up to `at` and once per stretch; feed() counts the rest after the scan.
    // A marker on the third line of a file gets number 3: two completed lines before it, plus 1.
    if (at > countedTo_) {
        countLineEnds(data + countedTo_, at - countedTo_);
        countedTo_ = at;
    }
    return lines_ + 1;
}

std::string_view FrameLineScanner::textBefore(const char* data, std::size_t at,
                                              std::size_t backInHead) {
    if (!detailed_) return {};
    // Looks back for the last line end in this block: the text between it and the marker is the
    // text before, or an empty view when it is longer than MaxFrameLineLength.
    for (std::size_t i = at; i > 0; --i)
        if (data[i - 1] == '\n' || data[i - 1] == '\r')
            return at - i <= MaxFrameLineLength ? std::string_view(data + i, at - i)
                                                : std::string_view();
    // No line end in this block before the marker: the line began in an earlier block, whose open
    // tail lineHead_ holds. The last backInHead bytes of it (the marker's start, already in the
    // carry) are left off, and nothing is given once the head overflowed or the whole would pass
    // the limit.
    if (lineHeadOverflow_ || backInHead > lineHead_.size() ||
        lineHead_.size() - backInHead + at > MaxFrameLineLength)
        return {};
    // The joined text lives in the member before_, so the returned view holds only until the next
    // call.
    before_.assign(lineHead_, 0, lineHead_.size() - backInHead);
    before_.append(data, at);
    return before_;
}

// Keeps the still-open line at the block's end: the bytes after its last line end, appended to the
// earlier ones when the block holds no line end.
void FrameLineScanner::keepLineHead(const char* data, std::size_t size) {
    std::size_t start = size;
    while (start > 0 && data[start - 1] != '\n' && data[start - 1] != '\r') --start;
    if (start > 0) {
        // A line end in this block starts a new line, so an earlier head and its overflow are
        // forgotten.
        lineHead_.clear();
        lineHeadOverflow_ = false;
    }
    if (lineHeadOverflow_) return;
    // A head that would pass MaxFrameLineLength is dropped and flagged, so that textBefore gives
    // nothing for the rest of that line.
    if (lineHead_.size() + (size - start) > MaxFrameLineLength) {
        lineHead_.clear();
        lineHeadOverflow_ = true;
        return;
    }
    lineHead_.append(data + start, size - start);
}

void FrameLineScanner::emitPending() {
    emitLine(pending_, pendingBefore_, pendingNumber_);
    pending_.clear();
}

void FrameLineScanner::feed(const char* data, std::size_t size) {
    if (size == 0) return;
    // Line ends are counted per block; lineNumberAt counts from here up to each marker.
    countedTo_ = 0;
    // A count without numbers is done in one pass before the scan; with numbers it goes on lazily
    // during the scan and the rest is counted after.
    if (countLines_ && !detailed_) {
        countLineEnds(data, size);
        countedTo_ = size;
    }
    scan(data, size);
    if (countLines_ && countedTo_ < size) countLineEnds(data + countedTo_, size - countedTo_);
    // After the scan, because textBefore during the scan needs the head as it stood at the end of
    // the previous block.
    if (detailed_) keepLineHead(data, size);
}

void FrameLineScanner::scan(const char* data, std::size_t size) {
    std::size_t pos = 0;
    // A frame line began in an earlier block and has not ended: its bytes up to the line end join
    // it.
    if (inFrameLine_) {
        const std::size_t end = findLineEnd(data, 0, size);
        appendPending(data, end);
        // The whole block still lies within the frame line.
        if (end == size) return;
        inFrameLine_ = false;
        emitPending();
        pos = end;
    } else if (!carry_.empty()) {
        // A marker may begin in the tail of the previous block and end in this one.
        std::string joined = carry_;
        // The carry plus up to MarkerSize - 1 bytes of this block is enough to complete a marker
        // begun in the carry; markers lying wholly within this block are found by the loop below.
        joined.append(data, std::min(size, MarkerSize - 1));
        const char* hit = findMarker(joined.data(), joined.size());
        const std::size_t at = hit ? static_cast<std::size_t>(hit - joined.data()) : joined.size();
        // Only a marker starting inside the carry counts here; one starting in this block is left
        // to the loop. With the marker found at carry index 2, the pending line takes the carry
        // from index 2 on, then this block's bytes up to the line end.
        if (at < carry_.size()) {
            pending_.assign(carry_, at);
            // backInHead is the number of the marker's bytes that were in the carry, since
            // lineHead_ holds them too.
            pendingBefore_.assign(textBefore(data, 0, carry_.size() - at));
            // The marker's line is the one still open at the start of this block.
            pendingNumber_ = lineNumberAt(data, 0);
            carry_.clear();
            const std::size_t end = findLineEnd(data, 0, size);
            appendPending(data, end);
            if (end == size) {
                inFrameLine_ = true;
                return;
            }
            emitPending();
            pos = end;
        }
    }

    while (pos < size) {
        const char* hit = findMarker(data + pos, size - pos);
        if (!hit) break;
        const std::size_t start = static_cast<std::size_t>(hit - data);
        // The text before and the number are taken before the line is emitted or the counts move
        // on.
        const std::string_view before = textBefore(data, start);
        const std::uint64_t number = lineNumberAt(data, start);
        const std::size_t end = findLineEnd(data, start + MarkerSize, size);
        // No line end yet: the line from the marker on is held as pending and completed by later
        // blocks or by finish().
        if (end == size) {
            pending_.clear();
            appendPending(hit, size - start);
            pendingBefore_.assign(before);
            pendingNumber_ = number;
            inFrameLine_ = true;
            // No carry is needed, since the bytes after the marker belong to the held line.
            carry_.clear();
            return;
        }
        // The line goes from the marker itself to just before the line end.
        emitLine(std::string_view(hit, end - start), before, number);
        // The search resumes at the line end, so a second marker on the same line stays inside
        // this line's text.
        pos = end;
    }

    // Keep the bytes that could still begin a marker completed by the next block.
    if (pos == 0) {
        // No frame line ended in this block: the carry grows by the block and is trimmed to its
        // last MarkerSize - 1 bytes, so blocks shorter than that still combine with earlier tails.
        carry_.append(data, size);
        if (carry_.size() > MarkerSize - 1) carry_.erase(0, carry_.size() - (MarkerSize - 1));
    } else {
        // After emitted lines the carry starts no earlier than the last line end, so a marker
        // inside a line already handed on is not found again.
        const std::size_t from = std::max(pos, size > MarkerSize - 1 ? size - (MarkerSize - 1) : 0);
        carry_.assign(data + from, size - from);
    }
}

void FrameLineScanner::finish() {
    // A frame line that never got its line end is handed on now.
    if (inFrameLine_) {
        inFrameLine_ = false;
        emitPending();
    }
    carry_.clear();
    lineHead_.clear();
    lineHeadOverflow_ = false;
    // A last line without a line end is counted once here.
    if (countLines_ && lineOpen_) ++lines_;
    lineOpen_ = false;
    // Resets the line state, so the scanner can be fed a new stream afterwards.
    lastWasCr_ = false;
}

// A byte order mark, or ASCII text with every other byte NUL.
bool looksLikeUtf16(std::string_view head) {
    // A byte order mark in either byte order.
    if (head.size() >= 2 &&
        ((head[0] == '\xFF' && head[1] == '\xFE') || (head[0] == '\xFE' && head[1] == '\xFF')))
        return true;
    // Only the first 256 bytes are looked at; fewer than 8 are too few to tell.
    head = head.substr(0, 256);
    if (head.size() < 8) return false;
    std::size_t nulEven = 0, nulOdd = 0;
    for (std::size_t i = 0; i < head.size(); ++i)
        if (head[i] == '\0') ++(i % 2 ? nulOdd : nulEven);
    const std::size_t half = head.size() / 2;
    // One parity must be at least 90 % NUL and the other at most 10 %: with 256 bytes, half is
    // 128, so at least 116 NULs at odd positions and at most 12 at even ones.
    return (nulOdd * 10 >= half * 9 && nulEven * 10 <= half) ||
           (nulEven * 10 >= half * 9 && nulOdd * 10 <= half);
}

namespace {

// Decodes the frame lines of one load into a fresh store.
class LoadSession {
  public:
    // `keepNewest`: keep the newest HistorySize frames rather than the first.
    explicit LoadSession(bool keepNewest = false) : keepNewest_(keepNewest) {}

    FrameLineScanner::LineSink sink() {
        // The sink captures this session, so it must not be called after the session is gone.
        return [this](const FrameLine& line) { addFrameLine(line); };
    }

    void addFrameLine(const FrameLine& line) {
        if (keepNewest_) {
            keepLine(line);
            return;
        }
        // The store is made only on the first frame line, so commit() can tell a load that found
        // no frames.
        if (!fresh_) fresh_ = std::make_unique<TelemetryState>();  // only once a frame is found
        // Past HistorySize frames, further lines are counted as passed over, not decoded.
        if (fresh_->FrameCount >= HistorySize) {
            ++result_.framesPassedOver;
            return;
        }
        fresh_->CurrentLine.assign(line.text);
        if (DecodeFrameLine(*fresh_) != FrameQuality::Good) ++result_.faultyFrameLines;
        // The receive time from the text before the marker goes on the newest frame; with no text
        // before the marker it stays empty.
        fresh_->Frames.back().receivedMs = receivedAt(line.before);
    }

    // Installs the decoded store; `head` is the start of the input, looked at
    // only to explain a load that found nothing.
    LoadResult commit(TelemetryState& state, const FrameLineScanner& scanner,
                      std::string_view head) {
        result_.cutFrameLines = static_cast<std::int64_t>(scanner.cutFrameLines());
        if (keepNewest_) decodeNewest();
        // No frame line was found: the caller's store keeps its contents but its frame count is
        // set to 0.
        if (!fresh_) {
            state.FrameCount = 0;
            if (looksLikeUtf16(head))
                result_.notice =
                    "The text looks like UTF-16, which holds no frame lines this program can read; "
                    "save it as plain text (ASCII or UTF-8).";
            return result_;
        }
        result_.framesDecoded = fresh_->FrameCount;
        // Contents are moved only when frames were decoded; the count is set either way.
        if (fresh_->FrameCount > 0) {
            state.Channels = fresh_->Channels;
            state.FrameLines = std::move(fresh_->FrameLines);
            state.Frames = std::move(fresh_->Frames);
            state.CurrentLine = std::move(fresh_->CurrentLine);
            state.PageByte = fresh_->PageByte;
            state.BusTimeText = std::move(fresh_->BusTimeText);
        }
        state.FrameCount = fresh_->FrameCount;
        return result_;
    }

  private:
    // The newest lines so far in a ring: newest_[next_] is the oldest once it is full.
    void keepLine(const FrameLine& line) {
        // Until the ring is full, lines are simply appended.
        if (newest_.size() < static_cast<std::size_t>(HistorySize)) {
            newest_.emplace_back(line.text);
            newestReceived_.push_back(receivedAt(line.before));
            return;
        }
        // Once full, the oldest line at next_ is overwritten and next_ advances. With HistorySize
        // 3 and lines A to E, the ring ends as D, E, C with next_ 2, so C is the oldest.
        newest_[next_].assign(line.text);
        newestReceived_[next_] = receivedAt(line.before);
        next_ = (next_ + 1) % newest_.size();
        ++result_.framesPassedOver;
    }

    void decodeNewest() {
        if (newest_.empty()) return;
        const auto first = static_cast<std::ptrdiff_t>(next_);
        // Rotates the oldest line to the front (C, D, E in that example), with the receive times
        // kept in step.
        std::rotate(newest_.begin(), newest_.begin() + first, newest_.end());
        std::rotate(newestReceived_.begin(), newestReceived_.begin() + first,
                    newestReceived_.end());
        fresh_ = std::make_unique<TelemetryState>();
        appendNewestFrames(*fresh_, newest_, newestReceived_);
        // Line quality is counted here, apart from the decoding.
        for (const std::string& line : newest_)
            if (frameQuality(line) != FrameQuality::Good) ++result_.faultyFrameLines;
    }

    // The receive time at the start of a line, read as UTC.
    static std::optional<std::int64_t> receivedAt(std::string_view before) {
        if (before.empty()) return std::nullopt;
        return parseReception(before, {}).receivedMs;
    }

    bool keepNewest_;
    std::vector<std::string> newest_;
    std::vector<std::optional<std::int64_t>> newestReceived_;
    std::size_t next_ = 0;
    std::unique_ptr<TelemetryState> fresh_;
    LoadResult result_;
};

}  // namespace

StreamScan scanStream(std::FILE* file, FrameLineScanner& scanner, std::size_t blockSize,
                      const ChunkRead& chunkRead, std::optional<std::uint64_t> byteLimit) {
    StreamScan scan;
    // Pipes, terminals and devices are read as their bytes arrive; regular files are read in full
    // blocks with fread.
    const bool asItComes = !isRegularFile(file);
    std::unique_ptr<char[]> block(new char[blockSize]);
    while (!byteLimit || scan.bytesRead < *byteLimit) {
        const std::size_t wanted = byteLimit ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                                   blockSize, *byteLimit - scan.bytesRead))
                                             : blockSize;
        const long got = asItComes ? readAvailable(file, block.get(), wanted)
                                   : static_cast<long>(std::fread(block.get(), 1, wanted, file));
        // A read cut short by a signal is retried, after asking the callback whether to stop.
        if (got < 0 && errno == EINTR) {
            // A signal came while waiting for bytes: the reader may want to stop for it.
            if (chunkRead && !chunkRead(scan.bytesRead)) {
                scan.stopped = true;
                return scan;
            }
            continue;
        }
        if (got < 0) {
            scan.readError = errno != 0 ? errno : EIO;
            return scan;
        }
        const auto size = static_cast<std::size_t>(got);
        // The head is taken from the first block only, up to 256 bytes, for the UTF-16 check.
        if (scan.bytesRead == 0) scan.head.assign(block.get(), std::min<std::size_t>(size, 256));
        scanner.feed(block.get(), size);
        // lineEndBytes is the offset just past the last CR or LF read so far: a 100-byte block
        // read at 4000 whose last LF is at index 89 gives 4090.
        for (std::size_t i = size; i > 0; --i) {
            if (block[i - 1] == '\n' || block[i - 1] == '\r') {
                scan.lineEndBytes = scan.bytesRead + i;
                break;
            }
        }
        scan.bytesRead += size;
        // A stream ends on a read of 0 bytes; a regular file ends on a short read.
        if (asItComes ? size == 0 : size < wanted) break;
        // The byte limit was reached exactly.
        if (byteLimit && scan.bytesRead == *byteLimit) break;
        if (chunkRead && !chunkRead(scan.bytesRead)) {
            scan.stopped = true;
            return scan;
        }
    }
    // A short read from a regular file may have been an error rather than the end; ferror tells
    // them apart.
    if (!asItComes && std::ferror(file)) scan.readError = errno != 0 ? errno : EIO;
    return scan;
}

#if !defined(_WIN32)
namespace {

// Feeds `size` bytes at `data` to the scanner in blocks, as scanStream feeds
// what it reads.
StreamScan scanBytes(const char* data, std::size_t size, FrameLineScanner& scanner,
                     const ChunkRead& chunkRead) {
    StreamScan scan;
    // The head is the first 256 bytes, as scanStream takes from its first block.
    scan.head.assign(data, std::min<std::size_t>(size, 256));
    while (scan.bytesRead < size) {
        const std::size_t chunk = std::min(ReadBlockSize, size - scan.bytesRead);
        const char* at = data + scan.bytesRead;
        scanner.feed(at, chunk);
        for (std::size_t i = chunk; i > 0; --i) {
            if (at[i - 1] == '\n' || at[i - 1] == '\r') {
                scan.lineEndBytes = scan.bytesRead + i;
                break;
            }
        }
        scan.bytesRead += chunk;
        // The callback is not asked after the last chunk; scanFile asks it once more when this
        // returns.
        if (scan.bytesRead < size && chunkRead && !chunkRead(scan.bytesRead)) {
            scan.stopped = true;
            break;
        }
    }
    return scan;
}

}  // namespace
#endif

StreamScan scanFile(std::FILE* file, FrameLineScanner& scanner, const ChunkRead& chunkRead) {
#if !defined(_WIN32)
    struct stat status {};
    const int fd = fileno(file);
    const off_t start = ftello(file);
    const long page = sysconf(_SC_PAGESIZE);
    // Mapping is tried only for a regular file with bytes past the current position; anything else
    // is read through the stream.
    if (isRegularFile(file) && start >= 0 && page > 0 && fstat(fd, &status) == 0 &&
        status.st_size > start) {
        // A map starts on a page.
        const off_t base = start - start % page;
        const auto size = static_cast<std::size_t>(status.st_size - start);
        // The map starts on a page boundary: with 4096-byte pages and start 5000, base is 4096 and
        // the length is the size plus 904.
        const std::size_t length = size + static_cast<std::size_t>(start - base);
        void* map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, base);
        if (map != MAP_FAILED) {
            // Only a hint for the system's read-ahead; its result does not matter.
            madvise(map, length, MADV_SEQUENTIAL);
            StreamScan scan =
                scanBytes(static_cast<const char*>(map) + (start - base), size, scanner, chunkRead);
            munmap(map, length);
            // The stream is placed just past the mapped bytes, so that bytes written after the
            // size was taken are read through it; when the seek fails, what was mapped is returned
            // alone.
            if (scan.stopped || fseeko(file, start + static_cast<off_t>(size), SEEK_SET) != 0)
                return scan;
            if (chunkRead && !chunkRead(scan.bytesRead)) {
                scan.stopped = true;
                return scan;
            }
            // What was written since the file was mapped.
            const StreamScan more = scanStream(file, scanner, ReadBlockSize, chunkRead);
            // The second scan counts its line end from its own start, so it is shifted by the
            // mapped bytes.
            if (more.lineEndBytes > 0) scan.lineEndBytes = scan.bytesRead + more.lineEndBytes;
            scan.bytesRead += more.bytesRead;
            scan.readError = more.readError;
            scan.stopped = more.stopped;
            return scan;
        }
    }
#endif
    // Reached on Windows, or when the file could not be mapped.
    return scanStream(file, scanner, ReadBlockSize, chunkRead);
}

LoadResult LoadTelemetryFile(TelemetryState& state, const std::filesystem::path& path,
                             LoadFeedback* feedback, const FileLoadOptions& options) {
    const std::string name = pathText(path);
    LoadResult failure;
    const OpenedInput input = openInput(path);
    if (!input) {
        failure.error = "Could not open \"" + name + "\": " + input.reason + ".";
        return failure;
    }
    // Empty or 0 when the size is not known ahead.
    const std::optional<std::uint64_t> total = openFileSize(input.file.get());

    LoadFeedback none;
    // Without feedback an unused local one is used, so the calls below need no null checks.
    LoadFeedback& fb = feedback ? *feedback : none;
    fb.loadStarted(name);

    // A load that will be followed keeps the newest frames rather than the first.
    LoadSession session(options.following);
    FrameLineScanner scanner(session.sink(), false);
    // A small file needs no full block; one byte more than its size makes the
    // first read come up short, which ends the loop. A size of 0 may be a file
    // whose size is not known ahead (a proc file) and gets full blocks.
    const std::size_t blockSize = (total && *total > 0 && *total < ReadBlockSize)
                                      ? static_cast<std::size_t>(*total) + 1
                                      : ReadBlockSize;
    const StreamScan read =
        scanStream(input.file.get(), scanner, blockSize, [&](std::uint64_t bytesRead) {
            // Progress reports a total of 0 when the size is not known.
            fb.progress(bytesRead, total.value_or(0));
            return !fb.cancelRequested();
        });
    FileMark mark;
    // The mark is taken at the last line end, so the follower begins with the line that has not
    // ended yet.
    if (options.following && !read.stopped && read.readError == 0)
        mark = markFile(input.file.get(), read.lineEndBytes);
    // A followed file's last line may still be being written: its follower reads it once it ends.
    if (!options.following) scanner.finish();
    fb.loadFinished();

    // A cancelled load leaves the caller's store as it was.
    if (read.stopped) {
        LoadResult cancelled;
        cancelled.cancelled = true;
        return cancelled;
    }

    if (read.readError != 0) {
        failure.error =
            "Could not read \"" + name + "\": " + inputErrorReason(read.readError) + ".";
        return failure;
    }
    LoadResult result = session.commit(state, scanner, read.head);
    // A followed load resumes at the last line end; otherwise at the end of everything read.
    result.resumeOffset = options.following ? read.lineEndBytes : read.bytesRead;
    result.mark = std::move(mark);
    fb.afterLoad(result);
    return result;
}

LoadResult LoadTelemetryText(TelemetryState& state, std::string_view text, LoadFeedback* feedback) {
    LoadSession session;
    FrameLineScanner scanner(session.sink(), false);
    // The whole text is fed as one block.
    scanner.feed(text.data(), text.size());
    scanner.finish();
    if (feedback) feedback->loadFinished();
    // The whole text serves as the head; the UTF-16 check looks at its first 256 bytes.
    const LoadResult result = session.commit(state, scanner, text);
    if (feedback) feedback->afterLoad(result);
    return result;
}

std::string receivedFramesLog(const std::vector<ReceivedFrame>& frames) {
    std::string log;
    log.reserve(frames.size() * 96);
    for (const ReceivedFrame& frame : frames) {
        // The receive time and station are written only for a frame that has a receive time.
        if (frame.receivedMs) {
            log += formatUtcMs(*frame.receivedMs);
            log += ' ';
            if (!frame.station.empty()) {
                log += frame.station;
                log += ' ';
            }
        }
        log += FrameMarker;
        log += frame.digits;
        log += '\n';
    }
    return log;
}

LoadResult LoadTelemetryFrames(TelemetryState& state, const std::vector<ReceivedFrame>& frames,
                               std::string& log, LoadFeedback* feedback) {
    log = receivedFramesLog(frames);
    // The log text is built in the caller's string, which the load reads while decoding.
    return LoadTelemetryText(state, log, feedback);
}

}  // namespace quorvat

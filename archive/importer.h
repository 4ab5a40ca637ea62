// The incremental importer: fed frame lines one at a time (the text before
// the marker, the frame line, and its line number in the log being read), it
// stores frames and receptions in batches, each batch one transaction, so
// that an import stopped at any moment leaves the batches before it. It
// serves `quorvat-archive import` and `follow` and the window, from any one
// thread with its own Archive. An ImportStop lets another thread (or a signal
// handler) end a running import at its next commit.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "archive.h"
#include "framematching.h"
#include "reception.h"
#include "storedframe.h"

namespace quorvat::archive {

struct ImportCounts {
    std::uint64_t frameLines = 0;       // frame lines fed
    std::uint64_t framesNew = 0;        // lines that made a frame the archive did not hold
    std::uint64_t framesKnown = 0;      // lines of a frame the archive held already
    std::uint64_t receptionsAdded = 0;  // lines that were not the same reception again
    std::uint64_t shortFrames = 0;      // lines whose frame has fewer than 52 digits
    std::uint64_t notHexFrames = 0;     // lines whose frame digits are not all hex
};

// A request to stop the imports that watch it, made from any thread or from a
// signal handler. An importer sees it right after its next commit.
class ImportStop {
  public:
    void request() noexcept { requested_.store(true, std::memory_order_relaxed); }
    void clear() noexcept { requested_.store(false, std::memory_order_relaxed); }
    bool requested() const noexcept { return requested_.load(std::memory_order_relaxed); }

  private:
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::atomic<bool> requested_{false};
};

class Importer {
  public:
    // Lines fed between two commits.
    static constexpr std::size_t DefaultBatchLines = 100000;

    // `batchLines` 0: DefaultBatchLines, or QUORVAT_ARCHIVE_BATCH_LINES when set (for tests).
    explicit Importer(Archive& archive, std::size_t batchLines = 0);
    ~Importer();

    // The lines fed next come from the log `logPath` (kept as sourceName of
    // it) and are read with `context`. Counts start again at 0.
    void beginLog(const std::string& logPath, ReceptionContext context);

    // Stores one frame line of the current log; commits when the batch is
    // full. False on a failure: error() says why, the open batch is lost and
    // the importer takes no more lines.
    bool add(std::string_view before, std::string_view frameLine, std::uint64_t lineNumber);

    // An open batch holds the archive's write lock, and other programs wait
    // for it: whoever feeds lines as they arrive commits after each arrival.
    // Commits the open batch. False on a failure (see error()).
    bool commit();
    // Commits and brings epochs and satellite times up to date.
    bool finish();

    // Stops at the first commit after `stop` is requested (nullptr: never).
    void stopOn(const ImportStop* stop) { stop_ = stop; }
    // A stop request was seen after a commit: the counts are what was
    // committed, and add() takes no more lines (returning false with error()
    // empty). What was committed is consistent, as after a kill: importing the
    // same log again adds the rest. finish() may still be called.
    bool stopped() const { return stopped_; }

    const ImportCounts& counts() const { return counts_; }
    const std::string& error() const { return error_; }
    // Batches committed so far (for the tests' kill hook and progress).
    std::uint64_t batchesCommitted() const { return batches_; }

  private:
    struct Batch;
    class KeyFilter;
    bool fail(const std::exception& e);
    void open();
    void store(std::string_view before, std::string_view frameLine, std::uint64_t lineNumber);
    bool knownFromWalk(std::int64_t source, std::int64_t line, std::int64_t station,
                       const std::optional<std::int64_t>& receivedMs, const StoredFrame& record);
    bool mayHold(const StoredFrame& record);
    std::int64_t stationId(const std::string& name);
    std::int64_t sourceId();
    std::optional<std::int64_t> appendEpoch(std::int64_t receivedMs,
                                            const std::optional<std::int64_t>& busTime);
    bool addToTail(std::int64_t offset, bool stored);
    void joined(const std::optional<std::int64_t>& frame,
                const std::optional<std::int64_t>& receivedMs,
                const std::optional<std::int64_t>& busTime);
    void closeBatch();

    Archive& archive_;
    std::size_t batchLines_;
    std::unique_ptr<Batch> batch_;
    std::unique_ptr<KeyFilter> keys_;  // made when first needed
    // The clock offsets of every reception of the epoch numbered last, whose
    // median is its start while frames are appended to it; let go wherever
    // the epochs are recomputed or another program wrote the archive.
    class TailOffsets;
    std::unique_ptr<TailOffsets> tail_;
    std::optional<std::int64_t> dataVersion_;
    std::string source_;
    std::optional<std::int64_t> sourceId_;
    ReceptionContext context_;
    ImportCounts counts_;
    std::unordered_map<std::string, std::int64_t> stations_;
    std::uint64_t batches_ = 0;
    const ImportStop* stop_ = nullptr;
    bool stopped_ = false;
    // The epoch of the last timed frame this log made, for its untimed lines after it.
    std::optional<std::int64_t> logEpoch_;
    bool logEpochKnown_ = false;
    std::string error_;
};

// What importing a log's bytes came to.
struct StreamImport {
    std::uint64_t linesRead = 0;
    int readError = 0;     // errno of a failed read, 0 when read to its end or stopped
    bool stopped = false;  // a stop request ended it: the importer's counts were committed
    bool written = true;   // false: the archive could not be written (the importer's error())
};

// Feeds every frame line of `input` to `importer` (for the log begun with
// beginLog) and commits them. `progress` is told the bytes read after each
// block. With `limit`, reads that many bytes at most, which end at a line end:
// what follows is read elsewhere, and linesRead counts the lines before it.
StreamImport importStream(Importer& importer, std::FILE* input,
                          const std::function<void(std::uint64_t bytesRead)>& progress = {},
                          std::optional<std::uint64_t> limit = std::nullopt);

// The kill hook of the "nothing lost" tests: when the environment variable
// QUORVAT_ARCHIVE_KILL_AFTER_BATCH holds N, the process kills itself (as
// kill -9 would) right after committing batch N.
void killHook(std::uint64_t batchesCommitted);

}  // namespace quorvat::archive

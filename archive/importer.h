// The reception sink: every reception the archive takes goes in here, one at
// a time: a station, a receive time (when known), the frame digits and the
// place it was read from (a log's path and line, or whatever names a source
// that is no log). It applies the archive's rules in one place: a reception
// held already adds nothing, the same digits heard within 120 s of each other
// are one frame, epochs are kept up to date, and a station whose clock
// disagrees with the other stations' is refused (see clockcheck.h). It stores
// in batches, each batch one transaction, so that an import stopped at any
// moment leaves the batches before it; a log whose clock is still to be
// judged is held uncommitted until it is. A log's lines come in through
// add(before, frameLine, line), which reads the receive time and station with
// the log's ReceptionContext. It serves `quorvat-archive import` and `follow`
// and the window, from any one thread with its own Archive. An ImportStop
// lets another thread (or a signal handler) end a running import at its next
// commit.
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
#include <vector>

#include "archive.h"
#include "clockcheck.h"
#include "framematching.h"
#include "localclock.h"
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
    // Local times in the hour repeated or skipped at a summer-time change.
    std::uint64_t ambiguousTimes = 0;
    std::uint64_t skippedTimes = 0;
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

// A reception as it reaches the archive.
struct IncomingReception {
    std::string_view station;
    std::optional<std::int64_t> receivedMs;  // UTC; none when the receiver gave no time
    std::string_view frameLine;              // from the frame marker on
    std::uint64_t line = 0;                  // its place in the source, counting from 1
};

// What a station told of a reception besides its frame (a network
// submission's optional fields); unset where it told nothing of it.
struct ReceptionReport {
    std::optional<double> azimuth, elevation;  // degrees
    std::optional<double> fDown;               // the downlink frequency, Hz
    std::optional<std::int64_t> tncPort;
    std::optional<std::string> version;  // the station's software
    bool empty() const { return !azimuth && !elevation && !fDown && !tncPort && !version; }
};

// How the clock check treats what comes in.
enum class ClockCheckMode {
    Off,       // taken as it is: checked where it was first imported, or trusted
    WholeLog,  // a log: nothing of it is committed before its stations are judged
    OneByOne,  // arrivals: stored until a station has its pairs, then judged at every commit
};

class Importer {
  public:
    // Lines fed between two commits.
    static constexpr std::size_t DefaultBatchLines = 100000;

    // `batchLines` 0: DefaultBatchLines, or QUORVAT_ARCHIVE_BATCH_LINES when set (for tests).
    explicit Importer(Archive& archive, std::size_t batchLines = 0);
    ~Importer();

    // The lines fed next come from the log `logPath` (kept as sourceName of
    // it) and are read with `context`. Counts start again at 0, and so does
    // the clock check.
    void beginLog(const std::string& logPath, ReceptionContext context,
                  ClockCheckMode clockCheck = ClockCheckMode::WholeLog);
    // The receptions fed next come from `source`, kept under that name.
    void beginSource(const std::string& source, ClockCheckMode clockCheck);
    // Judges what comes next another way, keeping the pairs seen so far (a
    // followed log's arrivals after its head).
    void setClockCheck(ClockCheckMode clockCheck);
    // The clock the current log's stations keep (--zone, --utc-offset): it
    // turns their times without an offset into UTC and is kept in the
    // archive for each of them, which refuses a station that keeps another.
    // Without one, a station's kept clock is used, if it has one.
    void setGivenClock(std::optional<LocalClock> clock);

    // Stores one frame line of the current log; commits when the batch is
    // full. False on a failure: error() says why, the open batch is lost and
    // the importer takes no more lines (until the next log, after a refusal).
    bool add(std::string_view before, std::string_view frameLine, std::uint64_t lineNumber);
    // Stores one reception of the current source, as add() above.
    bool add(const IncomingReception& reception);
    // Called with each reception add() took, one the archive held already
    // included, as it was stored (a log line's station and UTC receive time
    // read); what a refusal or failure let go was called for too.
    void onTaken(std::function<void(const IncomingReception&)> listener) {
        taken_ = std::move(listener);
    }
    // Keeps where `station` stands, as it last said (degrees north and east,
    // its grid square), with the station in the open batch; what is not
    // given stays as it was. False on a failure, as add().
    bool placeStation(std::string_view station, std::optional<double> latitude,
                      std::optional<double> longitude, std::optional<std::string> grid = {});

    // Keeps what the station told of a reception of the current source (as
    // add() took it) with it, in the open batch; a reception keeps the first
    // report it was given. False on a failure, as add().
    bool reportReception(const IncomingReception& reception, const ReceptionReport& report);

    // An open batch holds the archive's write lock, and other programs wait
    // for it: whoever feeds lines as they arrive commits after each arrival.
    // Commits the open batch, which ends a log held for its clock check: its
    // stations are judged on what they have. False on a failure (see
    // error()); a refusal (see refusal()) leaves nothing to commit.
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
    // Whether a stop was asked for, seen or not.
    bool stopRequested() const { return stop_ && stop_->requested(); }

    // The log (or arrival) was refused: nothing of it was stored, and
    // error() says why. refusal() tells what the clock check saw of the
    // station found off; it is empty where a station keeps another clock.
    bool refused() const { return refused_; }
    const std::optional<ClockVerdict>& refusal() const { return refusal_; }

    const ImportCounts& counts() const { return counts_; }
    const std::string& error() const { return error_; }
    // Batches committed so far (for the tests' kill hook and progress).
    std::uint64_t batchesCommitted() const { return batches_; }

  private:
    struct Batch;
    class KeyFilter;
    bool fail(const std::exception& e);
    bool commitBatch(bool ending);
    bool judgeClocks();
    void refuseStation(const std::string& station);
    void rollBack();
    void refuse(std::string why);
    const LocalClock* clockOf(const std::string& station);
    void open();
    void store(const IncomingReception& reception);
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
    std::function<void(const IncomingReception&)> taken_;
    bool stopped_ = false;
    // The epoch of the last timed frame this log made, for its untimed lines after it.
    std::optional<std::int64_t> logEpoch_;
    bool logEpochKnown_ = false;
    std::string error_;
    ClockCheckMode clockMode_ = ClockCheckMode::WholeLog;
    bool clockChecked_ = true;  // this log's stations are checked
    bool logOpened_ = false;    // a batch was opened since the log began
    ClockCheck clocks_;
    std::optional<ClockVerdict> refusal_;
    bool refused_ = false;
    std::optional<LocalClock> givenClock_;
    // The clock of each station of the current log (none: its times are UTC).
    std::unordered_map<std::string, std::optional<LocalClock>> stationClocks_;
    std::vector<std::string> logStations_;  // the stations the current log named
    ImportCounts committedCounts_;          // the counts at the last commit
    // The other stations' receptions of the digits just looked up: station, receive time.
    std::vector<std::pair<std::int64_t, std::int64_t>> heardBy_;
};

// The kill hook of the "nothing lost" tests: when the environment variable
// QUORVAT_ARCHIVE_KILL_AFTER_BATCH holds N, the process kills itself (as
// kill -9 would) right after committing batch N.
void killHook(std::uint64_t batchesCommitted);

}  // namespace quorvat::archive

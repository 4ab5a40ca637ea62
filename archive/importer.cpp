// Storing frame lines. Most lines take one of two quick roads: digits the
// archive has never seen make a new frame, and a reception it holds already
// adds nothing. Anything else (another station's reception of a known frame,
// a repeat after a reset) is a reception added to the frames of those digits,
// which the Regrouper then makes match the chain rule. Epochs are kept up to
// date as frames are appended in time order; anything else marks them stale
// for one recomputation at finish(). An import that starts on an empty
// archive leaves the look-up indexes out until it needs a look-up or
// finishes: made once at the end they cost far less than row by row.
#include "importer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <vector>

#include "epochs.h"
#include "intake.h"
#include "schema.h"
#include "storedframe.h"
#include "summaries.h"

namespace quorvat::archive {

void killHook(std::uint64_t batchesCommitted) {
    static const char* const setting = std::getenv("QUORVAT_ARCHIVE_KILL_AFTER_BATCH");
    if (!setting || std::strtoull(setting, nullptr, 10) != batchesCommitted) return;
#if defined(SIGKILL)
    std::raise(SIGKILL);
#endif
    std::_Exit(137);
}

// The digits hashes of the frames the archive holds, so that digits never seen
// before need no look-up: a hash it does not hold is surely new; one it may
// hold is looked up. A Bloom filter of a fixed size (each hash sets four bits
// of one 512-bit block, one cache line), so that its memory does not grow
// with the archive; it only answers "maybe" more often as the archive grows.
class Importer::KeyFilter {
  public:
    KeyFilter() : words_(static_cast<std::uint64_t*>(std::calloc(Words, sizeof(std::uint64_t)))) {
        if (!words_) throw std::bad_alloc();
    }
    ~KeyFilter() { std::free(words_); }
    KeyFilter(const KeyFilter&) = delete;
    KeyFilter& operator=(const KeyFilter&) = delete;

    void add(std::uint64_t hash) {
        const std::uint64_t h = mix(hash);
        std::uint64_t* block = words_ + (h >> (64 - BlockBits)) * 8;
        for (int i = 0; i < 4; ++i) {
            const unsigned bit = (h >> (9 * i)) & 511;
            block[bit >> 6] |= std::uint64_t{1} << (bit & 63);
        }
    }
    bool mayHold(std::uint64_t hash) const {
        const std::uint64_t h = mix(hash);
        const std::uint64_t* block = words_ + (h >> (64 - BlockBits)) * 8;
        for (int i = 0; i < 4; ++i) {
            const unsigned bit = (h >> (9 * i)) & 511;
            if (!(block[bit >> 6] & (std::uint64_t{1} << (bit & 63)))) return false;
        }
        return true;
    }

  private:
    static constexpr int BlockBits = 19;  // 2^19 blocks of 64 bytes: 32 MiB
    static constexpr std::size_t Words = (std::size_t{1} << BlockBits) * 8;
    // The stored hash may be weak in some bits; spread it over all 64.
    static std::uint64_t mix(std::uint64_t x) {
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebULL;
        return x ^ (x >> 31);
    }
    std::uint64_t* words_;  // calloc'd: pages never written cost no memory
};

// A running lower median over counts of each offset, the median's place
// kept as offsets come. It holds at most OffsetMedian::DefaultFineLimit
// distinct offsets: an epoch whose offsets spread wider is left to the
// recomputation.
class Importer::TailOffsets {
  public:
    explicit TailOffsets(std::int64_t epoch) : epoch(epoch) {}
    // False once the offsets spread too widely to be kept.
    bool add(std::int64_t offset) {
        const auto [at, made] = counts_.try_emplace(offset, 0);
        ++at->second;
        if (made && counts_.size() > OffsetMedian::DefaultFineLimit) return false;
        ++count_;
        if (count_ == 1) {
            middle_ = at;
            return true;
        }
        if (offset < middle_->first) ++below_;
        // The lower median's rank moves by at most one for each offset.
        const std::uint64_t rank = (count_ - 1) / 2;
        while (rank < below_) below_ -= (--middle_)->second;
        while (rank >= below_ + middle_->second) below_ += (middle_++)->second;
        return true;
    }
    std::int64_t median() const { return middle_->first; }
    const std::int64_t epoch;

  private:
    std::map<std::int64_t, std::uint64_t> counts_;
    std::map<std::int64_t, std::uint64_t>::iterator middle_;
    std::uint64_t count_ = 0;
    std::uint64_t below_ = 0;  // offsets smaller than the median's
};

// One open transaction and the statements and epoch state it uses.
struct Importer::Batch {
    explicit Batch(Database& db)
        : transaction(db),
          regrouper(db),
          find(db,
               "SELECT f.id, r.station, r.received_ms, r.source, r.line FROM frame f "
               "JOIN reception r ON r.frame = f.id WHERE f.digits_hash = ?1 AND f.digits = ?2"),
          addReception(db,
                       "INSERT OR IGNORE INTO reception (frame, station, received_ms, source, "
                       "line) VALUES (?1, ?2, ?3, ?4, ?5)"),
          frameTime(db, "SELECT received_ms, epoch FROM frame WHERE id = ?1"),
          walk(db,
               "SELECT r.line, r.station, r.received_ms, f.digits FROM reception r "
               "JOIN frame f ON f.id = r.frame WHERE r.source = ?1 AND r.line >= ?2 "
               "ORDER BY r.line") {
        stale = epochsStale(db);
        Statement last(db,
                       "SELECT received_ms, bus_time, epoch FROM frame "
                       "WHERE received_ms IS NOT NULL ORDER BY received_ms DESC LIMIT 1");
        if (last.step()) {
            lastMs = last.integer(0);
            last.reset();
        }
        Statement withOffset(db,
                             "SELECT received_ms, bus_time, epoch FROM frame "
                             "WHERE received_ms IS NOT NULL AND bus_time IS NOT NULL "
                             "ORDER BY received_ms DESC LIMIT 1");
        if (withOffset.step()) {
            lastOffset = clockOffsetMs(withOffset.integer(0), withOffset.integer(1));
            lastEpoch = withOffset.optionalInteger(2);
            withOffset.reset();
        }
        Statement epochs(db,
                         "SELECT id, start_ms, first_ms, last_ms, frames FROM epoch ORDER BY id");
        while (epochs.step()) {
            previousMaxStart = maxStart;
            maxStart = std::max(maxStart.value_or(epochs.integer(1)), epochs.integer(1));
            tail = {epochs.integer(0), epochs.integer(1), epochs.integer(2), epochs.integer(3),
                    epochs.integer(4)};
        }
        // Appending continues the epoch numbered last only when the latest frame is in it.
        if (lastOffset && (!tail || lastEpoch != tail->id)) stale = true;
    }

    struct EpochRow {
        std::int64_t id, start, first, last, frames;
    };

    Transaction transaction;
    Regrouper regrouper;
    Statement find, addReception;
    Statement frameTime;  // a frame's receive time and epoch
    // The receptions this log gave in an earlier import, walked in line order
    // beside the lines read now: a log imported again is told from them.
    Statement walk;
    bool walking = false;  // `walk` stands on a row
    bool walkEnded = false;
    bool indexesMissing = false;
    bool stale = false;
    bool markedStale = false;
    std::optional<std::int64_t> lastMs;      // latest receive time of any frame
    std::optional<std::int64_t> lastOffset;  // clock offset of the latest frame with a bus time
    std::optional<std::int64_t> lastEpoch;
    std::optional<EpochRow> tail;  // the epoch numbered last
    bool tailChanged = false;
    std::optional<std::int64_t> maxStart, previousMaxStart;
    std::size_t lines = 0;
};

namespace {

std::size_t batchSize(std::size_t asked) {
    if (asked > 0) return asked;
    const char* setting = std::getenv("QUORVAT_ARCHIVE_BATCH_LINES");
    const unsigned long long lines = setting ? std::strtoull(setting, nullptr, 10) : 0;
    return lines > 0 ? static_cast<std::size_t>(lines) : Importer::DefaultBatchLines;
}

}  // namespace

Importer::Importer(Archive& archive, std::size_t batchLines)
    : archive_(archive), batchLines_(batchSize(batchLines)) {}

Importer::~Importer() = default;

void Importer::beginLog(const std::string& logPath, ReceptionContext context,
                        ClockCheckMode clockCheck) {
    beginSource(sourceName(logPath), clockCheck);
    context_ = std::move(context);
}

void Importer::beginSource(const std::string& source, ClockCheckMode clockCheck) {
    source_ = source;
    sourceId_.reset();
    context_ = {};
    counts_ = {};
    committedCounts_ = {};
    clockMode_ = clockCheck;
    clockChecked_ = clockCheck != ClockCheckMode::Off;
    logOpened_ = false;
    clocks_.clear();
    logStations_.clear();
    givenClock_.reset();
    stationClocks_.clear();
    if (refused_) {
        refused_ = false;
        refusal_.reset();
        error_.clear();
    }
    logEpoch_.reset();
    logEpochKnown_ = false;
    if (batch_) {
        batch_->walk.reset();
        batch_->walking = false;
        batch_->walkEnded = false;
    }
}

void Importer::setGivenClock(std::optional<LocalClock> clock) {
    givenClock_ = std::move(clock);
    stationClocks_.clear();
}

void Importer::setClockCheck(ClockCheckMode clockCheck) {
    if (clockCheck == ClockCheckMode::Off) clockChecked_ = false;
    clockMode_ = clockCheck;
}

bool Importer::fail(const std::exception& e) {
    batch_.reset();  // rolls back
    tail_.reset();
    stationClocks_.clear();
    error_ = e.what();
    return false;
}

void Importer::open() {
    if (batch_) return;
    batch_ = std::make_unique<Batch>(archive_.db());
    // Another program that wrote the archive since this one's last batch may have
    // added keys the filter does not know.
    Statement version(archive_.db(), "PRAGMA data_version");
    version.step();
    const std::int64_t now = version.integer(0);
    version.reset();
    if (dataVersion_ && *dataVersion_ != now) {
        keys_.reset();
        tail_.reset();
    }
    dataVersion_ = now;
    Statement any(archive_.db(), "SELECT EXISTS (SELECT 1 FROM frame)");
    any.step();
    const bool empty = any.integer(0) == 0;
    any.reset();
    if (empty) dropLookupIndexes(archive_.db());
    // A log that comes into an empty archive has no other station's frames to be judged by.
    if (!logOpened_ && empty && clockMode_ == ClockCheckMode::WholeLog) clockChecked_ = false;
    logOpened_ = true;
    batch_->indexesMissing = empty || lookupIndexesMissing(archive_.db());
}

namespace {

// The id of `name` in the table `table` (station or source), added when missing.
std::int64_t nameId(Database& db, const char* table, const std::string& name) {
    Statement insert(db, std::string("INSERT OR IGNORE INTO ") + table + " (name) VALUES (?1)");
    insert.bind(1, std::string_view(name)).run();
    Statement find(db, std::string("SELECT id FROM ") + table + " WHERE name = ?1");
    find.bind(1, std::string_view(name));
    find.step();
    const std::int64_t id = find.integer(0);
    find.reset();
    return id;
}

}  // namespace

std::int64_t Importer::stationId(const std::string& name) {
    const auto known = stations_.find(name);
    if (known != stations_.end()) return known->second;
    const std::int64_t id = nameId(archive_.db(), "station", name);
    stations_.emplace(name, id);
    return id;
}

std::int64_t Importer::sourceId() {
    if (!sourceId_) sourceId_ = nameId(archive_.db(), "source", source_);
    return *sourceId_;
}

// The epoch of a new frame that comes after every frame with a receive time,
// as the recomputation would give it; nothing (and the epochs marked stale)
// where that cannot be told here.
std::optional<std::int64_t> Importer::appendEpoch(std::int64_t receivedMs,
                                                  const std::optional<std::int64_t>& busTime) {
    Batch& b = *batch_;
    if (b.stale || (b.lastMs && receivedMs <= *b.lastMs)) {
        b.stale = true;
        return std::nullopt;
    }
    b.lastMs = receivedMs;
    if (!busTime) return std::nullopt;
    const std::int64_t offset = clockOffsetMs(receivedMs, *busTime);
    if (b.lastOffset && std::llabs(offset - *b.lastOffset) <= EpochGapMs) {
        Batch::EpochRow& e = *b.tail;
        e.last = receivedMs;
        ++e.frames;
        if (!addToTail(offset, false)) return std::nullopt;
    } else {
        if (b.maxStart && offset <= *b.maxStart) {
            b.stale = true;
            return std::nullopt;
        }
        const std::int64_t id = b.tail ? b.tail->id + 1 : 1;
        b.previousMaxStart = b.maxStart;
        b.maxStart = offset;
        if (b.tailChanged) closeBatch();
        b.tail = Batch::EpochRow{id, offset, receivedMs, receivedMs, 1};
        tail_ = std::make_unique<TailOffsets>(id);
        tail_->add(offset);
    }
    b.tailChanged = true;
    b.lastOffset = offset;
    b.lastEpoch = b.tail->id;
    return b.tail->id;
}

// Counts one more reception of the epoch numbered last (`stored` already, or
// of a frame about to be): its start moves to the new median, which must stay
// above the start of every other epoch.
bool Importer::addToTail(std::int64_t offset, bool stored) {
    Batch& b = *batch_;
    if (!b.tail) {
        b.stale = true;
        return false;
    }
    bool kept = true;
    if (tail_ && tail_->epoch == b.tail->id) {
        kept = tail_->add(offset);
    } else {
        // The receptions of the epoch as stored, read when first needed; that
        // needs the look-up indexes. One already stored is read with them.
        tail_.reset();
        if (b.indexesMissing) {
            b.stale = true;
            return false;
        }
        tail_ = std::make_unique<TailOffsets>(b.tail->id);
        Statement offsets(archive_.db(),
                          "SELECT r.received_ms - 1000 * f.bus_time FROM frame f "
                          "JOIN reception r ON r.frame = f.id WHERE f.received_ms BETWEEN ?2 AND "
                          "?3 AND f.epoch = ?1 AND f.bus_time IS NOT NULL AND r.received_ms IS "
                          "NOT NULL");
        offsets.bind(1, b.tail->id).bind(2, b.tail->first).bind(3, b.tail->last);
        while (kept && offsets.step()) kept = tail_->add(offsets.integer(0));
        if (kept && !stored) kept = tail_->add(offset);
    }
    if (!kept) {
        tail_.reset();
        b.stale = true;
        return false;
    }
    const std::int64_t start = tail_->median();
    if (b.previousMaxStart && start <= *b.previousMaxStart) {
        b.stale = true;
        return false;
    }
    b.tail->start = start;
    b.maxStart = start;
    b.tailChanged = true;
    return true;
}

// A reception joined the known frame `frame` without changing the frames:
// it moves the start of that frame's epoch, and a frame without a receive
// time may now have another first reception, whose log gives its epoch.
void Importer::joined(const std::optional<std::int64_t>& frame,
                      const std::optional<std::int64_t>& receivedMs,
                      const std::optional<std::int64_t>& busTime) {
    Batch& b = *batch_;
    if (b.stale || !frame) {
        b.stale = true;
        return;
    }
    Statement& q = b.frameTime;
    q.bind(1, *frame);
    if (!q.step()) {
        b.stale = true;
        return;
    }
    const bool timed = !q.isNull(0);
    const std::optional<std::int64_t> epoch = q.optionalInteger(1);
    q.reset();
    if (!timed) {
        b.stale = true;
    } else if (receivedMs && busTime) {
        if (!b.tail || epoch != b.tail->id)
            b.stale = true;
        else
            addToTail(clockOffsetMs(*receivedMs, *busTime), true);
    }
}

// Writes the epoch numbered last as the appends left it.
void Importer::closeBatch() {
    Batch& b = *batch_;
    if (!b.tailChanged || !b.tail) return;
    Statement put(archive_.db(),
                  "INSERT OR REPLACE INTO epoch (id, start_ms, first_ms, last_ms, frames) "
                  "VALUES (?1, ?2, ?3, ?4, ?5)");
    put.bind(1, b.tail->id)
        .bind(2, b.tail->start)
        .bind(3, b.tail->first)
        .bind(4, b.tail->last)
        .bind(5, b.tail->frames)
        .run();
    b.tailChanged = false;
}

// Whether this log's line `line` gave the same reception in an earlier import.
bool Importer::knownFromWalk(std::int64_t source, std::int64_t line, std::int64_t station,
                             const std::optional<std::int64_t>& receivedMs,
                             const StoredFrame& record) {
    Batch& b = *batch_;
    if (b.walkEnded) return false;
    int steps = 0;
    while (b.walking && b.walk.integer(0) < line && steps < 16) {
        b.walking = b.walk.step();
        ++steps;
    }
    if (!b.walking && steps > 0) {
        b.walkEnded = true;
        return false;
    }
    if (!b.walking || b.walk.integer(0) < line) {
        b.walk.reset();
        b.walk.bind(1, source).bind(2, line);
        b.walking = b.walk.step();
        if (!b.walking) {
            b.walkEnded = true;
            return false;
        }
    }
    bool same = false;
    while (b.walking && b.walk.integer(0) == line) {
        same = same || (b.walk.integer(1) == station && b.walk.optionalInteger(2) == receivedMs &&
                        b.walk.isBlob(3) == record.keyIsBlob && b.walk.blob(3) == record.key);
        b.walking = b.walk.step();
    }
    if (!b.walking) b.walkEnded = true;
    return same;
}

bool Importer::mayHold(const StoredFrame& record) {
    if (!keys_) {
        keys_ = std::make_unique<KeyFilter>();
        Statement all(archive_.db(), "SELECT digits_hash FROM frame");
        while (all.step()) keys_->add(static_cast<std::uint64_t>(all.integer(0)));
    }
    return keys_->mayHold(static_cast<std::uint64_t>(record.hash));
}

void Importer::store(const IncomingReception& reception) {
    open();
    Batch& b = *batch_;
    const StoredFrame record = recordFrame(reception.frameLine);
    ++counts_.frameLines;
    if (record.quality == FrameQuality::Short) ++counts_.shortFrames;
    if (record.quality == FrameQuality::NotHex) ++counts_.notHexFrames;
    const std::string stationName(reception.station);
    const std::int64_t station = stationId(stationName);
    const std::int64_t source = sourceId();
    const auto line = static_cast<std::int64_t>(reception.line);
    if (clockChecked_ &&
        std::find(logStations_.begin(), logStations_.end(), stationName) == logStations_.end())
        logStations_.push_back(stationName);

    if (knownFromWalk(source, line, station, reception.receivedMs, record)) {
        ++counts_.framesKnown;
        logEpochKnown_ = false;
        return;
    }
    std::optional<std::int64_t> anyFrame;
    bool same = false;
    if (mayHold(record)) {
        if (b.indexesMissing) {
            makeLookupIndexes(archive_.db());
            b.indexesMissing = false;
        }
        bindKeyLookup(b.find, record);
        heardBy_.clear();
        while (b.find.step()) {
            if (!anyFrame) anyFrame = b.find.integer(0);
            const std::optional<std::int64_t> ms = b.find.optionalInteger(2);
            if (b.find.integer(1) != station) {
                if (ms && clockChecked_) heardBy_.emplace_back(b.find.integer(1), *ms);
                continue;
            }
            if (same) continue;
            same = reception.receivedMs
                       ? ms == reception.receivedMs
                       : !ms && b.find.integer(3) == source && b.find.integer(4) == line;
        }
        if (!same && clockChecked_ && reception.receivedMs) {
            bool paired = false;
            for (const auto& [other, otherMs] : heardBy_)
                paired =
                    clocks_.addPair(stationName, *reception.receivedMs, other, otherMs) || paired;
            if (paired) clocks_.countPairedFrame(stationName);
        }
    }
    if (same) {
        ++counts_.framesKnown;
        logEpochKnown_ = false;
        return;
    }

    if (clockChecked_) clocks_.noteNew(stationName);
    if (!anyFrame) {
        std::optional<std::int64_t> epoch;
        if (reception.receivedMs) {
            epoch = appendEpoch(*reception.receivedMs, record.busTime);
            // Only a frame with a readable bus time gives its epoch to untimed lines after it.
            if (record.busTime) {
                logEpoch_ = epoch;
                logEpochKnown_ = !b.stale;
            }
        } else if (logEpochKnown_ && !b.stale) {
            epoch = logEpoch_;
        } else {
            b.stale = true;
        }
        const std::int64_t frame = b.regrouper.insertFrame(record, reception.receivedMs, epoch);
        keys_->add(static_cast<std::uint64_t>(record.hash));
        b.addReception.bind(1, frame).bind(2, station).bind(3, reception.receivedMs);
        b.addReception.bind(4, source).bind(5, line).run();
        ++counts_.framesNew;
        ++counts_.receptionsAdded;
        return;
    }

    logEpochKnown_ = false;
    b.addReception.bind(1, *anyFrame).bind(2, station).bind(3, reception.receivedMs);
    b.addReception.bind(4, source).bind(5, line).run();
    if (archive_.db().changes() == 0) {
        // The same line of the same log gave this frame to this station before,
        // with another receive time: the log changed under its name.
        ++counts_.framesKnown;
        return;
    }
    ++counts_.receptionsAdded;
    const RegroupResult result = b.regrouper.regroup(record, ReceptionPlace{source, line, station});
    if (result.changed)
        b.stale = true;
    else
        joined(result.watchedFrame, reception.receivedMs, record.busTime);
    const bool made =
        result.watchedFrame && std::find(result.newFrames.begin(), result.newFrames.end(),
                                         *result.watchedFrame) != result.newFrames.end();
    ++(made ? counts_.framesNew : counts_.framesKnown);
}

bool Importer::add(std::string_view before, std::string_view frameLine, std::uint64_t lineNumber) {
    if (!error_.empty() || stopped_) return false;
    Reception reception = parseReception(before, context_);
    try {
        const LocalClock* clock = clockOf(reception.station);
        if (refused_) return false;
        if (clock && reception.localMs) {
            LocalClock::Reading reading;
            reception.receivedMs = clock->toUtcMs(*reception.localMs, reading);
            if (reading == LocalClock::Reading::Ambiguous) ++counts_.ambiguousTimes;
            if (reading == LocalClock::Reading::Skipped) ++counts_.skippedTimes;
        }
    } catch (const std::exception& e) {
        return fail(e);
    }
    return add(IncomingReception{reception.station, reception.receivedMs, frameLine, lineNumber});
}

// The clock of a station of the current log: the one given for the log,
// kept for the station when it keeps none (and refused when it keeps
// another), else the one it keeps.
const LocalClock* Importer::clockOf(const std::string& station) {
    const auto known = stationClocks_.find(station);
    if (known != stationClocks_.end()) return known->second ? &*known->second : nullptr;
    open();
    const std::int64_t id = stationId(station);
    Statement kept(archive_.db(), "SELECT clock FROM station WHERE id = ?1");
    kept.bind(1, id);
    std::optional<std::string> keeps;
    if (kept.step() && !kept.isNull(0)) keeps = std::string(kept.text(0));
    kept.reset();
    std::optional<LocalClock> clock;
    if (givenClock_) {
        if (keeps && *keeps != givenClock_->name()) {
            refuse("station " + station + " keeps " + clockText(*keeps) +
                   " in this archive; give that or none instead of " +
                   clockText(givenClock_->name()));
            return nullptr;
        }
        if (!keeps) {
            Statement keep(archive_.db(), "UPDATE station SET clock = ?1 WHERE id = ?2");
            keep.bind(1, std::string_view(givenClock_->name())).bind(2, id).run();
        }
        clock = givenClock_;
    } else if (keeps) {
        std::string error;
        clock = LocalClock::named(*keeps, error);
        if (!clock) throw std::runtime_error("station " + station + ": " + error);
    }
    const auto placed = stationClocks_.emplace(station, std::move(clock)).first;
    return placed->second ? &*placed->second : nullptr;
}

bool Importer::add(const IncomingReception& reception) {
    if (!error_.empty() || stopped_) return false;
    try {
        store(reception);
        if (taken_) taken_(reception);
        // A batch held for the clock check is offered again each time it grows by a batch.
        if (++batch_->lines % batchLines_ == 0) return commitBatch(false) && !stopped_;
        return true;
    } catch (const std::exception& e) {
        return fail(e);
    }
}

bool Importer::placeStation(std::string_view station, std::optional<double> latitude,
                            std::optional<double> longitude, std::optional<std::string> grid) {
    if (!error_.empty() || stopped_) return false;
    if (!latitude && !longitude && !grid) return true;
    try {
        open();
        Statement place(archive_.db(),
                        "UPDATE station SET latitude = coalesce(?2, latitude), "
                        "longitude = coalesce(?3, longitude), grid = coalesce(?4, grid) "
                        "WHERE id = ?1");
        place.bind(1, stationId(std::string(station)));
        if (latitude) place.bind(2, *latitude);
        if (longitude) place.bind(3, *longitude);
        if (grid) place.bind(4, std::string_view(*grid));
        place.run();
        return true;
    } catch (const std::exception& e) {
        return fail(e);
    }
}

bool Importer::reportReception(const IncomingReception& reception, const ReceptionReport& report) {
    if (!error_.empty() || stopped_) return false;
    if (report.empty()) return true;
    try {
        open();
        Statement keep(archive_.db(),
                       "INSERT OR IGNORE INTO reception_report (source, line, station, azimuth, "
                       "elevation, f_down, tnc_port, version) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                       "?8)");
        keep.bind(1, sourceId())
            .bind(2, static_cast<std::int64_t>(reception.line))
            .bind(3, stationId(std::string(reception.station)));
        if (report.azimuth) keep.bind(4, *report.azimuth);
        if (report.elevation) keep.bind(5, *report.elevation);
        if (report.fDown) keep.bind(6, *report.fDown);
        if (report.tncPort) keep.bind(7, *report.tncPort);
        if (report.version) keep.bind(8, std::string_view(*report.version));
        keep.run();
        return true;
    } catch (const std::exception& e) {
        return fail(e);
    }
}

bool Importer::commit() {
    return commitBatch(true);
}

// Lets the open batch go: what it made (stations, a kept clock) is gone,
// and the counts are those of the last commit.
void Importer::rollBack() {
    batch_.reset();
    tail_.reset();
    stations_.clear();
    stationClocks_.clear();
    sourceId_.reset();
    counts_ = committedCounts_;
}

void Importer::refuse(std::string why) {
    rollBack();
    error_ = std::move(why);
    refused_ = true;
}

void Importer::refuseStation(const std::string& station) {
    ClockVerdict verdict = clocks_.verdict(station);
    Statement name(archive_.db(), "SELECT name FROM station WHERE id = ?1");
    for (const std::int64_t other : clocks_.others(station)) {
        name.bind(1, other);
        if (name.step()) verdict.others.emplace_back(name.text(0));
        name.reset();
    }
    std::sort(verdict.others.begin(), verdict.others.end());
    refuse(
        clockVerdictText(verdict, logStations_.size() > 1 ? "station " + station + "'s" : "its"));
    refusal_ = std::move(verdict);
}

// Judges the stations that have their pairs; false when one was found off
// and refused.
bool Importer::judgeClocks() {
    const std::optional<std::string> off = clocks_.judge(clockMode_ == ClockCheckMode::OneByOne);
    if (!off) return true;
    refuseStation(*off);
    return false;
}

bool Importer::commitBatch(bool ending) {
    if (refused_) return true;  // what showed it was let go; nothing is open
    if (!error_.empty()) return false;
    if (!batch_) return true;
    try {
        if (clockChecked_) {
            if (!judgeClocks()) return false;
            if (!ending && clockMode_ == ClockCheckMode::WholeLog && clocks_.holdsUndecided()) {
                // Held until its stations are judged; a stop request lets it go.
                if (stop_ && stop_->requested()) {
                    rollBack();
                    stopped_ = true;
                }
                return true;
            }
        }
        Batch& b = *batch_;
        if (b.stale && !b.markedStale) markEpochsStale(archive_.db());
        if (b.stale) tail_.reset();
        closeBatch();
        b.walk.reset();
        // With epochs waiting, the summaries are made once they are settled.
        if (!b.stale && !epochsStale(archive_.db())) refreshSummaries(archive_.db());
        b.transaction.commit();
        batch_.reset();
        ++batches_;
        clocks_.committed();
        committedCounts_ = counts_;
        killHook(batches_);
        if (stop_ && stop_->requested()) stopped_ = true;
        return true;
    } catch (const std::exception& e) {
        return fail(e);
    }
}

bool Importer::finish() {
    if (!commit()) return false;
    try {
        if (lookupIndexesMissing(archive_.db())) {
            Transaction transaction(archive_.db());
            makeLookupIndexes(archive_.db());
            transaction.commit();
        }
    } catch (const std::exception& e) {
        return fail(e);
    }
    const std::string error = archive_.updateEpochs();
    if (!error.empty()) {
        error_ = error;
        return false;
    }
    return true;
}

}  // namespace quorvat::archive

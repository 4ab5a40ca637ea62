// Storing frame lines. Most lines take one of two quick roads: digits the
// archive has never seen make a new frame, and a reception it holds already
// adds nothing. Anything else (another station's reception of a known frame,
// a repeat after a reset) is a reception added to the frames of those digits,
// which the Regrouper then makes match the chain rule. Epochs are kept up to
// date as frames are appended in time order; anything else marks them stale
// for one recomputation at finish().
#include "importer.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "epochs.h"
#include "framerecord.h"

namespace quorvat::archive {

void killHook(std::uint64_t batchesCommitted) {
    static const char* const setting = std::getenv("QUORVAT_ARCHIVE_KILL_AFTER_BATCH");
    if (!setting || std::strtoull(setting, nullptr, 10) != batchesCommitted) return;
#if defined(SIGKILL)
    std::raise(SIGKILL);
#endif
    std::_Exit(137);
}

// One open transaction and the statements and epoch state it uses.
struct Importer::Batch {
    explicit Batch(Database& db)
        : transaction(db),
          regrouper(db),
          find(db,
               "SELECT f.id, r.station, r.received_ms, r.source, r.line FROM frame f "
               "JOIN reception r ON r.frame = f.id WHERE f.digits = ?1"),
          addReception(db,
                       "INSERT INTO reception (frame, station, received_ms, source, line) "
                       "VALUES (?1, ?2, ?3, ?4, ?5)"),
          frameOf(db, "SELECT frame FROM reception WHERE id = ?1") {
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
    Statement find, addReception, frameOf;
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

Importer::Importer(Archive& archive, std::size_t batchLines)
    : archive_(archive), batchLines_(batchLines == 0 ? 1 : batchLines) {}

Importer::~Importer() = default;

void Importer::beginLog(const std::string& logPath, ReceptionContext context) {
    source_ = sourceName(logPath);
    sourceId_.reset();
    context_ = std::move(context);
    counts_ = {};
    logEpoch_.reset();
    logEpochKnown_ = false;
}

bool Importer::fail(const std::exception& e) {
    batch_.reset();  // rolls back
    error_ = e.what();
    return false;
}

void Importer::open() {
    if (!batch_) batch_ = std::make_unique<Batch>(archive_.db());
}

std::int64_t Importer::stationId(const std::string& name) {
    const auto known = stations_.find(name);
    if (known != stations_.end()) return known->second;
    Database& db = archive_.db();
    Statement insert(db, "INSERT OR IGNORE INTO station (name) VALUES (?1)");
    insert.bind(1, std::string_view(name)).run();
    Statement find(db, "SELECT id FROM station WHERE name = ?1");
    find.bind(1, std::string_view(name));
    find.step();
    const std::int64_t id = find.integer(0);
    find.reset();
    stations_.emplace(name, id);
    return id;
}

std::int64_t Importer::sourceId() {
    if (sourceId_) return *sourceId_;
    Database& db = archive_.db();
    Statement insert(db, "INSERT OR IGNORE INTO source (name) VALUES (?1)");
    insert.bind(1, std::string_view(source_)).run();
    Statement find(db, "SELECT id FROM source WHERE name = ?1");
    find.bind(1, std::string_view(source_));
    find.step();
    sourceId_ = find.integer(0);
    find.reset();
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
        if (offset < e.start) {
            // A lower start must stay above the start of the epoch numbered before it.
            if (b.previousMaxStart && offset <= *b.previousMaxStart) {
                b.stale = true;
                return std::nullopt;
            }
            e.start = offset;
            b.maxStart = offset;
        }
        e.last = receivedMs;
        ++e.frames;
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
    }
    b.tailChanged = true;
    b.lastOffset = offset;
    b.lastEpoch = b.tail->id;
    return b.tail->id;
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

void Importer::store(std::string_view before, std::string_view frameLine,
                     std::uint64_t lineNumber) {
    open();
    Batch& b = *batch_;
    const Reception reception = parseReception(before, context_);
    const FrameRecord record = recordFrame(frameLine);
    ++counts_.frameLines;
    if (record.quality == Quality::Short) ++counts_.shortFrames;
    if (record.quality == Quality::NotHex) ++counts_.notHexFrames;
    const std::int64_t station = stationId(reception.station);
    const std::int64_t source = sourceId();
    const auto line = static_cast<std::int64_t>(lineNumber);

    bindKey(b.find, 1, record);
    std::optional<std::int64_t> anyFrame;
    bool same = false;
    while (b.find.step()) {
        if (!anyFrame) anyFrame = b.find.integer(0);
        if (same || b.find.integer(1) != station) continue;
        const std::optional<std::int64_t> ms = b.find.optionalInteger(2);
        same = reception.receivedMs
                   ? ms == reception.receivedMs
                   : !ms && b.find.integer(3) == source && b.find.integer(4) == line;
    }
    if (same) {
        ++counts_.framesKnown;
        logEpochKnown_ = false;
        return;
    }
    ++counts_.receptionsAdded;

    if (!anyFrame) {
        std::optional<std::int64_t> epoch;
        if (reception.receivedMs) {
            epoch = appendEpoch(*reception.receivedMs, record.busTime);
            logEpoch_ = epoch;
            logEpochKnown_ = !b.stale;
        } else if (logEpochKnown_ && !b.stale) {
            epoch = logEpoch_;
        } else {
            b.stale = true;
        }
        const std::int64_t frame = b.regrouper.insertFrame(record, reception.receivedMs, epoch);
        b.addReception.bind(1, frame).bind(2, station).bind(3, reception.receivedMs);
        b.addReception.bind(4, source).bind(5, line).run();
        ++counts_.framesNew;
        return;
    }

    b.addReception.bind(1, *anyFrame).bind(2, station).bind(3, reception.receivedMs);
    b.addReception.bind(4, source).bind(5, line).run();
    const std::int64_t added = archive_.db().lastInsertId();
    const RegroupResult result = b.regrouper.regroup(record);
    if (result.changed) b.stale = true;
    logEpochKnown_ = false;
    b.frameOf.bind(1, added);
    b.frameOf.step();
    const std::int64_t frame = b.frameOf.integer(0);
    b.frameOf.reset();
    const bool made = std::find(result.newFrames.begin(), result.newFrames.end(), frame) !=
                      result.newFrames.end();
    ++(made ? counts_.framesNew : counts_.framesKnown);
}

bool Importer::add(std::string_view before, std::string_view frameLine, std::uint64_t lineNumber) {
    if (!error_.empty()) return false;
    try {
        store(before, frameLine, lineNumber);
        if (++batch_->lines >= batchLines_) return commit();
        return true;
    } catch (const std::exception& e) {
        return fail(e);
    }
}

bool Importer::commit() {
    if (!error_.empty()) return false;
    if (!batch_) return true;
    try {
        Batch& b = *batch_;
        if (b.stale && !b.markedStale) markEpochsStale(archive_.db());
        closeBatch();
        b.transaction.commit();
        batch_.reset();
        ++batches_;
        killHook(batches_);
        return true;
    } catch (const std::exception& e) {
        return fail(e);
    }
}

bool Importer::finish() {
    if (!commit()) return false;
    const std::string error = archive_.updateEpochs();
    if (!error.empty()) {
        error_ = error;
        return false;
    }
    return true;
}

}  // namespace quorvat::archive

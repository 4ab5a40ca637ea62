// Opening, checking and creating the archive file, the calibration check,
// and the archive-wide questions (info) and changes (forget).
#include "archive.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "decoder.h"
#include "epochs.h"
#include "framematching.h"
#include "schema.h"
#include "storedframe.h"
#include "summaries.h"

namespace quorvat::archive {

namespace fs = std::filesystem;

fs::path defaultArchivePath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    fs::path base;
    if (data && *data && fs::path(data).is_absolute()) {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : ".") / ".local" / "share";
    }
    return base / "Quorvat" / "mission.sqlite";
}

std::string sourceName(const std::string& logPath) {
    if (logPath == "-") return logPath;
    std::error_code ec;
    const fs::path absolute = fs::absolute(logPath, ec);
    return (ec ? fs::path(logPath) : absolute).lexically_normal().string();
}

namespace {

std::uint32_t bigEndian(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// Reads the first bytes of a file through SQLite's own file layer. POSIX
// locks belong to the process: closing any other handle on the archive would
// drop the locks this process's connections hold on it, and another program
// would then take the archive for unused and remove its write-ahead log and
// its index while they are still in use here. SQLite keeps such a handle open
// until its connections are done. Bytes past the end of the file read as 0.
int readFileStart(const fs::path& path, unsigned char* bytes, int count) {
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (!vfs) return SQLITE_ERROR;
    const std::string name = path.string();  // must outlive the handle
    std::vector<char> storage(static_cast<std::size_t>(vfs->szOsFile));
    auto* file = reinterpret_cast<sqlite3_file*>(storage.data());
    int flags = 0;
    int rc =
        vfs->xOpen(vfs, name.c_str(), file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &flags);
    if (rc != SQLITE_OK) return rc;
    rc = file->pMethods->xRead(file, bytes, count, 0);
    file->pMethods->xClose(file);
    return rc;
}

// Tells from its first 100 bytes whether a file is an archive this program
// may open; an empty text when it is.
std::string checkHeader(const fs::path& path, bool& refused) {
    unsigned char header[100] = {};
    const int rc = readFileStart(path, header, sizeof header);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
        return "cannot read it: " + std::string(sqlite3_errstr(rc));
    refused = true;
    if (rc == SQLITE_IOERR_SHORT_READ || std::memcmp(header, "SQLite format 3", 16) != 0)
        return "it is not a mission archive (not an SQLite database); left untouched";
    if (bigEndian(header + 68) != static_cast<std::uint32_t>(ApplicationId))
        return "it is an SQLite database of another program, not a mission archive; left "
               "untouched";
    const std::uint32_t version = bigEndian(header + 60);
    if (version > static_cast<std::uint32_t>(SchemaVersion))
        return "it was written by a newer version of this program (archive schema " +
               std::to_string(version) + ", this one reads up to " + std::to_string(SchemaVersion) +
               "); left untouched";
    refused = false;
    return {};
}

std::int64_t metaInteger(Database& db, const char* key, std::int64_t otherwise) {
    Statement q(db, "SELECT value FROM meta WHERE key = ?1");
    q.bind(1, std::string_view(key));
    if (!q.step()) return otherwise;
    const std::int64_t value = q.integer(0);
    q.reset();
    return value;
}

void setMeta(Database& db, const char* key, std::int64_t value) {
    Statement q(db, "INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2)");
    q.bind(1, std::string_view(key)).bind(2, value).run();
}

// Makes every stored value again from the stored digits.
std::int64_t recalibrate(Database& db) {
    std::string sql = "UPDATE frame SET bus_time = ?1, page = ?2, quality = ?3";
    for (int ch = 0; ch < ChannelCount; ++ch)
        sql += ", " + channelColumn(ch) + " = ?" + std::to_string(4 + ch);
    sql += " WHERE id = ?" + std::to_string(4 + ChannelCount);
    Statement update(db, sql);
    Statement frames(db, "SELECT id, digits FROM frame");
    std::int64_t count = 0;
    while (frames.step()) {
        const StoredFrame r = recordFromKey(frames.blob(1), frames.isBlob(1));
        update.bind(1, r.busTime);
        update.bind(2, r.page ? std::optional<std::int64_t>(*r.page) : std::nullopt);
        if (r.quality == FrameQuality::Good)
            update.bindNull(3);
        else
            update.bind(3, qualityText(r.quality));
        for (int ch = 0; ch < ChannelCount; ++ch) update.bind(4 + ch, r.values[ch]);
        update.bind(4 + ChannelCount, frames.integer(0)).run();
        ++count;
    }
    setMeta(db, "calibration_version", CalibrationVersion);
    return count;
}

// What an archive's file needs before it is read.
struct ArchiveState {
    bool foreign = false, empty = false, otherCalibrations = false, staleEpochs = false,
         noLookupIndexes = false;
    int schema = SchemaVersion;
    bool current() const {
        return !foreign && !empty && !otherCalibrations && !staleEpochs && !noLookupIndexes &&
               schema == SchemaVersion;
    }
};

ArchiveState look(Database& db) {
    ArchiveState state;
    Statement id(db, "PRAGMA application_id");
    id.step();
    state.foreign = id.integer(0) != ApplicationId;
    id.reset();
    Statement tables(db, "SELECT count(*) FROM sqlite_master WHERE name = 'frame'");
    tables.step();
    state.empty = tables.integer(0) == 0;
    tables.reset();
    if (!state.foreign && !state.empty) {
        Statement version(db, "PRAGMA user_version");
        version.step();
        state.schema = static_cast<int>(version.integer(0));
        version.reset();
        state.otherCalibrations = metaInteger(db, "calibration_version", -1) != CalibrationVersion;
        state.staleEpochs = epochsStale(db);
        state.noLookupIndexes = lookupIndexesMissing(db);
    }
    return state;
}

ArchiveState lookInTransaction(Database& db) {
    Transaction reading(db, false);
    const ArchiveState state = look(db);
    reading.commit();
    return state;
}

// Refuses a database of another program; true when it did.
bool refusedAsForeign(const ArchiveState& state, OpenResult& result) {
    if (!state.foreign) return false;
    result.refused = true;
    result.error = "it is an SQLite database of another program, not a mission archive";
    return true;
}

// What every connection to an archive sets first.
void settleConnection(Database& db) {
    db.exec("PRAGMA busy_timeout = " + std::to_string(BusyTimeoutMs));
    // In pages: 64 MiB of the archive's 16 KiB pages. A size in KiB is turned
    // into pages at the page size in force when it is set, before the file's is
    // known, and let the cache grow to four times that.
    db.exec("PRAGMA cache_size = 4096");
}

constexpr int CantOpen = 14;  // SQLITE_CANTOPEN
constexpr int ReadOnly = 8;   // SQLITE_READONLY
constexpr int Busy = 5;       // SQLITE_BUSY

// Turns a new file to the write-ahead log. That takes the file for this
// connection alone and fails at once, without the busy timeout, while another
// program looks at the new file: it is tried again until the timeout.
void useWriteAheadLog(Database& db) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(BusyTimeoutMs);
    while (true) {
        try {
            db.exec("PRAGMA journal_mode = WAL");
            return;
        } catch (const SqlError& e) {
            if (e.code() != Busy || std::chrono::steady_clock::now() > deadline) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Gives a new file its page size, incremental vacuum and the archive's mark.
// Setting the vacuum mode alone already writes the file's first page, so
// the mark goes in the same transaction: another program opening the file
// meanwhile must never find a first page without it. A plain BEGIN, since
// the vacuum mode is fixed once a write transaction has begun; two programs
// making the file at once may then meet as a deadlock, tried again.
void markNewFile(Database& db) {
    db.exec("PRAGMA page_size = 16384");
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(BusyTimeoutMs);
    while (true) {
        try {
            db.exec("BEGIN; PRAGMA auto_vacuum = INCREMENTAL; PRAGMA application_id = " +
                    std::to_string(ApplicationId) + "; COMMIT");
            return;
        } catch (const SqlError& e) {
            try {
                db.exec("ROLLBACK");
            } catch (const SqlError&) {
            }
            if (e.code() != Busy || std::chrono::steady_clock::now() > deadline) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

Archive::Archive(fs::path path, Database db, bool reading)
    : path_(std::move(path)), db_(std::move(db)), reading_(reading) {}

OpenResult Archive::open(const fs::path& path, bool makeFolder) {
    return openAs(path, makeFolder, false);
}

OpenResult Archive::openForReading(const fs::path& path, bool makeFolder, bool computeLater) {
    return openAs(path, makeFolder, true, computeLater);
}

OpenResult Archive::openAs(const fs::path& path, bool makeFolder, bool reading, bool computeLater) {
    OpenResult result;
    const std::string shown = "cannot open the archive \"" + path.string() + "\": ";
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) {
        result.error = shown + "it is a folder";
        return result;
    }
    const bool exists = fs::exists(status);
    if (exists && !fs::is_regular_file(status)) {
        result.error = shown + "it is not a regular file";
        return result;
    }
    const std::uintmax_t size = exists ? fs::file_size(path, ec) : 0;
    const bool fresh = !exists || size == 0;
    // SQLite would open a file it may not write for reading alone and make
    // its write-ahead log and index beside it with the file's mode, which
    // would then keep every later writer out even once the file is writable.
    if (!reading && exists && ::access(path.c_str(), W_OK) != 0) {
        result.error = shown +
                       "the archive file is read-only: make it writable to import, follow, "
                       "forget or compact; info and export read it as it is";
        return result;
    }
    if (!fresh) {
        const std::string problem = checkHeader(path, result.refused);
        if (!problem.empty()) {
            result.error = shown + problem;
            return result;
        }
    } else if (makeFolder && path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
    }
    try {
        std::unique_ptr<Archive> archive;
        if (!reading || fresh) {
            archive.reset(new Archive(path, Database(path.string(), OpenMode::Create), false));
            archive->prepare(fresh, result);
        } else {
            // Read as it is, without locks and without the index of the write-ahead log.
            const auto readImmutable = [&] {
                result = {};
                const std::uintmax_t logged = fs::file_size(path.string() + "-wal", ec);
                if (!ec && logged > 0) {
                    result.error =
                        "its write-ahead log holds changes that only a program allowed to write "
                        "beside it can read";
                    return;
                }
                archive.reset(
                    new Archive(path, Database(path.string(), OpenMode::Immutable), true));
                archive->prepareForReading(result, computeLater);
            };
            // SQLite makes the index of the write-ahead log beside the file,
            // owned by whoever opens it first: made by a reader that may not
            // write the file, it would keep the file's owner from writing it.
            // Without an index there, no program has the archive open.
            if (::access(path.c_str(), W_OK) != 0 && !fs::exists(path.string() + "-shm", ec)) {
                readImmutable();
            } else {
                try {
                    archive.reset(
                        new Archive(path, Database(path.string(), OpenMode::ReadOnly), true));
                    archive->prepareForReading(result, computeLater);
                } catch (const SqlError& e) {
                    // The index can be neither made nor opened beside the file.
                    if (e.code() != ReadOnly && e.code() != CantOpen) throw;
                    readImmutable();
                }
            }
        }
        if (!result.error.empty()) {
            result.error = shown + result.error;
            return result;
        }
        result.archive = std::move(archive);
    } catch (const SqlError& e) {
        if (e.code() == CantOpen)
            result.error = shown +
                           "the file cannot be made or opened there (is its folder there and "
                           "writable?)";
        else if (e.code() == ReadOnly)
            result.error = shown +
                           "it cannot be written here (a read-only file or folder); info and "
                           "export read it without writing";
        else
            result.error = shown + e.what();
    }
    return result;
}

void Archive::prepare(bool fresh, OpenResult& result) {
    settleConnection(db_);
    // The mark goes into the file itself before the write-ahead log takes
    // over, so that a new archive is known as one even before its first checkpoint.
    if (fresh) markNewFile(db_);
    useWriteAheadLog(db_);
    db_.exec("PRAGMA synchronous = NORMAL");
    db_.exec("PRAGMA foreign_keys = OFF");
    // Most openings only read, so the write lock is taken only to make the
    // schema, recompute values or bring the epochs up to date.
    if (lookInTransaction(db_).current()) return;
    Transaction transaction(db_);
    const ArchiveState state = look(db_);
    if (refusedAsForeign(state, result)) return;
    if (state.empty) {
        db_.exec(schemaSql());
        setMeta(db_, "schema_version", SchemaVersion);
        setMeta(db_, "calibration_version", CalibrationVersion);
        setMeta(db_, "epochs_stale", 0);
        setMeta(db_, "epoch_rule", EpochRule);
    } else {
        if (state.schema < SchemaVersion) db_.exec(upgradeSql(state.schema));
        if (state.noLookupIndexes) makeLookupIndexes(db_);
        if (state.otherCalibrations) result.recalibratedFrames = recalibrate(db_);
    }
    if (epochsStale(db_)) recomputeEpochs(db_);
    refreshSummaries(db_);
    transaction.commit();
}

void Archive::prepareForReading(OpenResult& result, bool computeLater) {
    settleConnection(db_);
    // The first read: where it fails for want of the write-ahead log's index,
    // openAs() opens the file again as immutable.
    const ArchiveState state = lookInTransaction(db_);
    if (refusedAsForeign(state, result)) return;
    if (state.empty) {
        result.error =
            "it holds no archive yet (its making was cut short); a program that writes it "
            "will make it";
        return;
    }
    // Look-up indexes an import left unmade are missed only by look-ups of
    // single frames, which then take longer; a writer makes them.
    if (computeLater && (state.otherCalibrations || state.staleEpochs)) {
        dataVersion_ = -1;  // no version: the next catchUp() makes them
        return;
    }
    if (state.otherCalibrations || state.staleEpochs) standIn(state.otherCalibrations, result);
    if (result.recalibratedFrames > 0)
        result.notes.push_back(
            "the archive's values were made with other calibrations; they were made again "
            "for this reading only, and are stored when a program that writes the archive "
            "opens it");
    dataVersion_ = db_.dataVersion();
}

void Archive::standIn(bool otherCalibrations, OpenResult& result) {
    Transaction transaction(db_, false);
    db_.exec(standInSql());
    for (const std::string& table : standInTables()) {
        const std::string columns = tableColumns(table);
        db_.exec("INSERT INTO temp." + table + " (" + columns + ") SELECT " + columns +
                 " FROM main." + table);
    }
    if (otherCalibrations) result.recalibratedFrames = recalibrate(db_);
    if (epochsStale(db_)) recomputeEpochs(db_);
    transaction.commit();
    standingIn_ = true;
}

void Archive::letStandInsGo() {
    if (!standingIn_) return;
    Transaction transaction(db_, false);
    std::vector<std::string> views;
    Statement q(db_, "SELECT name FROM temp.sqlite_master WHERE type = 'view'");
    while (q.step()) views.emplace_back(q.text(0));
    for (const std::string& view : views) db_.exec("DROP VIEW temp.\"" + view + "\"");
    for (const std::string& table : standInTables()) db_.exec("DROP TABLE temp." + table);
    transaction.commit();
    standingIn_ = false;
}

void Archive::catchUp() {
    // Tables cannot be dropped under a running statement.
    if (!reading_ || !db_.idle()) return;
    const std::int64_t version = db_.dataVersion();
    if (version == dataVersion_) return;
    dataVersion_ = version;
    letStandInsGo();
    const ArchiveState state = lookInTransaction(db_);
    if (state.otherCalibrations || state.staleEpochs) {
        OpenResult ignored;
        standIn(state.otherCalibrations, ignored);
    }
}

Database& Archive::db() {
    if (reading_ && catchingUp_) catchUp();
    return db_;
}

std::string Archive::updateEpochs() {
    try {
        if (!epochsStale(db_)) return {};
        Transaction transaction(db_);
        if (epochsStale(db_)) recomputeEpochs(db_);
        refreshSummaries(db_);
        transaction.commit();
        return {};
    } catch (const SqlError& e) {
        return e.what();
    }
}

namespace {

// Names what began each epoch, taking them in the order they were received.
void describeBoundaries(Database& db, std::vector<EpochInfo>& epochs) {
    std::map<std::int64_t, std::int64_t> firstBus;
    Statement q(db,
                "SELECT e.id, min(f.bus_time) FROM epoch e JOIN frame f "
                "ON f.received_ms = e.first_ms AND f.epoch = e.id GROUP BY e.id");
    while (q.step()) firstBus[q.integer(0)] = q.integer(1);
    std::vector<EpochInfo*> received;
    for (EpochInfo& e : epochs) received.push_back(&e);
    std::stable_sort(received.begin(), received.end(), [](const EpochInfo* a, const EpochInfo* b) {
        return a->firstMs < b->firstMs;
    });
    constexpr std::int64_t WrapRiseMs = (std::int64_t{1} << 24) * 1000;
    for (std::size_t i = 1; i < received.size(); ++i) {
        const std::int64_t rise = received[i]->startMs - received[i - 1]->startMs;
        const auto bus = firstBus.find(received[i]->number);
        if (std::llabs(rise - WrapRiseMs) <= EpochGapMs)
            received[i]->boundary = "wrap";
        else if (bus != firstBus.end() && bus->second < 600)
            received[i]->boundary = "reset";
        else
            received[i]->boundary = rise > 0 ? "clock set back" : "clock set forward";
    }
}

std::vector<StationClock> stationClocks(Database& db) {
    std::map<std::string, std::vector<std::int64_t>> offsets;
    {
        Statement q(db,
                    "SELECT s.name, r.received_ms - 1000 * f.bus_time - e.start_ms "
                    "FROM reception r JOIN frame f ON f.id = r.frame "
                    "JOIN epoch e ON e.id = f.epoch JOIN station s ON s.id = r.station "
                    "WHERE r.received_ms IS NOT NULL AND f.bus_time IS NOT NULL");
        while (q.step()) offsets[std::string(q.text(0))].push_back(q.integer(1));
    }
    std::vector<StationClock> clocks;
    for (auto& [station, values] : offsets) {
        std::sort(values.begin(), values.end());
        const std::size_t dropped = values.size() / 20;  // 5 % at each end
        clocks.push_back({station, values[(values.size() - 1) / 2],
                          values[values.size() - 1 - dropped] - values[dropped]});
    }
    return clocks;
}

}  // namespace

std::string Archive::info(ArchiveInfo& out) {
    try {
        out = {};
        if (reading_) catchUp();
        Transaction transaction(db_, false);
        Statement counts(db_,
                         "SELECT (SELECT count(*) FROM frame), (SELECT count(*) FROM reception)");
        counts.step();
        out.frames = counts.integer(0);
        out.receptions = counts.integer(1);
        counts.reset();
        // An archive of an older schema, read without writing, keeps no zones.
        Statement zones(db_,
                        "SELECT EXISTS (SELECT 1 FROM pragma_table_info('station') "
                        "WHERE name = 'clock')");
        zones.step();
        const bool keepsZones = zones.integer(0) != 0;
        zones.reset();
        Statement stations(db_, std::string("SELECT s.name, count(DISTINCT r.frame), ") +
                                    (keepsZones ? "s.clock" : "NULL") +
                                    " FROM reception r JOIN station s ON s.id = r.station "
                                    "GROUP BY s.id ORDER BY s.name");
        while (stations.step()) {
            out.stations.emplace_back(std::string(stations.text(0)), stations.integer(1));
            if (!stations.isNull(2))
                out.stationZones.emplace(std::string(stations.text(0)),
                                         std::string(stations.text(2)));
        }
        Statement epochs(db_,
                         "SELECT id, start_ms, first_ms, last_ms, frames FROM epoch ORDER BY id");
        while (epochs.step())
            out.epochs.push_back({epochs.integer(0),
                                  epochs.integer(1),
                                  epochs.integer(2),
                                  epochs.integer(3),
                                  epochs.integer(4),
                                  {}});
        describeBoundaries(db_, out.epochs);
        out.clocks = stationClocks(db_);
        Statement bad(
            db_, "SELECT quality, count(*) FROM frame WHERE quality IS NOT NULL GROUP BY quality");
        while (bad.step()) {
            if (bad.text(0) == qualityText(FrameQuality::Short)) out.shortFrames = bad.integer(1);
            if (bad.text(0) == qualityText(FrameQuality::NotHex)) out.notHexFrames = bad.integer(1);
        }
        Statement span(db_, "SELECT min(received_ms), max(received_ms) FROM frame");
        span.step();
        out.firstMs = span.optionalInteger(0);
        out.lastMs = span.optionalInteger(1);
        span.reset();
        std::error_code ec;
        out.bytes = fs::file_size(path_, ec);
        const std::uintmax_t wal = fs::file_size(path_.string() + "-wal", ec);
        if (!ec) out.bytes += wal;
        return {};
    } catch (const SqlError& e) {
        return e.what();
    }
}

namespace {

std::int64_t pragmaInteger(Database& db, const std::string& name) {
    Statement q(db, "PRAGMA " + name);
    q.step();
    const std::int64_t value = q.integer(0);
    q.reset();
    return value;
}

// The bytes of the pages the file holds, free ones among them.
std::uint64_t fileBytes(Database& db) {
    return static_cast<std::uint64_t>(pragmaInteger(db, "page_count") *
                                      pragmaInteger(db, "page_size"));
}

// Copies the write-ahead log into the file and cuts both to what they hold,
// where no reader keeps it from doing so.
void shrinkFile(Database& db) {
    Statement q(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    q.step();
    q.reset();
}

constexpr std::int64_t AutoVacuumIncremental = 2;

}  // namespace

ForgetResult Archive::forget(const std::string& source) {
    ForgetResult result;
    try {
        Transaction transaction(db_);
        Statement find(db_, "SELECT id FROM source WHERE name = ?1");
        std::optional<std::int64_t> id;
        for (const std::string& name : {sourceName(source), source}) {
            find.bind(1, std::string_view(name));
            if (find.step()) id = find.integer(0);
            find.reset();
            if (id) break;
        }
        if (!id) return result;
        result.known = true;
        std::set<std::pair<std::string, bool>> keys;
        std::set<std::int64_t> touched;
        Statement affected(db_,
                           "SELECT f.id, f.digits FROM reception r JOIN frame f ON f.id = r.frame "
                           "WHERE r.source = ?1");
        affected.bind(1, *id);
        while (affected.step()) {
            touched.insert(affected.integer(0));
            keys.emplace(std::string(affected.blob(1)), affected.isBlob(1));
        }
        Statement frames(db_, "SELECT count(*) FROM frame");
        frames.step();
        const std::int64_t before = frames.integer(0);
        frames.reset();
        Statement remove(db_, "DELETE FROM reception WHERE source = ?1");
        remove.bind(1, *id).run();
        result.receptions = db_.changes();
        Statement orphan(db_,
                         "DELETE FROM frame WHERE id = ?1 AND NOT EXISTS "
                         "(SELECT 1 FROM reception WHERE frame = ?1)");
        for (std::int64_t frame : touched) {
            orphan.bind(1, frame).run();
            result.frames += db_.changes();
        }
        Regrouper regrouper(db_);
        for (const auto& [key, isBlob] : keys) regrouper.regroup(recordFromKey(key, isBlob));
        frames.step();
        // What the regroup added beyond the frames removed: chains split apart.
        result.framesSplit = frames.integer(0) - (before - result.frames);
        frames.reset();
        Statement dropSource(db_, "DELETE FROM source WHERE id = ?1");
        dropSource.bind(1, *id).run();
        recomputeEpochs(db_);
        refreshSummaries(db_);
        transaction.commit();
        const std::uint64_t bytes = fileBytes(db_);
        if (pragmaInteger(db_, "auto_vacuum") == AutoVacuumIncremental) {
            db_.exec("PRAGMA incremental_vacuum");
            shrinkFile(db_);
        }
        result.bytesFreed = bytes - std::min(bytes, fileBytes(db_));
        result.bytesStillFree = static_cast<std::uint64_t>(pragmaInteger(db_, "freelist_count") *
                                                           pragmaInteger(db_, "page_size"));
    } catch (const SqlError& e) {
        result.error = e.what();
    }
    return result;
}

CompactResult Archive::compact() {
    CompactResult result;
    try {
        const std::uint64_t bytes = fileBytes(db_);
        // The setting takes effect with the rewrite.
        db_.exec("PRAGMA auto_vacuum = INCREMENTAL");
        db_.exec("VACUUM");
        shrinkFile(db_);
        result.bytesFreed = bytes - std::min(bytes, fileBytes(db_));
    } catch (const SqlError& e) {
        result.error = e.what();
    }
    return result;
}

}  // namespace quorvat::archive

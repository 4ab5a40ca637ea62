// One open mission archive: a connection to its SQLite file, opened so that
// several programs (and several threads, each with its own Archive) can
// write it at once, the second waiting for the first's transaction. Opening
// makes a missing or empty file a new archive, refuses a file that is not an
// archive of this program or has a newer schema (leaving it untouched), and
// recomputes the stored values when the calibrations changed. An archive
// opened for reading is never written: what a writer would bring up to date
// is computed for the reader alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sqlitedb.h"

namespace quorvat::archive {

// The archive the window and the command line use unless told otherwise:
// $XDG_DATA_HOME/Quorvat/mission.sqlite, else ~/.local/share/Quorvat/mission.sqlite.
std::filesystem::path defaultArchivePath();

class Archive;

struct OpenResult {
    std::unique_ptr<Archive> archive;  // null on failure
    std::string error;                 // why it could not be opened
    bool refused = false;              // not an archive of this program, or a newer schema
    // Frames whose values were recomputed because the calibrations changed
    // (opened for reading: computed for this reader, the file left as it is).
    std::int64_t recalibratedFrames = 0;
    // What a reader should know of how the archive is read, a sentence each.
    std::vector<std::string> notes;
};

struct EpochInfo {
    std::int64_t number = 0;
    std::int64_t startMs = 0;  // UTC at bus time 0
    std::int64_t firstMs = 0, lastMs = 0;
    std::int64_t frames = 0;
    // What began it, against the epoch received before it: "wrap" (the
    // offset rose by 2^24 s, within a minute), "reset" (its first bus time is
    // under 600 s), "clock set back" (the offset rose) or "clock set forward"
    // (it fell); empty for the first.
    std::string boundary;
};

// How a station's receive times lie against the epochs' starts, over its
// receptions of frames with an epoch: the median, and the range of the
// middle 90 %, in ms.
struct StationClock {
    std::string station;
    std::int64_t offsetMs = 0;
    std::int64_t spreadMs = 0;
};

struct ArchiveInfo {
    std::int64_t frames = 0;
    std::int64_t receptions = 0;
    std::vector<std::pair<std::string, std::int64_t>> stations;  // name, frames; by name
    // name, the zone or offset its times without an offset are read in
    std::map<std::string, std::string> stationZones;
    std::vector<EpochInfo> epochs;
    std::vector<StationClock> clocks;  // by station name; stations without receive times left out
    std::int64_t shortFrames = 0;
    std::int64_t notHexFrames = 0;
    std::optional<std::int64_t> firstMs, lastMs;  // earliest and latest receive time
    std::uint64_t bytes = 0;                      // the file with its write-ahead log
};

struct ForgetResult {
    std::int64_t receptions = 0;  // removed
    std::int64_t frames = 0;      // removed, left without a reception
    // Frames made where the log's receptions had joined two chains into one.
    std::int64_t framesSplit = 0;
    bool known = false;  // the archive had imported that log
    // Given back to the file system (an archive made before space was given
    // back keeps it until compacted: bytesStillFree).
    std::uint64_t bytesFreed = 0, bytesStillFree = 0;
    std::string error;
};

struct CompactResult {
    std::uint64_t bytesFreed = 0;
    std::string error;
};

class Archive {
  public:
    // Opens or creates the archive file; with `makeFolder` also the folders it
    // lies in (for the default archive).
    static OpenResult open(const std::filesystem::path& path, bool makeFolder = false);
    // Opens an archive to read it, writing nothing: also one on a read-only
    // share or in a file this program may not write. Values made with other
    // calibrations, and epochs an import left waiting, are computed for this
    // reader in temporary tables that stand in for the stored ones. Where the
    // index of the write-ahead log cannot be made beside the file (a read-only
    // folder), or should not be (the file is not this program's to write, and
    // no program has it open), the file is read as immutable: as it is at
    // that moment. A missing or empty file holds nothing to read: it is made
    // a new archive as open() makes it. With `computeLater` the stand-ins are
    // made at the first catchUp() instead (for a reader opened on a thread
    // that must not wait): reads before it see the file as stored.
    static OpenResult openForReading(const std::filesystem::path& path, bool makeFolder = false,
                                     bool computeLater = false);

    // The connection. Opened for reading, it first catches up with what other
    // programs wrote since it last looked (when no statement or transaction is
    // open on it): what was computed for the reader is made again or let go.
    Database& db();
    // Whether db() catches up by itself (it does unless told not to). A reader
    // on a thread that must not wait for it (making the stand-ins again can
    // take seconds) turns it off and calls catchUp() where waiting does no harm.
    void setCatchingUp(bool on) { catchingUp_ = on; }
    void catchUp();
    const std::filesystem::path& path() const { return path_; }
    // Whether what this reader reads was computed for it in temporary tables
    // (then the stored summaries do not describe it).
    bool standingIn() const { return standingIn_; }

    // Brings the epoch numbers and satellite times up to date if an import
    // left them waiting. Returns an error text, empty on success.
    std::string updateEpochs();

    // Counts for `quorvat-archive info`. Empty error on success.
    std::string info(ArchiveInfo& out);

    // Removes the receptions that came from the log `source` (as given to the
    // importer, or a path naming the same file) and the frames left without any.
    ForgetResult forget(const std::string& source);

    // Rewrites the whole file without its free space, and makes later
    // removals give their space back at once (archives made before that did
    // not).
    CompactResult compact();

  private:
    Archive(std::filesystem::path path, Database db, bool reading);
    static OpenResult openAs(const std::filesystem::path& path, bool makeFolder, bool reading,
                             bool computeLater = false);
    void prepare(bool fresh, OpenResult& result);
    void prepareForReading(OpenResult& result, bool computeLater);
    // Computes for this reader what a writer would store (see openForReading).
    void standIn(bool otherCalibrations, OpenResult& result);
    void letStandInsGo();

    std::filesystem::path path_;
    Database db_;
    bool reading_ = false;
    bool standingIn_ = false;  // temporary tables stand in for stored ones
    bool catchingUp_ = true;
    std::int64_t dataVersion_ = 0;
};

// The name under which a log is kept as a reception's source: its absolute,
// normalised path ("-" stays as it is).
std::string sourceName(const std::string& logPath);

// Milliseconds waited for another program's transaction before giving up.
inline constexpr int BusyTimeoutMs = 60000;

}  // namespace quorvat::archive

// Importing a log by its name: the one road by which `quorvat-archive import`
// and `follow` and the window's importer bring a log's lines into the
// archive. The log is opened with the core's openInput (so that a missing
// log or a folder is worded alike everywhere), read with scanStream and fed
// to the reception sink as log lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "importer.h"
#include "reception.h"

namespace quorvat::archive {

// The bytes at the start of a log looked at for a NUL byte.
inline constexpr std::size_t BinaryProbeBytes = 64 * 1024;
inline constexpr const char* BinaryLogReason = "it looks like a binary file, not a receiver log";
inline constexpr const char* Utf16LogReason =
    "it looks like UTF-16 text, which holds no frame lines this program can read; save it as "
    "plain text (ASCII or UTF-8)";

struct LogImportOptions {
    ReceptionContext context;  // the station and local time of lines that give none
    ClockCheckMode clockCheck = ClockCheckMode::WholeLog;
    bool binary = false;  // import a log that looks like a binary file all the same
    // Read no further than this byte (a line end): the rest is read elsewhere.
    std::optional<std::uint64_t> byteLimit;
    // The clock of the log's stations, for times without an offset (kept for them).
    std::optional<LocalClock> clock;
    std::function<void(std::uint64_t bytesRead)> progress;  // after each block
};

struct LogImport {
    enum class Outcome {
        Imported,    // read to its end (or its byte limit) and committed
        NotRead,     // it could not be opened or read: `reason`
        Refused,     // a binary file, or a station's clock found off: `reason`
        NotWritten,  // the archive could not be written: the importer's error()
        Stopped,     // a stop request ended it; the importer's counts were committed
    };
    Outcome outcome = Outcome::Imported;
    std::string reason;
    int readError = 0;  // errno of a failed read
    std::uint64_t linesRead = 0;
    bool ok() const { return outcome == Outcome::Imported; }
};

// Why the log at `path` cannot be imported, told before any archive is opened
// (empty when it can): openInput's words, or that it looks like a binary
// file (unless `binary`).
std::string checkLog(const std::filesystem::path& path, bool binary = false);

// Imports the log `log` ("-": standard input, which is not probed for binary
// content) through `importer`, which is begun on it, and commits what it read.
LogImport importLog(Importer& importer, const std::string& log, const LogImportOptions& options);

}  // namespace quorvat::archive

/*
 * Opens a log, refuses it when its head looks like UTF-16 or binary data, streams its lines into
 * an Importer, and turns the importer's and the scan's end state into a single LogImport outcome.
 * checkLog runs the same open and probe without an importer, so a refusal can be told before any
 * archive is opened. importLog begins the importer on the log and gives it the clock before the
 * first line, then commits once reading ends, whatever stopped it.
 */
#include "logimport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "inputfile.h"
#include "intake.h"

namespace quorvat::archive {

namespace {

// Why a regular file is refused unread: a NUL byte in its first
// BinaryProbeBytes, from UTF-16 text or a binary file; nullptr when there is
// none. The file is left at its start.
const char* refusedHead(std::FILE* file) {
    // Only regular files are probed: the probe reads and then rewinds, which a pipe cannot do.
    if (!isRegularFile(file)) return nullptr;
    std::vector<char> head(BinaryProbeBytes);
    const std::size_t got = std::fread(head.data(), 1, head.size(), file);
    // Rewound so that the import reads the log from its first byte.
    std::rewind(file);
    if (std::memchr(head.data(), '\0', got) == nullptr) return nullptr;
    return looksLikeUtf16(std::string_view(head.data(), got)) ? Utf16LogReason : BinaryLogReason;
}

}  // namespace

std::string checkLog(const std::filesystem::path& path, bool binary) {
    const OpenedInput input = openInput(path);
    if (!input) return input.reason;
    // With `binary` set the head is not probed, only opened.
    if (binary) return {};
    const char* refused = refusedHead(input.file.get());
    return refused != nullptr ? refused : std::string();
}

LogImport importLog(Importer& importer, const std::string& log, const LogImportOptions& options) {
    LogImport result;
    OpenedInput opened;
    std::FILE* input = stdin;
    if (log != "-") {
        opened = openInput(log);
        if (!opened) {
            result.outcome = LogImport::Outcome::NotRead;
            result.reason = opened.reason;
            return result;
        }
        input = opened.file.get();
        const char* refused = options.binary ? nullptr : refusedHead(input);
        if (refused != nullptr) {
            result.outcome = LogImport::Outcome::Refused;
            result.reason = refused;
            return result;
        }
    }
    importer.beginLog(log, options.context, options.clockCheck);
    importer.setGivenClock(options.clock);
    // Once importer.add returns false, later lines are dropped and the next progress callback
    // returns false.
    bool taking = true;
    FrameLineScanner scanner([&](const FrameLine& line) {
        if (taking) taking = importer.add(line.before, line.text, line.number);
    });
    const StreamScan scan = scanStream(
        input, scanner, ReadBlockSize,
        [&](std::uint64_t bytesRead) {
            if (options.progress) options.progress(bytesRead);
            // A false return is what ends scanStream early; it also ends the scan on a stop
            // request between blocks.
            return taking && !importer.stopRequested();
        },
        options.byteLimit);
    // finish hands on a last line that has no line end. It is skipped after an early stop, and
    // under a byte limit, which ends at a line end with the rest read elsewhere.
    if (taking && !scan.stopped && !options.byteLimit) scanner.finish();
    result.linesRead = scanner.linesRead();
    // Committed in every case, including after a stop, so the lines already taken are kept.
    const bool written = importer.commit();
    // The checks run in order of precedence: a stop outranks a refusal, a refusal outranks a
    // failed write, and a read error is reported only when the commit succeeded.
    if (importer.stopped() || (scan.stopped && importer.stopRequested())) {
        result.outcome = LogImport::Outcome::Stopped;
    } else if (importer.refused()) {
        result.outcome = LogImport::Outcome::Refused;
        result.reason = importer.error();
    } else if (!written) {
        result.outcome = LogImport::Outcome::NotWritten;
        result.reason = importer.error();
    } else if (scan.readError != 0) {
        result.outcome = LogImport::Outcome::NotRead;
        result.readError = scan.readError;
        result.reason = inputErrorReason(scan.readError);
    }
    return result;
}

}  // namespace quorvat::archive

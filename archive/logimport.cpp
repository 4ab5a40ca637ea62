#include "logimport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "inputfile.h"
#include "intake.h"

namespace quorvat::archive {

namespace {

// Whether the first BinaryProbeBytes of a regular file hold a NUL byte; the
// file is left at its start.
bool looksBinary(std::FILE* file) {
    if (!isRegularFile(file)) return false;
    std::vector<char> head(BinaryProbeBytes);
    const std::size_t got = std::fread(head.data(), 1, head.size(), file);
    std::rewind(file);
    return std::memchr(head.data(), '\0', got) != nullptr;
}

}  // namespace

std::string checkLog(const std::filesystem::path& path, bool binary) {
    const OpenedInput input = openInput(path);
    if (!input) return input.reason;
    if (!binary && looksBinary(input.file.get())) return BinaryLogReason;
    return {};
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
        if (!options.binary && looksBinary(input)) {
            result.outcome = LogImport::Outcome::Refused;
            result.reason = BinaryLogReason;
            return result;
        }
    }
    importer.beginLog(log, options.context, options.clockCheck);
    importer.setGivenClock(options.clock);
    bool taking = true;
    FrameLineScanner scanner([&](const FrameLine& line) {
        if (taking) taking = importer.add(line.before, line.text, line.number);
    });
    const StreamScan scan = scanStream(
        input, scanner, ReadBlockSize,
        [&](std::uint64_t bytesRead) {
            if (options.progress) options.progress(bytesRead);
            return taking && !importer.stopRequested();
        },
        options.byteLimit);
    if (taking && !scan.stopped && !options.byteLimit) scanner.finish();
    result.linesRead = scanner.linesRead();
    const bool written = importer.commit();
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

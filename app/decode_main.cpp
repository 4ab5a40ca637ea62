// quorvat-decode: decodes every frame line of a beacon log (or standard input)
// into CSV on standard output, for scripting and batch work.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "csv.h"
#include "decoder.h"
#include "intake.h"
#include "limitstable.h"
#include "quorvat_version.h"

namespace {

constexpr int ExitUnreadable = 2;
constexpr int ExitUsage = 64;

const char* const Usage =
    "Usage: quorvat-decode [--summary] [--limits LIMITS] [FILE|-]\n"
    "Decodes every telemetry frame line of a beacon receiver log into CSV on\n"
    "standard output: one row per frame in file order, columns frame, bus_time_s,\n"
    "bus_time, page, the 30 calibrated channels and the frame line. Reads standard\n"
    "input when FILE is '-' or missing.\n"
    "  --summary      write lines read, frames decoded and short frame lines to\n"
    "                 standard error\n"
    "  --limits LIMITS\n"
    "                 add a last column 'limits' naming every channel of the row\n"
    "                 beyond a limit of the limits file LIMITS; with --summary,\n"
    "                 also count the red and yellow rows of each such channel\n"
    "  -h, --help     show this text\n"
    "  -v, --version  show the version\n"
    "Exit status: 0 on success (also when no frame is found), 2 when the input\n"
    "cannot be read, 64 on a usage error.\n";

int usageError(const std::string& message) {
    std::fprintf(stderr, "quorvat-decode: %s\nTry 'quorvat-decode --help'.\n", message.c_str());
    return ExitUsage;
}

class CsvWriter {
  public:
    explicit CsvWriter(quorvat::LimitsTally* limits) : limits_(limits) {
        out_.reserve(2 * BufferLimit);
        quorvat::appendCsvHeader(out_, limits_ != nullptr);
    }
    void add(std::string_view line) {
        quorvat::appendCsvRow(out_, ++frames_, quorvat::decodeFrame(line), line, limits_);
        if (line.size() < quorvat::FullFrameLength) ++shortLines_;
        if (out_.size() >= BufferLimit) flush();
    }
    bool flush() {
        const bool ok = std::fwrite(out_.data(), 1, out_.size(), stdout) == out_.size();
        out_.clear();
        return ok;
    }
    long long frames() const { return frames_; }
    long long shortLines() const { return shortLines_; }

  private:
    static constexpr std::size_t BufferLimit = 1 << 16;
    quorvat::LimitsTally* limits_;
    std::string out_;
    long long frames_ = 0;
    long long shortLines_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    bool summary = false;
    const char* path = nullptr;
    const char* limitsPath = nullptr;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (!optionsEnded && (arg == "--version" || arg == "-v")) {
            std::printf("quorvat-decode %s\n", quorvat::Version);
            return 0;
        }
        if (!optionsEnded && arg == "--summary") {
            summary = true;
        } else if (!optionsEnded && arg == "--limits") {
            if (++i == argc) return usageError("--limits needs a file");
            limitsPath = argv[i];
        } else if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option '" + std::string(arg) + "'");
        } else if (path) {
            return usageError("only one input file can be given");
        } else {
            path = argv[i];
        }
    }

    std::FILE* input = stdin;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(nullptr, &std::fclose);
    const std::string name = (path && std::string_view(path) != "-") ? path : "standard input";
    if (path && std::string_view(path) != "-") {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            std::fprintf(stderr, "quorvat-decode: cannot read '%s': it is a folder\n", path);
            return ExitUnreadable;
        }
        input = std::fopen(path, "rb");
        if (!input) {
            std::fprintf(stderr, "quorvat-decode: cannot open '%s': %s\n", path,
                         std::strerror(errno));
            return ExitUnreadable;
        }
        closer.reset(input);
    }

    // Bad lines of the limits file are reported and left out; the run goes on.
    quorvat::LimitsFile limits;
    if (limitsPath) {
        limits = quorvat::readLimitsFile(limitsPath);
        if (!limits.error.empty()) {
            std::fprintf(stderr, "quorvat-decode: cannot read the limits file '%s': %s\n",
                         limitsPath, limits.error.c_str());
            return ExitUnreadable;
        }
        for (const quorvat::IgnoredLimitsLine& bad : limits.ignored)
            std::fprintf(stderr, "quorvat-decode: %s line %d ignored: %s\n", limitsPath, bad.line,
                         bad.reason.c_str());
    }
    quorvat::LimitsTally tally(limits.table);
    CsvWriter writer(limitsPath ? &tally : nullptr);
    quorvat::FrameLineScanner scanner([&writer](std::string_view line) { writer.add(line); },
                                      summary);
    const quorvat::StreamScan read = quorvat::scanStream(input, scanner);
    if (read.readError != 0) {
        std::fprintf(stderr, "quorvat-decode: cannot read '%s': %s\n", name.c_str(),
                     std::strerror(read.readError));
        return ExitUnreadable;
    }
    scanner.finish();
    if (!writer.flush() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "quorvat-decode: cannot write the output: %s\n", std::strerror(errno));
        return ExitUnreadable;
    }
    if (summary) {
        std::fprintf(stderr, "lines read: %llu\nframes decoded: %lld\nshort frame lines: %lld\n",
                     static_cast<unsigned long long>(scanner.linesRead()), writer.frames(),
                     writer.shortLines());
        if (scanner.cutFrameLines() > 0)
            std::fprintf(stderr, "frame lines cut at %zu characters: %llu\n",
                         quorvat::MaxFrameLineLength,
                         static_cast<unsigned long long>(scanner.cutFrameLines()));
        std::fputs(tally.summary().c_str(), stderr);
    }
    if (writer.frames() == 0) {
        std::fprintf(stderr, "quorvat-decode: no frame lines found in %s%s\n", name.c_str(),
                     quorvat::looksLikeUtf16(read.head)
                         ? " (it looks like UTF-16 text; save it as plain ASCII or UTF-8 text)"
                         : "");
    }
    return 0;
}

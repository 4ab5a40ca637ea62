// quorvat-decode: decodes every frame line of a beacon log (or standard input)
// into CSV on standard output, for scripting and batch work. A regular file is
// read in large blocks; a pipe or a terminal is read as its bytes come, each
// row written as soon as its line has ended; --follow keeps reading a file as
// its writer appends to it, until SIGINT or SIGTERM.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "alarms.h"
#include "bytesink.h"
#include "cliprogram.h"
#include "csv.h"
#include "decoder.h"
#include "exitstatus.h"
#include "follower.h"
#include "inputfile.h"
#include "intake.h"
#include "limitstable.h"
#include "quorvat_version.h"
#if QUORVAT_HAS_DERIVED
#include "derivedalarms.h"
#include "derivedcsv.h"
#endif

namespace {

const char* const Usage =
    "Usage: quorvat-decode [--summary] [--limits LIMITS [--alarms]] [--derived DERIVED]\n"
    "                      [FILE|-]\n"
    "       quorvat-decode [--summary] [--limits LIMITS] [--derived DERIVED] --follow FILE\n"
    "Decodes every telemetry frame line of a beacon receiver log into CSV on\n"
    "standard output: one row per frame in file order, columns frame, bus_time_s,\n"
    "bus_time, page, the 30 calibrated channels, quality and the frame line. A\n"
    "field whose digits are missing or not hexadecimal is no reading: its cell is\n"
    "empty, and quality says 'short' (the line ends early) or 'not hex' (a\n"
    "character is no hex digit); quality is empty for a full frame. Reads\n"
    "standard input when FILE is '-' or missing; from a pipe or a terminal each\n"
    "row is written as soon as its line has ended.\n"
    "  -f, --follow FILE  decode FILE, then keep decoding the lines appended to it\n"
    "                 until interrupted (Ctrl+C, SIGINT or SIGTERM; exit status 0).\n"
    "                 A line is decoded once its line end has arrived. When FILE\n"
    "                 is truncated, rewritten or replaced, decoding starts again at\n"
    "                 the file's beginning with a note on standard error; frame\n"
    "                 numbers go on counting up. A FILE that does not exist yet is\n"
    "                 waited for. Standard input cannot be followed.\n"
    "  --summary      write lines read, frames decoded, short frame lines and frame\n"
    "                 lines with bad digits to standard error\n"
    "  --limits LIMITS\n"
    "                 add a last column 'limits' naming every channel of the row\n"
    "                 beyond a limit of the limits file LIMITS; with --summary,\n"
    "                 also count the red and yellow rows of each such channel.\n"
    "                 Lines 'CHANNEL = change' are passed over without --alarms\n"
    "  --alarms       instead of the frame rows, write the alarms that LIMITS gives\n"
    "                 over the whole log: one row per alarm in order of triggering,\n"
    "                 columns channel, severity, start_utc, triggered_utc, end_utc,\n"
    "                 readings_beyond, worst, limit, stations, acknowledged_by and\n"
    "                 acknowledged_utc (times as bus time text; stations and\n"
    "                 acknowledgements empty). Not with --follow\n"
    "  --derived DERIVED\n"
    "                 add a column 'Derived: <name> [<unit>]' for every derived\n"
    "                 channel of the definitions file DERIVED (as derived.ini),\n"
    "                 after the 30 channels; a cell is empty where the channel\n"
    "                 has no value at the frame; with --alarms, the limits that\n"
    "                 LIMITS gives derived channels make alarms too"
#if !QUORVAT_HAS_DERIVED
    " (not in this build for Windows: a usage error)"
#endif
    "\n"
    "  -h, --help     show this text\n"
    "  -v, --version  show the version\n"
    "Exit status: 0 on success (also when no frame is found), 2 when the input\n"
    "cannot be read, 64 on a usage error.\n";

constexpr const char* Program = "quorvat-decode";

// A command-line argument as text (UTF-8 on Windows) and as a file name. On
// Windows both come from the UTF-16 arguments, so that a name outside the code
// page arrives whole.
struct Argument {
    std::string text;
    std::filesystem::path path;
};

#if defined(_WIN32)
std::vector<Argument> readArguments(int argc, wchar_t** argv) {
    std::vector<Argument> arguments;
    for (int i = 0; i < argc; ++i) {
        std::filesystem::path path(argv[i]);
        arguments.push_back({quorvat::pathText(path), std::move(path)});
    }
    return arguments;
}
#else
std::vector<Argument> readArguments(int argc, char** argv) {
    std::vector<Argument> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back({argv[i], argv[i]});
    return arguments;
}
#endif

struct Options {
    bool summary = false;
    bool follow = false;
    bool alarms = false;
    const Argument* path = nullptr;  // null or "-": standard input
    const Argument* limitsPath = nullptr;
    const Argument* derivedPath = nullptr;
};

// Parses the arguments into `options`; returns -1 to go on, or the exit status.
int parseArguments(const std::vector<Argument>& argv, Options& options) {
    bool optionsEnded = false;
    const std::size_t argc = argv.size();
    for (std::size_t i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i].text;
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            std::fputs(Usage, stdout);
            return quorvat::ExitSuccess;
        }
        if (!optionsEnded && (arg == "--version" || arg == "-v")) {
            std::printf("quorvat-decode %s\n", quorvat::Version);
            return quorvat::ExitSuccess;
        }
        if (!optionsEnded && arg == "--summary") {
            options.summary = true;
        } else if (!optionsEnded && arg == "--alarms") {
            options.alarms = true;
        } else if (!optionsEnded && arg == "--limits") {
            if (++i == argc) return cli::usageError(Program, "--limits needs a file");
            options.limitsPath = &argv[i];
        } else if (!optionsEnded && arg == "--derived") {
#if !QUORVAT_HAS_DERIVED
            return cli::usageError(Program, "--derived is not in this build for Windows");
#endif
            if (++i == argc) return cli::usageError(Program, "--derived needs a file");
            options.derivedPath = &argv[i];
        } else if (!optionsEnded && (arg == "--follow" || arg == "-f")) {
            if (options.follow) return cli::usageError(Program, "--follow can be given once");
            if (i + 1 >= argc) return cli::usageError(Program, "--follow needs a file");
            if (options.path) return cli::usageError(Program, "only one input file can be given");
            options.follow = true;
            options.path = &argv[++i];
        } else if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return cli::usageError(Program, "unknown option '" + std::string(arg) + "'");
        } else if (options.path) {
            return cli::usageError(Program, "only one input file can be given");
        } else {
            options.path = &argv[i];
        }
    }
    if (options.alarms && !options.limitsPath)
        return cli::usageError(Program, "--alarms needs --limits");
    if (options.alarms && options.follow)
        return cli::usageError(Program, "--alarms cannot be combined with --follow");
    if (options.follow && options.path->text == "-")
        return cli::usageError(Program, "standard input cannot be followed; --follow needs a file");
    return -1;
}

// The rows on standard output, and the counts of the run. With an alarm
// engine the frames go to it instead, and finish() writes its alarms.
class CsvWriter {
  public:
    CsvWriter(quorvat::LimitsTally* limits, quorvat::AlarmEngine* alarms,
              quorvat::ExtraCsvColumns* extra)
        : alarms_(alarms) {
        if (!alarms_) table_.emplace(csv_, limits, extra);
    }
    void add(std::string_view line) {
        if (failed()) return;
        switch (addFrame(line)) {
            case quorvat::FrameQuality::Short:
                ++shortLines_;
                break;
            case quorvat::FrameQuality::NotHex:
                ++notHexLines_;
                break;
            case quorvat::FrameQuality::Good:
                break;
        }
    }
    // Writes what is held and hands it on at once, for a reader waiting on the rows.
    bool flushNow() { return csv_.flush(); }
    // A write failed: the run ends with status 2 and the reason on standard error.
    bool failed() const { return csv_.failed(); }
    int reportFailure() const {
        std::fprintf(stderr, "quorvat-decode: cannot write the output: %s\n", csv_.error().c_str());
        return quorvat::ExitFailed;
    }
    long long frames() const { return table_ ? table_->frames() : alarmFrames_; }
    long long shortLines() const { return shortLines_; }
    long long notHexLines() const { return notHexLines_; }

    // With an alarm engine: hands the engine a frame's derived values, and
    // the derived channels' names ("Derived: <name>") for its rows.
    std::function<void(const quorvat::DecodedFrame&, const quorvat::AlarmPlace&)> derivedAlarms;
    std::vector<std::string> derivedAlarmNames;

    // Writes the alarms, when there is an engine; false when a write failed.
    bool finish() {
        if (alarms_) {
            quorvat::writeAlarmCsvHeader(csv_);
            for (const quorvat::Alarm& alarm : alarms_->alarms()) {
                quorvat::AlarmRowTexts texts = quorvat::alarmTimeTexts(alarm);
                texts.channel = quorvat::alarmChannelName(alarm.channel, derivedAlarmNames);
                quorvat::writeAlarmCsvRow(csv_, alarm, texts);
            }
        }
        return flushNow();
    }

  private:
    quorvat::FrameQuality addFrame(std::string_view line) {
        if (table_) return table_->add(line);
        const quorvat::DecodedFrame frame = quorvat::decodeFrame(line);
        const quorvat::AlarmPlace place = quorvat::logFramePlace(++alarmFrames_, frame);
        alarms_->addFrame(frame, place);
        if (derivedAlarms) derivedAlarms(frame, place);
        return frame.quality;
    }

    quorvat::StandardOutputSink sink_;
    quorvat::CsvWriter csv_{sink_};
    std::optional<quorvat::FrameCsvTable> table_;
    quorvat::AlarmEngine* alarms_;
    long long alarmFrames_ = 0;
    long long shortLines_ = 0;
    long long notHexLines_ = 0;
};

// Writes the summary of a run to standard error.
void writeSummary(std::uint64_t linesRead, std::uint64_t cutFrameLines, const CsvWriter& writer,
                  const quorvat::LimitsTally& tally) {
    std::fprintf(stderr,
                 "lines read: %llu\nframes decoded: %lld\nshort frame lines: %lld\n"
                 "frame lines with bad digits: %lld\n",
                 static_cast<unsigned long long>(linesRead), writer.frames(), writer.shortLines(),
                 writer.notHexLines());
    if (cutFrameLines > 0)
        std::fprintf(stderr, "frame lines cut at %zu characters: %llu\n",
                     quorvat::MaxFrameLineLength, static_cast<unsigned long long>(cutFrameLines));
    std::fputs(tally.summary().c_str(), stderr);
}

// Follows `path` until a stop signal; rows are written as their lines end.
int followFile(const Argument& file, CsvWriter& writer, bool summary,
               const quorvat::LimitsTally& tally) {
    cli::catchStopSignals();
    quorvat::LogFollower follower(
        file.path, [&writer](std::string_view line) { writer.add(line); }, quorvat::fileIdentity,
        summary);
    const bool followed = cli::followUntilStopped(
        follower, Program, file.text, "decoding", [&writer](const quorvat::FollowPoll& poll) {
            return poll.bytesRead == 0 || writer.flushNow();
        });
    if (!followed || !writer.flushNow()) return writer.reportFailure();
    if (summary) writeSummary(follower.linesRead(), follower.cutFrameLines(), writer, tally);
    return quorvat::ExitSuccess;
}

}  // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
    // In text mode standard input would end at the first Ctrl-Z byte of a log,
    // and every row on standard output would end in CR LF.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#else
int main(int argc, char** argv) {
#endif
    const std::vector<Argument> arguments = readArguments(argc, argv);
    Options options;
    if (const int status = parseArguments(arguments, options); status >= 0) return status;
    // Null: standard input.
    const Argument* path = options.path && options.path->text != "-" ? options.path : nullptr;
    const Argument* limitsPath = options.limitsPath;
    const bool summary = options.summary;

    std::FILE* input = stdin;
    quorvat::OpenedInput opened;
    const std::string name = path ? path->text : "standard input";
    // A followed log that does not exist yet in a folder that does is waited
    // for, as its receiver may not have started.
    const bool awaited = options.follow && path && cli::awaitable(path->path);
    if (path && !awaited) {
        opened = quorvat::openInput(path->path);
        if (!opened) {
            const std::string reason =
                options.follow ? cli::followOpenReason(path->path, opened.reason) : opened.reason;
            std::fprintf(stderr, "quorvat-decode: cannot open '%s': %s\n", name.c_str(),
                         reason.c_str());
            return quorvat::ExitFailed;
        }
        input = opened.file.get();
    }

    quorvat::ExtraCsvColumns* extra = nullptr;
    std::vector<std::string> derivedNames;  // limits may name them
#if QUORVAT_HAS_DERIVED
    // Bad lines of the definitions are reported and left out, as the limits'.
    std::unique_ptr<quorvat::derived::DerivedCsvColumns> derivedColumns;
    std::optional<quorvat::derived::DerivedEngine> derivedEngine;  // for alarms
    std::vector<std::string> derivedColumnNames;
    if (const Argument* derivedPath = options.derivedPath) {
        const quorvat::derived::DerivedFile derived =
            quorvat::derived::readDerivedFile(derivedPath->path);
        if (!derived.error.empty()) {
            std::fprintf(stderr, "quorvat-decode: cannot read the derived channels file '%s': %s\n",
                         derivedPath->text.c_str(), derived.error.c_str());
            return quorvat::ExitFailed;
        }
        for (const quorvat::derived::IgnoredDerivedLine& bad : derived.ignored)
            std::fprintf(stderr, "quorvat-decode: %s line %d left out: %s\n",
                         derivedPath->text.c_str(), bad.line, bad.reason.c_str());
        derivedNames = derived.names();
        derivedColumns = std::make_unique<quorvat::derived::DerivedCsvColumns>(derived);
        extra = derivedColumns.get();
        if (options.alarms) derivedEngine.emplace(derived);
        for (const quorvat::derived::DerivedChannel& channel : derived.channels)
            derivedColumnNames.push_back(channel.columnName());
    }
#endif
    // Bad lines of the limits file are reported and left out; the run goes on.
    quorvat::LimitsFile limits;
    if (limitsPath) {
        limits = quorvat::readLimitsFile(limitsPath->path, derivedNames);
        if (!limits.error.empty()) {
            std::fprintf(stderr, "quorvat-decode: cannot read the limits file '%s': %s\n",
                         limitsPath->text.c_str(), limits.error.c_str());
            return quorvat::ExitFailed;
        }
        for (const quorvat::IgnoredLimitsLine& bad : limits.ignored)
            std::fprintf(stderr, "quorvat-decode: %s line %d ignored: %s\n",
                         limitsPath->text.c_str(), bad.line, bad.reason.c_str());
    }
    quorvat::LimitsTally tally(limits.table);
    std::optional<quorvat::AlarmEngine> alarms;
    if (options.alarms) alarms.emplace(limits.table);
    CsvWriter writer(limitsPath ? &tally : nullptr, alarms ? &*alarms : nullptr, extra);
#if QUORVAT_HAS_DERIVED
    if (alarms && derivedEngine && alarms->judgesDerived()) {
        writer.derivedAlarmNames = derivedColumnNames;
        writer.derivedAlarms = [&derivedEngine, &alarms](const quorvat::DecodedFrame& frame,
                                                         const quorvat::AlarmPlace& place) {
            quorvat::derived::addDerivedReadings(*derivedEngine, *alarms, frame, place);
        };
    }
#endif
    // A pipe or a device has no end to wait past and no size to watch: it is
    // read as it comes until it ends, which is following it.
    if (awaited || (options.follow && quorvat::isRegularFile(input))) {
        opened.file.reset();
        return followFile(*path, writer, summary, tally);
    }

    quorvat::FrameLineScanner scanner([&writer](std::string_view line) { writer.add(line); },
                                      summary);
    // The rows of the lines that ended go out after every chunk read, for a
    // reader waiting on them at the other end of a pipe.
    long long rowsWritten = -1;  // the header goes out with the first bytes
    const quorvat::StreamScan read =
        quorvat::scanFile(input, scanner, [&writer, &rowsWritten](std::uint64_t) {
            if (writer.frames() != rowsWritten) {
                rowsWritten = writer.frames();
                writer.flushNow();
            }
            return !writer.failed();
        });
    if (writer.failed()) return writer.reportFailure();
    if (read.readError != 0) {
        std::fprintf(stderr, "quorvat-decode: cannot read '%s': %s\n", name.c_str(),
                     quorvat::inputErrorReason(read.readError).c_str());
        return quorvat::ExitFailed;
    }
    scanner.finish();
    if (!writer.finish()) return writer.reportFailure();
    if (summary) writeSummary(scanner.linesRead(), scanner.cutFrameLines(), writer, tally);
    if (writer.frames() == 0) {
        std::fprintf(stderr, "quorvat-decode: no frame lines found in %s%s\n", name.c_str(),
                     quorvat::looksLikeUtf16(read.head)
                         ? " (it looks like UTF-16 text; save it as plain ASCII or UTF-8 text)"
                         : "");
    }
    return quorvat::ExitSuccess;
}

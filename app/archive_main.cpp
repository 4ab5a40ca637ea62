// quorvat-archive: the mission archive on the command line. Imports logs of
// any number of stations into one archive (and follows a growing log), writes
// the archive as CSV, forgets a log imported by mistake, tells what the
// archive holds, and pushes to and pulls from the team's PostgreSQL server.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "alarmactions.h"
#include "alarmhistory.h"
#include "archive.h"
#include "bytesink.h"
#include "channeltable.h"
#include "cliprogram.h"
#include "configfiles.h"
#include "csv.h"
#include "decoder.h"
#include "exitstatus.h"
#include "export.h"
#include "follower.h"
#include "importer.h"
#include "inputfile.h"
#include "intake.h"
#include "limitstable.h"
#include "logimport.h"
#include "pg.h"
#include "quorvat_version.h"
#include "reception.h"
#include "sync.h"
#if QUORVAT_HAS_DERIVED
#include "clockruns.h"
#include "definitions.h"
#include "engine.h"
#endif
#if QUORVAT_HAS_NET
#include "outbox.h"
#include "satnogs.h"
#include "sidsclient.h"
#include "sidsfields.h"
#include "sidsserver.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace quorvat;

// Printed on standard output by -h or --help, which then ends with status 0. Which options each
// command takes here matches the per-command conditions in parseArguments, so a new option or
// command needs a change in both places.
const char* const Usage =
    "Usage: quorvat-archive [--archive FILE] import [--station NAME] [--zone ZONE |\n"
    "                         --utc-offset OFFSET] [--trust-clock] [--binary] LOG...\n"
    "       quorvat-archive [--archive FILE] follow [--station NAME] [--zone ZONE |\n"
    "                         --utc-offset OFFSET] [--trust-clock]\n"
    "                         [--submit URL --source CALL --latitude L --longitude L\n"
    "                         [--norad ID]] LOG\n"
    "       quorvat-archive [--archive FILE] export [--from TIME] [--to TIME] [--channels LIST]\n"
    "                                               [--with-values] [--limits LIMITS]\n"
    "                                               [--derived DERIVED]\n"
    "       quorvat-archive [--archive FILE] alarms [--from TIME] [--to TIME] [--channels LIST]\n"
    "                                               [--limits LIMITS] [--derived DERIVED]\n"
    "       quorvat-archive [--archive FILE] forget LOG\n"
    "       quorvat-archive [--archive FILE] compact\n"
    "       quorvat-archive [--archive FILE] info\n"
    "       quorvat-archive [--archive FILE] push [--every SECONDS] URL\n"
    "       quorvat-archive [--archive FILE] pull [--every SECONDS] URL\n"
    "       quorvat-archive [--archive FILE] serve [--listen ADDRESS:PORT] [--norad ID]\n"
    "                                              [--token-file FILE]\n"
    "       quorvat-archive [--archive FILE] submit --url URL --source CALL --latitude L\n"
    "                         --longitude L [--norad ID] [--zone ZONE | --utc-offset OFFSET]\n"
    "                         LOG...\n"
    "       quorvat-archive [--archive FILE] outbox\n"
    "       quorvat-archive [--archive FILE] import-satnogs FILE\n"
    "       quorvat-archive [--archive FILE] import-satnogs --api URL --token-file FILE\n"
    "                         --norad ID [--from TIME] [--to TIME]\n"
    "Keeps every frame of every station's beacon logs, once, in one mission archive\n"
    "(an SQLite file; by default $XDG_DATA_HOME/Quorvat/mission.sqlite).\n"
    "  import   store the frames of each LOG ('-': standard input); the receive time\n"
    "           and station come from the text before the frame marker\n"
    "  follow   import LOG, then the lines appended to it, until interrupted; with\n"
    "           --submit, share each of them as submit does\n"
    "  export   write the archive as CSV on standard output, in satellite time order\n"
    "  alarms   write the archive's alarm history as CSV on standard output: one row\n"
    "           per alarm in order of triggering, computed over the whole archive in\n"
    "           the order export writes the frames, with who acknowledged it; with\n"
    "           --from/--to the alarms whose run overlaps the span. Without --limits\n"
    "           it uses the limits.ini the window reads\n"
    "  forget   remove what was imported from LOG\n"
    "  compact  give the space that removals left inside the archive back\n"
    "  info     count frames, receptions, stations, epochs and bad frames\n"
    "  push     send the receptions the team's PostgreSQL server at URL lacks\n"
    "           (URL like postgresql://user@host/database; the password comes\n"
    "           from ~/.pgpass or PGPASSWORD)\n"
    "  pull     bring the server's receptions this archive lacks into it\n"
    "  serve    take the frames stations send by SiDS (HTTP GET or POST to / or\n"
    "           /sids), each answered once it is stored; until interrupted\n"
    "  submit   import each LOG with CALL as its station, and share its receptions\n"
    "           with the SiDS server at URL through the archive's outbox: what the\n"
    "           server has not taken yet is tried again, here and by the next submit\n"
    "  outbox   list the receptions that wait to be shared, and those refused\n"
    "  import-satnogs  import a SatNOGS DB telemetry export (JSON), or pull the\n"
    "           satellite's frames from the SatNOGS DB API at URL, page by page,\n"
    "           going on where the last pull stopped\n"
    "  --archive FILE      the archive to use (before the command)\n"
    "  --station NAME      the station of lines that name none (default: the log's\n"
    "                      file name without extension)\n"
    "  --zone ZONE         the log's times without an offset are local times of this\n"
    "                      time zone, like Europe/Berlin (its summer time included);\n"
    "                      kept for the log's stations and used by their later imports\n"
    "  --utc-offset OFFSET the log's times without an offset are local times this far\n"
    "                      ahead of UTC, like +02:00; kept as a zone is\n"
    "  --trust-clock       import a station whose receive times disagree with the other\n"
    "                      stations' for the frames they also heard (refused otherwise)\n"
    "  --binary            import a log that looks like a binary file (a NUL byte in\n"
    "                      its first 64 KiB; refused otherwise)\n"
    "  --from TIME, --to TIME  only frames whose satellite time lies within, both ends\n"
    "                      included; TIME like 2017-11-24 10:12:00 (UTC unless it ends\n"
    "                      in an offset), or a date alone: its start for --from, its\n"
    "                      end for --to\n"
    "  --channels LIST     comma-separated channel names as in the CSV header, with or\n"
    "                      without the unit, or without the group where the name is\n"
    "                      that of one channel alone, instead of all 30\n"
    "  --with-values       only the rows where one of the channels holds a reading\n"
    "  --limits LIMITS     export: add a last column naming the exported channels beyond\n"
    "                      a limit; alarms: the limits that make the alarms\n"
    "  --every SECONDS     push or pull again every SECONDS until interrupted\n"
    "  --listen ADDRESS:PORT  where serve listens (default 127.0.0.1:8073; port 0:\n"
    "                      any free one, written on standard error)\n"
    "  --norad ID          the mission's NORAD number: submissions must give it as\n"
    "                      noradID (default: the archive's meta 'norad_id', if any;\n"
    "                      serve keeps the first one given there, and refuses another)\n"
    "  --url URL           the SiDS server submit sends to (http:// or https://)\n"
    "  --source CALL       the callsign submit sends as the station\n"
    "  --latitude L, --longitude L  where the station stands: 49.73145N, 8.95564E,\n"
    "                      or signed degrees\n"
    "  --token-file FILE   submissions must carry the token this file holds, as\n"
    "                      'Authorization: Bearer TOKEN' or token=TOKEN\n"
    "  --derived DERIVED   add a column 'Derived: <name> [<unit>]' for every derived\n"
    "                      channel of the definitions file DERIVED (as derived.ini)\n"
    "                      after the channels; --channels may then name derived\n"
    "                      channels ('Derived: Battery Power'), and only those are added;\n"
    "                      alarms: the limits of derived channels make alarms too\n"
    "  -h, --help          show this text\n"
    "  -v, --version       show the version\n"
    "Exit status: 0 on success, 2 when a log, the archive or the server cannot be\n"
    "read or written, a log is refused or a server refused a submission, 3 when\n"
    "submissions still wait for their server, 64 on a usage error.\n";

// Passed to cli::usageError so that every usage error names the program.
constexpr const char* Program = "quorvat-archive";

// Every failing path of the commands returns this result straight away, so the message printed on
// standard error is the command's last word and its status is ExitFailed, which the usage text
// gives as 2.
int failure(const std::string& message) {
    std::fprintf(stderr, "quorvat-archive: %s\n", message.c_str());
    return ExitFailed;
}

// Filled only by parseArguments and then read by the command functions. `logs` holds every word
// that is not an option: the LOG paths, the server URL for push and pull, and the JSON file for
// import-satnogs. `submitUrl` holds --url, --submit or --api, whichever the command takes.
struct Options {
    std::string archive;
    std::string command;
    std::vector<std::string> logs;
    std::optional<std::string> station;
    // Set at most once. A second --zone or --utc-offset is a usage error, even when it repeats the
    // first.
    std::optional<archive::LocalClock> clock;  // --zone or --utc-offset
    bool trustClock = false;
    bool binary = false;
    // Both ends are inclusive milliseconds. When only a date is given, --to is parsed as that
    // date's end. parseArguments refuses a --from later than --to.
    std::optional<std::int64_t> fromMs, toMs;
    // Channel indices below ChannelCount, in the order --channels names them, with no duplicates.
    // Empty means all channels.
    std::vector<int> channels;
    std::optional<std::string> limits;
    bool withValues = false;
    // Checked to lie within 1 to 86400. When unset, a push or pull happens only once.
    std::optional<int> everySeconds;
    std::optional<std::string> derived;
    // Names in --channels that are no channel: derived channels, with --derived.
    std::vector<std::string> derivedNames;
    // With --listen, this holds the host part without the square brackets of an IPv6 address.
    std::string listenHost = "127.0.0.1";
    int listenPort = 8073;
    // Only decimal digits, never empty.
    std::optional<std::string> norad;
    std::optional<std::string> tokenFile;
    // Shared by --url (submit), --submit (follow) and --api (import-satnogs). Empty means the
    // command does not share or pull over HTTP.
    std::string submitUrl;
    std::string source;
    // Set by net::parseCoordinate. When sharing, both must be set before Sharing::take
    // dereferences them.
    std::optional<double> latitude, longitude;
};

// Appended to the "unknown channel" error both in parseArguments and in readDerivedOption, which
// adds the derived form after it.
constexpr const char* UnknownChannelHint =
    "; channels are named as in the CSV header, with or without the unit and the group, e.g. "
    "'Health 2: Battery Voltage' or 'Battery Voltage'";

// Compares ASCII case-insensitively. The cast to unsigned char keeps std::tolower defined for
// bytes above 127. Different lengths never match, so "battery" does not match "Battery Voltage".
bool sameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The channels a name may mean, whatever the case of its letters: the one
// whose CSV column it names, with or without the unit, else every channel
// that has that name within its group.
std::vector<int> channelsNamed(std::string_view name) {
    // `whole` collects full CSV column matches and `withinGroup` collects matches of the bare
    // name. A full match wins over any bare one, so a name with its group always picks exactly one
    // channel. A bare name shared by channels of two groups yields both, and parseArguments then
    // asks for the group.
    std::vector<int> whole, withinGroup;
    for (int ch = 0; ch < ChannelCount; ++ch) {
        if (sameLetters(name, csvColumnName(ch)) || sameLetters(name, csvColumnHeader(ch)))
            whole.push_back(ch);
        // The bare name is tried alone and, when the channel has a unit U, as "name [U]". This
        // matches how a user might copy it from a header without the group.
        std::string bare(trimmedName(ch));
        const std::string_view unit = ChannelTable[ch].unit;
        if (sameLetters(name, bare) ||
            (!unit.empty() && sameLetters(name, bare + " [" + std::string(unit) + "]")))
            withinGroup.push_back(ch);
    }
    // Empty when the name matches nothing. parseArguments then keeps it as a possible derived
    // channel name.
    return whole.empty() ? withinGroup : whole;
}

// Parses the arguments into `options`; returns -1 to go on, or the exit status.
int parseArguments(int argc, char** argv, Options& options) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            // ExitSuccess is not negative, so run returns it at once without opening an archive.
            return ExitSuccess;
        }
        if (arg == "--version" || arg == "-v") {
            std::printf("quorvat-archive %s\n", Version);
            return ExitSuccess;
        }
        if (arg == "--archive") {
            if (++i == argc) return cli::usageError(Program, "--archive needs a file");
            options.archive = argv[i];
        } else if (!arg.empty() && arg[0] == '-') {
            // Any other word starting with '-' before the command is refused here. That includes
            // "-" itself, which only has a meaning as a LOG after the command.
            return cli::usageError(Program, "unknown option '" + std::string(arg) + "'");
        } else {
            options.command = arg;
            // The index is moved past the command because the break skips the loop's own
            // increment. The second loop then starts at the first argument after the command.
            ++i;
            break;
        }
    }
    const std::string& command = options.command;
    // Happens when no word follows the global options, or when the first such word is an empty
    // string.
    if (command.empty())
        return cli::usageError(
            Program,
            "a command is needed: import, follow, export, alarms, forget, compact, info, push, "
            "pull, serve, submit, outbox or import-satnogs");
    const bool syncs = command == "push" || command == "pull";
    if (command != "import" && command != "follow" && command != "export" && command != "alarms" &&
        command != "forget" && command != "compact" && command != "info" && !syncs &&
        command != "serve" && command != "submit" && command != "outbox" &&
        command != "import-satnogs")
        return cli::usageError(Program, "unknown command '" + command + "'");
#if !QUORVAT_HAS_NET
    // These commands depend on the network code. Without QUORVAT_HAS_NET they are named as missing
    // rather than unknown.
    if (command == "serve" || command == "submit" || command == "outbox" ||
        command == "import-satnogs")
        return cli::usageError(Program, command + " is not in this build");
#endif
    // These flags say which options each command accepts. An option whose condition below fails
    // falls through to the final "unknown option for COMMAND" error.
    const bool submits = command == "submit";
    const bool satnogs = command == "import-satnogs";
    // submit and follow --submit share receptions.
    const bool shares = submits || command == "follow";
    const bool reads = command == "import" || command == "follow" || submits;
    const bool selects = command == "export" || command == "alarms";
    // Set by "--". After it, every argument is a LOG, even one that starts with '-'.
    bool optionsEnded = false;
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Consumes the next argument by moving i forward, or gives nullptr when none is left. The
        // next word is taken as the value even if it looks like an option, so "--station --zone"
        // names the station "--zone".
        const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        // "-" stands for standard input. An empty argument is also kept as a LOG.
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            options.logs.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--archive") {
            return cli::usageError(Program, "--archive stands before the command");
        } else if ((submits && arg == "--url") || (command == "follow" && arg == "--submit") ||
                   (shares && arg == "--source")) {
            const char* text = value();
            const bool url = arg != "--source";
            if (!text || !*text)
                return cli::usageError(
                    Program, std::string(arg) + (url ? " needs a URL" : " needs a callsign"));
            (url ? options.submitUrl : options.source) = text;
        } else if (shares && (arg == "--latitude" || arg == "--longitude")) {
#if QUORVAT_HAS_NET
            const bool latitude = arg == "--latitude";
            const char* text = value();
            const std::optional<double> degrees =
                text ? net::parseCoordinate(text, latitude) : std::nullopt;
            if (!degrees)
                return cli::usageError(Program,
                                       latitude ? "--latitude needs a latitude like 49.73145N"
                                                : "--longitude needs a longitude like 8.95564E");
            (latitude ? options.latitude : options.longitude) = degrees;
#endif
        } else if (reads && arg == "--station" && !submits) {
            const char* name = value();
            if (!name || !*name) return cli::usageError(Program, "--station needs a name");
            options.station = name;
        } else if (reads && (arg == "--utc-offset" || arg == "--zone")) {
            const bool zone = arg == "--zone";
            const char* text = value();
            std::string error;
            if (options.clock)
                return cli::usageError(Program,
                                       "--zone or --utc-offset is given once, not both or twice");
            if (text && (zone || parseUtcOffset(text)))
                options.clock = archive::LocalClock::named(text, error);
            if (!options.clock && !zone)
                return cli::usageError(Program,
                                       "--utc-offset needs an offset like +02:00 or -05:30");
            if (!options.clock)
                return cli::usageError(Program, error.empty()
                                                    ? "--zone needs a time zone like Europe/Berlin"
                                                    : "--zone: " + error);
        } else if (reads && arg == "--trust-clock") {
            options.trustClock = true;
        } else if (command == "import" && arg == "--binary") {
            options.binary = true;
        } else if (satnogs && arg == "--api") {
            const char* text = value();
            if (!text || !*text) return cli::usageError(Program, "--api needs a URL");
            // The SatNOGS API URL shares submitUrl. A non-empty submitUrl is what tells
            // import-satnogs to pull rather than read a file.
            options.submitUrl = text;
        } else if ((selects || satnogs) && (arg == "--from" || arg == "--to")) {
            const char* text = value();
            const std::optional<std::int64_t> ms =
                text ? parseUtcMoment(text, arg == "--to") : std::nullopt;
            if (!ms)
                return cli::usageError(
                    Program, std::string(arg) +
                                 " needs a date and time like 2017-11-24 10:12:00, or a date");
            (arg == "--from" ? options.fromMs : options.toMs) = ms;
        } else if (selects && arg == "--channels") {
            const char* text = value();
            if (!text) return cli::usageError(Program, "--channels needs a list of channel names");
            if (!options.channels.empty())
                return cli::usageError(
                    Program, "--channels is given once, with the channels separated by commas");
            // Splits at each comma and trims only spaces from both ends of each name. For example,
            // "Battery Voltage, Health 2: Battery Voltage" yields two names, and the second is
            // refused as a duplicate when both resolve to one channel.
            std::string_view list = text;
            while (true) {
                const std::size_t comma = list.find(',');
                std::string_view name = list.substr(0, comma);
                while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
                while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
                const std::vector<int> named = channelsNamed(name);
                if (named.empty()) {
                    // A name that matches no channel is kept for later. It may name a derived
                    // channel of the --derived file, and readDerivedOption or the end of this
                    // function decides.
                    options.derivedNames.emplace_back(name);
                } else if (named.size() > 1) {
                    std::string candidates;
                    for (int ch : named)
                        candidates += (candidates.empty() ? "'" : ", '") + csvColumnName(ch) + "'";
                    return cli::usageError(Program, "'" + std::string(name) +
                                                        "' names several channels: " + candidates +
                                                        "; give its group too");
                } else if (std::find(options.channels.begin(), options.channels.end(), named[0]) !=
                           options.channels.end()) {
                    return cli::usageError(
                        Program, "--channels names " + csvColumnName(named[0]) + " twice");
                } else {
                    options.channels.push_back(named[0]);
                }
                // The last name has no comma after it, so the loop ends once that name has been
                // handled.
                if (comma == std::string_view::npos) break;
                list.remove_prefix(comma + 1);
            }
        } else if (command == "export" && arg == "--with-values") {
            options.withValues = true;
        } else if (syncs && arg == "--every") {
            const char* text = value();
            char* end = nullptr;
            const long seconds = text ? std::strtol(text, &end, 10) : 0;
            // The value must be a whole decimal number with nothing after it. An empty value
            // leaves strtol at 0 with `end` on the terminating NUL, so the range check refuses it.
            if (!text || *end != '\0' || seconds < 1 || seconds > 86400)
                return cli::usageError(Program,
                                       "--every needs a number of seconds from 1 to 86400");
            options.everySeconds = static_cast<int>(seconds);
        } else if (command == "serve" && arg == "--listen") {
            const char* text = value();
            const std::string_view address = text ? text : "";
            // Splits at the last colon, so "[::1]:8073" gives host "[::1]" and port 8073. The
            // brackets are then removed.
            const std::size_t colon = address.rfind(':');
            char* end = nullptr;
            const long port =
                colon == std::string_view::npos ? -1 : std::strtol(text + colon + 1, &end, 10);
            std::string host(address.substr(0, colon == std::string_view::npos ? 0 : colon));
            if (host.size() > 2 && host.front() == '[' && host.back() == ']')
                host = host.substr(1, host.size() - 2);
            // Refuses a missing colon (host left empty), an empty host as in ":8073", a port
            // without digits, trailing text after the digits, and ports outside 0 to 65535.
            // `host.empty()` is tested first, so `end` is never read when there was no colon.
            if (host.empty() || port < 0 || port > 65535 || end == text + colon + 1 || *end)
                return cli::usageError(Program,
                                       "--listen needs an address and port like 127.0.0.1:8073");
            options.listenHost = host;
            options.listenPort = static_cast<int>(port);
        } else if ((command == "serve" || shares || satnogs) && arg == "--norad") {
            const char* text = value();
            const std::string_view id = text ? text : "";
            // Refuses an empty value and any character other than a decimal digit, including signs
            // and spaces.
            if (id.empty() || id.find_first_not_of("0123456789") != std::string_view::npos)
                return cli::usageError(Program, "--norad needs a NORAD number like 43017");
            options.norad = std::string(id);
        } else if ((command == "serve" || satnogs) && arg == "--token-file") {
            const char* path = value();
            if (!path) return cli::usageError(Program, "--token-file needs a file");
            options.tokenFile = path;
        } else if (selects && arg == "--limits") {
            const char* path = value();
            if (!path) return cli::usageError(Program, "--limits needs a file");
            options.limits = path;
        } else if (selects && arg == "--derived") {
#if !QUORVAT_HAS_DERIVED
            // In a build without derived channels this returns before the value is consumed.
            return cli::usageError(Program, "--derived is not in this build");
#endif
            const char* path = value();
            if (!path) return cli::usageError(Program, "--derived needs a file");
            options.derived = path;
        } else {
            return cli::usageError(Program,
                                   "unknown option '" + std::string(arg) + "' for " + command);
        }
    }
    // import, follow and submit need at least one LOG.
    if (reads && options.logs.empty()) return cli::usageError(Program, command + " needs a log");
    // These options only take effect when follow also shares, so they are refused without
    // --submit.
    if (command == "follow" && options.submitUrl.empty() &&
        (!options.source.empty() || options.latitude || options.longitude || options.norad))
        return cli::usageError(Program,
                               "--source, --latitude, --longitude and --norad go with --submit");
    // import-satnogs works in one of two modes: exactly one file, or --api with --norad and
    // --token-file. The checks below refuse every mix of the two.
    if (satnogs && options.submitUrl.empty() && options.logs.size() != 1)
        return cli::usageError(Program, "import-satnogs takes one file, or --api");
    if (satnogs && !options.submitUrl.empty() && !options.logs.empty())
        return cli::usageError(Program, "import-satnogs takes a file or --api, not both");
    if (satnogs && !options.submitUrl.empty() && (!options.norad || !options.tokenFile))
        return cli::usageError(Program, "import-satnogs --api needs --norad and --token-file");
    if (satnogs && options.submitUrl.empty() &&
        (options.norad || options.tokenFile || options.fromMs || options.toMs))
        return cli::usageError(Program, "--norad, --token-file, --from and --to go with --api");
    // True for submit, and for follow given --submit. Only then are a callsign and a position
    // required.
    const bool sharing = submits || (command == "follow" && !options.submitUrl.empty());
#if !QUORVAT_HAS_NET
    if (sharing) return cli::usageError(Program, "--submit is not in this build");
#endif
    if (submits && options.submitUrl.empty()) return cli::usageError(Program, "submit needs --url");
    if (sharing && options.source.empty())
        return cli::usageError(Program, command + " needs --source to share");
    if (sharing && (!options.latitude || !options.longitude))
        return cli::usageError(Program, command + " needs --latitude and --longitude to share");
#if QUORVAT_HAS_NET
    // Checked only when the network code is built. In the other build, sharing was already refused
    // above.
    if (sharing && !net::submitUrlValid(options.submitUrl))
        return cli::usageError(Program, std::string(submits ? "--url" : "--submit") +
                                            " needs an http:// or https:// URL");
#endif
    if (command == "follow" && options.logs.size() != 1)
        return cli::usageError(Program, "follow takes one log");
    // Following needs a file it can reopen and watch growing, which standard input is not.
    if (command == "follow" && options.logs[0] == "-")
        return cli::usageError(Program, "standard input cannot be followed");
    if (command == "forget" && options.logs.size() != 1)
        return cli::usageError(Program, "forget takes one log");
    if ((selects || command == "info" || command == "compact" || command == "serve" ||
         command == "outbox") &&
        !options.logs.empty())
        return cli::usageError(Program, command + " takes no log");
    if (syncs && options.logs.size() != 1)
        return cli::usageError(Program, command + " takes one server URL");
    // Such a URL is refused before any connection is made, so the password goes no further than
    // the command line.
    if (syncs && sync::hasPassword(options.logs[0]))
        return cli::usageError(Program,
                               "the URL carries a password; put it in ~/.pgpass or PGPASSWORD "
                               "instead, where other users cannot see it");
    // When derived names remain without --derived, only the first one is reported. A name with the
    // "Derived: " prefix gets the hint to give the file.
    if (!options.derived && !options.derivedNames.empty()) {
        const std::string& name = options.derivedNames.front();
        if (name.starts_with("Derived: "))
            return cli::usageError(Program, "'" + name +
                                                "' is a derived channel: give the file that "
                                                "defines it with --derived DERIVED");
        return cli::usageError(Program, "unknown channel '" + name + "'" + UnknownChannelHint);
    }
    // Compared after both ends are parsed, so a --to given before --from is checked too.
    if (options.fromMs && options.toMs && *options.fromMs > *options.toMs)
        return cli::usageError(Program, "--from lies after --to");
    // Any value of zero or more stops run. Only -1 lets the command go on.
    return -1;
}

// The fallback station is used for lines that name none. It is --station, else "stdin" for
// standard input, else whatever stationFromFileName derives from the log's path.
ReceptionContext contextFor(const Options& options, const std::string& log) {
    ReceptionContext context;
    context.fallbackStation = options.station
                                  ? *options.station
                                  : (log == "-" ? std::string("stdin") : stationFromFileName(log));
    return context;
}

// Writes one summary line per log. A second line appears only when the log's local times hit the
// summer-time change: repeated hours count as ambiguous and are taken as their first occurrence,
// and times in the skipped hour are counted apart.
void reportLog(const std::string& name, std::uint64_t linesRead, const archive::ImportCounts& c) {
    std::fprintf(stderr,
                 "%s: %llu lines read, %llu frames new, %llu already known, %llu receptions "
                 "added, %llu short, %llu not hex\n",
                 name.c_str(), static_cast<unsigned long long>(linesRead),
                 static_cast<unsigned long long>(c.framesNew),
                 static_cast<unsigned long long>(c.framesKnown),
                 static_cast<unsigned long long>(c.receptionsAdded),
                 static_cast<unsigned long long>(c.shortFrames),
                 static_cast<unsigned long long>(c.notHexFrames));
    if (c.ambiguousTimes > 0 || c.skippedTimes > 0)
        std::fprintf(stderr,
                     "%s: %llu local times in the hour repeated at the end of summer time (taken "
                     "as the first), %llu in the hour skipped at its start\n",
                     name.c_str(), static_cast<unsigned long long>(c.ambiguousTimes),
                     static_cast<unsigned long long>(c.skippedTimes));
}

// Checks that standard error is a terminal, using the platform's own call. Progress relies on it
// so that output redirected to a file gets no carriage-return lines.
bool stderrIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// A progress line on a terminal, rewritten at most a few times a second.
class Progress {
  public:
    explicit Progress(std::string name, std::uint64_t total)
        : name_(std::move(name)), total_(total), shown_(stderrIsTerminal()) {}
    void update(std::uint64_t bytes, std::uint64_t frames) {
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        // Throttles the output to one line per 250 ms. `last_` starts at the clock's zero point,
        // so the first update is always shown.
        if (now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        // With a known size, the percentage is bytes*100/total: 512 KiB read of 2 MiB shows "25
        // %". A size of 0, as for standard input, shows only the frame line count.
        if (total_ > 0)
            std::fprintf(stderr, "\r%s: %llu %%, %llu frame lines\x1b[K", name_.c_str(),
                         static_cast<unsigned long long>(bytes * 100 / total_),
                         static_cast<unsigned long long>(frames));
        else
            std::fprintf(stderr, "\r%s: %llu frame lines\x1b[K", name_.c_str(),
                         static_cast<unsigned long long>(frames));
        written_ = true;
    }
    void clear() {
        // Wipes the progress line only when one was written. The following report line then starts
        // on a clean line, and a non-terminal gets no escape codes at all.
        if (written_) std::fputs("\r\x1b[K", stderr);
        written_ = false;
    }

  private:
    std::string name_;
    // The log's size in bytes. 0 means unknown, which leaves the percentage out.
    std::uint64_t total_;
    bool shown_;
    // True when a progress line is currently on the screen and must be cleared.
    bool written_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// Asked for by SIGINT and SIGTERM: the import stops at its next commit.
archive::ImportStop importStop;

// Only sets the request. The importer or sync checks it at its own points, so the archive is never
// left in the middle of a write.
void stopImports() {
    importStop.request();
}

// The one line an import stopped by a signal writes: what was kept.
void reportStop(const std::string& kept) {
    std::fprintf(stderr,
                 "quorvat-archive: interrupted; kept %s; importing the same logs again adds the "
                 "rest\n",
                 kept.c_str());
}

// What an import stopped in the middle of `log` kept.
std::string keptText(const archive::Importer& importer, const std::string& log, bool logsBefore) {
    return "the first " + std::to_string(importer.counts().frameLines) + " frame lines of " + log +
           " (" + std::to_string(importer.counts().framesNew) + " frames new)" +
           (logsBefore ? " and the logs before it" : "");
}

// What to do about a station found off, after the words of what was seen.
std::string clockAdvice(const archive::ClockVerdict& verdict) {
    // suggestedUtcOffset turns the station's median clock difference into an offset text. When it
    // gives none, only a clock fix or --trust-clock is suggested.
    const std::string offset = archive::suggestedUtcOffset(verdict.medianMs);
    if (offset.empty()) return "set its clock right, or --trust-clock to import it as it is";
    return "give its zone (--zone NAME) or offset (--utc-offset " + offset +
           "), or --trust-clock to import it as it is";
}

archive::LogImportOptions importOptions(const Options& options, const std::string& log,
                                        archive::ClockCheckMode check) {
    archive::LogImportOptions logOptions;
    logOptions.context = contextFor(options, log);
    // --trust-clock turns the clock check off whatever the command asks for. Otherwise import and
    // submit check the whole log, and follow checks one reception at a time.
    logOptions.clockCheck = options.trustClock ? archive::ClockCheckMode::Off : check;
    logOptions.binary = options.binary;
    logOptions.clock = options.clock;
    return logOptions;
}

// Standard input gives a log's bytes as they are, line ends included.
void readStandardInputAsBytes() {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
}

// One Importer serves all the logs, so frames shared between logs are stored once. A refused or
// unreadable log only sets status 2 and the loop moves on. A stop signal ends everything with 128
// plus the signal, for example 130 for SIGINT, after committing what was read.
int importLogs(archive::Archive& store, const Options& options) {
    cli::catchStopSignals(stopImports);
    archive::Importer importer(store);
    importer.stopOn(&importStop);
    int status = ExitSuccess;
    // Only its emptiness is used, to say in the stop message whether earlier logs were kept as
    // well.
    std::string before;  // the log read before the current one
    archive::ImportCounts total;
    std::uint64_t totalLines = 0;
    int logsRead = 0;
    for (const std::string& log : options.logs) {
        const bool standardInput = log == "-";
        const std::string name = standardInput ? "standard input" : log;
        if (cli::stopRequested()) {
            // If committing fails, the loop ends and the final finish below reports the write
            // error instead of a stop.
            if (!importer.finish()) break;
            reportStop("the logs before " + name);
            return 128 + cli::stopSignal();
        }
        if (standardInput) readStandardInputAsBytes();
        std::error_code ec;
        // Standard input has no size, so its progress shows only frame lines.
        Progress progress(name, standardInput ? 0 : fs::file_size(log, ec));
        archive::LogImportOptions logOptions =
            importOptions(options, log, archive::ClockCheckMode::WholeLog);
        // Called by importLog as bytes are read. It reports the importer's running frame line
        // count next to the byte position.
        logOptions.progress = [&](std::uint64_t bytes) {
            progress.update(bytes, importer.counts().frameLines);
        };
        const archive::LogImport read = archive::importLog(importer, log, logOptions);
        progress.clear();
        using Outcome = archive::LogImport::Outcome;
        // The archive could not be written. The final finish reports why.
        if (read.outcome == Outcome::NotWritten) break;
        // A read of a pipe that the signal cut short ends the import there.
        if (read.outcome == Outcome::Stopped || (cli::stopRequested() && read.readError == EINTR)) {
            if (!importer.finish()) break;
            reportStop(keptText(importer, name, !before.empty()));
            return 128 + cli::stopSignal();
        }
        // A clock verdict gets the zone or offset advice. A refusal that is not the importer's own
        // comes from the check of the log's contents, for which --binary is the way around. Any
        // other refusal of the importer gets no advice.
        if (read.outcome == Outcome::Refused) {
            std::string advice;
            if (importer.refusal())
                advice = "; " + clockAdvice(*importer.refusal());
            else if (!importer.refused())
                advice = " (--binary imports it all the same)";
            std::fprintf(stderr, "quorvat-archive: %s: %s%s\n", name.c_str(), read.reason.c_str(),
                         advice.c_str());
            status = ExitFailed;
            continue;
        }
        if (read.outcome == Outcome::NotRead) {
            std::fprintf(stderr, "quorvat-archive: cannot %s '%s': %s\n",
                         read.readError != 0 ? "read" : "open", name.c_str(), read.reason.c_str());
            status = ExitFailed;
            // readError 0 means the log never opened, so there is nothing to report. A read that
            // failed partway still reports and counts the lines it got.
            if (read.readError == 0) continue;
        }
        reportLog(name, read.linesRead, importer.counts());
        const archive::ImportCounts& c = importer.counts();
        totalLines += read.linesRead;
        // Adds this log's counters to the total. The summer-time counters are not summed, so the
        // total line never shows their second line.
        total.frameLines += c.frameLines;
        total.framesNew += c.framesNew;
        total.framesKnown += c.framesKnown;
        total.receptionsAdded += c.receptionsAdded;
        total.shortFrames += c.shortFrames;
        total.notHexFrames += c.notHexFrames;
        ++logsRead;
        before = name;
    }
    // Commits whatever the last log left open. Without this, the frames of the final log would not
    // reach the archive.
    if (!importer.finish())
        return failure("cannot write the archive \"" + store.path().string() +
                       "\": " + importer.error());
    // A single log already had its own line, so the total is printed only for two or more.
    if (options.logs.size() > 1)
        reportLog("total of " + std::to_string(logsRead) + " logs", totalLines, total);
    return status;
}

#if QUORVAT_HAS_NET
// What `submit` and `follow --submit` share: the receptions an import took,
// gathered for the outbox (those without a receive time only counted), and
// the line that ends the sharing.
struct Sharing {
    const Options& options;
    archive::Outbox outbox;
    // Entries wait here until keep() moves them into the outbox, so a refused log leaves nothing
    // to send.
    std::vector<archive::OutboxEntry> entries;  // taken, not yet in the outbox
    // Receptions without a receive time. `untimed` is the total kept so far, and `untimedTaken`
    // counts those since the last keep() or drop().
    std::int64_t untimed = 0, untimedTaken = 0;
    // Filled by the sending calls: counts of sent and refused entries and the refusal texts.
    // report() prints them.
    net::SendRun run;

    Sharing(archive::Archive& store, const Options& o) : options(o), outbox(store) {}

    void take(const archive::IncomingReception& r) {
        // Such a reception cannot be shared, since an entry needs its receive time. It is only
        // counted, for the "not sent" figure.
        if (!r.receivedMs) {
            ++untimedTaken;
            return;
        }
        // The latitude and longitude are dereferenced without a check. parseArguments refuses
        // sharing unless both were given.
        entries.push_back(net::shareEntry({options.submitUrl, options.source, *options.latitude,
                                           *options.longitude, options.norad},
                                          *r.receivedMs, r.frameLine));
    }
    // What was taken since the last call goes into the outbox (after its import committed).
    void keep() {
        // outbox.add writes to the archive and can throw. Every caller runs inside a try block
        // that reports it as an archive write failure.
        outbox.add(entries);
        entries.clear();
        untimed += untimedTaken;
        untimedTaken = 0;
    }
    // Forgets what was taken since the last keep() (its import was refused).
    void drop() {
        entries.clear();
        untimedTaken = 0;
    }
    // Reports the refusals and the end line; the waiting count.
    std::int64_t report() {
        // The refusals are cleared once printed, so a later report() does not repeat them.
        for (const std::string& refusal : run.refusals)
            std::fprintf(stderr, "quorvat-archive: %s refused %s\n", options.submitUrl.c_str(),
                         refusal.c_str());
        run.refusals.clear();
        // The waiting count is read from the outbox for this URL, so it includes entries left by
        // earlier runs. submitLogs turns a non-zero count into status 3.
        const archive::OutboxCounts counts = outbox.counts(options.submitUrl);
        std::fprintf(stderr,
                     "%s: sent %lld, refused %lld, waiting %lld, not sent (no receive time) %lld\n",
                     options.submitUrl.c_str(), static_cast<long long>(run.sent),
                     static_cast<long long>(run.refused), static_cast<long long>(counts.waiting),
                     static_cast<long long>(untimed));
        return counts.waiting;
    }
};
#endif

// A log that does not exist yet, but may appear, is waited for. One that exists must open now.
// Each poll that read bytes is committed at once, and with --submit the due outbox entries are
// sent between polls. The import stops on a signal, a refused clock or a failed write, each
// reported differently below.
int followLog(archive::Archive& store, const Options& options) {
    const std::string& path = options.logs[0];
    // A log that is there must be readable; one that is not yet is waited for.
    if (!cli::awaitable(path)) {
        const OpenedInput opened = openInput(path);
        if (!opened)
            return failure("cannot open '" + path +
                           "': " + cli::followOpenReason(path, opened.reason));
    }
    cli::catchStopSignals(stopImports);
    archive::Importer importer(store);
    importer.stopOn(&importStop);
    archive::LogImportOptions logOptions =
        importOptions(options, path, archive::ClockCheckMode::OneByOne);
#if QUORVAT_HAS_NET
    // With --submit, each arrival also goes to the outbox once committed, and
    // what is due is sent between polls (what earlier runs left, at once).
    std::optional<Sharing> sharing;
    std::string sendError;
    // With `all` true, everything waiting is sent at once. This is used at start for what earlier
    // runs left; later calls send only what is due at the current time. Pending entries are first
    // kept in the outbox. An exception is turned into false with its text in sendError, so the
    // follow loop can end cleanly.
    const auto sendDue = [&](bool all) {
        try {
            if (!sharing->entries.empty() || sharing->untimedTaken > 0) sharing->keep();
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            net::sendDue(sharing->outbox, options.submitUrl, now, all, cli::stopRequested,
                         net::submitOverHttp, sharing->run);
            return true;
        } catch (const std::exception& e) {
            sendError = e.what();
            return false;
        }
    };
    if (!options.submitUrl.empty()) {
        // Shared receptions carry the callsign, so lines that name no station are taken as the
        // callsign's rather than the file name's.
        logOptions.context.fallbackStation = options.source;
        sharing.emplace(store, options);
        importer.onTaken([&](const archive::IncomingReception& r) { sharing->take(r); });
        // Sending right away makes sure the outbox can be read and written before following
        // begins. A failure here stops the command without importing anything.
        if (!sendDue(true))
            return failure("cannot write the archive \"" + store.path().string() +
                           "\": " + sendError);
    }
#endif
    // follow adds lines one by one as they arrive, so it opens the log in the importer itself
    // instead of going through importLog.
    importer.beginLog(path, logOptions.context, logOptions.clockCheck);
    importer.setGivenClock(logOptions.clock);
    bool cut = false;  // lines were left out after a stop
    LogFollower follower(path, [&](const FrameLine& line) {
        // A line that is refused only because a stop was requested marks the import as cut. The
        // stop message then says what was kept.
        if (!importer.add(line.before, line.text, line.number) && importer.stopped()) cut = true;
    });
    // Each arrival is committed at once: an open batch would hold other writers back.
    const bool followed =
        cli::followUntilStopped(follower, Program, path, "importing", [&](const FollowPoll& poll) {
            // Returning false ends following. That happens when committing the poll's lines fails,
            // or when the importer refused the log's clock. A poll that read nothing commits
            // nothing.
            if (!((poll.bytesRead == 0 || importer.finish()) && !importer.refused())) return false;
#if QUORVAT_HAS_NET
            if (sharing && !sendDue(false)) return false;
#endif
            return true;
        });
#if QUORVAT_HAS_NET
    // A send failure is reported first, since the follow loop was ended by it.
    if (!sendError.empty())
        return failure("cannot write the archive \"" + store.path().string() + "\": " + sendError);
#endif
    if (importer.refused())
        return failure(path + ": " + importer.error() +
                       (importer.refusal() ? "; " + clockAdvice(*importer.refusal()) : ""));
    if (!followed || !importer.finish())
        return failure("cannot write the archive \"" + store.path().string() +
                       "\": " + importer.error());
    // After a stop, the line says what was kept. Otherwise it sums up the whole run from the
    // follower's line count.
    if (cut)
        reportStop(keptText(importer, path, false));
    else
        reportLog(path, follower.linesRead(), importer.counts());
#if QUORVAT_HAS_NET
    if (sharing) {
        try {
            // After a cut, the entries taken since the last poll are not put into the outbox.
            // Everything kept earlier still waits there for the next run.
            if (!cut) sharing->keep();
            sharing->report();
        } catch (const std::exception& e) {
            return failure("cannot write the archive \"" + store.path().string() +
                           "\": " + e.what());
        }
    }
#endif
    return ExitSuccess;
}

#if QUORVAT_HAS_DERIVED
// Reads the --derived file into `file`, says its bad lines on standard
// error and puts the derived channels that --channels names in `named`: -1,
// or the exit status of a file that cannot be read or an unknown name.
int readDerivedOption(const Options& options, derived::DerivedFile& file, std::vector<int>& named) {
    file = derived::readDerivedFile(*options.derived);
    if (!file.error.empty())
        return failure("cannot read the derived channels file '" + *options.derived +
                       "': " + file.error);
    // Bad lines do not stop the command. They are only listed, with the file's line number.
    for (const derived::IgnoredDerivedLine& bad : file.ignored)
        std::fprintf(stderr, "quorvat-archive: %s line %d left out: %s\n", options.derived->c_str(),
                     bad.line, bad.reason.c_str());
    for (const std::string& name : options.derivedNames) {
        const int index = file.find(name);
        if (index < 0)
            return cli::usageError(Program, "unknown channel '" + name + "'" + UnknownChannelHint +
                                                ", or a derived channel as 'Derived: <name>'");
        named.push_back(index);
    }
    return -1;
}

// Feeds one exported row to `feed`.
void feedDerived(derived::ClockRunsFeed& feed, const archive::ExportRow& row) {
    // The row's epoch decides which clock run the reading belongs to. The bus time and readings
    // then update that run's derived values.
    feed.advance(row.epoch, derived::FrameReadings{row.busTime, row.values});
}

// The derived channels of an export: the definitions, the ones written (all,
// or those --channels names), and the engine over the rows. Each clock run
// (epoch) is a sequence of its own; frames of no known epoch are one more.
struct ExportDerived {
    derived::DerivedFile file;
    // Indices into file.channels, in the order their columns are written.
    std::vector<int> written;
    std::vector<std::string> columnNames;  // of all, for the limits column
    // Optional because the engine is built from `file` only once that file has been read.
    std::optional<derived::ClockRunsFeed> engine;

    // Takes the row and makes its cells.
    void advance(const archive::ExportRow& row, LimitsTally* limits, archive::ExtraCells& cells) {
        // Must be called for every row in export order, including the rows before --from that are
        // not written. Otherwise the first written rows would lack the inputs within their max
        // age.
        feedDerived(*engine, row);
        // `cells` is reused across rows, so both lists are emptied before being filled again.
        cells.values.clear();
        for (int i : written) cells.values.push_back(engine->value(i));
        cells.limits.clear();
        if (!limits) return;
        for (int i : written)
            if (const std::optional<double> value = engine->value(i))
                limits->judgeDerived(i, columnNames[i], *value, cells.limits);
    }
};
#endif

// The rows go through exportFrames in satellite time order. With --derived, the query is widened
// by each derived channel's stored inputs and by the longest max age before --from, and the
// callback skips the rows that only serve as inputs. The header and each row use the channels the
// user named, never the widened list.
int exportArchive(archive::Archive& store, const Options& options) {
    std::vector<std::string> derivedNames;  // the limits file may name them
    std::vector<std::string> extraColumns;
    archive::ExportOptions query;
    query.fromMs = options.fromMs;
    query.toMs = options.toMs;
    query.channels = options.channels;
    query.withValues = options.withValues;
    // The digits hash is left out of the query, as the CSV has no column for it.
    query.withDigitsHash = false;
#if QUORVAT_HAS_DERIVED
    std::optional<ExportDerived> derived;
    if (options.derived) {
        derived.emplace();
        if (const int status = readDerivedOption(options, derived->file, derived->written);
            status >= 0)
            return status;
        const derived::DerivedFile& file = derived->file;
        // Without derived names in --channels, every channel of the file is written.
        if (options.derivedNames.empty())
            for (std::size_t i = 0; i < file.channels.size(); ++i)
                derived->written.push_back(static_cast<int>(i));
        double maxAge = 0;
        for (const derived::DerivedChannel& channel : file.channels) {
            derivedNames.push_back(channel.name);
            derived->columnNames.push_back(channel.columnName());
            maxAge = std::max(maxAge, channel.maxAge);
        }
        // Added only when --channels was given. An empty list already means all channels, which
        // includes the inputs.
        for (int i : derived->written) extraColumns.push_back(file.channels[i].columnHeader());
        // The inputs are read too, and the frames up to the longest max age
        // before --from, which give the first rows' inputs.
        if (!query.channels.empty())
            for (int ch : file.storedInputs())
                if (std::find(query.channels.begin(), query.channels.end(), ch) ==
                    query.channels.end())
                    query.channels.push_back(ch);
        // --from is moved back by the longest max age, rounded up to whole milliseconds. A max age
        // of 90.5 s starts the query 90500 ms earlier. options.fromMs keeps the original bound for
        // skipping rows.
        if (query.fromMs) *query.fromMs -= static_cast<std::int64_t>(std::ceil(maxAge * 1000));
        derived->engine.emplace(file);
    }
#endif
    LimitsFile limits;
    if (options.limits) {
        // The derived channel names are passed so that the limits file can name them too.
        limits = readLimitsFile(*options.limits, derivedNames);
        if (!limits.error.empty())
            return failure("cannot read the limits file '" + *options.limits +
                           "': " + limits.error);
        for (const IgnoredLimitsLine& bad : limits.ignored)
            std::fprintf(stderr, "quorvat-archive: %s line %d ignored: %s\n",
                         options.limits->c_str(), bad.line, bad.reason.c_str());
    }
    LimitsTally tally(limits.table);
    // Judged against the channels the user named, not the query's widened list, so the inputs
    // added for derived channels never appear in the limits column.
    tally.judgeOnly(options.channels);
    // Null without --limits. writeExportRow and advance then add no limits column.
    LimitsTally* judged = options.limits ? &tally : nullptr;
    StandardOutputSink sink;
    CsvWriter csv(sink);
    archive::writeExportHeader(csv, options.channels, options.limits.has_value(), extraColumns);
    archive::ExtraCells cells;
    const std::string error =
        archive::exportFrames(store, query, [&](const archive::ExportRow& row) {
            const archive::ExtraCells* extra = nullptr;
#if QUORVAT_HAS_DERIVED
            if (derived) {
                derived->advance(row, judged, cells);
                extra = &cells;
            }
#endif
            // Rows before --from only gave the derived channels their inputs.
            if (options.fromMs && row.satelliteMs && *row.satelliteMs < *options.fromMs)
                return true;
            // Rows that only the derived channels' inputs hold a reading in.
            if (options.withValues && !options.channels.empty() &&
                std::none_of(options.channels.begin(), options.channels.end(),
                             [&](int ch) { return row.values[ch].has_value(); }))
                return true;
            archive::writeExportRow(csv, row, options.channels, judged, extra);
            // Returning false stops the export at the first write failure. csv.flush below then
            // reports it.
            return !csv.failed();
        });
    // exportFrames reports only read failures here. Write failures show in the CsvWriter.
    if (!error.empty())
        return failure("cannot read the archive \"" + store.path().string() + "\": " + error);
    if (!csv.flush()) return failure("cannot write the output: " + csv.error());
    return ExitSuccess;
}

// The limits.ini the window reads: in the folder of conf.ini (the program's
// folder when conf.ini lies there, else the user's configuration folder),
// else beside the program.
fs::path windowLimitsPath() {
    // The folder of the running program, used both for finding conf.ini and as the last place to
    // look.
    const fs::path programFolder = executableFolder();
    return configuredFilePath(configFolder(programFolder, environmentConfigFolder()), programFolder,
                              "limits.ini");
}

// Computes the alarm history over the archive with the given or the window's limits. It then
// replays the stored alarm actions onto a board to find who acknowledged each alarm, and writes
// one CSV row per alarm. Derived channels join in through a callback that computes their values
// row by row, as exportArchive does.
int writeAlarms(archive::Archive& store, const Options& options) {
    archive::AlarmHistoryOptions query;
    query.channels = options.channels;
    query.fromMs = options.fromMs;
    query.toMs = options.toMs;
    std::vector<std::string> derivedNames;        // the limits file may name them
    std::vector<std::string> derivedColumnNames;  // "Derived: <name>", for the rows
#if QUORVAT_HAS_DERIVED
    // The derived channels' values over the rows: each clock run (epoch) is
    // a sequence of its own, as in the export.
    derived::DerivedFile file;
    std::optional<derived::ClockRunsFeed> engine;
    if (options.derived) {
        std::vector<int> named;
        if (const int status = readDerivedOption(options, file, named); status >= 0) return status;
        // Derived channels named in --channels are passed as the numbers derivedAlarmChannel gives
        // their indices, next to the stored channels.
        for (const int index : named) query.channels.push_back(derivedAlarmChannel(index));
        for (const derived::DerivedChannel& channel : file.channels) {
            derivedNames.push_back(channel.name);
            derivedColumnNames.push_back(channel.columnName());
        }
        query.derived.inputs = file.storedInputs();
        engine.emplace(file);
        // alarmHistory calls this for each row in order and sizes `values` itself. Each entry i
        // receives derived channel i's value, which may be empty.
        query.derived.values = [&](const archive::ExportRow& row,
                                   std::vector<std::optional<double>>& values) {
            feedDerived(*engine, row);
            for (std::size_t i = 0; i < values.size(); ++i)
                values[i] = engine->value(static_cast<int>(i));
        };
    }
#endif
    const std::string limitsPath = options.limits ? *options.limits : windowLimitsPath().string();
    std::error_code missing;
    // Only the window's default file must exist beforehand. A missing --limits file is left to
    // readLimitsFile, which reports it.
    if (!options.limits && !fs::exists(limitsPath, missing))
        return failure("no limits to make alarms from: the window's limits file '" + limitsPath +
                       "' does not exist; name one with --limits LIMITS");
    const LimitsFile limits = readLimitsFile(limitsPath, derivedNames);
    if (!limits.error.empty())
        return failure("cannot read the limits file '" + limitsPath + "': " + limits.error);
    for (const IgnoredLimitsLine& bad : limits.ignored)
        std::fprintf(stderr, "quorvat-archive: %s line %d ignored: %s\n", limitsPath.c_str(),
                     bad.line, bad.reason.c_str());
    archive::AlarmHistory history;
    std::string error = archive::alarmHistory(store, limits.table, query, history);
    std::vector<archive::AlarmAction> actions;
    // Actions are read only when the history was computed, so the first error is the one reported.
    if (error.empty()) error = archive::readAlarmActions(store, 0, actions, derivedColumnNames);
    if (!error.empty())
        return failure("cannot read the archive \"" + store.path().string() + "\": " + error);
    // The board's clock is a function that always gives 0, since the board here only replays
    // stored actions.
    AlarmBoard board([] { return std::int64_t{0}; });
    archive::applyAlarmActions(actions, board);

    StandardOutputSink sink;
    CsvWriter csv(sink);
    writeAlarmCsvHeader(csv);
    for (const Alarm& alarm : history.alarms) {
        AlarmRowTexts texts = alarmTimeTexts(alarm);
        // Derived channel names come from derivedColumnNames, so the rows read "Derived: <name>"
        // as in the export header.
        texts.channel = alarmChannelName(alarm.channel, derivedColumnNames);
        texts.stations = history.stationsOf(alarm.triggered.place);
        // An alarm without an acknowledgement on the board leaves both columns at their default
        // text.
        if (const Acknowledgement* ack = board.acknowledgement(alarm.key())) {
            texts.acknowledgedBy = ack->by;
            texts.acknowledgedAt = formatUtcMs(ack->atMs);
        }
        writeAlarmCsvRow(csv, alarm, texts);
        // Stops at the first write failure. flush then reports it.
        if (csv.failed()) break;
    }
    if (!csv.flush()) return failure("cannot write the output: " + csv.error());
    return ExitSuccess;
}

int forgetLog(archive::Archive& store, const Options& options) {
    // The archive keys imports by the name given, so LOG must be spelled as it was at import time.
    const archive::ForgetResult result = store.forget(options.logs[0]);
    if (!result.error.empty())
        return failure("cannot write the archive \"" + store.path().string() +
                       "\": " + result.error);
    // Checked after the error, so an archive that could not be written is not mistaken for an
    // unknown log.
    if (!result.known)
        return failure(options.logs[0] + " was not imported into this archive; nothing removed");
    std::string text = options.logs[0] + ": " + std::to_string(result.receptions) +
                       " receptions and " + std::to_string(result.frames) + " frames removed";
    // Only mentioned when the removed receptions had tied two frames together that now stand
    // apart.
    if (result.framesSplit > 0)
        text += ", " + std::to_string(result.framesSplit) + " frames split off where its " +
                "receptions had joined two";
    text += "; " + std::to_string(result.bytesFreed) + " bytes freed";
    // Points to compact only when free space remains inside the file after the removal.
    if (result.bytesStillFree > 0)
        text += "; " + std::to_string(result.bytesStillFree) +
                " bytes lie free inside the archive: quorvat-archive compact gives them back";
    std::fprintf(stderr, "%s\n", text.c_str());
    return ExitSuccess;
}

int compactArchive(archive::Archive& store) {
    // Reports only the bytes freed. Any error leaves the archive as the store reports it.
    const archive::CompactResult result = store.compact();
    if (!result.error.empty())
        return failure("cannot compact the archive \"" + store.path().string() +
                       "\": " + result.error);
    std::fprintf(stderr, "%s: %llu bytes freed\n", store.path().string().c_str(),
                 static_cast<unsigned long long>(result.bytesFreed));
    return ExitSuccess;
}

// Writes the report on standard output, one section after another: counts, stations with their
// zone and clock offset, epochs, bad frames, the time span and the file size.
int showInfo(archive::Archive& store) {
    archive::ArchiveInfo info;
    const std::string error = store.info(info);
    if (!error.empty())
        return failure("cannot read the archive \"" + store.path().string() + "\": " + error);
    std::printf("frames: %lld\nreceptions: %lld\nstations: %zu\n",
                static_cast<long long>(info.frames), static_cast<long long>(info.receptions),
                info.stations.size());
    for (const auto& [name, frames] : info.stations) {
        const auto zone = info.stationZones.find(name);
        std::string clock =
            zone == info.stationZones.end() ? "" : ", " + archive::clockText(zone->second);
        // to_string writes a minus sign only for negative values, so a "+" is added for zero and
        // above. 1500 shows as "+1500 ms" and -200 as "-200 ms".
        for (const archive::StationClock& c : info.clocks)
            if (c.station == name)
                clock += ", clock " + std::string(c.offsetMs >= 0 ? "+" : "") +
                         std::to_string(c.offsetMs) + " ms against the epochs (spread " +
                         std::to_string(c.spreadMs) + " ms)";
        std::printf("  %s: %lld frames%s\n", name.c_str(), static_cast<long long>(frames),
                    clock.c_str());
    }
    std::printf("epochs: %zu\n", info.epochs.size());
    for (const archive::EpochInfo& e : info.epochs) {
        const std::string begun = e.boundary.empty() ? "" : " (" + e.boundary + ")";
        std::printf("  %lld%s: start %s, received %s to %s, %lld frames\n",
                    static_cast<long long>(e.number), begun.c_str(), formatUtcMs(e.startMs).c_str(),
                    formatUtcMs(e.firstMs).c_str(), formatUtcMs(e.lastMs).c_str(),
                    static_cast<long long>(e.frames));
    }
    std::printf("bad frames: %lld short, %lld not hex\n", static_cast<long long>(info.shortFrames),
                static_cast<long long>(info.notHexFrames));
    // `lastMs` is read whenever `firstMs` is set, so the two are expected to be set together.
    if (info.firstMs)
        std::printf("time span: %s to %s\n", formatUtcMs(*info.firstMs).c_str(),
                    formatUtcMs(*info.lastMs).c_str());
    else
        std::printf("time span: none\n");
    std::printf("size: %llu bytes (%s)\n", static_cast<unsigned long long>(info.bytes),
                store.path().string().c_str());
    // A failed flush, such as a full disk or a closed pipe, gives status 2 even though every
    // printf returned.
    return std::fflush(stdout) == 0 ? ExitSuccess : ExitFailed;
}

// One push or pull, reported on one line; its exit status. `refused`: the
// server's schema quorvat is not one this program may use.
int syncOnce(archive::Archive& store, const Options& options, bool& refused) {
    const bool pushing = options.command == "push";
    const std::string& url = options.logs[0];
    sync::SyncOptions how;
    // Passing importStop lets a signal caught by syncArchive end a long push or pull. The result's
    // `stopped` flag reports this.
    how.stop = &importStop;
    const sync::SyncResult r = pushing ? sync::push(store, url, how) : sync::pull(store, url, how);
    // Set before any return, so syncArchive knows whether trying again can help.
    refused = r.refused;
    if (r.refused) return failure(url + ": " + r.error);
    if (!r.error.empty())
        return failure(std::string("cannot ") + (pushing ? "push to " : "pull from ") + url + ": " +
                       r.error);
    // Returns status 0, since an empty server is not a failure.
    if (r.noArchive) {
        std::fprintf(stderr, "%s: the server holds no shared archive yet; nothing pulled\n",
                     url.c_str());
        return 0;
    }
    std::fprintf(stderr,
                 "%s: %llu logs differed, %llu receptions sent, %llu new; %llu alarm actions "
                 "sent, %llu new %s\n",
                 url.c_str(), static_cast<unsigned long long>(r.logs),
                 static_cast<unsigned long long>(r.receptionsSent),
                 static_cast<unsigned long long>(r.receptionsAdded),
                 static_cast<unsigned long long>(r.actionsSent),
                 static_cast<unsigned long long>(r.actionsAdded),
                 pushing ? "on the server" : "in the archive");
    // A stopped sync still prints its counts first. The status 128 plus the signal lets main end
    // by that signal.
    if (r.stopped) {
        std::fprintf(stderr, "quorvat-archive: interrupted; a %s again moves the rest\n",
                     options.command.c_str());
        return 128 + cli::stopSignal();
    }
    return 0;
}

// Pushes or pulls once, or with --every again and again until a signal asks
// to stop. A failed round is reported and the next one tried (the server may
// come back), except a refused schema, which waiting does not change.
int syncArchive(archive::Archive& store, const Options& options) {
    cli::catchStopSignals(stopImports);
    bool refused = false;
    // Without --every, a stopped sync keeps its 128-plus-signal status.
    if (!options.everySeconds) return syncOnce(store, options, refused);
    while (true) {
        const int status = syncOnce(store, options, refused);
        // With --every, a stop gives status 0, so main does not end by the signal.
        if (cli::stopRequested()) return 0;
        if (refused) return status;
        // The next round is timed from the end of this one. With --every 60, a round that takes 5
        // s starts the next 65 s after the first began.
        const auto next =
            std::chrono::steady_clock::now() + std::chrono::seconds(*options.everySeconds);
        // Sleeping in 100 ms steps lets a signal end the wait within about a tenth of a second.
        while (!cli::stopRequested() && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (cli::stopRequested()) return 0;
    }
}

#if QUORVAT_HAS_NET
// The token a --token-file holds: its first line without blanks around it;
// empty with `error` set when it cannot be read or holds none.
std::string readToken(const std::string& path, std::string& error) {
    const OpenedInput opened = openInput(path);
    if (!opened) {
        error = "cannot read the token file '" + path + "': " + opened.reason;
        return {};
    }
    std::string text;
    char buffer[4096];
    std::size_t n;
    // Reading stops once 65536 bytes are held. The last chunk can add up to 4096 more, which only
    // matters for the first line.
    while ((n = std::fread(buffer, 1, sizeof buffer, opened.file.get())) > 0 && text.size() < 65536)
        text.append(buffer, n);
    // Only the first line counts. For example, "  abc123 \r\nmore" becomes "  abc123 " here, and
    // "abc123" after the trimming below.
    text = text.substr(0, text.find_first_of("\r\n"));
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t");
    // A line of only blanks leaves `first` at npos and gives an empty token, which the next line
    // reports.
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    if (text.empty()) error = "the token file '" + path + "' holds no token";
    return text;
}

// A length of time in milliseconds from the environment variable `name`, or
// `otherwise`. The tests of `serve` shorten its waits this way; the variables
// are for them alone and not in the usage text.
std::chrono::milliseconds millisecondsFromEnvironment(const char* name,
                                                      std::chrono::milliseconds otherwise) {
    const char* text = std::getenv(name);
    if (!text || !*text) return otherwise;
    char* end = nullptr;
    const long long ms = std::strtoll(text, &end, 10);
    // Anything but a whole positive number, such as "250ms", "0" or "-5", keeps the default.
    return *end == '\0' && ms > 0 ? std::chrono::milliseconds(ms) : otherwise;
}

// Serves SiDS submissions until SIGINT or SIGTERM, then answers what is in
// hand and ends with status 0.
int serveArchive(archive::Archive& store, const Options& options, const std::string& token) {
    net::SidsServerOptions how;
    how.host = options.listenHost;
    how.port = options.listenPort;
    // The first --norad an archive is served with becomes its mission's.
    try {
        how.norad = net::archiveNorad(store);
        // Only an archive with no NORAD stored takes the one given. A stored one is kept and
        // compared below.
        if (options.norad && !how.norad) how.norad = net::keepArchiveNorad(store, *options.norad);
    } catch (const std::exception& e) {
        return failure("cannot read or write the archive \"" + store.path().string() +
                       "\": " + e.what());
    }
    if (options.norad && how.norad != options.norad)
        return failure("the archive \"" + store.path().string() + "\" keeps the frames of NORAD " +
                       *how.norad + ", not " + *options.norad +
                       "; serve another archive (--archive FILE) for another mission");
    // Without a token file the option stays unset, so submissions carry no token.
    if (!token.empty()) how.token = token;
    how.log = [](const std::string& line) {
        std::fprintf(stderr, "quorvat-archive serve: %s\n", line.c_str());
    };
    how.requestDeadline =
        millisecondsFromEnvironment("QUORVAT_SERVE_REQUEST_MS", how.requestDeadline);
    how.summaryEvery = millisecondsFromEnvironment("QUORVAT_SERVE_SUMMARY_MS", how.summaryEvery);
    net::SidsServer server(store, how);
    std::string error;
    // A bind failure, such as a port in use, ends the command before signals are caught or
    // anything is printed.
    if (!server.bind(error)) return failure(error);
    cli::catchStopSignals();
    // server.port() gives the port actually bound, which is how port 0 reveals the free port it
    // got.
    std::fprintf(stderr, "quorvat-archive serve: listening on %s:%d, into %s%s\n",
                 options.listenHost.c_str(), server.port(), store.path().string().c_str(),
                 how.norad ? (" (NORAD " + *how.norad + ")").c_str() : "");
    std::atomic<bool> served{false};
    // Polls every 50 ms. It ends either on a stop request or once run() has returned, and
    // server.stop() is called in both cases.
    std::thread watcher([&] {
        while (!served && !cli::stopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server.stop();
    });
    const bool ok = server.run();
    // Lets the watcher leave its loop when run() ended on its own. join() would otherwise wait for
    // a signal.
    served = true;
    watcher.join();
    const net::SidsCounts c = server.counts();
    std::fprintf(stderr,
                 "quorvat-archive serve: stopped; %llu submissions stored (%llu new receptions), "
                 "%llu refused\n",
                 static_cast<unsigned long long>(c.stored),
                 static_cast<unsigned long long>(c.receptionsAdded),
                 static_cast<unsigned long long>(c.refused));
    if (!ok)
        return failure("cannot write the archive \"" + store.path().string() +
                       "\": " + server.error());
    return ExitSuccess;
}
#endif

#if QUORVAT_HAS_NET
// Imports the logs with the callsign as their station, puts their timed
// receptions in the outbox, and sends what waits for the URL.
int submitLogs(archive::Archive& store, const Options& options) {
    cli::catchStopSignals(stopImports);
    archive::Importer importer(store);
    importer.stopOn(&importStop);
    Sharing sharing(store, options);
    // Every reception the importer takes is collected into `sharing` until the log is kept or
    // dropped.
    importer.onTaken([&](const archive::IncomingReception& r) { sharing.take(r); });
    int status = ExitSuccess;
    try {
        for (const std::string& log : options.logs) {
            const std::string name = log == "-" ? "standard input" : log;
            if (log == "-") readStandardInputAsBytes();
            archive::LogImportOptions logOptions =
                importOptions(options, log, archive::ClockCheckMode::WholeLog);
            // The callsign is the fallback station, so lines without a station are shared and
            // stored under it.
            logOptions.context.fallbackStation = options.source;
            const archive::LogImport read = archive::importLog(importer, log, logOptions);
            using Outcome = archive::LogImport::Outcome;
            if (read.outcome == Outcome::NotWritten) break;
            if (read.outcome == Outcome::Stopped ||
                (cli::stopRequested() && read.readError == EINTR)) {
                // Commits what was read, but nothing is sent or reported as waiting for this run.
                importer.finish();
                reportStop(keptText(importer, name, false) + "; nothing was sent");
                return 128 + cli::stopSignal();
            }
            if (read.outcome == Outcome::Refused) {
                // Discards the receptions the refused log offered, so none of them reach the
                // outbox.
                sharing.drop();
                std::fprintf(
                    stderr, "quorvat-archive: %s: %s%s\n", name.c_str(), read.reason.c_str(),
                    importer.refusal() ? ("; " + clockAdvice(*importer.refusal())).c_str() : "");
                status = ExitFailed;
                continue;
            }
            if (read.outcome == Outcome::NotRead) {
                std::fprintf(stderr, "quorvat-archive: cannot read '%s': %s\n", name.c_str(),
                             read.reason.c_str());
                status = ExitFailed;
                // A log that never opened has nothing to keep. One that failed partway keeps what
                // was read, like importLogs.
                if (read.readError == 0) {
                    sharing.drop();
                    continue;
                }
            }
            reportLog(name, read.linesRead, importer.counts());
            sharing.keep();
        }
        if (!importer.finish())
            return failure("cannot write the archive \"" + store.path().string() +
                           "\": " + importer.error());
        // Sends everything waiting in the outbox for this URL, not just this run's entries.
        // Entries the server has not taken yet stay there for the next submit.
        sharing.run = net::sendOutbox(sharing.outbox, options.submitUrl,
                                      net::systemClock(cli::stopRequested), cli::stopRequested);
        // Thrown so the catch below reports it like any other archive error.
        if (!sharing.run.error.empty()) throw std::runtime_error(sharing.run.error);
        const std::int64_t waiting = sharing.report();
        // A refusal or an earlier failed log gives 2. Otherwise entries still waiting give 3, and
        // 0 means everything was sent.
        if (sharing.run.refused > 0 || status != ExitSuccess) return ExitFailed;
        return waiting > 0 ? ExitWaiting : ExitSuccess;
    } catch (const std::exception& e) {
        return failure("cannot write the archive \"" + store.path().string() + "\": " + e.what());
    }
}

// Imports a SatNOGS DB export, or pulls from its API, and says what it brought.
int importSatnogs(archive::Archive& store, const Options& options, const std::string& token) {
    net::SatnogsCounts counts;
    std::string error;
    std::string name;
    if (options.submitUrl.empty()) {
        name = options.logs[0];
        error = net::importSatnogsFile(store, name, counts);
    } else {
        // Only the API pull runs long enough to be stopped by a signal. The file import catches
        // none.
        cli::catchStopSignals();
        name = options.submitUrl;
        net::SatnogsPull pull;
        pull.url = options.submitUrl;
        pull.token = token;
        pull.norad = *options.norad;
        pull.fromMs = options.fromMs;
        pull.toMs = options.toMs;
        pull.stopRequested = cli::stopRequested;
        error = net::pullSatnogs(store, pull, counts);
    }
    // Printed even after an error, so the counts show how far the import or the pull got. The
    // temporary strings whose c_str() is passed live until fprintf returns.
    std::fprintf(
        stderr, "%s: %llu records%s, %llu receptions added, %llu frames new, %llu skipped%s\n",
        name.c_str(), static_cast<unsigned long long>(counts.records),
        options.submitUrl.empty() ? "" : (" in " + std::to_string(counts.pages) + " pages").c_str(),
        static_cast<unsigned long long>(counts.receptionsAdded),
        static_cast<unsigned long long>(counts.framesNew),
        static_cast<unsigned long long>(counts.skipped),
        counts.firstSkip.empty() ? "" : (" (the first: " + counts.firstSkip + ")").c_str());
    if (!error.empty()) return failure(error);
    return ExitSuccess;
}

// What waits to be shared and what was refused, a line each.
int listOutbox(archive::Archive& store) {
    std::vector<archive::OutboxEntry> entries;
    try {
        // The archive is opened for reading, which creates no table. The outbox is looked up in
        // sqlite_master before it is used.
        archive::Statement has(store.db(),
                               "SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE name = 'outbox')");
        has.step();
        const bool kept = has.integer(0) != 0;
        has.reset();
        // An archive of an older schema, read without writing, has no outbox.
        if (kept) entries = archive::Outbox(store).unsent();
    } catch (const std::exception& e) {
        return failure("cannot read the archive \"" + store.path().string() + "\": " + e.what());
    }
    std::int64_t waiting = 0, refused = 0;
    for (const archive::OutboxEntry& e : entries) {
        const bool waits = e.state == archive::OutboxEntry::State::Waiting;
        ++(waits ? waiting : refused);
        std::string line = std::string(waits ? "waiting " : "refused ") + e.url + " " + e.station +
                           " " + formatUtcMs(e.receivedMs);
        // A waiting entry that has been tried shows its tries, when it will be tried next and the
        // last answer. A refused entry shows the answer that refused it.
        if (waits && e.tries > 0)
            line += ": " + std::to_string(e.tries) + " tries, the next after " +
                    formatUtcMs(e.nextMs) + "; last answer: " + e.answer;
        else if (!waits)
            line += ": " + e.answer;
        std::printf("%s\n", line.c_str());
    }
    std::printf("%lld waiting, %lld refused\n", static_cast<long long>(waiting),
                static_cast<long long>(refused));
    return std::fflush(stdout) == 0 ? ExitSuccess : ExitFailed;
}
#endif

// Parses the arguments, refuses unusable logs and token files before touching any archive, then
// opens the archive for reading or writing as the command needs. It then hands over to the one
// function of that command, whose status becomes the program's.
int run(int argc, char** argv) {
    Options options;
    if (const int status = parseArguments(argc, argv, options); status >= 0) return status;
    // A log that cannot be imported opens no archive, nor makes one.
    if (options.command == "import" || options.command == "submit" ||
        (options.command == "import-satnogs" && !options.logs.empty())) {
        bool unreadable = false;
        for (const std::string& log : options.logs) {
            // Standard input cannot be checked without reading it. importLog checks it while
            // importing.
            if (log == "-") continue;
            const std::string reason = archive::checkLog(log, options.binary);
            if (reason.empty()) continue;
            std::fprintf(
                stderr, "quorvat-archive: cannot import '%s': %s%s\n", log.c_str(), reason.c_str(),
                reason == archive::BinaryLogReason ? " (--binary imports it all the same)" : "");
            unreadable = true;
        }
        if (unreadable) return ExitFailed;
    }
    std::string token;
#if QUORVAT_HAS_NET
    if (options.tokenFile) {
        std::string error;
        // Read before the archive opens, so a bad token file leaves the archive untouched.
        token = readToken(*options.tokenFile, error);
        if (token.empty()) return failure(error);
    }
#endif
    const fs::path path =
        options.archive.empty() ? archive::defaultArchivePath() : fs::path(options.archive);
    // Reading commands write nothing: an archive they may not write is read all the same.
    const bool reading = options.command == "export" || options.command == "alarms" ||
                         options.command == "info" || options.command == "push" ||
                         options.command == "outbox";
    // A reader given a path that holds nothing (a mistyped name) would make
    // an empty archive there and report an empty mission.
    std::error_code absent;
    // outbox and push open for reading without this test.
    if ((options.command == "export" || options.command == "alarms" || options.command == "info") &&
        !fs::exists(path, absent))
        return failure("there is no archive at \"" + path.string() +
                       "\"; import a log to make one (quorvat-archive " +
                       (options.archive.empty() ? "" : "--archive FILE ") + "import LOG)");
    archive::OpenResult opened =
        reading ? archive::Archive::openForReading(path, options.archive.empty())
                : archive::Archive::open(path, options.archive.empty());
    if (!opened.archive) return failure(opened.error);
    for (const std::string& note : opened.notes)
        std::fprintf(stderr, "quorvat-archive: %s\n", note.c_str());
    // Reported only when writing, as only then could the recomputed values have been stored.
    if (opened.recalibratedFrames > 0 && !reading)
        std::fprintf(stderr,
                     "quorvat-archive: the calibrations changed; the values of %lld frames were "
                     "made again from their stored digits\n",
                     static_cast<long long>(opened.recalibratedFrames));
    archive::Archive& store = *opened.archive;
    // These commands, and follow with --submit, talk over the network, where a peer can close its
    // connection at any time.
    if (options.command == "serve" || options.command == "submit" ||
        options.command == "import-satnogs" || !options.submitUrl.empty())
        cli::ignoreBrokenPipes();
    if (options.command == "import") return importLogs(store, options);
    if (options.command == "follow") return followLog(store, options);
    if (options.command == "export") return exportArchive(store, options);
    if (options.command == "alarms") return writeAlarms(store, options);
    if (options.command == "forget") return forgetLog(store, options);
    if (options.command == "compact") return compactArchive(store);
    if (options.command == "push" || options.command == "pull") return syncArchive(store, options);
#if QUORVAT_HAS_NET
    if (options.command == "serve") return serveArchive(store, options, token);
    if (options.command == "submit") return submitLogs(store, options);
    if (options.command == "outbox") return listOutbox(store);
    if (options.command == "import-satnogs") return importSatnogs(store, options, token);
#endif
    // Every other command was handled above, so only info reaches this line.
    return showInfo(store);
}

}  // namespace

int main(int argc, char** argv) {
    const int status = run(argc, argv);
    // An import a signal stopped ends by that signal, once the archive is closed.
    if (cli::stopRequested() && status == 128 + cli::stopSignal()) cli::endByStopSignal();
    return status;
}

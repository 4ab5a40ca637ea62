// quorvat-archive as a program: nothing lost when killed or out of space, two
// writers at once, following a log, refusing foreign files, the export's
// columns and the exit statuses.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "alarmactions.h"
#include "alarmhistory.h"
#include "archivetest.h"
#include "childprocess.h"
#include "frames.h"
#include "schema.h"

using archivetest::ArchiveTest;
namespace fs = std::filesystem;

namespace {

// The result of one run: the status as run() maps it, and the whole standard output and error,
// read back from files once the child has ended.
struct CliRun {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string out, err;
};

// How run() starts the child. The defaults give the archive program with the test's own
// environment and standard input, no file size limit and unchanged privileges.
struct RunSetup {
    // Set in the child before exec, overriding a variable of the same name, so they reach only
    // that run.
    std::vector<std::pair<std::string, std::string>> env;
    // RLIM_INFINITY leaves the limit untouched; any other value becomes both the soft and the hard
    // limit in the child.
    rlim_t fileSizeLimit = RLIM_INFINITY;  // bytes a file may grow to
    // Runs as a user whom file permissions bind: run by root, as "nobody".
    bool unprivileged = false;
    // Empty leaves the child reading the test's own standard input.
    std::string input;  // a file on standard input
    // Set to QUORVAT_DECODE_EXE to run the decoder with the same output capture.
    const char* program = QUORVAT_ARCHIVE_EXE;
};

// The whole file as raw bytes, used for a child's captured output and to compare a file before and
// after a run.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs quorvat-archive with `args`, its output kept in files of `folder`.
CliRun run(const fs::path& folder, const std::vector<std::string>& args,
           const RunSetup& setup = {}) {
    // Counts runs across the whole test program, so each run writes its own out/err files and no
    // earlier run's output is overwritten. For example, the third run of the program writes
    // out2.txt and err2.txt.
    static int runs = 0;
    const fs::path out = folder / ("out" + std::to_string(runs) + ".txt");
    const fs::path err = folder / ("err" + std::to_string(runs++) + ".txt");
    // Output goes to files rather than pipes, so the parent can block in waitpid without the child
    // stalling on a full pipe.
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [name, value] : setup.env) setenv(name.c_str(), value.c_str(), 1);
        if (setup.fileSizeLimit != RLIM_INFINITY) {
            // With SIGXFSZ ignored, a write past the limit fails with an error the program can
            // report, instead of the signal killing it; the full-disk test needs this for its
            // status 2.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Opened before privileges are dropped, so under root they are made by root and the parent
        // can read them back.
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        if (!setup.input.empty()) dup2(open(setup.input.c_str(), O_RDONLY), 0);
        // setgroups and setgid must come before setuid, because after setuid the process may no
        // longer change its groups. Status 126 marks a failed drop and 127 a failed exec, both
        // apart from the 0, 2 and 64 the tests expect.
        if (setup.unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        // argv[0] is the program path itself. execv wants a null-terminated array of char*, hence
        // the const_cast and the closing nullptr.
        std::vector<char*> argv{const_cast<char*>(setup.program)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int raw = 0;
    // Blocks until the child ends; only then are its files read.
    waitpid(pid, &raw, 0);
    CliRun r;
    // A normal exit gives its own status; otherwise a signal ended the child. For example SIGKILL
    // (9) gives 137 and SIGTERM (15) gives 143, the values the tests compare against.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

// The time of frame k = 0; pass() places frame k at T0 + 4 s · k.
const std::int64_t T0 = *quorvat::parseUtcTime("2017-11-24 10:12:00");

// Frames from..to of a pass heard by `station`, one every 4 s.
std::string pass(const std::string& station, int from, int to, std::int64_t delayMs = 0) {
    std::string text;
    // Each line is "time station frame". Frame k gets page k % 4 and bus time 5000 + 4k. For
    // example k = 2 is at 10:12:08 UTC with bus time 5008. delayMs moves only the shown receive
    // time, so another station can hear the same frame later.
    for (int k = from; k <= to; ++k)
        text += quorvat::formatUtcMs(T0 + 4000 * k + delayMs) + " " + station + " " +
                testframes::frameLine(k % 4, 5000 + 4 * k, k) + "\n";
    return text;
}

// Whether the archive file has the indexes that find a frame and its receptions by digits.
bool hasLookupIndexes(const fs::path& path) {
    // Opened read-only, so the check itself can never make the indexes.
    quorvat::archive::Database db(path.string(), quorvat::archive::OpenMode::ReadOnly);
    return !quorvat::archive::lookupIndexesMissing(db);
}

// A file's bytes and last write, to tell whether anything wrote it.
std::pair<std::string, fs::file_time_type> fileState(const fs::path& path) {
    // Both the bytes and the last write time, so that a write which puts back the same bytes still
    // shows.
    return {slurp(path), fs::last_write_time(path)};
}

// File names only, so a side file such as a write-ahead log or its index shows up as a new entry.
std::set<fs::path> folderEntries(const fs::path& folder) {
    std::set<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// The frames an archive's info counts.
long framesIn(const std::string& info) {
    // "frames: " is 8 characters, so stol parses the count that follows: "frames: 700\n" gives
    // 700. With no such text the result is -1.
    const std::size_t at = info.find("frames: ");
    return at == std::string::npos ? -1 : std::stol(info.substr(at + 8));
}

// The info without its last line (the size and the file's name).
std::string infoBody(const std::string& info) {
    // Archives with equal contents differ in size and name, so comparisons cut from the last
    // "size: " on. With no "size: ", rfind gives npos and the whole text is kept.
    return info.substr(0, info.rfind("size: "));
}

}  // namespace

// A fixture whose archives all live in the test's folder dir; writeLog writes a log there and
// gives its path.
class ArchiveCli : public ArchiveTest {
  protected:
    CliRun archive(const std::string& name, std::vector<std::string> args,
                   const RunSetup& setup = {}) {
        // args is taken by value, so putting --archive first leaves the caller's list alone.
        args.insert(args.begin(), {"--archive", (dir / name).string()});
        return run(dir, args, setup);
    }
    // The full export and the info of an archive.
    std::pair<std::string, std::string> contents(const std::string& name) {
        // Both runs must succeed. On a failure the outputs are still returned, so the comparison
        // that follows fails as well.
        const CliRun e = archive(name, {"export"});
        const CliRun i = archive(name, {"info"});
        EXPECT_EQ(e.status, 0) << e.err;
        EXPECT_EQ(i.status, 0) << i.err;
        return {e.out, infoBody(i.out)};
    }
    // Waits while `follower` runs until the archive's info counts `count` frames.
    bool holdsFrames(testproc::ChildProcess& follower, const std::string& name,
                     const std::string& count) {
        // Polls info in new processes while the follower keeps running. Matching the count with
        // its newline keeps "frames: 150" from passing for 15.
        return follower.waitFor([&] {
            const CliRun info = archive(name, {"info"});
            return info.out.find("frames: " + count + "\n") != std::string::npos;
        });
    }
};

TEST_F(ArchiveCli, AnImportKilledAfterAnyBatchLeavesAPrefixAndARerunCompletesIt) {
    // KV-1 hears frames 0..599; KV-2 hears frames 300..799 1.5 s later. KV-2's first 300 lines add
    // receptions to known frames, and its last 200 add frames.
    const std::string a = writeLog("kv1.log", pass("KV-1", 0, 599));
    const std::string b = writeLog("kv2.log", pass("KV-2", 300, 799, 1500));
    ASSERT_EQ(archive("clean.sqlite", {"import", a, b}).status, 0);
    EXPECT_TRUE(hasLookupIndexes(dir / "clean.sqlite"));
    const auto clean = contents("clean.sqlite");
    // Batches of 100 lines: the kill comes in the first log, or in the second
    // where its receptions merge with frames of the first.
    for (const auto& [killAfter, frames] : {std::pair{3, 300}, {8, 600}, {10, 700}}) {
        const std::string name = "killed" + std::to_string(killAfter) + ".sqlite";
        RunSetup setup;
        setup.env = {{"QUORVAT_ARCHIVE_BATCH_LINES", "100"},
                     {"QUORVAT_ARCHIVE_KILL_AFTER_BATCH", std::to_string(killAfter)}};
        // The kill ends the run as SIGKILL does, so run() reports 128 + 9.
        EXPECT_EQ(archive(name, {"import", a, b}, setup).status, 128 + SIGKILL);
        const CliRun info = archive(name, {"info"});
        ASSERT_EQ(info.status, 0) << info.err;
        // Traced with batches of 100 lines: 3 batches are KV-1's frames 0..299, giving 300. 8
        // batches are all 600 of KV-1 plus KV-2's already known frames 300..499, still 600. 10
        // batches reach KV-2's frame 699, giving 700.
        EXPECT_NE(info.out.find("frames: " + std::to_string(frames) + "\n"), std::string::npos)
            << info.out;
        // The rerun has no kill and takes the same logs, adding only what the killed run did not
        // keep.
        const CliRun again = archive(name, {"import", a, b});
        EXPECT_EQ(again.status, 0) << again.err;
        // A kill in the first log leaves the look-up indexes unmade; the next writer makes them.
        EXPECT_TRUE(hasLookupIndexes(dir / name)) << "killed after batch " << killAfter;
        EXPECT_EQ(contents(name), clean) << "killed after batch " << killAfter;
    }
}

// An import from standard input, stopped by SIGINT or SIGTERM, keeps its committed batches, says
// how many, exits with 128 + the signal, and a rerun completes it.
TEST_F(ArchiveCli, ASignalStopsAnImportAtItsNextBatchAndARerunCompletesIt) {
    // More than a block of reading: the import does not wait for a whole block.
    const std::string text = pass("KV-1", 0, 14999);
    ASSERT_GT(text.size(), std::size_t{1} << 20);
    RunSetup fromLog;
    fromLog.input = writeLog("kv1.log", text);
    // A clean archive from the same log, read through standard input, for the final comparison.
    ASSERT_EQ(archive("clean.sqlite", {"import", "-"}, fromLog).status, 0);
    const auto clean = contents("clean.sqlite");
    // Set in the test's own environment, because ChildProcess is given no RunSetup; it is unset
    // after the loop.
    setenv("QUORVAT_ARCHIVE_BATCH_LINES", "100", 1);
    // 130 = 128 + SIGINT (2) and 143 = 128 + SIGTERM (15).
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, {SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        const std::string name = "stopped" + std::to_string(signal) + ".sqlite";
        testproc::ChildProcess import(
            {QUORVAT_ARCHIVE_EXE, "--archive", (dir / name).string(), "import", "-"});
        ASSERT_TRUE(import.started());
        // Half the log, ending within a line: the import takes what came and
        // waits for more, as an import from a receiver's pipe does.
        import.write(text.substr(0, text.size() / 2));
        // At least one batch of 100 must be committed before the signal, so the count kept is
        // above zero and, the log being half sent, below 15000.
        ASSERT_TRUE(import.waitFor([&] { return framesIn(archive(name, {"info"}).out) >= 100; }));
        import.signal(signal);
        EXPECT_EQ(import.wait(), status) << import.err;
        const long kept = framesIn(archive(name, {"info"}).out);
        EXPECT_LT(kept, 15000);
        // In a fresh archive every kept frame line is a new frame, so both counts in the message
        // equal kept.
        EXPECT_EQ(import.err, "quorvat-archive: interrupted; kept the first " +
                                  std::to_string(kept) + " frame lines of standard input (" +
                                  std::to_string(kept) +
                                  " frames new); importing the same logs again adds the rest\n");
        // The rerun reads the whole log again from fromLog's file and adds only what the stopped
        // run lacked.
        const CliRun again = archive(name, {"import", "-"}, fromLog);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_TRUE(contents(name) == clean) << "stopped by signal " << signal;
    }
    unsetenv("QUORVAT_ARCHIVE_BATCH_LINES");
}

// Under a 1 MiB file size limit the import must fail with status 2 and a single error line, and
// leave an archive info can read. A later import without the limit must reach the same export as
// one made in a single run.
TEST_F(ArchiveCli, AFullDiskEndsWithStatus2AndLeavesTheArchiveReadable) {
    std::string big;
    // 40 stations, station k hearing frames 0..199 97 · k ms late: 8000 lines over 200 frames,
    // most of them receptions of known frames.
    for (int k = 0; k < 40; ++k) big += pass("KV-" + std::to_string(k), 0, 199, 97 * k);
    const std::string log = writeLog("big.log", big);
    ASSERT_EQ(archive("full.sqlite", {"compact"}).status, 0);  // made before the limit
    RunSetup setup;
    setup.env = {{"QUORVAT_ARCHIVE_BATCH_LINES", "500"}};
    // 1 << 20 = 1,048,576 bytes. The limit binds every file the child writes, its small out/err
    // files included.
    setup.fileSizeLimit = 1 << 20;
    const CliRun r = archive("full.sqlite", {"import", log}, setup);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("cannot write the archive"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const CliRun info = archive("full.sqlite", {"info"});
    EXPECT_EQ(info.status, 0) << info.err;
    // Without the limit, the same log completes what the failed run left out.
    EXPECT_EQ(archive("full.sqlite", {"import", log}).status, 0);
    // The lambda builds whole.sqlite from the same log in one run and gives its export as the
    // reference.
    EXPECT_EQ(contents("full.sqlite").first, [&] {
        EXPECT_EQ(archive("whole.sqlite", {"import", log}).status, 0);
        return contents("whole.sqlite").first;
    }());
}

// Two processes import into one new archive at once, in batches of 200 lines. Both must succeed,
// and the result must equal a single import of both logs.
TEST_F(ArchiveCli, TwoProgramsWritingOneArchiveBothSucceed) {
    const std::string a = writeLog("kv1.log", pass("KV-1", 0, 2999));
    // KV-2 hears frames 1500..4499 0.7 s late, so half its lines meet frames of KV-1 that the
    // other process may or may not have written yet.
    const std::string b = writeLog("kv2.log", pass("KV-2", 1500, 4499, 700));
    ASSERT_EQ(archive("one.sqlite", {"import", a, b}).status, 0);
    RunSetup small;
    small.env = {{"QUORVAT_ARCHIVE_BATCH_LINES", "200"}};
    CliRun ra, rb;
    // The threads only wait; each run() forks its own process.
    std::thread first([&] { ra = archive("both.sqlite", {"import", a}, small); });
    std::thread second([&] { rb = archive("both.sqlite", {"import", b}, small); });
    first.join();
    second.join();
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    EXPECT_EQ(contents("both.sqlite"), contents("one.sqlite"));
}

TEST_F(ArchiveCli, ReadingCommandsReadAnArchiveTheyMayNotWriteAndLeaveItAsItWas) {
    // Frames 0..99 and 200..229, then one frame line with neither time nor station.
    const std::string log = writeLog("kv1.log", pass("KV-1", 0, 99) + pass("KV-1", 200, 229) +
                                                    testframes::frameLine(1, 77, 3) + "\n");
    ASSERT_EQ(archive("clean.sqlite", {"import", log}).status, 0);
    const auto clean = contents("clean.sqlite");
    // An archive whose stored values lag behind: made with other calibrations,
    // epochs waiting for an update, look-up indexes not made yet. A reader
    // computes what it needs for itself.
    fs::copy_file(dir / "clean.sqlite", dir / "lagging.sqlite");
    {
        quorvat::archive::Database db((dir / "lagging.sqlite").string(),
                                      quorvat::archive::OpenMode::ReadWrite);
        // A reader that trusted these stored values would export 99 in channel 16 and no epochs,
        // yet the readers below must still give the clean export.
        db.exec(
            "UPDATE meta SET value = value + 1 WHERE key = 'calibration_version';"
            "UPDATE meta SET value = 1 WHERE key = 'epochs_stale';"
            "UPDATE frame SET epoch = NULL, " +
            quorvat::archive::channelColumn(16) + " = 99; DELETE FROM epoch;");
        quorvat::archive::dropLookupIndexes(db);
    }
    RunSetup reader;
    // The drop to "nobody" happens only when the tests run as root. Otherwise the test user's own
    // read-only permissions must stop the writes.
    reader.unprivileged = true;
    // A read-only folder, where not even the write-ahead log's index can be
    // made, and a read-only file in a folder anyone may write.
    for (const char* folder : {"share", "open"}) {
        for (const char* name : {"clean.sqlite", "lagging.sqlite"}) {
            SCOPED_TRACE(std::string(folder) + "/" + name);
            // Each folder is made again for each file name and removed at the end of the pass, so
            // every pass starts with one file in it.
            fs::create_directory(dir / folder);
            const fs::path file = dir / folder / name;
            fs::copy_file(dir / name, file);
            // 0444: no one, the owner included, may write the file.
            fs::permissions(file,
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            // share gets 0555, so nothing can be created in it; open gets 0777.
            fs::permissions(dir / folder, folder == std::string("share")
                                              ? fs::perms::all & ~(fs::perms::owner_write |
                                                                   fs::perms::group_write |
                                                                   fs::perms::others_write)
                                              : fs::perms::all);
            // Taken before any of the four runs below, each of which must leave the file as it is.
            const auto before = fileState(file);
            const auto entries = folderEntries(dir / folder);
            const std::string shown = std::string(folder) + "/" + name;
            // A path relative to dir; archive() puts dir in front of it.
            const CliRun e = archive(shown, {"export"}, reader);
            const CliRun i = archive(shown, {"info"}, reader);
            EXPECT_EQ(e.status, 0) << e.err;
            EXPECT_EQ(i.status, 0) << i.err;
            EXPECT_TRUE(e.out == clean.first) << "the export differs";
            EXPECT_EQ(infoBody(i.out), clean.second);
            // Only the lagging copy, whose calibration version differs, must warn about other
            // calibrations; the clean copy must not.
            EXPECT_EQ(e.err.find("other calibrations") != std::string::npos,
                      name == std::string("lagging.sqlite"))
                << e.err;
            EXPECT_TRUE(fileState(file) == before);
            // Nothing beside it either, such as an index of the write-ahead
            // log owned by the reader, which would keep the owner from writing.
            EXPECT_EQ(folderEntries(dir / folder), entries);
            // A writer is refused with the reason and leaves the file as it was.
            const CliRun w = archive(shown, {"import", log}, reader);
            // Refused with 2 before writing, so the file and the folder must still match their
            // earlier state.
            EXPECT_EQ(w.status, 2);
            EXPECT_NE(w.err.find("the archive file is read-only"), std::string::npos) << w.err;
            EXPECT_TRUE(fileState(file) == before);
            EXPECT_EQ(folderEntries(dir / folder), entries);
            // The folder needs its write bits back before remove_all can delete its entries.
            fs::permissions(dir / folder, fs::perms::all);
            fs::remove_all(dir / folder);
        }
    }
}

// A follower imports lines as they are appended, and on SIGTERM it ends with 0 and reports what it
// added.
TEST_F(ArchiveCli, FollowImportsAppendedLinesAndEndsOnSigterm) {
    const std::string log = writeLog("live.log", pass("KV-1", 0, 9));
    testproc::ChildProcess follow(
        {QUORVAT_ARCHIVE_EXE, "--archive", (dir / "live.sqlite").string(), "follow", log});
    ASSERT_TRUE(follow.started());
    const auto frames = [&](const std::string& count) {
        return holdsFrames(follow, "live.sqlite", count);
    };
    EXPECT_TRUE(frames("10"));
    // Frames 10..14, then "2017" with no newline: an unfinished line. A count of exactly 15 means
    // only the five whole lines were taken.
    std::ofstream(log, std::ios::binary | std::ios::app) << pass("KV-1", 10, 14) << "2017";
    EXPECT_TRUE(frames("15"));
    follow.signal(SIGTERM);
    // Unlike a stopped import, a follower ended by SIGTERM exits with 0.
    EXPECT_EQ(follow.wait(), 0) << follow.err;
    EXPECT_NE(follow.err.find("15 frames new"), std::string::npos) << follow.err;
}

TEST_F(ArchiveCli, FollowNamesATruncatedRewrittenOrReplacedLogAsQuorvatDecodeDoes) {
    const std::string log = writeLog("live.log", pass("KV-1", 0, 9));
    testproc::ChildProcess follow(
        {QUORVAT_ARCHIVE_EXE, "--archive", (dir / "live.sqlite").string(), "follow", log});
    ASSERT_TRUE(follow.started());
    const auto frames = [&](const std::string& count) {
        return holdsFrames(follow, "live.sqlite", count);
    };
    ASSERT_TRUE(frames("10"));
    // Truncated and refilled with the five other frames 20..24: 10 + 5 = 15.
    std::ofstream(log, std::ios::binary | std::ios::trunc) << pass("KV-1", 20, 24);
    ASSERT_TRUE(frames("15"));
    // Opened without truncation, the six lines of frames 30..35 overwrite the five lines and run
    // past the old end: 15 + 6 = 21.
    std::fstream(log, std::ios::binary | std::ios::in | std::ios::out)
        << pass("KV-1", 30, 35);  // other bytes, and more
    ASSERT_TRUE(frames("21"));
    writeLog("next.log", pass("KV-1", 40, 49));
    // rename puts a new file in the log's place, and its frames 40..49 add 10, making 31.
    fs::rename(dir / "next.log", log);
    ASSERT_TRUE(frames("31"));
    follow.signal(SIGTERM);
    EXPECT_EQ(follow.wait(), 0) << follow.err;
    // Each of the three changes must be named in the follower's error output.
    for (const char* words : {"live.log was truncated", "live.log was rewritten",
                              "live.log was replaced by another file"})
        EXPECT_NE(follow.err.find(words), std::string::npos) << words << "\n" << follow.err;
}

TEST_F(ArchiveCli, FollowWaitsForALogThatIsNotThereYetAsQuorvatDecodeDoes) {
    const std::string log = (dir / "later.log").string();
    testproc::ChildProcess follow(
        {QUORVAT_ARCHIVE_EXE, "--archive", (dir / "later.sqlite").string(), "follow", log});
    ASSERT_TRUE(follow.started());
    // The log is written only after the follower has said it is missing, so the "has appeared"
    // message must come from the wait.
    ASSERT_TRUE(follow.waitFor([&] {
        return follow.err.find("later.log does not exist yet; waiting for it") != std::string::npos;
    })) << follow.err;
    writeLog("later.log", pass("KV-1", 0, 4));
    EXPECT_TRUE(holdsFrames(follow, "later.sqlite", "5"));
    // SIGINT ends following with 0, as SIGTERM does.
    follow.signal(SIGINT);
    EXPECT_EQ(follow.wait(), 0) << follow.err;
    EXPECT_NE(follow.err.find("later.log has appeared; importing it"), std::string::npos)
        << follow.err;
    // A log whose folder is not there is most likely mistyped.
    const CliRun typo = archive("later.sqlite", {"follow", (dir / "nowhere" / "x.log").string()});
    EXPECT_EQ(typo.status, 2);
    EXPECT_NE(typo.err.find("x.log': the file does not exist"), std::string::npos) << typo.err;
}

TEST_F(ArchiveCli, AFileThatIsNoArchiveIsRefusedWithStatus2) {
    const std::string notes = writeLog("notes.txt", "my notes\n");
    // Run directly with the path as given: a text file must be refused with 2 and keep its bytes.
    const CliRun r = run(dir, {"--archive", notes, "info"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("not a mission archive"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(notes), "my notes\n");
}

TEST_F(ArchiveCli, ADamagedArchiveSaysSoAndHowToSaveWhatIsLeft) {
    const std::string log = writeLog("kv1.log", pass("KV-1", 0, 1999));
    ASSERT_EQ(archive("d.sqlite", {"import", log}).status, 0);
    const fs::path file = dir / "d.sqlite";
    // With no write-ahead log beside it, all the data lies in the main file that the overwrite
    // below damages.
    ASSERT_FALSE(fs::exists(file.string() + "-wal"));
    {
        // Pages past the first few hold the frames; their bytes become garbage.
        std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
        // From the middle of the file, 3 · 16384 = 49152 bytes of filler are written over what was
        // there.
        f.seekp(static_cast<std::streamoff>(fs::file_size(file) / 2));
        f << std::string(3 * 16384, '\x55');
    }
    // A reader, an exporter and a writer must each refuse with 2 and give the same hint, with the
    // file's path in single quotes.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"info"}, {"export"}, {"import", log}}) {
        const CliRun r = archive("d.sqlite", args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("it is damaged (database disk image is malformed); to save what is "
                             "left: sqlite3 '" +
                             file.string() + "' .recover | sqlite3 saved.sqlite"),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(ArchiveCli, ExportColumnsChannelsTimesAndLimits) {
    ASSERT_EQ(archive("a.sqlite", {"import", writeLog("kv1.log", pass("KV-1", 0, 9))}).status, 0);
    const CliRun all = archive("a.sqlite", {"export"});
    ASSERT_EQ(all.status, 0);
    // Only the first 50 characters of the header are checked: the five leading columns and the
    // start of the first channel's name.
    EXPECT_EQ(all.out.substr(0, all.out.find('\n')).substr(0, 50),
              "utc,satellite_time,bus_time_s,epoch,page,Solar Cur");
    // The header plus one row for each of frames 0..9: 11 lines.
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 11);

    // A channel named with or without its unit; the limits column names only
    // the channels exported.
    const std::string limits = writeLog(
        "limits.ini", "Counters: Payload Dat Page = , , 10, 20\nCounters: Well Number = , , , 0\n");
    // --from in the space form and --to in the T..Z form: both forms are accepted.
    const CliRun some = archive(
        "a.sqlite",
        {"export", "--channels", "Counters: Well Number,Health 2: Battery Voltage [V]", "--from",
         "2017-11-24 10:12:04", "--to", "2017-11-24T10:12:12Z", "--limits", limits});
    ASSERT_EQ(some.status, 0) << some.err;
    std::istringstream lines(some.out);
    std::string header, row;
    std::getline(lines, header);
    EXPECT_EQ(header,
              "utc,satellite_time,bus_time_s,epoch,page,Counters: Well Number,Health 2: Battery "
              "Voltage [V],stations,quality,digits,limits");
    std::vector<std::string> rows;
    while (std::getline(lines, row)) rows.push_back(row);
    ASSERT_EQ(rows.size(), 3u);  // frames 1, 2 and 3: both ends included
    // Frame 1: time 10:12:04, bus time 5000 + 4 = 5004, epoch 1.
    EXPECT_EQ(rows[0].substr(0, 57), "2017-11-24T10:12:04.000Z,2017-11-24T10:12:04.000Z,5004,1,");
    // The stations cell, then an empty quality cell.
    EXPECT_NE(rows[0].find(",KV-1,,"), std::string::npos) << rows[0];
    // Well Number is 1 on frame 1, beyond its red high limit of 0, and is the only exported
    // channel with limits, so it alone is named.
    EXPECT_EQ(rows[0].substr(rows[0].rfind(',') + 1), "Counters: Well Number=red high") << some.out;

    // A date alone is the start of that day for --from and its end for --to.
    const CliRun day =
        archive("a.sqlite", {"export", "--from", "2017-11-24", "--to", "2017-11-24"});
    ASSERT_EQ(day.status, 0) << day.err;
    // A date alone runs from 00:00:00 as --from to the day's end as --to, so every frame of 10:12
    // is kept and the export equals the full one.
    EXPECT_EQ(day.out, all.out);
    const CliRun dayBefore = archive("a.sqlite", {"export", "--to", "2017-11-23"});
    // A span ending on 2017-11-23 holds no frame: the header only.
    EXPECT_EQ(std::count(dayBefore.out.begin(), dayBefore.out.end(), '\n'), 1) << dayBefore.out;
}

#if QUORVAT_HAS_DERIVED
// The derived channels' columns follow the chosen channels; their inputs
// come from the frames before, also those before --from.
TEST_F(ArchiveCli, ExportAddsDerivedChannelsAfterTheChosenChannels) {
    ASSERT_EQ(archive("a.sqlite", {"import", writeLog("kv1.log", pass("KV-1", 0, 9))}).status, 0);
    // Two definitions over snake_case channel names. The first carries the unit [V], which the
    // header shows.
    const std::string derived =
        writeLog("derived.ini",
                 "Battery Twice [V] = health_2_battery_voltage * 2\nWell Plus = "
                 "counters_well_number + 1\n");
    const CliRun all = archive("a.sqlite", {"export", "--derived", derived});
    ASSERT_EQ(all.status, 0) << all.err;
    std::istringstream lines(all.out);
    std::string header, line;
    std::getline(lines, header);
    // The derived columns come right after the last channel's column and before stations.
    EXPECT_NE(header.find(",Counters: TAOS Blue LED,Derived: Battery Twice [V],Derived: Well "
                          "Plus,stations,quality,digits"),
              std::string::npos)
        << header;
    // Cell indexes: with 5 leading columns, channel 16 is cell 21 and channel 26 is cell 31. The
    // derived columns follow the 30 channel columns at 35 and 36.
    constexpr int Battery = 5 + 16, Well = 5 + 26, Twice = 35, Plus = 36;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        // Consecutive commas give empty strings, so an empty cell keeps the indexes in place.
        for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
        rows.push_back(cells);
    }
    ASSERT_EQ(rows.size(), 10u);
    std::string battery;  // the newest reading, carried by page 0 frames
    for (const std::vector<std::string>& row : rows) {
        ASSERT_GT(row.size(), static_cast<std::size_t>(Plus)) << all.out;
        // Frame 0 is on page 0, so battery is set before the first row is checked; later rows use
        // the newest earlier reading.
        if (!row[Battery].empty()) battery = row[Battery];
        // Battery Twice must be 2 × that reading, and Well Plus the row's own Well Number + 1.
        EXPECT_DOUBLE_EQ(std::stod(row[Twice]), 2 * std::stod(battery));
        EXPECT_DOUBLE_EQ(std::stod(row[Plus]), std::stod(row[Well]) + 1);
    }

    // Derived names in --channels; frame 1 takes frame 0's battery voltage.
    const std::string limits = writeLog("limits.ini", "Derived: Battery Twice = , , , 0\n");
    // --from 10:12:04 starts at frame 1, which has no battery reading; its Twice must still use
    // frame 0's reading from before the span.
    const CliRun some = archive(
        "a.sqlite", {"export", "--channels", "Counters: Well Number,Derived: Battery Twice",
                     "--from", "2017-11-24 10:12:04", "--derived", derived, "--limits", limits});
    ASSERT_EQ(some.status, 0) << some.err;
    std::istringstream someLines(some.out);
    std::getline(someLines, header);
    // Asked for without its unit, the derived column still appears as its full name with [V].
    EXPECT_EQ(header,
              "utc,satellite_time,bus_time_s,epoch,page,Counters: Well Number,Derived: Battery "
              "Twice [V],stations,quality,digits,limits");
    std::getline(someLines, line);
    EXPECT_EQ(line.substr(0, 57), "2017-11-24T10:12:04.000Z,2017-11-24T10:12:04.000Z,5004,1,");
    // The two cells must hold frame 1's values as the full export gave them (rows[1]).
    EXPECT_NE(line.find("," + rows[1][Well] + "," + rows[1][Twice] + ",KV-1,"), std::string::npos)
        << line;
    // Twice on frame 1 lies above 0, its red high limit.
    EXPECT_TRUE(line.ends_with(",Derived: Battery Twice=red high")) << line;

    // Naming an unknown derived channel is a usage error, 64.
    EXPECT_EQ(
        archive("a.sqlite", {"export", "--channels", "Derived: None", "--derived", derived}).status,
        64);
    const CliRun withoutFile =
        archive("a.sqlite", {"export", "--channels", "Derived: Battery Twice"});
    EXPECT_EQ(withoutFile.status, 64);
    EXPECT_NE(withoutFile.err.find("'Derived: Battery Twice' is a derived channel: give the file "
                                   "that defines it with --derived DERIVED"),
              std::string::npos)
        << withoutFile.err;
}
#endif

TEST_F(ArchiveCli, AlarmsOfTheArchiveMatchThoseOfItsLog) {
    // Well Number is the page byte, k % 4: 2 is yellow high, 3 red high; two
    // readings make or end an alarm.
    const std::string limits =
        writeLog("limits.ini", "Counters: Well Number = , , 1, 2, 2\nCounters: Nowhere = 1\n");
    // Ten frames, 0..9, so Well Number runs 0,1,2,3,0,1,2,3,0,1.
    const std::string log = writeLog("kv1.log", pass("KV-1", 0, 9));
    ASSERT_EQ(archive("a.sqlite", {"import", log}).status, 0);
    const CliRun alarms = archive("a.sqlite", {"alarms", "--limits", limits});
    ASSERT_EQ(alarms.status, 0) << alarms.err;
    // An unknown channel in the limits only warns on standard error; the status stays 0.
    EXPECT_EQ(alarms.err, "quorvat-archive: " + limits +
                              " line 2 ignored: unknown channel "
                              "'Counters: Nowhere'\n");
    const std::string header =
        "channel,severity,start_utc,triggered_utc,end_utc,readings_beyond,worst,limit,stations,"
        "acknowledged_by,acknowledged_utc\n";
    // Traced: frame 2 (10:12:08) is the first reading beyond 1, and frame 3 (10:12:12) the second,
    // which triggers. Frames 4 and 5 (values 0, 1) end it at 10:12:20. Frames 6..9 repeat it 16 s
    // later. The worst value, 3, lies beyond red high 2, so both alarms are red.
    EXPECT_EQ(alarms.out, header +
                              "Counters: Well Number,red,2017-11-24T10:12:08.000Z,"
                              "2017-11-24T10:12:12.000Z,2017-11-24T10:12:20.000Z,2,3,red high 2,"
                              "KV-1,,\n"
                              "Counters: Well Number,red,2017-11-24T10:12:24.000Z,"
                              "2017-11-24T10:12:28.000Z,2017-11-24T10:12:36.000Z,2,3,red high 2,"
                              "KV-1,,\n");

    // Without --limits, the limits.ini the window reads: here in the user's
    // configuration folder, the program's folder holding no conf.ini. Where
    // there is none, the error says how to name one.
    RunSetup user;
    // The configuration folder points into dir/config, which does not exist yet, so the first run
    // finds no limits.
    user.env = {{"XDG_CONFIG_HOME", (dir / "config").string()}};
    const CliRun noLimits = archive("a.sqlite", {"alarms"}, user);
    // Having no limits at all is status 2, not a usage error.
    EXPECT_EQ(noLimits.status, 2);
    EXPECT_EQ(noLimits.err,
              "quorvat-archive: no limits to make alarms from: the window's limits file '" +
                  (dir / "config" / "Quorvat" / "limits.ini").string() +
                  "' does not exist; name one with --limits LIMITS\n");
    fs::create_directories(dir / "config" / "Quorvat");
    fs::copy_file(limits, dir / "config" / "Quorvat" / "limits.ini");
    const CliRun found = archive("a.sqlite", {"alarms"}, user);
    ASSERT_EQ(found.status, 0) << found.err;
    // Found through the configuration folder, the same file gives the same alarms, and its path is
    // named on standard error.
    EXPECT_EQ(found.out, alarms.out);
    EXPECT_NE(found.err.find((dir / "config" / "Quorvat" / "limits.ini").string()),
              std::string::npos)
        << found.err;

    // The log read alone gives the same alarms, with bus times.
    RunSetup decoder;
    decoder.program = QUORVAT_DECODE_EXE;
    // The decoder reads the log itself, with no archive.
    const CliRun decoded = run(dir, {"--limits", limits, "--alarms", log}, decoder);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    // Keeps cells 0, 1, 5, 6 and 7 of every line: channel, severity, readings_beyond, worst and
    // limit. Times and stations differ between the two programs.
    const auto columns = [](const std::string& csv) {
        std::string kept;
        std::istringstream lines(csv);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            int i = 0;
            for (std::string f; std::getline(fields, f, ','); ++i)
                if (i == 0 || i == 1 || i == 5 || i == 6 || i == 7) kept += f + ",";
            kept += "\n";
        }
        return kept;
    };
    EXPECT_EQ(columns(decoded.out), columns(alarms.out));

    // --from and --to keep the alarms whose run overlaps the span.
    const CliRun second =
        archive("a.sqlite", {"alarms", "--limits", limits, "--from", "2017-11-24 10:12:21", "--to",
                             "2017-11-24 10:12:24"});
    // The first alarm ends at 10:12:20, before 10:12:21; the second starts at 10:12:24, the span's
    // end. So the header and one row remain.
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(std::count(second.out.begin(), second.out.end(), '\n'), 2) << second.out;
    EXPECT_NE(second.out.find("10:12:24.000Z,2017"), std::string::npos) << second.out;
    // The limits give no Battery Voltage limit, so there is no alarm: the header only.
    const CliRun none = archive(
        "a.sqlite", {"alarms", "--limits", limits, "--channels", "Health 2: Battery Voltage"});
    EXPECT_EQ(none.out, header);

    // An acknowledgement kept in the archive names who and when.
    {
        quorvat::archive::OpenResult opened = quorvat::archive::Archive::open(dir / "a.sqlite");
        ASSERT_TRUE(opened.archive) << opened.error;
        quorvat::archive::AlarmHistory history;
        // The history must find the same two alarms; index 1 is the second, which starts at frame
        // 6.
        ASSERT_EQ(quorvat::archive::alarmHistory(
                      *opened.archive, quorvat::readLimitsFile(limits).table, {}, history),
                  "");
        ASSERT_EQ(history.alarms.size(), 2u);
        quorvat::archive::AlarmAction ack;
        // 1000 ms after the Unix epoch, shown below as 1970-01-01T00:00:01.000Z.
        ack.atMs = 1000;
        ack.user = "ann";
        ack.channel = history.alarms[1].channel;
        ack.firstFrame = history.alarms[1].first.place.frame;
        ack.severity = history.alarms[1].severity;
        ASSERT_EQ(quorvat::archive::recordAlarmAction(*opened.archive, ack), "");
    }
    const CliRun acknowledged = archive("a.sqlite", {"alarms", "--limits", limits});
    ASSERT_EQ(acknowledged.status, 0) << acknowledged.err;
    // The first alarm's row keeps empty acknowledgement cells; only the last row names ann.
    EXPECT_NE(acknowledged.out.find("red high 2,KV-1,,\nCounters"), std::string::npos)
        << acknowledged.out;
    EXPECT_TRUE(acknowledged.out.ends_with("red high 2,KV-1,ann,1970-01-01T00:00:01.000Z\n"))
        << acknowledged.out;
}

#if QUORVAT_HAS_DERIVED
// A derived channel's limits make alarms, in the archive as in its log, and
// an acknowledgement of one is found again by its name.
TEST_F(ArchiveCli, DerivedChannelsMakeAlarmsToo) {
    // Twice the page byte: 0, 2, 4, 6; 4 is yellow high, 6 red high, as the
    // Well Number alarms of the test above.
    const std::string derived = writeLog("derived.ini", "Well Twice = counters_well_number * 2\n");
    // Well Twice runs 0,2,4,6,0,2,4,6,0,2, so the alarms come at the same frames and times as the
    // Well Number alarms above.
    const std::string limits = writeLog("limits.ini", "Derived: Well Twice = , , 2, 4, 2\n");
    const std::string log = writeLog("kv1.log", pass("KV-1", 0, 9));
    ASSERT_EQ(archive("a.sqlite", {"import", log}).status, 0);
    const CliRun alarms = archive("a.sqlite", {"alarms", "--limits", limits, "--derived", derived});
    ASSERT_EQ(alarms.status, 0) << alarms.err;
    EXPECT_EQ(alarms.err, "");
    const std::string header =
        "channel,severity,start_utc,triggered_utc,end_utc,readings_beyond,worst,limit,stations,"
        "acknowledged_by,acknowledged_utc\n";
    const std::string second =
        "Derived: Well Twice,red,2017-11-24T10:12:24.000Z,2017-11-24T10:12:28.000Z,"
        "2017-11-24T10:12:36.000Z,2,6,red high 4,KV-1,";
    EXPECT_EQ(alarms.out, header +
                              "Derived: Well Twice,red,2017-11-24T10:12:08.000Z,"
                              "2017-11-24T10:12:12.000Z,2017-11-24T10:12:20.000Z,2,6,red high 4,"
                              "KV-1,,\n" +
                              second + ",\n");

    // The log alone, with the same definitions, gives the same alarms.
    RunSetup decoder;
    decoder.program = QUORVAT_DECODE_EXE;
    const CliRun decoded =
        run(dir, {"--limits", limits, "--alarms", "--derived", derived, log}, decoder);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    // The decoder shows bus times: frame 2's 5008 s is 1 h 23 min 28 s, "00d 01:23:28". Its
    // stations cells are empty.
    EXPECT_EQ(decoded.out, header +
                               "Derived: Well Twice,red,00d 01:23:28,00d 01:23:32,00d 01:23:40,2,"
                               "6,red high 4,,,\n"
                               "Derived: Well Twice,red,00d 01:23:44,00d 01:23:48,00d 01:23:56,2,"
                               "6,red high 4,,,\n");

    // Without the definitions the line names no channel, and there is no alarm.
    const CliRun without = archive("a.sqlite", {"alarms", "--limits", limits});
    // The unknown name is only warned about; the run succeeds with no alarms.
    EXPECT_EQ(without.status, 0) << without.err;
    EXPECT_EQ(without.out, header);
    EXPECT_NE(without.err.find("line 1 ignored"), std::string::npos) << without.err;

    // --channels may name it; naming another channel leaves it out.
    EXPECT_EQ(archive("a.sqlite", {"alarms", "--limits", limits, "--derived", derived, "--channels",
                                   "Derived: Well Twice"})
                  .out,
              alarms.out);
    EXPECT_EQ(archive("a.sqlite", {"alarms", "--limits", limits, "--derived", derived, "--channels",
                                   "Health 2: Battery Voltage"})
                  .out,
              header);

    // An acknowledgement names the derived channel; its run starts at the
    // frame where the Well Number's second alarm starts.
    {
        quorvat::archive::OpenResult opened = quorvat::archive::Archive::open(dir / "a.sqlite");
        ASSERT_TRUE(opened.archive) << opened.error;
        quorvat::archive::AlarmHistory well;
        ASSERT_EQ(
            quorvat::archive::alarmHistory(
                *opened.archive,
                quorvat::parseLimits("Counters: Well Number = , , 1, 2, 2\n").table, {}, well),
            "");
        ASSERT_EQ(well.alarms.size(), 2u);
        quorvat::archive::AlarmAction ack;
        ack.atMs = 1000;
        ack.user = "ann";
        ack.channel = quorvat::derivedAlarmChannel(0);
        // Well Twice crosses its limits on the same frames as Well Number, so the second Well
        // Number alarm gives the first frame of the second Well Twice run.
        ack.firstFrame = well.alarms[1].first.place.frame;
        ack.severity = quorvat::AlarmSeverity::Red;
        // With no derived channel names given, recording the action gives an error; with the name
        // given it succeeds.
        EXPECT_NE(quorvat::archive::recordAlarmAction(*opened.archive, ack), "");
        ASSERT_EQ(
            quorvat::archive::recordAlarmAction(*opened.archive, ack, {"Derived: Well Twice"}), "");
        // A reader without the definitions passes the row over.
        std::vector<quorvat::archive::AlarmAction> actions;
        ASSERT_EQ(quorvat::archive::readAlarmActions(*opened.archive, 0, actions), "");
        EXPECT_TRUE(actions.empty());
    }
    const CliRun acknowledged =
        archive("a.sqlite", {"alarms", "--limits", limits, "--derived", derived});
    ASSERT_EQ(acknowledged.status, 0) << acknowledged.err;
    // The second alarm's row must end with ann and the time of the action.
    EXPECT_TRUE(acknowledged.out.ends_with(second + "ann,1970-01-01T00:00:01.000Z\n"))
        << acknowledged.out;
}
#endif

TEST_F(ArchiveCli, UsageErrorsAndUnreadableLogs) {
    // Each list is malformed: no command, an unknown one, an import with no log, a second
    // --archive, an unknown channel, --channels twice, hour 25, a date that is no time, the offset
    // "2", two logs to follow, and a log given to info. Every one must give 64.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"frobnicate"},
                                               {"import"},
                                               {"info", "--archive", "x.sqlite"},
                                               {"export", "--channels", "Health 2: Nothing"},
                                               {"export", "--channels", "Counters: Well Number",
                                                "--channels", "Health 2: Battery Voltage"},
                                               {"export", "--from", "2017-11-24 25:00"},
                                               {"export", "--from", "yesterday"},
                                               {"import", "--utc-offset", "2", "a.log"},
                                               {"follow", "a.log", "b.log"},
                                               {"info", "extra.log"}}) {
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        EXPECT_EQ(archive("u.sqlite", args).status, 64) << shown;
    }
    // An unknown zone is a usage error too, and the first error line must say how zones are named.
    const CliRun zone = archive("u.sqlite", {"import", "--zone", "Mars/Olympus", "a.log"});
    EXPECT_EQ(zone.status, 64);
    EXPECT_EQ(zone.err.substr(0, zone.err.find('\n')),
              "quorvat-archive: --zone: no time zone is named 'Mars/Olympus' (zones are named like "
              "Europe/Berlin)");
    // A reader refuses a path that holds no archive, and makes none there.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"info"}, {"export"}, {"alarms", "--limits", writeLog("l.ini", "")}}) {
        // Readers refuse a path with no archive, giving 2 and a hint, and must not create the file
        // by trying; l.ini is an empty limits file.
        const CliRun r = archive("typo.sqlite", args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.err, "quorvat-archive: there is no archive at \"" +
                             (dir / "typo.sqlite").string() +
                             "\"; import a log to make one (quorvat-archive --archive FILE "
                             "import LOG)\n");
        EXPECT_FALSE(fs::exists(dir / "typo.sqlite")) << args[0];
    }
    // "Battery Volts" matches no channel; the error must give example names.
    const CliRun unknown = archive("u.sqlite", {"export", "--channels", "Battery Volts"});
    EXPECT_EQ(unknown.status, 64);
    EXPECT_NE(unknown.err.find("e.g. 'Health 2: Battery Voltage' or 'Battery Voltage'"),
              std::string::npos)
        << unknown.err;
    // Every log is checked before the archive is opened: one that cannot be
    // imported makes no archive and imports none.
    const std::string good = writeLog("good.log", pass("KV-1", 0, 4));
    // Ten bytes with a zero byte among them, so the length must be passed. The literal is split
    // because "\x7f" followed by E would otherwise read E as part of the hex escape.
    const std::string programStart(
        "\x7f"
        "ELF\x02\x01\x01\0\0\n",
        10);
    const std::string binary = writeLog("program.log", programStart + pass("KV-1", 5, 9));
    std::string wide = "\xFF\xFE";  // a receiver log saved as UTF-16 by a text editor
    // Each character is followed by a zero byte after the two-byte mark: the log as little-endian
    // UTF-16.
    for (const char c : pass("KV-1", 0, 4)) wide += std::string{c, '\0'};
    const std::string utf16 = writeLog("utf16.log", wide);
    // A missing file, a folder, a binary file and a UTF-16 file. Each must stop the whole import
    // with 2 before any archive exists, even though good.log is listed first.
    for (const auto& [log, words] :
         {std::pair{(dir / "missing.log").string(), std::string(": the file does not exist\n")},
          {dir.string(), ": it is a folder, not a file\n"},
          {binary,
           ": it looks like a binary file, not a receiver log (--binary imports it all the "
           "same)\n"},
          {utf16,
           ": it looks like UTF-16 text, which holds no frame lines this program can read; "
           "save it as plain text (ASCII or UTF-8)\n"}}) {
        const CliRun r = archive("u.sqlite", {"import", good, log});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "quorvat-archive: cannot import '" + log + "'" + words);
        EXPECT_FALSE(fs::exists(dir / "u.sqlite"));
    }
    // With --binary the program file is accepted: its frames 5..9 add 5 to good.log's 0..4, making
    // 10.
    const CliRun r = archive("u.sqlite", {"import", good, "--binary", binary});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("5 frames new"), std::string::npos) << r.err;
    EXPECT_EQ(framesIn(archive("u.sqlite", {"info"}).out), 10);
    // Forgetting a log that was never imported is refused with 2; forgetting good.log succeeds.
    const CliRun never = archive("u.sqlite", {"forget", (dir / "never.log").string()});
    EXPECT_EQ(never.status, 2);
    EXPECT_NE(never.err.find("never.log was not imported"), std::string::npos) << never.err;
    EXPECT_EQ(archive("u.sqlite", {"forget", good}).status, 0);
}

TEST_F(ArchiveCli, ChannelsByTheirNameAloneWhereItIsTheirsAlone) {
    ASSERT_EQ(archive("a.sqlite", {"import", writeLog("kv1.log", pass("KV-1", 0, 3))}).status, 0);
    // The first line of an export: its header.
    const auto header = [](const std::string& csv) { return csv.substr(0, csv.find('\n')); };
    // A null columns marks a case that must be a usage error with said in its message.
    const struct {
        const char* list;
        const char* columns;  // the channels' header, or nothing for a usage error
        const char* said;     // in the error
    } cases[] = {
        {"battery voltage, Health 1: COMM Voltage [V]",
         "Health 2: Battery Voltage [V],Health 1: COMM Voltage [V]", ""},
        {"Battery Voltage [V],WELL NUMBER", "Health 2: Battery Voltage [V],Counters: Well Number",
         ""},
        {"COMM Voltage", nullptr,
         "'COMM Voltage' names several channels: 'Health 1: COMM Voltage', 'Health 2: COMM "
         "Voltage'; give its group too"},
        {"Health 2: Battery Voltage,battery voltage", nullptr,
         "--channels names Health 2: Battery Voltage twice"},
    };
    for (const auto& c : cases) {
        const CliRun r = archive("a.sqlite", {"export", "--channels", c.list});
        if (c.columns) {
            ASSERT_EQ(r.status, 0) << c.list << "\n" << r.err;
            // Columns come in the order given, each under its full name with its unit.
            EXPECT_EQ(header(r.out), std::string("utc,satellite_time,bus_time_s,epoch,page,") +
                                         c.columns + ",stations,quality,digits");
        } else {
            EXPECT_EQ(r.status, 64) << c.list;
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        }
    }
}

TEST_F(ArchiveCli, ExportWithValuesLeavesOutTheRowsWithoutAReading) {
    // Frames k = 0..11 carry page k % 4: Battery Voltage is on page 0.
    ASSERT_EQ(archive("a.sqlite", {"import", writeLog("kv1.log", pass("KV-1", 0, 11))}).status, 0);
    const auto rows = [&](const std::vector<std::string>& args) {
        const CliRun r = archive("a.sqlite", args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Lines minus the header, giving the number of rows.
        return std::count(r.out.begin(), r.out.end(), '\n') - 1;
    };
    // Without --with-values each of the 12 frames is a row; with it, only frames 0, 4 and 8 carry
    // Battery Voltage.
    EXPECT_EQ(rows({"export", "--channels", "Battery Voltage"}), 12);
    EXPECT_EQ(rows({"export", "--channels", "Battery Voltage", "--with-values"}), 3);
    // Either of two channels holding a reading keeps the row.
    EXPECT_EQ(
        rows({"export", "--with-values", "--channels", "Battery Voltage,Health 2: Bus Voltage"}),
        6);
}

TEST_F(ArchiveCli, AMultiLogImportEndsWithATotalAndTheViewShowsStationsAndSatelliteTime) {
    // KV-1 hears frames 0..3 and OZ-2 frames 2..5 0.4 s later: 8 lines, frames 0..5 new (6),
    // frames 2 and 3 already known, every line a reception.
    const std::string kv = writeLog("kv1.log", pass("KV-1", 0, 3));
    const std::string oz = writeLog("oz2.log", pass("OZ-2", 2, 5, 400));
    const CliRun r = archive("a.sqlite", {"import", kv, oz});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\ntotal of 2 logs: 8 lines read, 6 frames new, 2 already known, 8 "
                         "receptions added, 0 short, 0 not hex\n"),
              std::string::npos)
        << r.err;
    quorvat::archive::Database db((dir / "a.sqlite").string(),
                                  quorvat::archive::OpenMode::ReadOnly);
    // bus_time 5008 is frame 2, heard by both stations.
    quorvat::archive::Statement q(
        db, "SELECT satellite_time, stations FROM frames WHERE bus_time = 5008");
    ASSERT_TRUE(q.step());
    // The satellite time is KV-1's receive time, 10:12:08, not OZ-2's 400 ms later.
    EXPECT_EQ(q.text(0), "2017-11-24T10:12:08.000Z");
    // Both stations are listed, joined by ";".
    EXPECT_EQ(q.text(1), "KV-1;OZ-2");
    q.reset();
}

// An archive of the first schema gets the view's new columns when a program
// that writes it opens it; a reader reads it as it is.
TEST_F(ArchiveCli, AnArchiveOfTheFirstSchemaIsUpgradedByAWriter) {
    ASSERT_EQ(archive("a.sqlite", {"import", writeLog("kv1.log", pass("KV-1", 0, 3))}).status, 0);
    const auto before = contents("a.sqlite");
    {
        quorvat::archive::Database db((dir / "a.sqlite").string(),
                                      quorvat::archive::OpenMode::ReadWrite);
        // Rewinds the archive to the first schema's shape: a two-column frames view, no station
        // clock, position or grid columns, no outbox table, and version 1 in both user_version and
        // meta.
        db.exec(
            "DROP VIEW frames; CREATE VIEW frames AS SELECT id, received_ms FROM frame; "
            "ALTER TABLE station DROP COLUMN clock; ALTER TABLE station DROP COLUMN latitude; "
            "ALTER TABLE station DROP COLUMN longitude; ALTER TABLE station DROP COLUMN grid; "
            "DROP TABLE outbox; "
            "PRAGMA user_version = 1; UPDATE meta SET value = 1 WHERE key = 'schema_version'");
    }
    const auto version = [&] {
        quorvat::archive::Database db((dir / "a.sqlite").string(),
                                      quorvat::archive::OpenMode::ReadOnly);
        quorvat::archive::Statement q(db, "PRAGMA user_version");
        q.step();
        const std::int64_t v = q.integer(0);
        q.reset();
        return v;
    };
    // A reader must read the rewound archive as before and leave its version at 1.
    EXPECT_EQ(contents("a.sqlite"), before);
    EXPECT_EQ(version(), 1);
    // One import of a single frame 0 from KV-2 opens the archive as a writer, which upgrades the
    // schema.
    ASSERT_EQ(archive("a.sqlite", {"import", writeLog("kv2.log", pass("KV-2", 0, 0))}).status, 0);
    EXPECT_EQ(version(), quorvat::archive::SchemaVersion);
    quorvat::archive::Database db((dir / "a.sqlite").string(),
                                  quorvat::archive::OpenMode::ReadOnly);
    quorvat::archive::Statement q(db, "SELECT stations FROM frames WHERE bus_time = 5000");
    ASSERT_TRUE(q.step());
    // Frame 0, heard by KV-1 and now KV-2: the restored view lists both.
    EXPECT_EQ(q.text(0), "KV-1;KV-2");
    q.reset();
}

TEST_F(ArchiveCli, StationFromTheLineTheOptionOrTheFileName) {
    const std::string frame = testframes::frameLine(0, 77, 1);
    // One frame three times: with station KV-1, with a time half a second later and no station,
    // and bare.
    const std::string log =
        writeLog("pass_0412.log", "2017-11-24 10:12:00 KV-1 " + frame + "\n" +
                                      "2017-11-24 10:12:00.5 " + frame + "\n" + frame + "\n");
    ASSERT_EQ(archive("s.sqlite", {"import", log}).status, 0);
    // --station names the lines that carry no station; KV-1 keeps its own name.
    ASSERT_EQ(archive("o.sqlite", {"import", "--station", "OH-7", log}).status, 0);
    // Each with its clock against the epoch's start, the median of the two: KV-1's.
    const std::string s = archive("s.sqlite", {"info"}).out;
    // Two stations with one frame each. The stationless line's clock is 500 ms ahead, from its
    // time ending in .5 s.
    EXPECT_NE(s.find("stations: 2\n  KV-1: 1 frames, clock +0 ms against the epochs (spread 0 "
                     "ms)\n  pass_0412: 1 frames, clock +500 ms against the epochs (spread 0 "
                     "ms)\n"),
              std::string::npos)
        << s;
    const std::string o = archive("o.sqlite", {"info"}).out;
    EXPECT_NE(o.find("stations: 2\n  KV-1: 1 frames, clock +0 ms against the epochs (spread 0 "
                     "ms)\n  OH-7: 1 frames, clock +500 ms"),
              std::string::npos)
        << o;
}

TEST_F(ArchiveCli, ForgetAndCompactGiveTheSpaceBack) {
    // 100 frames to keep, and 4000 (frames 1000..4999) imported by mistake.
    const std::string kept = writeLog("kv1.log", pass("KV-1", 0, 99));
    const std::string mistake = writeLog("kv2.log", pass("KV-2", 1000, 4999));
    ASSERT_EQ(archive("only.sqlite", {"import", kept}).status, 0);
    const auto only = contents("only.sqlite");
    ASSERT_EQ(archive("new.sqlite", {"import", kept, mistake}).status, 0);
    const std::uintmax_t size = fs::file_size(dir / "new.sqlite");
    // An archive made before removals gave their space back.
    fs::copy_file(dir / "new.sqlite", dir / "old.sqlite");
    {
        quorvat::archive::Database db((dir / "old.sqlite").string(),
                                      quorvat::archive::OpenMode::ReadWrite);
        // Turning auto_vacuum off takes effect only through VACUUM, which rebuilds the copy as an
        // archive that keeps freed pages inside.
        db.exec("PRAGMA auto_vacuum = NONE; VACUUM");
    }
    // Gives the number just before words, from the space before it. For example "; 1234 bytes
    // freed" with " bytes freed" gives 1234, since stoull stops at the next space. Missing words
    // give 0.
    const auto bytesIn = [](const std::string& text, const std::string& words) {
        const std::size_t at = text.find(words);
        if (at == std::string::npos) return std::uint64_t{0};
        std::size_t start = text.rfind(' ', at - 1);
        start = start == std::string::npos ? 0 : start + 1;
        return static_cast<std::uint64_t>(std::stoull(text.substr(start)));
    };
    const auto autoVacuum = [&](const std::string& name) {
        quorvat::archive::Database db((dir / name).string(), quorvat::archive::OpenMode::ReadOnly);
        quorvat::archive::Statement q(db, "PRAGMA auto_vacuum");
        q.step();
        const std::int64_t mode = q.integer(0);
        q.reset();
        return mode;
    };
    EXPECT_EQ(autoVacuum("new.sqlite"), 2);  // incremental

    const CliRun forgot = archive("new.sqlite", {"forget", mistake});
    ASSERT_EQ(forgot.status, 0) << forgot.err;
    // Each line of kv2.log is a frame only KV-2 heard, so 4000 receptions and 4000 frames go.
    EXPECT_NE(forgot.err.find("4000 receptions and 4000 frames removed"), std::string::npos)
        << forgot.err;
    EXPECT_GT(bytesIn(forgot.err, " bytes freed"), size / 2) << forgot.err;
    // The incremental archive gives its space back itself, so no compact hint appears.
    EXPECT_EQ(forgot.err.find("compact"), std::string::npos) << forgot.err;
    EXPECT_LT(fs::file_size(dir / "new.sqlite"), size / 2);
    EXPECT_EQ(contents("new.sqlite"), only);
    // Forgetting it again is an error, as for a log never imported.
    const CliRun again = archive("new.sqlite", {"forget", mistake});
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("kv2.log was not imported"), std::string::npos) << again.err;

    // The older archive keeps the space until compacted.
    const CliRun old = archive("old.sqlite", {"forget", mistake});
    ASSERT_EQ(old.status, 0) << old.err;
    // The copy without auto vacuum frees nothing; its message counts the free bytes left inside
    // and names compact.
    EXPECT_NE(old.err.find("; 0 bytes freed; "), std::string::npos) << old.err;
    EXPECT_GT(bytesIn(old.err, " bytes lie free inside the archive: quorvat-archive compact"),
              size / 2)
        << old.err;
    const CliRun compacted = archive("old.sqlite", {"compact"});
    ASSERT_EQ(compacted.status, 0) << compacted.err;
    EXPECT_GT(bytesIn(compacted.err, " bytes freed"), size / 2) << compacted.err;
    EXPECT_LT(fs::file_size(dir / "old.sqlite"), size / 2);
    // compact also sets incremental auto vacuum again, mode 2.
    EXPECT_EQ(autoVacuum("old.sqlite"), 2);
    EXPECT_EQ(contents("old.sqlite"), only);
}

namespace {

// Frames from..to of a pass heard by `station` whose clock shows local time
// `aheadMs` ahead of UTC, written without an offset.
std::string localPass(const std::string& station, int from, int to, std::int64_t aheadMs) {
    std::string text;
    for (int k = from; k <= to; ++k) {
        // aheadMs moves the shown time. Without the trailing Z the time is read as local, so
        // ThreeHours + 250 shows 3 h 0.25 s past the UTC time.
        std::string time = quorvat::formatUtcMs(T0 + 4000 * k + aheadMs);
        time.pop_back();  // the "Z"
        text += time + " " + station + " " + testframes::frameLine(k % 4, 5000 + 4 * k, k) + "\n";
    }
    return text;
}

// 10,800,000 ms.
constexpr std::int64_t ThreeHours = 3 * 3600 * 1000;

}  // namespace

// What import does with a station whose clock is off: two stations in UTC
// are there, and a third comes.
TEST_F(ArchiveCli, AStationWhoseClockDisagreesIsRefusedUntilItsOffsetIsGiven) {
    const std::string kv1 = writeLog("kv1.log", pass("KV-1", 0, 99));
    const std::string oz2 = writeLog("oz2.log", pass("OZ-2", 0, 99, 400));
    // The refusal text, with the number of frames the station shares with both others.
    const auto refused = [](int frames) {
        return ": its receive times lie 3 h 00 min 00 s after those of KV-1, OZ-2 for the " +
               std::to_string(frames) +
               " frames they also heard; give its zone (--zone NAME) or offset (--utc-offset "
               "+03:00), or "
               "--trust-clock to import it as it is\n";
    };
    struct Case {
        const char* what;
        std::string log;
        std::vector<std::string> options;
        int status;
        long frames;  // afterwards; 100 before
        std::string err;
    };
    // KV-1 and OZ-2 hold frames 0..99. In the first cases ST-6 hears 50..149, so in UTC or with
    // +03:00 it adds 100..149, making 150. Three hours ahead and unexplained, it is refused.
    // Trusted, all its 100 lines become new frames, making 200. Alone on 500..599 it shares no
    // frame, so its 100 frames are added. 90 s late it is accepted.
    const std::vector<Case> cases = {
        {"in UTC", pass("ST-6", 50, 149, 250), {}, 0, 150, "50 frames new"},
        {"three hours ahead",
         localPass("ST-6", 50, 149, ThreeHours + 250),
         {},
         2,
         100,
         refused(50)},
        {"three hours ahead, given",
         localPass("ST-6", 50, 149, ThreeHours + 250),
         {"--utc-offset", "+03:00"},
         0,
         150,
         "50 frames new"},
        {"three hours ahead, trusted",
         localPass("ST-6", 50, 149, ThreeHours + 250),
         {"--trust-clock"},
         0,
         200,
         "100 frames new"},
        {"alone", localPass("ST-6", 500, 599, ThreeHours), {}, 0, 200, "100 frames new"},
        {"90 s late", pass("ST-6", 50, 149, 90000), {}, 0, 150, "50 frames new"},
        // Each frame heard by both others makes two pairs.
        {"18 pairs",
         localPass("ST-6", 91, 99, ThreeHours) + localPass("ST-6", 300, 330, ThreeHours),
         {},
         0,
         140,
         "40 frames new"},
        {"20 pairs",
         localPass("ST-6", 90, 99, ThreeHours) + localPass("ST-6", 300, 330, ThreeHours),
         {},
         2,
         100,
         refused(10)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh archive for each case, numbered so that no case sees another's.
        const std::string name = std::to_string(n++) + "-case.sqlite";
        // Pairs: ST-6's frames 91..99 are 9 frames × 2 others = 18 pairs, too few to judge, so its
        // 40 lines become new frames, making 140. Frames 90..99 give 20 pairs and a refusal
        // counting 10 frames.
        ASSERT_EQ(archive(name, {"import", kv1, oz2}).status, 0);
        const auto before = contents(name);
        const std::string st6 = writeLog("st6.log", c.log);
        std::vector<std::string> args = {"import"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(st6);
        const CliRun r = archive(name, args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // A refusal must leave the archive's contents exactly as they were.
        if (c.status == 2) {
            EXPECT_EQ(r.err, "quorvat-archive: " + st6 + c.err);
            EXPECT_EQ(contents(name), before);
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        EXPECT_EQ(framesIn(archive(name, {"info"}).out), c.frames);
    }
}

// Following, a station's receptions are stored until it has its 20 pairs;
// after that, one found off ends following with status 2.
TEST_F(ArchiveCli, FollowStoresAStationUntilItsClockCanBeJudgedThenRefusesIt) {
    // 100 frames each from KV-1 and OZ-2: 200 receptions over 100 frames.
    ASSERT_EQ(archive("live.sqlite", {"import", writeLog("kv1.log", pass("KV-1", 0, 99)),
                                      writeLog("oz2.log", pass("OZ-2", 0, 99, 400))})
                  .status,
              0);
    // Five frames heard by both: 10 pairs.
    const std::string log = writeLog("st6.log", localPass("ST-6", 0, 4, ThreeHours));
    testproc::ChildProcess follow(
        {QUORVAT_ARCHIVE_EXE, "--archive", (dir / "live.sqlite").string(), "follow", log});
    ASSERT_TRUE(follow.started());
    // ST-6's five stored lines bring the receptions to 200 + 5 = 205.
    ASSERT_TRUE(follow.waitFor([&] {
        return archive("live.sqlite", {"info"}).out.find("receptions: 205\n") != std::string::npos;
    }));
    // Frames 5..19 bring ST-6 to 20 frames heard by both others, 40 pairs, enough to judge, so
    // following ends with 2.
    std::ofstream(log, std::ios::binary | std::ios::app) << localPass("ST-6", 5, 19, ThreeHours);
    EXPECT_EQ(follow.wait(), 2) << follow.err;
    EXPECT_EQ(follow.err,
              "quorvat-archive: " + log +
                  ": its receive times lie 3 h 00 min 00 s after those of KV-1, OZ-2 for the 20 "
                  "frames they also heard; give its zone (--zone NAME) or offset (--utc-offset "
                  "+03:00), or "
                  "--trust-clock to import it as it is\n");
    // None of the appended receptions was kept.
    EXPECT_NE(archive("live.sqlite", {"info"}).out.find("receptions: 205\n"), std::string::npos);
}

// A station that logs the local time of a named zone: its summer-time change
// is followed, the zone is kept for the station and used by its later
// imports, and another zone for it is refused.
TEST_F(ArchiveCli, AStationsZoneIsFollowedKeptAndNotReplaced) {
    // 00:50 to 01:30 UTC on the day Berlin goes from UTC+1 to UTC+2 at 01:00 UTC.
    const std::int64_t start = *quorvat::parseUtcTime("2017-03-26 00:50:00");
    // Frame k gets page k % 4 and bus time 5000 + 4k, as in pass().
    const auto frameAt = [&](int k) { return testframes::frameLine(k % 4, 5000 + 4 * k, k); };
    std::string kv1, berlin, later;
    for (int k = 0; k < 600; ++k) {
        const std::int64_t utc = start + 4000 * k;
        kv1 += quorvat::formatUtcMs(utc) + " KV-1 " + frameAt(k) + "\n";
        // Before start + 10 min, which is 01:00 UTC, Berlin shows UTC+1, and after it UTC+2. Frame
        // 149 at 00:59:56 UTC reads 01:59:56, while frame 150 at 01:00:00 UTC reads 03:00:00.
        std::string local = quorvat::formatUtcMs(utc + (utc < start + 600'000 ? 1 : 2) * 3'600'000);
        local.pop_back();  // the "Z"
        (k < 500 ? berlin : later) += local + " ST-6 " + frameAt(k) + "\n";
    }
    // KV-1 hears all 600 frames in UTC.
    ASSERT_EQ(archive("z.sqlite", {"import", writeLog("kv1.log", kv1)}).status, 0);
    const CliRun r =
        archive("z.sqlite", {"import", "--zone", "Europe/Berlin", writeLog("st6.log", berlin)});
    ASSERT_EQ(r.status, 0) << r.err;
    // With the zone, all 500 ST-6 lines match KV-1's frames across the change.
    EXPECT_NE(r.err.find("0 frames new, 500 already known, 500 receptions added"),
              std::string::npos)
        << r.err;
    const std::string info = archive("z.sqlite", {"info"}).out;
    EXPECT_NE(info.find("  KV-1: 600 frames, clock +0 ms against the epochs (spread 0 ms)\n"
                        "  ST-6: 500 frames, the zone Europe/Berlin, clock"),
              std::string::npos)
        << info;
    // Its next log needs no zone; another zone is refused and changes nothing.
    const auto before = contents("z.sqlite");
    const std::string st6b = writeLog("st6b.log", later);
    // An offset for a station whose zone is kept is refused with 2.
    const CliRun other = archive("z.sqlite", {"import", "--utc-offset", "+03:00", st6b});
    EXPECT_EQ(other.status, 2);
    EXPECT_EQ(other.err, "quorvat-archive: " + st6b +
                             ": station ST-6 keeps the zone Europe/Berlin in this archive; give "
                             "that or none instead of the offset +03:00\n");
    EXPECT_EQ(contents("z.sqlite"), before);
    // With no zone given, the kept one is used and the last 100 lines match.
    const CliRun kept = archive("z.sqlite", {"import", st6b});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.err.find("0 frames new, 100 already known, 100 receptions added"),
              std::string::npos)
        << kept.err;

    // Local times the change skipped or repeated are taken as the zone library
    // says, and counted.
    const std::string odd =
        writeLog("odd.log", "2017-03-26 02:30:00 OH-7 " + frameAt(1000) + "\n" +
                                "2017-10-29 02:30:00 OH-7 " + frameAt(1001) + "\n" +
                                "2017-10-29 02:30:00Z OH-7 " + frameAt(1002) + "\n");
    // In Berlin, 02:30 on 2017-03-26 was skipped and 02:30 on 2017-10-29 came twice; the third
    // line's Z makes it UTC, so it is not counted.
    const CliRun counted = archive("z.sqlite", {"import", "--zone", "Europe/Berlin", odd});
    ASSERT_EQ(counted.status, 0) << counted.err;
    EXPECT_NE(
        counted.err.find(odd + ": 1 local times in the hour repeated at the end of summer time "
                               "(taken as the first), 1 in the hour skipped at its start\n"),
        std::string::npos)
        << counted.err;
    const CliRun rows = archive("z.sqlite", {"export"});
    EXPECT_NE(rows.out.find("2017-03-26T01:00:00.000Z"), std::string::npos);  // the change
    EXPECT_NE(rows.out.find("2017-10-29T00:30:00.000Z"), std::string::npos);  // the first 02:30
    // An unknown zone is a usage error even for a log that would otherwise import.
    EXPECT_EQ(archive("z.sqlite", {"import", "--zone", "Mars/Olympus", odd}).status, 64);
}

/*
 * Runs the quorvat-decode executable through the shell and checks its exit status, the CSV on its
 * standard output and the messages on its standard error. runDecoder writes the input into a fresh
 * TestFolder, sends all three streams through files in it, and reads the two outputs back before
 * the folder is removed. The tests cover frame rows and header, decoding past the load's frame
 * cap, exit statuses 0, 2 and 64, limits files, alarm output, empty cells for fields that are no
 * readings, and derived-channel columns. splitLines and splitFields cut the output into lines and
 * comma-separated fields.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "channeltable.h"
#include "decoder.h"
#include "frames.h"

namespace {

namespace fs = std::filesystem;

// A folder of one test's own, removed at the end of the test.
class TestFolder {
  public:
    TestFolder() {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::random_device random;
        // create_directory returns false when the path already exists, so a new random suffix is
        // drawn until a folder is made that no other test or run shares.
        do {
            path_ = fs::temp_directory_path() /
                    ("quorvat-cli-" + test + "-" + std::to_string(random()));
        } while (!fs::create_directory(path_));
    }
    ~TestFolder() {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// args are pasted into the command as they are, so callers quote any path themselves. Standard
// input always comes from a file, an empty one when no input is given. The folder and its files
// are gone once runDecoder returns, after both outputs are read.
CliRun runDecoder(const std::string& args, const std::string& input = "") {
    const TestFolder folder;
    const std::string in = (folder.path() / "in.txt").string(),
                      out = (folder.path() / "out.txt").string(),
                      err = (folder.path() / "err.txt").string();
    std::ofstream(in, std::ios::binary) << input;
    const std::string cmd = std::string("'") + QUORVAT_DECODE_EXE + "' " + args + " <'" + in +
                            "' >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(cmd.c_str());
    auto slurp = [](const std::string& p) {
        // Binary mode keeps CR and non-ASCII bytes as the decoder wrote them.
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    return {WEXITSTATUS(raw), slurp(out), slurp(err)};
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream s(text);
    // getline drops each '\n' and gives no empty piece after a final newline, so "a\nb\n" yields
    // two lines.
    for (std::string l; std::getline(s, l);) lines.push_back(l);
    return lines;
}

}  // namespace

TEST(DecodeCli, WritesOneCsvRowPerFrame) {
    // A noise line, a full frame line, and a short frame line holding a comma and a quote: the
    // noise gives no row, so there are a header and two rows.
    const std::string input =
        "noise\r\nAOS quorvat.org 003C000064002A031F000290010A0003008E0305000100020003\r\n" +
        std::string(quorvat::FrameMarker) + "00,\"\n";
    const CliRun r = runDecoder("--summary -", input);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = splitLines(r.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 74),
              "frame,bus_time_s,bus_time,page,Solar Current: Solar Panel 1 [mA],Solar Cur");
    EXPECT_NE(lines[0].find(",Health 1: Gamma Radiation [\xC2\xB5Rad],"), std::string::npos);
    EXPECT_NE(lines[0].find(",Health 0: Bus Power Stat,"), std::string::npos);
    EXPECT_EQ(lines[1],
              "1,60,00d 00:01:00,1,,94.35,,,,29.753,,,,31,,,,512,,,,4.77,,,,"
              "11.591,,,3,9.1,5,256,512,768,,"
              "quorvat.org 003C000064002A031F000290010A0003008E0305000100020003");
    // A short line with a comma and a quote: no field is a reading; quoted line field.
    EXPECT_EQ(lines[2],
              std::string("2").append(33, ',').append(",not hex,\"quorvat.org 00,\"\"\""));
    // With --summary, the counts go to standard error; the short line with the comma counts as a
    // line with bad digits, not a short one.
    EXPECT_EQ(r.err,
              "lines read: 3\nframes decoded: 2\nshort frame lines: 0\n"
              "frame lines with bad digits: 1\n");
}

TEST(DecodeCli, DecodesEveryFrameWithoutTheWindowCap) {
    std::string input;
    // 1200 frames give 1200 rows plus the header, although a load keeps only 1000. The last row is
    // frame 1200 with bus time 1199 s, shown as 00d 00:19:59, and page 1199 % 4 = 3.
    for (int i = 0; i < 1200; ++i) input += testframes::frameLine(i % 4, i) + "\n";
    const CliRun r = runDecoder("", input);
    ASSERT_EQ(r.status, 0);
    const auto lines = splitLines(r.out);
    ASSERT_EQ(lines.size(), 1201u);
    EXPECT_EQ(lines.back().substr(0, 25), "1200,1199,00d 00:19:59,3,");
}

TEST(DecodeCli, ExitStatuses) {
    // Status 0 covers input with no frames; empty input still gets the header.
    EXPECT_EQ(runDecoder("", "no frames here\n").status, 0);
    EXPECT_EQ(splitLines(runDecoder("", "").out).size(), 1u);  // header only
    const CliRun missing = runDecoder("/nonexistent/beacon.log");
    // A missing file gives status 2 and one line of error that names the path; a folder also gives
    // 2. An unknown option or a second file gives 64.
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("/nonexistent/beacon.log"), std::string::npos);
    EXPECT_EQ(splitLines(missing.err).size(), 1u);
    const TestFolder folder;
    EXPECT_EQ(runDecoder(std::string("'").append(folder.path().string()).append("'")).status, 2);
    EXPECT_EQ(runDecoder("--bogus").status, 64);
    EXPECT_EQ(runDecoder("a b").status, 64);
    // Standard input cannot be followed; --follow names exactly one file.
    for (const char* args : {"--follow -", "--follow", "-f", "--follow a b", "a -f b"}) {
        const CliRun r = runDecoder(args);
        EXPECT_EQ(r.status, 64) << args;
        EXPECT_NE(r.err.find("Try 'quorvat-decode --help'"), std::string::npos) << args;
    }
    EXPECT_EQ(runDecoder("--follow /nonexistent/beacon.log").status, 2);
    // Help goes to standard output with status 0, and its usage text names --follow.
    for (const char* option : {"--help", "-h"}) {
        const CliRun help = runDecoder(option);
        EXPECT_EQ(help.status, 0) << option;
        EXPECT_NE(help.out.find("Usage: quorvat-decode"), std::string::npos) << option;
        EXPECT_NE(help.out.find("--follow FILE"), std::string::npos) << option;
    }
}

TEST(DecodeCli, SampleLogDecodes) {
    // The path comes before --summary, so options may follow the file.
    const CliRun r =
        runDecoder(std::string("'") + QUORVAT_SAMPLES_DIR + "/beacon_sample.log' --summary");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(splitLines(r.out).size(), 100u);
    EXPECT_NE(r.err.find("short frame lines: "), std::string::npos);
}

TEST(DecodeCli, LimitsColumnAndSummary) {
    const TestFolder folder;
    const fs::path& dir = folder.path();
    const std::string limits = (dir / "limits.ini").string();
    std::ofstream(limits, std::ios::binary) << "# test limits\r\n"
                                               "Counters: Well Number = 1, 5, 10, 20\r\n"
                                               "Counters: Median Crd Temp = , , 40, \r\n"
                                               "Health 2: Battery Voltage = 1e9, , , \r\n"
                                               "Counters: Nothing = 1, 2, 3, 4\r\n"
                                               "Counters: Well Number = , , , \r\n";
    // Well Number is the page byte. Median Crd Temp reads 43.70 with seed 0 (yellow high)
    // and 25.71 with seed 255. Battery Voltage comes with page 0 only.
    const std::string input = testframes::frameLine(0, 1, 0) + "\n" +    // red low
                              testframes::frameLine(5, 2, 255) + "\n" +  // on yellow low
                              testframes::frameLine(12, 3, 0) + "\n" +   // yellow high
                              testframes::frameLine(21, 4, 255) + "\n";  // red high
    const CliRun r = runDecoder("--summary --limits '" + limits + "' -", input);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = splitLines(r.out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[0].ends_with(",line,limits")) << lines[0];
    // The limits cell is the last field; taking everything after the last comma works because
    // these entries hold no commas.
    auto limitsField = [&](int row) { return lines[row].substr(lines[row].rfind(',') + 1); };
    // Entries are joined by "; " in the order shown. Row 2 has none: the page of 5 sits on the
    // yellow low limit, and that is not beyond it.
    EXPECT_EQ(limitsField(1),
              "Health 2: Battery Voltage=red low; Counters: Median Crd Temp=yellow high; "
              "Counters: Well Number=red low");
    EXPECT_EQ(limitsField(2), "");
    EXPECT_EQ(limitsField(3),
              "Health 2: Battery Voltage=red low; Counters: Median Crd Temp=yellow high; "
              "Counters: Well Number=yellow high");
    EXPECT_EQ(limitsField(4), "Counters: Well Number=red high");
    // Each ignored limits line is reported with the file path and its line number, then the
    // summary counts, then one count of red and yellow readings per channel.
    const std::string prefix = "quorvat-decode: " + limits + " line ";
    EXPECT_EQ(r.err, prefix + "5 ignored: unknown channel 'Counters: Nothing'\n" + prefix +
                         "6 ignored: channel 'Counters: Well Number' already given on line 2\n"
                         "lines read: 4\nframes decoded: 4\nshort frame lines: 0\n"
                         "frame lines with bad digits: 0\n"
                         "limits Health 2: Battery Voltage: 2 red, 0 yellow\n"
                         "limits Counters: Median Crd Temp: 0 red, 2 yellow\n"
                         "limits Counters: Well Number: 2 red, 1 yellow\n");

    // Without --limits nothing changes; a limits file that cannot be read stops the run.
    const CliRun plain = runDecoder("-", input);
    // Without --limits the header ends at the line column, with no limits column.
    EXPECT_TRUE(splitLines(plain.out)[0].ends_with(",line"));
    const CliRun missing = runDecoder("--limits '" + (dir / "none.ini").string() + "' -", input);
    // An unreadable limits file stops the run with status 2, and --limits without a file is a
    // usage error with 64.
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("none.ini': the file does not exist"), std::string::npos)
        << missing.err;
    EXPECT_EQ(runDecoder("--limits").status, 64);
}

TEST(DecodeCli, AlarmsInsteadOfRows) {
    const TestFolder folder;
    const std::string limits = (folder.path() / "limits.ini").string();
    // The first line sets yellow and red high limits of 10 and 20; the second asks for an alarm on
    // each change of the reading.
    std::ofstream(limits, std::ios::binary) << "Counters: Well Number = , , 10, 20, 2\n"
                                               "Counters: Well Number = change\n";
    // Well Number is the page byte: 5 within, 12 yellow high, 25 red high.
    const int wells[] = {5, 12, 12, 25, 5, 5};
    std::string input;
    for (int i = 0; i < 6; ++i) input += testframes::frameLine(wells[i], 3600 + i) + "\n";

    const CliRun r = runDecoder("--limits '" + limits + "' --alarms -", input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // One row per alarm. The limit alarm starts at the first reading beyond (01:00:01) and runs to
    // 01:00:05, counting the readings 12, 12 and 25, with worst 25 and severity red. Each change
    // alarm covers the single reading where the value differs from the one before: 5 to 12, 12 to
    // 25 and 25 to 5. The two repeats, 12 to 12 and 5 to 5, raise none.
    EXPECT_EQ(r.out,
              "channel,severity,start_utc,triggered_utc,end_utc,readings_beyond,worst,limit,"
              "stations,acknowledged_by,acknowledged_utc\n"
              "Counters: Well Number,yellow,00d 01:00:01,00d 01:00:01,00d 01:00:01,1,12,"
              "change from 5,,,\n"
              "Counters: Well Number,red,00d 01:00:01,00d 01:00:02,00d 01:00:05,3,25,"
              "red high 20,,,\n"
              "Counters: Well Number,yellow,00d 01:00:03,00d 01:00:03,00d 01:00:03,1,25,"
              "change from 12,,,\n"
              "Counters: Well Number,yellow,00d 01:00:04,00d 01:00:04,00d 01:00:04,1,5,"
              "change from 25,,,\n");

    // Without --alarms the change line is passed over, not reported.
    const CliRun rows = runDecoder("--limits '" + limits + "' -", input);
    ASSERT_EQ(rows.status, 0) << rows.err;
    EXPECT_EQ(rows.err, "");
    // Without --alarms there is the header and six rows, and the change line neither fails the run
    // nor writes to standard error.
    EXPECT_EQ(splitLines(rows.out).size(), 7u);

    // --alarms needs --limits and cannot be used with --follow; both are usage errors.
    EXPECT_EQ(runDecoder("--alarms -", input).status, 64);
    EXPECT_EQ(runDecoder("--limits '" + limits + "' --alarms --follow x").status, 64);
}

namespace {

std::vector<std::string> splitFields(const std::string& row) {
    std::vector<std::string> fields;
    std::istringstream s(row);
    // getline gives no empty field after a trailing comma, so one is added: "a,," becomes "a", "",
    // "". Quoted commas are not handled.
    for (std::string f; std::getline(s, f, ',');) fields.push_back(f);
    if (!row.empty() && row.back() == ',') fields.emplace_back();
    return fields;
}

// The worked frame with the two characters of byte k replaced.
std::string withByte(int k, const char* chars) {
    std::string line = testframes::WorkedFrame;
    // The hex digits of byte k start 12 characters into the worked frame, two per byte: byte 2
    // takes characters 16 and 17.
    line.replace(12 + 2 * k, 2, chars);
    return line;
}

}  // namespace

// A field whose digits are missing or not hexadecimal leaves its cell empty,
// limits do not judge it, and the quality column says what was wrong.
TEST(DecodeCli, CellsOfFieldsThatAreNoReadingsStayEmpty) {
    const TestFolder folder;
    const std::string limits = (folder.path() / "limits.ini").string();
    // Every reading of channel 29 is below this red low.
    std::ofstream(limits, std::ios::binary) << quorvat::csvColumnName(29) << " = 1e9, , , \n";
    // Row layout: frame number, bus seconds, bus time text, page, one cell per channel from field
    // 4 (channel(ch) is 4 + ch), then quality, line and limits.
    constexpr int Frame = 0, BusTimeS = 1, BusTime = 2, Page = 3, Quality = 34, Line = 35,
                  Limits = 36;
    auto channel = [](int ch) { return 4 + ch; };
    const struct {
        const char* what;
        std::string line;
        const char* quality;
        std::vector<int> emptyFields;  // beyond the channels the frame does not carry
    } cases[] = {
        {"a full frame", testframes::WorkedFrame, "", {}},
        {"'ZZ' in channel 29's field", withByte(24, "ZZ"), "not hex", {channel(29)}},
        {"the line ends within channel 29's field",
         testframes::WorkedFrame.substr(0, 62),
         "short",
         {channel(29)}},
        {"a bus time digit that is no hex digit",
         withByte(2, "G0"),
         "not hex",
         {BusTimeS, BusTime}},
        {"a page byte that is no hex number", withByte(19, "Z5"), "not hex", {Page}},
    };
    std::string input;
    for (const auto& c : cases) input += "rx " + c.line + "\n";
    const CliRun r = runDecoder("--summary --limits '" + limits + "' -", input);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = splitLines(r.out);
    // A header plus one row per case, and each row numbered from 1 in input order.
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    EXPECT_TRUE(lines[0].ends_with(",quality,line,limits")) << lines[0];
    const quorvat::DecodedFrame worked = quorvat::decodeFrame(testframes::WorkedFrame);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::vector<std::string> fields = splitFields(lines[i + 1]);
        ASSERT_EQ(fields.size(), static_cast<std::size_t>(Limits + 1)) << c.what;
        EXPECT_EQ(fields[Frame], std::to_string(i + 1)) << c.what;
        EXPECT_EQ(fields[Quality], c.quality) << c.what;
        EXPECT_EQ(fields[Line], c.line) << c.what;
        // An empty page cell marks a page byte that could not be read.
        const bool pageKnown = fields[Page] != "";
        for (int f = BusTimeS; f < Quality; ++f) {
            const int ch = f - channel(0);
            // The first four fields always count as carried; otherwise the worked frame decides
            // which channel cells may hold readings.
            const bool carried = f < channel(0) || worked.carries(ch);
            // An unknown page leaves the paged channels' cells empty, and the page byte's.
            const bool unknownPage =
                !pageKnown && f >= channel(0) &&
                (ch < quorvat::FirstPerFrameChannel || ch == quorvat::FrameClockChannel);
            const bool expectEmpty = !carried || unknownPage ||
                                     std::count(c.emptyFields.begin(), c.emptyFields.end(), f);
            EXPECT_EQ(fields[f].empty(), expectEmpty) << c.what << ", field " << f;
        }
        // Only a cell that holds a reading is judged; every reading is below the 1e9 red low, so
        // each judged row says "red low".
        const bool channel29Read = fields[channel(29)] != "";
        EXPECT_EQ(fields[Limits], channel29Read ? quorvat::csvColumnName(29) + "=red low" : "")
            << c.what;
    }
    // One case is short and three have bad digits, and the summary must count them that way.
    EXPECT_NE(r.err.find("short frame lines: 1\nframe lines with bad digits: 3\n"),
              std::string::npos)
        << r.err;
}

// The derived channels' columns on the sample log, against the channel
// columns of the same rows.
TEST(DecodeCli, DerivedColumnsFollowTheChannels) {
    const TestFolder folder;
    const std::string derived = (folder.path() / "derived.ini").string();
    std::ofstream(derived, std::ios::binary)
        << "Payload Temp [K] = health_1_payload_1_temp + 273.15 ; max age 0\r\n"
           "Twice Well = counters_well_number * 2\r\n"
           "Broken = nothing + 1\r\n";
    const std::string sample = std::string("'") + QUORVAT_SAMPLES_DIR + "/beacon_sample.log'";
    const CliRun r = runDecoder("--derived '" + derived + "' " + sample);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "quorvat-decode: " + derived +
                         " line 3 left out: unknown name 'nothing' at column 10\n");
    const auto lines = splitLines(r.out);
    ASSERT_GT(lines.size(), 100u);
    const std::vector<std::string> header = splitFields(lines[0]);
    // 4 leading fields, 30 channel cells in fields 4–33, the two derived columns, then quality and
    // line: 38 in all.
    ASSERT_EQ(header.size(), 38u);
    EXPECT_EQ(header[33], "Counters: TAOS Blue LED");
    EXPECT_EQ(header[34], "Derived: Payload Temp [K]");
    EXPECT_EQ(header[35], "Derived: Twice Well");
    EXPECT_EQ(header[36], "quality");
    // Fields of channel 12 and channel 26, by the 4 + channel layout.
    constexpr int PayloadTemp = 4 + 12, Well = 4 + 26;
    int temps = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> row = splitFields(lines[i]);
        ASSERT_GE(row.size(), 37u) << lines[i];
        // With a max age of 0 the temperature is the row's own reading.
        if (row[PayloadTemp].empty() || row[1].empty()) {
            EXPECT_EQ(row[34], "") << lines[i];
        } else {
            ++temps;
            // The tolerance absorbs the rounding of both values through their text form.
            EXPECT_NEAR(std::stod(row[34]), std::stod(row[PayloadTemp]) + 273.15, 1e-9) << lines[i];
        }
        if (!row[Well].empty() && !row[1].empty()) {
            EXPECT_EQ(std::stod(row[35]), 2 * std::stod(row[Well])) << lines[i];
        }
    }
    // More than ten rows have a temperature, so the check above is not passing on empty rows
    // alone.
    EXPECT_GT(temps, 10);

    // Limits name a derived channel as "Derived: <name>".
    const std::string limits = (folder.path() / "limits.ini").string();
    // "Broken" was left out of the derived file, so its limit line is ignored and reported.
    std::ofstream(limits, std::ios::binary) << "Derived: Twice Well = , , , 10\n"
                                               "Derived: Broken = , , , 10\n";
    const CliRun judged =
        runDecoder("--summary --limits '" + limits + "' --derived '" + derived + "' " + sample);
    ASSERT_EQ(judged.status, 0) << judged.err;
    EXPECT_NE(judged.err.find(limits + " line 2 ignored: no derived channel 'Broken'"),
              std::string::npos)
        << judged.err;
    int beyond = 0;
    const auto judgedLines = splitLines(judged.out);
    for (std::size_t i = 1; i < judgedLines.size(); ++i) {
        const std::vector<std::string> row = splitFields(judgedLines[i]);
        // A row is beyond when Twice Well is over 10; exactly those rows end with that one red
        // high entry.
        const bool high = !row[35].empty() && std::stod(row[35]) > 10;
        beyond += high;
        EXPECT_EQ(judgedLines[i].ends_with(",Derived: Twice Well=red high"), high)
            << judgedLines[i];
    }
    EXPECT_GT(beyond, 0);
    // The summary's red count for the derived channel matches the rows counted here, with no
    // yellow.
    EXPECT_NE(judged.err.find("limits Derived: Twice Well: " + std::to_string(beyond) +
                              " red, 0 yellow\n"),
              std::string::npos)
        << judged.err;

    const CliRun missing =
        runDecoder("--derived '" + (folder.path() / "none.ini").string() + "' -");
    // A missing derived file stops the run with status 2, and --derived without a file gives 64.
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("none.ini': the file does not exist"), std::string::npos)
        << missing.err;
    EXPECT_EQ(runDecoder("--derived").status, 64);
}

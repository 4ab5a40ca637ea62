/*
 * Checks the CSV exports of decoded frames. writeCsvExport takes the frames of the state's last
 * load, writeCsvExportOfFile reads a log file and writeCsvExportOfText parses a text; each returns
 * a WriteResult with ok, frameCount and error. Expected output is rebuilt with appendCsvHeader and
 * appendCsvRow, so the tests pin that all three exports produce exactly those rows. Failure cases
 * check that the target stays absent or unchanged and that the error names the path. A loaded
 * limits table adds a trailing limits column.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <string>

#include "csv.h"
#include "decoder.h"
#include "intake.h"
#include "limitstable.h"
#include "qtprint.h"
#include "windowexport.h"

namespace {

// Bus time 60 s, page byte 5; and bus time 0x010203 s, page byte 0x0F.
const std::string FrameA = "quorvat.org 003C000064002A031F000290010A0003008E0305000100020003";
const std::string FrameB = "quorvat.org 00030201000102030405060708090A0B0C0D0E0F02111213141516";

// Returns a marker on open failure, so a missing file shows as a mismatch instead of as empty
// content.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Each test gets a fresh temporary folder and telemetry state; SetUp asserts the folder is usable
// before any write.
class CsvExport : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QTemporaryDir dir;
    quorvat::TelemetryState state;
};

TEST_F(CsvExport, WritesEveryFrameOfTheLastLoad) {
    // Frames sit among a start line, a time prefix and a noise line; only the two lines holding
    // the frame marker are counted.
    const std::string text = "receiver start\r\n" + std::string("12:00:01 ") + FrameA +
                             "\r\nnoise\r\n" + FrameB + "\r\n";
    ASSERT_TRUE(quorvat::LoadTelemetryText(state, text).ok());
    ASSERT_EQ(state.FrameCount, 2);

    const QString path = dir.filePath("frames.csv");
    const quorvat::WriteResult result = quorvat::writeCsvExport(path, state);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.frameCount, 2);

    std::string header;
    quorvat::appendCsvHeader(header);
    const QList<QByteArray> lines = readAll(path).split('\n');
    ASSERT_EQ(lines.size(), 4);  // header, two rows, nothing after the last LF
    EXPECT_EQ(lines[0].toStdString() + "\n", header);
    // Each row begins with the frame number, the bus seconds, the day and hh:mm:ss form and the
    // page. For FrameB, 0x010203 = 66051 s = 18 h 20 min 51 s, and its page is 3.
    EXPECT_TRUE(lines[1].startsWith("1,60,00d 00:01:00,1,")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith("," + QByteArray::fromStdString(FrameA)))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("2,66051,00d 18:20:51,3,")) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].endsWith("," + QByteArray::fromStdString(FrameB)));
    // 35 commas mean 36 columns; the raw frame line ends the row and contains no comma.
    EXPECT_EQ(lines[1].count(','), 35);  // 36 columns: the frame line has no comma
    EXPECT_EQ(lines[3], QByteArray());

    std::string row;
    quorvat::appendCsvRow(row, 1, quorvat::decodeFrame(FrameA), FrameA);
    // A row built directly by appendCsvRow with number 1 must match the file's first data row byte
    // for byte.
    EXPECT_EQ(lines[1].toStdString() + "\n", row);
}

TEST_F(CsvExport, LoadWithoutFramesGivesHeaderOnly) {
    // The second load replaces the first, so its zero frames, not the earlier frame, are exported,
    // and only the header is written.
    ASSERT_TRUE(quorvat::LoadTelemetryText(state, FrameA + "\n").ok());
    ASSERT_TRUE(quorvat::LoadTelemetryText(state, "no frames here\n").ok());
    ASSERT_EQ(state.FrameCount, 0);

    const QString path = dir.filePath("frames.csv");
    const quorvat::WriteResult result = quorvat::writeCsvExport(path, state);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.frameCount, 0);
    std::string header;
    quorvat::appendCsvHeader(header);
    EXPECT_EQ(readAll(path).toStdString(), header);
}

TEST_F(CsvExport, FailureLeavesNoFileAndGivesReason) {
    ASSERT_TRUE(quorvat::LoadTelemetryText(state, FrameA + "\n").ok());
    const QString path = dir.filePath("missing/frames.csv");
    const quorvat::WriteResult result = quorvat::writeCsvExport(path, state);
    EXPECT_FALSE(result.ok);
    // frameCount is 0 on failure even though a frame was loaded.
    EXPECT_EQ(result.frameCount, 0);
    EXPECT_TRUE(result.error.contains(QDir::toNativeSeparators(path)))
        << result.error.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

// A frame line per k with bus time k and page k mod 4 (short lines carry no
// calibrated values; only the count of rows and their order matter here).
std::string numberedInput(int frames, const char* lineEnd) {
    // Each line keeps FrameA's length but replaces the eight hex digits after the marker and its
    // blank. A noise line every 100 frames shows that non-frame lines between frames are skipped.
    std::string text = "receiver log\r\n";
    char hex[16];
    for (int k = 1; k <= frames; ++k) {
        // Four %02X fields, each given a value of at most 0xFF, make 8 digits plus the terminator,
        // which fits in 16 bytes.
        std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", k % 4, k & 0xFF, (k >> 8) & 0xFF, 0);
        text += "rx " + FrameA.substr(0, 12) + hex + FrameA.substr(20) + lineEnd;
        if (k % 100 == 0) text += "noise line\r\n";
    }
    return text;
}

// Finds each marker in order and cuts FrameA.size() characters, which holds because every
// generated frame has FrameA's length. The input must contain at least `frames` markers.
std::string expectedCsv(const std::string& input, int frames) {
    std::string out;
    quorvat::appendCsvHeader(out);
    std::size_t at = 0;
    for (int n = 1; n <= frames; ++n) {
        at = input.find("quorvat.org", at);
        const std::string line = input.substr(at, FrameA.size());
        quorvat::appendCsvRow(out, n, quorvat::decodeFrame(line), line);
        at += line.size();
    }
    return out;
}

// With 2500 frames, the file and text paths must each yield every row in order, identical to what
// the row builder gives.
TEST_F(CsvExport, WholeFileAndWholeTextBeyondTheWindowsThousand) {
    const std::string input = numberedInput(2500, "\r\n");
    const QString source = dir.filePath("pass.log");
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(input.data(), qint64(input.size()));
    }
    const std::string expected = expectedCsv(input, 2500);

    const QString fromFile = dir.filePath("file.csv");
    const quorvat::WriteResult file = quorvat::writeCsvExportOfFile(fromFile, source);
    ASSERT_TRUE(file.ok) << file.error.toStdString();
    EXPECT_EQ(file.frameCount, 2500);
    EXPECT_EQ(readAll(fromFile).toStdString(), expected);

    const QString fromText = dir.filePath("text.csv");
    const quorvat::WriteResult text = quorvat::writeCsvExportOfText(fromText, input);
    ASSERT_TRUE(text.ok) << text.error.toStdString();
    EXPECT_EQ(text.frameCount, 2500);
    EXPECT_EQ(readAll(fromText).toStdString(), expected);

    // Exporting onto an existing target replaces it: a text without frames leaves only the header.
    const quorvat::WriteResult none = quorvat::writeCsvExportOfText(fromText, "no frames\n");
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.frameCount, 0);
    std::string header;
    quorvat::appendCsvHeader(header);
    EXPECT_EQ(readAll(fromText).toStdString(), header);
}

TEST_F(CsvExport, SourceGoneOrTargetUnwritableLeavesTheTargetAsItWas) {
    const QString target = dir.filePath("kept.csv");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier export\n");
    }
    // One source that does not exist and one that is a folder; each error must start with "Cannot
    // read" and the native path, then give the reason.
    const struct {
        QString source;
        const char* reason;
    } cases[] = {
        {dir.filePath("vanished.log"), "does not exist"},
        {dir.path(), "folder"},
    };
    for (const auto& c : cases) {
        const quorvat::WriteResult result = quorvat::writeCsvExportOfFile(target, c.source);
        EXPECT_FALSE(result.ok) << c.reason;
        EXPECT_TRUE(result.error.startsWith("Cannot read " + QDir::toNativeSeparators(c.source)))
            << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(c.reason)) << result.error.toStdString();
        // The earlier export must stay byte for byte after each failed read.
        EXPECT_EQ(readAll(target), "earlier export\n");
    }

    const QString source = dir.filePath("pass.log");
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // LF-only line endings, so logs without CR are read too.
        file.write(numberedInput(3, "\n").c_str());
    }
    const QString unwritable = dir.filePath("missing/frames.csv");
    const quorvat::WriteResult result = quorvat::writeCsvExportOfFile(unwritable, source);
    EXPECT_FALSE(result.ok);
    // A failure on the target is reported as "Cannot write" with its path, distinct from a read
    // failure of the source.
    EXPECT_TRUE(result.error.startsWith("Cannot write " + QDir::toNativeSeparators(unwritable)))
        << result.error.toStdString();
    EXPECT_FALSE(QFile::exists(unwritable));
}

// A source that opens but fails while it is read (this process's memory, read
// from its start): the export commits nothing and the target keeps its bytes.
TEST_F(CsvExport, ASourceThatFailsWhileReadCommitsNothing) {
    const QString source = QStringLiteral("/proc/self/mem");
    // Skipped where the file does not exist, since /proc is specific to Linux.
    if (!QFile::exists(source)) GTEST_SKIP() << "no /proc/self/mem here";
    const QString target = dir.filePath("kept.csv");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier export\n");
    }
    const quorvat::WriteResult result = quorvat::writeCsvExportOfFile(target, source);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.frameCount, 0);
    EXPECT_TRUE(result.error.startsWith("Cannot read " + source)) << result.error.toStdString();
    EXPECT_EQ(readAll(target), "earlier export\n");
    // Only kept.csv remains, so no temporary file is left after the aborted export.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"kept.csv"});
}

// With limits loaded each of the three exports ends its rows in the decoder's
// limits column; without, there is none.
TEST_F(CsvExport, LimitsLoadedAddTheLimitsColumn) {
    // A single limits line that must parse with nothing ignored; the test relies on 10 being its
    // red low limit.
    const quorvat::LimitsFile limits = quorvat::parseLimits("Counters: Well Number = 10, , , \n");
    ASSERT_TRUE(limits.ignored.empty());
    const std::string text = FrameA + "\n";
    ASSERT_TRUE(quorvat::LoadTelemetryText(state, text).ok());
    const QString source = dir.filePath("pass.log");
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.c_str());
    }
    const QString path = dir.filePath("frames.csv");
    // The three exports are wrapped behind one signature, so each is run both with the limits
    // table and with an empty one against the same path.
    const std::function<quorvat::WriteResult(const quorvat::LimitsTable&)> exports[] = {
        [&](const quorvat::LimitsTable& t) { return quorvat::writeCsvExport(path, state, t); },
        [&](const quorvat::LimitsTable& t) {
            return quorvat::writeCsvExportOfFile(path, source, t);
        },
        [&](const quorvat::LimitsTable& t) { return quorvat::writeCsvExportOfText(path, text, t); },
    };
    for (const auto& exportCsv : exports) {
        ASSERT_TRUE(exportCsv(limits.table).ok);
        QList<QByteArray> lines = readAll(path).split('\n');
        // Header, one row and the empty piece after the final LF.
        ASSERT_EQ(lines.size(), 3);
        EXPECT_TRUE(lines[0].endsWith(",line,limits")) << lines[0].toStdString();
        // The page byte, 5, is below the red low limit 10.
        EXPECT_TRUE(
            lines[1].endsWith(QByteArray::fromStdString(FrameA) + ",Counters: Well Number=red low"))
            << lines[1].toStdString();

        // An empty table must drop the column again when the same file is rewritten.
        ASSERT_TRUE(exportCsv({}).ok);
        lines = readAll(path).split('\n');
        EXPECT_TRUE(lines[0].endsWith(",line")) << lines[0].toStdString();
        EXPECT_TRUE(lines[1].endsWith(QByteArray::fromStdString(FrameA)));
    }
}

}  // namespace

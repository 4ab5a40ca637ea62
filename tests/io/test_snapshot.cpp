/*
 * Checks the text snapshot of the telemetry window. snapshotBytes lays out a fixed header, the raw
 * line, the bus time and one "caption : value unit" line per channel, each ended by CR LF.
 * snapshotPath and snapshotStatusText give the file name and the status message, and writeSnapshot
 * puts the bytes on disk. The layout is pinned exactly against hand-built SnapshotContent, and
 * failed writes must leave no file behind.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "qtprint.h"
#include "snapshot.h"

namespace {

using quorvat::SnapshotContent;

// The three lines every snapshot starts with: a 53-character title, a rule of 53 '=' and a blank
// line.
const QByteArray Header =
    "Quorvat Telemetry Decoder   Copyright 2017 by Kelvane\r\n"
    "=====================================================\r\n"
    "\r\n";

// A window with captions but no readings; odd channels carry "mA" and even ones no unit, so both
// unit cases appear in one output.
SnapshotContent emptyWindow() {
    SnapshotContent content;
    for (int i = 0; i < quorvat::ChannelCount; ++i) {
        content.rows[i].caption = QStringLiteral("Channel %1   ").arg(i, 2, 10, QChar('0'));
        content.rows[i].unit = i % 2 ? QStringLiteral("mA") : QString();
    }
    return content;
}

TEST(Snapshot, TitleLineIs53CharactersAndRuleAsLong) {
    const QList<QByteArray> lines = quorvat::snapshotBytes({}).split('\n');
    ASSERT_GE(lines.size(), 2);
    // chopped(1) drops the CR left after splitting on LF; the length is taken as a QString, so it
    // counts characters, not UTF-8 bytes.
    EXPECT_EQ(QString::fromUtf8(lines[0]).chopped(1).size(), 53);
    EXPECT_TRUE(lines[0].contains("Kelvane"));
    EXPECT_EQ(lines[1], QByteArray(53, '=') + '\r');
}

TEST(Snapshot, BeforeAnyLoadHoldsHeaderAndEmptyValues) {
    // After the header come the empty raw line, the empty bus time and a blank line, then each
    // channel as caption + " : " + value + " " + unit. For example, "Channel 01   " with no value
    // gives "Channel 01    :  mA".
    QByteArray expected = Header + "\r\n\r\n\r\n";
    for (int i = 0; i < quorvat::ChannelCount; ++i) {
        expected += QStringLiteral("Channel %1    :  %2\r\n")
                        .arg(i, 2, 10, QChar('0'))
                        .arg(i % 2 ? "mA" : "")
                        .toUtf8();
    }
    const QByteArray bytes = quorvat::snapshotBytes(emptyWindow());
    EXPECT_EQ(bytes, expected);
    // Counting CR LF pairs against SnapshotLineCount shows every line, the last included, ends
    // with CR LF.
    EXPECT_EQ(bytes.count("\r\n"), quorvat::SnapshotLineCount);
    EXPECT_TRUE(bytes.contains("Channel 00    :  \r\n"));  // no unit: value, then one blank
}

TEST(Snapshot, FilledContentGivesTheShownTexts) {
    SnapshotContent content = emptyWindow();
    content.rawLine = QStringLiteral("quorvat.org 0A1B2C");
    content.busTime = QStringLiteral("86461 sec   [01d 00:01:01]");
    content.rows[0] = {QStringLiteral("Solar Panel 1   "), QStringLiteral("94.35"),
                       QStringLiteral("mA"), QString()};
    content.rows[1] = {QStringLiteral("Counter"), QStringLiteral("&H1F"), QString(), QString()};
    content.rows[29] = {QStringLiteral("Temp \u00B0"), QStringLiteral("-3,50"),
                        QStringLiteral("\u00B0C"), QString()};

    const QList<QByteArray> lines = quorvat::snapshotBytes(content).split('\n');
    ASSERT_EQ(lines.size(), 37);  // 36 lines, each ended by CR LF, and nothing after the last
    EXPECT_EQ(lines[36], QByteArray());
    EXPECT_EQ(lines[2], "\r");
    EXPECT_EQ(lines[3], "quorvat.org 0A1B2C\r");
    EXPECT_EQ(lines[4], "86461 sec   [01d 00:01:01]\r");
    EXPECT_EQ(lines[5], "\r");
    EXPECT_EQ(lines[6], "Solar Panel 1    : 94.35 mA\r");
    // A row without a unit still keeps the blank after the value before CR.
    EXPECT_EQ(lines[7], "Counter : &H1F \r");
    // The degree sign in caption and unit must come out as its UTF-8 bytes.
    EXPECT_EQ(lines[35],
              "Temp \xC2\xB0 : -3,50 \xC2\xB0"
              "C\r");
}

TEST(Snapshot, LineBreaksInsideFieldsKeep36Lines) {
    SnapshotContent content = emptyWindow();
    // An embedded LF and CR must each become a blank, so a field can never add lines to the file.
    content.rawLine = QStringLiteral("/data/odd\nname\r.log");
    const QByteArray bytes = quorvat::snapshotBytes(content);
    EXPECT_EQ(bytes.count('\n'), 36);
    EXPECT_EQ(bytes.count('\r'), 36);
    EXPECT_TRUE(bytes.contains("\r\n/data/odd name .log\r\n"));
}

TEST(Snapshot, PathAndStatusText) {
    const QString path = quorvat::snapshotPath(QStringLiteral("/opt/q"));
    // The folder is turned into native separators and joined to the fixed name quorvat_tlm.txt.
    EXPECT_EQ(path, QDir::toNativeSeparators("/opt/q") + QDir::separator() + "quorvat_tlm.txt");
    EXPECT_EQ(quorvat::snapshotStatusText(250, "/opt/q/quorvat_tlm.txt"),
              "250 frames saved to /opt/q/quorvat_tlm.txt");
    // A "%1" in the path must pass through literally, so the path is never run through a second
    // placeholder substitution.
    EXPECT_EQ(quorvat::snapshotStatusText(0, "/a/%1.txt"), "0 frames saved to /a/%1.txt");
}

TEST(SnapshotWrite, ReplacesAnExistingFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = quorvat::snapshotPath(dir.path());
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The old file is longer than any snapshot, so leftover bytes would show if the write did not
    // truncate.
    old.write(QByteArray(5000, 'x'));
    old.close();

    const QByteArray bytes = quorvat::snapshotBytes(emptyWindow());
    const quorvat::WriteResult result = quorvat::writeSnapshot(path, bytes);
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.error.isEmpty());
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), bytes);
    // Hidden files are listed too, so a temporary or backup file left beside the target would
    // show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"quorvat_tlm.txt"});
}

TEST(SnapshotWrite, FailureLeavesNoFileAndGivesReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray bytes = quorvat::snapshotBytes(emptyWindow());

    const QString inMissingFolder = dir.filePath("missing/quorvat_tlm.txt");
    const quorvat::WriteResult missing = quorvat::writeSnapshot(inMissingFolder, bytes);
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.contains(QDir::toNativeSeparators(inMissingFolder)))
        << missing.error.toStdString();
    EXPECT_FALSE(QFile::exists(inMissingFolder));

    // The target name is taken by a folder: nothing may be half written beside it.
    ASSERT_TRUE(QDir(dir.path()).mkdir("quorvat_tlm.txt"));
    const quorvat::WriteResult folder =
        quorvat::writeSnapshot(dir.filePath("quorvat_tlm.txt"), bytes);
    EXPECT_FALSE(folder.ok);
    EXPECT_FALSE(folder.error.isEmpty());
    // Nothing at all may remain, not even a hidden temporary file, when the rename onto the
    // folder's name fails.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

}  // namespace

// Alarms in the window: the Alarms window over a loaded log, the status
// line's count, acknowledging and shelving from the window, the notification
// of a red alarm while following (never for a load), derived channels' alarms
// as the command line finds them, and two windows on one archive seeing each
// other's acknowledgements.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>
#include <tuple>

#include "../io/qtprint.h"
#include "alarmarchive.h"
#include "alarmmonitor.h"
#include "alarmswindow.h"
#include "bytesink.h"
#include "csv.h"
#include "statusline.h"
#include "uisupport.h"

using namespace quorvat;

namespace {

using uitest::numberedFrame;

// Upper bound, in milliseconds, for each `qWaitFor` and for the decoder process to finish before
// the test fails.
constexpr int Deadline = 20000;  // ms
// Channel index of Counters: Well Number, as the rules tables and the selected-channel check after
// a double-click both use it.
constexpr int WellNumber = 26;

// Well Number is the page byte, 4 + (k - 1) mod 4: frames 3 and 4 of each
// four lie beyond (6 yellow, 7 red), so frames 3 to 5 make one red alarm.
constexpr char Limits[] = "Counters: Well Number = , , 5, 6\n";

// Builds log text with one "rx: " line per numbered frame, from first to last inclusive, each
// ending in CRLF, so `frames(3, 3)` is a single line ready to append to a followed file.
QByteArray frames(int first, int last) {
    QByteArray text;
    for (int k = first; k <= last; ++k) text += "rx: " + numberedFrame(k) + "\r\n";
    return text;
}

// Each test gets a temporary folder holding limits.ini and a window over it, with the window's
// clock tied to `now` and alarm notifications collected into `notices` rather than shown.
class AlarmsInWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // limits.ini is written before `start()` so that the new window's monitor reads these
        // limits.
        ASSERT_TRUE(dir.isValid());
        write(QStringLiteral("limits.ini"), Limits);
        start();
    }
    // A new window, reading the files written so far.
    void start() {
        // Replacing the window destroys the previous one, so a test that rewrites limits.ini or
        // adds derived.ini calls `start()` again for a window that reads them.
        window = std::make_unique<Form1>(
            dir.path(),
            quorvat::UserFolders{dir.path(), dir.filePath(QStringLiteral("documents"))});
        window->setMissionArchive(dir.filePath(QStringLiteral("mission.sqlite")));
        // With frames not kept in the archive, the alarms window's note says acknowledgements last
        // for this run only, as the first window test checks.
        window->setKeepFramesInArchive(false);
        // The lambda reads the member `now` at each call, so a test that advances `now` moves the
        // window's time, which is how a shelf is made to end.
        window->clock = [this] { return now; };
        // Only the notification text is recorded; the first argument is ignored, and the order of
        // notices is kept.
        window->alarmMonitor()->notifier = [this](const QString&, const QString& text) {
            notices << text;
        };
    }
    // The default WriteOnly mode replaces the file, while Append grows a followed file; the QFile
    // closes at the end of the scope, so the bytes are on disk before the window reads them.
    void write(const QString& name, const QByteArray& bytes,
               QIODevice::OpenMode mode = QIODevice::WriteOnly) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(mode));
        file.write(bytes);
    }
    void open(const QString& name) {
        // Setting the provider before triggering the menu action decides which file the action
        // loads, with no dialog involved.
        window->openFileNameProvider = [this, name] { return dir.filePath(name); };
        window->MenuTextFileOpen->trigger();
    }
    // The status line's text, whose end carries the alarms part that these tests match.
    QString status() const { return window->Text4->text(); }
    // The window's alarms as quorvat-decode --alarms writes a log's.
    std::string alarmsCsv() const {
        quorvat::StringSink sink;
        quorvat::CsvWriter csv(sink);
        quorvat::writeAlarmCsvHeader(csv);
        const AlarmMonitor* monitor = window->alarmMonitor();
        // Rows follow the monitor's order of alarms, so the whole string can equal the decoder's
        // output only if order, times and channel names all agree.
        for (const quorvat::Alarm& alarm : monitor->alarms()) {
            quorvat::AlarmRowTexts texts = quorvat::alarmTimeTexts(alarm);
            texts.channel = monitor->channelName(alarm.channel).toStdString();
            quorvat::writeAlarmCsvRow(csv, alarm, texts);
        }
        // A failed flush marks the test as failed but still returns what was written, so the
        // comparison that follows still reports the difference.
        EXPECT_TRUE(csv.flush());
        return sink.text;
    }

    QTemporaryDir dir;
    std::unique_ptr<Form1> window;
    // A fixed UTC moment, so shelf lengths and shown times do not depend on when the test runs.
    QDateTime now = QDateTime(QDate(2026, 12, 13), QTime(2, 0), QTimeZone::utc());
    QStringList notices;
};

// A monitor that judged other frames before judges a changed text as a fresh
// one does: lines edited, removed, repeated and put back.
TEST(AlarmMonitorFrames, ChangedLinesAreJudgedAsByAFreshMonitor) {
    quorvat::LimitsTable rules;
    // Holds the same highs as Limits, 5 and 6, with both low limits far below any reading.
    rules.channels[WellNumber] = {-1e9, -1e9, 5, 6, 1};
    const auto lines = [](std::initializer_list<int> numbers) {
        std::vector<std::string> out;
        // Frame lines without CRLF, as `setFrames` takes one string per line.
        for (int k : numbers) out.push_back("rx: " + std::string(numberedFrame(k)));
        return out;
    };
    const auto summary = [](const AlarmMonitor& monitor) {
        // One tuple per alarm in list order, so equality also requires both monitors to list the
        // alarms in the same order.
        std::vector<std::tuple<int, int, double, double, std::int64_t, int>> out;
        for (const quorvat::Alarm& a : monitor.alarms())
            out.emplace_back(a.channel, static_cast<int>(a.severity), a.first.value, a.worst.value,
                             a.readingsBeyond, monitor.frameNumber(a.first.place));
        return out;
    };
    // A constant clock, so the kept and the fresh monitor judge under the same time.
    const auto clock = [] { return std::int64_t{1'000'000}; };
    AlarmMonitor kept(clock);
    kept.setRules(rules);
    // Pages run 4, 5, 6, 7, 4, 5, 6, 7, so frames 3 and 4 and frames 7 and 8 lie beyond, which
    // gives two alarms.
    kept.setFrames(lines({1, 2, 3, 4, 5, 6, 7, 8}), false);
    ASSERT_EQ(kept.alarms().size(), 2u);

    const auto withLine = [](std::vector<std::string> text, std::size_t at, std::string line) {
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
        return text;
    };
    const std::vector<std::string> texts[] = {
        lines({1, 2, 1, 2, 5, 6, 7, 8}),  // frames 3 and 4 edited to within the limits
        lines({1, 2, 3, 4, 5, 6, 7, 8}),  // and back
        lines({1, 2, 3, 4, 5, 6, 7, 2}),  // only the last frame edited, as by typing there
        lines({1, 2, 3, 4, 5, 6, 7, 9}),  // again
        withLine(lines({1, 2, 3, 4, 5, 6, 7, 9}), 8, "noise"),  // a line after the last frame
        withLine(lines({1, 2, 3, 4, 5, 6, 9}), 6, "noise"),     // a frame line no longer one
        lines({1, 2, 3, 4, 5, 6, 7, 9}),
        lines({1, 2, 3, 4, 5, 6, 2, 9}),  // the frame before the last edited
        lines({1, 2, 3, 4, 5, 6, 2}),     // the last frame removed
        lines({5, 6, 7, 8}),              // the first four removed
        lines({7, 7, 8, 1, 3}),           // repeated and moved
        {},
    };
    // The texts are fed to the same `kept` monitor one after another, so each case changes the
    // previous one; only `fresh` starts from nothing.
    for (const std::vector<std::string>& text : texts) {
        kept.setFrames(text, false);
        AlarmMonitor fresh(clock);
        fresh.setRules(rules);
        fresh.setFrames(text, false);
        // The line count printed with a failure identifies which case differed.
        EXPECT_EQ(summary(kept), summary(fresh)) << text.size() << " lines";
    }
    // With frames 3 and 4 replaced by 1 and 2, the pages are 4, 5, 4, 5, 4, 5, 6, 7, so only the
    // alarm over frames 7 and 8 remains.
    kept.setFrames(lines({1, 2, 1, 2, 5, 6, 7, 8}), false);
    EXPECT_EQ(kept.alarms().size(), 1u);
}

}  // namespace

// A message built from what a ticking following status said (following ended
// by Esc) carries the alarms' part once, at its end.
TEST(StatusLineAlarms, AMessageMadeFromATickingOneHasTheAlarmsPartOnce) {
    QLineEdit box;
    StatusLine line(&box);
    const QString alarms = QStringLiteral("2 alarms (1 red) unacknowledged");
    // The registered alarms part is kept apart from the message text.
    line.setAlarms(alarms);
    line.showTicking(QStringLiteral("Following a.log: 3 frames; ") + alarms +
                     QStringLiteral("; continued in the new a.log"));
    // `text()` gives back the ticking message with the alarms part taken out, so building a new
    // message from it cannot repeat that part.
    EXPECT_EQ(line.text(), QStringLiteral("Following a.log: 3 frames; continued in the new a.log"));
    // `show` appends the alarms part once, after the new message.
    line.show(line.text() + QStringLiteral("; following ended"));
    EXPECT_EQ(box.text(), QStringLiteral("Following a.log: 3 frames; continued in the new a.log; "
                                         "following ended; ") +
                              alarms);
}

TEST_F(AlarmsInWindow, ALoadedLogListsItsAlarmsAndTheStatusLineCountsThem) {
    write(QStringLiteral("pass.log"), frames(1, 8));
    open(QStringLiteral("pass.log"));
    ASSERT_EQ(window->state().telemetry.FrameCount, 8);
    EXPECT_TRUE(status().endsWith(QStringLiteral("; 2 alarms (2 red) unacknowledged")))
        << status().toStdString();
    // A file load raises no notification even though it holds two red alarms.
    EXPECT_TRUE(notices.isEmpty()) << "a load is history, not news";

    EXPECT_EQ(window->MenuAlarms->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+A")));
    window->MenuAlarms->trigger();
    AlarmsWindow* alarms = window->alarmsWindow();
    ASSERT_NE(alarms, nullptr);
    EXPECT_TRUE(alarms->isVisible());
    // The title carries the count of unacknowledged alarms and loses it once none remain.
    EXPECT_EQ(alarms->windowTitle(), "Alarms (2 unacknowledged)");
    QTableWidget* table = alarms->table();
    ASSERT_EQ(table->rowCount(), 2);
    // The newest first: the one still active (frames 7 and 8), then frames 3 to 5.
    EXPECT_EQ(table->item(0, 0)->text(), "Counters: Well Number");
    EXPECT_EQ(table->item(0, 1)->text(), "Red");
    // Frame k is at k minutes, so the alarm that began at frame 7 shows seven minutes.
    EXPECT_EQ(table->item(0, 2)->text(), "00d 00:07:00");
    EXPECT_EQ(table->item(0, 3)->text(), "7 (above red high 6)");
    EXPECT_EQ(table->item(0, 5)->text(), "Active, unacknowledged");
    EXPECT_EQ(table->item(1, 2)->text(), "00d 00:03:00");
    // Frames 3 and 4 are the two readings beyond in the older alarm, since frame 5 is back at page
    // 4.
    EXPECT_EQ(table->item(1, 4)->text(), "2");
    EXPECT_EQ(table->item(1, 5)->text(), "Returned, unacknowledged");

    // A double-click shows the triggering frame of the channel.
    window->Option1[0]->click();
    emit table->cellDoubleClicked(1, 0);
    EXPECT_EQ(window->state().telemetry.SelectedChannel, WellNumber);
    // Frame 3 is at three minutes, the same moment shown as 00:03:00 in the older row.
    EXPECT_EQ(window->state().telemetry.time(WellNumber, window->HScroll1->value()), 3 * 60);

    // Acknowledged, the returned alarm leaves the list; the active one stays.
    table->selectRow(1);
    alarms->acknowledgeButton()->click();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 5)->text(), "Active, unacknowledged");
    EXPECT_TRUE(status().endsWith(QStringLiteral("; 1 alarm (1 red) unacknowledged")))
        << status().toStdString();
    // The active alarm stays listed once acknowledged, and the alarms part then leaves the status
    // line entirely.
    alarms->acknowledgeAllButton()->click();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 5)->text(), "Active, acknowledged");
    EXPECT_FALSE(status().contains(QStringLiteral("unacknowledged"))) << status().toStdString();
    EXPECT_EQ(alarms->windowTitle(), "Alarms");
    EXPECT_TRUE(alarms->findChild<QLabel*>(QStringLiteral("AlarmsNote"))
                    ->text()
                    .contains(QStringLiteral("last for this run only")));
}

TEST_F(AlarmsInWindow, AShelvedAlarmIsHiddenUntilItsShelfEnds) {
    write(QStringLiteral("pass.log"), frames(1, 8));
    open(QStringLiteral("pass.log"));
    AlarmsWindow* alarms = window->openAlarmsWindow();
    QTableWidget* table = alarms->table();
    ASSERT_EQ(table->rowCount(), 2);
    table->selectRow(0);
    QMenu* lengths = alarms->shelveButton()->menu();
    // The menu offers three shelf lengths, and the first is the one the test relies on.
    ASSERT_EQ(lengths->actions().size(), 3);
    lengths->actions()[0]->trigger();  // 15 minutes, for the channel's alarms
    // Both rows disappear because the shelf covers the channel, and both alarms are on Well
    // Number.
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_FALSE(status().contains(QStringLiteral("unacknowledged"))) << status().toStdString();
    alarms->showShelvedButton()->click();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 5)->text(), "Shelved");
    // The second click turns showing shelved alarms off again, so the later count includes only
    // unshelved rows.
    alarms->showShelvedButton()->click();

    // Moving the clock on by exactly the shelf length is enough for both alarms to come back after
    // the refresh.
    now = now.addSecs(15 * 60);
    alarms->refresh();
    EXPECT_EQ(table->rowCount(), 2);
}

TEST_F(AlarmsInWindow, ARedAlarmWhileFollowingIsNewsOnce) {
    write(QStringLiteral("pass.log"), frames(1, 2));
    ASSERT_TRUE(window->followInputFile(dir.filePath(QStringLiteral("pass.log"))));
    write(QStringLiteral("pass.log"), frames(3, 3), QIODevice::Append);
    // The poll is triggered directly, and the frame count is then awaited, because decoding
    // finishes only after the event loop runs.
    window->pollFollowedFile();
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return window->state().telemetry.FrameCount == 3; }, Deadline));
    // Frame 3 is at page 6, beyond yellow only, so it counts as an alarm with no red and raises no
    // notice.
    EXPECT_TRUE(notices.isEmpty()) << "yellow is no news";
    EXPECT_TRUE(status().endsWith(QStringLiteral("; 1 alarm (0 red) unacknowledged")))
        << status().toStdString();

    // Frame 4 is at page 7, the red high's far side, so these frames must produce exactly one
    // notice naming the red limit.
    write(QStringLiteral("pass.log"), frames(4, 6), QIODevice::Append);
    window->pollFollowedFile();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !notices.isEmpty(); }, Deadline));
    EXPECT_EQ(notices, QStringList{QStringLiteral("Counters: Well Number: above red high 6")});
    // Frame 7 is again at page 6, and the notice count must stay at one.
    write(QStringLiteral("pass.log"), frames(7, 7), QIODevice::Append);
    window->pollFollowedFile();
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return window->state().telemetry.FrameCount == 7; }, Deadline));
    EXPECT_EQ(notices.size(), 1) << "the same alarm is news once";
}

TEST_F(AlarmsInWindow, APasteOrALoadKeptInTheArchiveEndsItsStatusWithTheAlarms) {
    // Pasted text is decoded before `insertPlainText` returns, so the frame count is checked at
    // once.
    window->Text5->insertPlainText(QString::fromLatin1(frames(1, 8)));
    ASSERT_EQ(window->state().telemetry.FrameCount, 8);
    EXPECT_TRUE(status().startsWith(QStringLiteral("pasted text: 8 frames decoded")))
        << status().toStdString();
    EXPECT_TRUE(status().endsWith(QStringLiteral("; 2 alarms (2 red) unacknowledged")))
        << status().toStdString();
    // Acknowledging through the monitor directly also updates the status line's count.
    window->alarmMonitor()->acknowledge(0);
    EXPECT_TRUE(status().endsWith(QStringLiteral("; 1 alarm (1 red) unacknowledged")))
        << status().toStdString();
    EXPECT_EQ(status().count(QStringLiteral("unacknowledged")), 1) << status().toStdString();

    // The archive's note comes after the load's status; the alarms stay last.
    window->setKeepFramesInArchive(true);
    write(QStringLiteral("pass.log"), frames(1, 8));
    // The same frames are loaded again, and the count stays at one, so the earlier acknowledgement
    // still applies to the reloaded alarms.
    open(QStringLiteral("pass.log"));
    const QString kept = QStringLiteral("; 8 new in the mission archive");
    // The archive's note arrives later than the load's status, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status().contains(kept); }, Deadline))
        << status().toStdString();
    EXPECT_TRUE(status().endsWith(kept + QStringLiteral("; 1 alarm (1 red) unacknowledged")))
        << status().toStdString();
    window->alarmMonitor()->acknowledgeAll();
    // With nothing left unacknowledged, the status ends with the archive note.
    EXPECT_TRUE(status().endsWith(kept)) << status().toStdString();
}

TEST_F(AlarmsInWindow, DerivedChannelsAlarmAsOnTheCommandLineLoadedOrFollowed) {
    // Twice is 8, 10, 12, 14 over each four frames: with persistence 2 frames
    // 3 and 4 make a red alarm at frame 4 that returns at frame 6.
    write(QStringLiteral("derived.ini"), "Twice [x] = counters_well_number * 2\n");
    // The fifth value on the Derived line is the persistence of 2 that the comment above relies
    // on.
    write(QStringLiteral("limits.ini"), QByteArray(Limits) + "Derived: Twice = , , 11, 13, 2\n");
    // A new window is needed so that derived.ini and the rewritten limits.ini are read.
    start();
    write(QStringLiteral("pass.log"), frames(1, 10));
    open(QStringLiteral("pass.log"));
    ASSERT_EQ(window->state().telemetry.FrameCount, 10);

    QProcess decode;
    // The working directory is the temporary folder, so the relative file names passed to the
    // decoder resolve there.
    decode.setWorkingDirectory(dir.path());
    decode.start(
        QStringLiteral(QUORVAT_DECODE_EXE),
        {QStringLiteral("--limits"), QStringLiteral("limits.ini"), QStringLiteral("--alarms"),
         QStringLiteral("--derived"), QStringLiteral("derived.ini"), QStringLiteral("pass.log")});
    ASSERT_TRUE(decode.waitForFinished(Deadline));
    ASSERT_EQ(decode.exitCode(), 0) << decode.readAllStandardError().toStdString();
    const std::string cli = decode.readAllStandardOutput().toStdString();
    // The row gives red, beginning at 3 minutes, triggered at 4, returned at 6, with 2 readings
    // beyond and a worst value of 14.
    EXPECT_NE(cli.find("Derived: Twice,red,00d 00:03:00,00d 00:04:00,00d 00:06:00,2,14,"),
              std::string::npos)
        << cli;
    // The window's alarms, written in the decoder's CSV format, must equal the decoder's whole
    // output.
    EXPECT_EQ(alarmsCsv(), cli);

    AlarmsWindow* alarms = window->openAlarmsWindow();
    QTableWidget* table = alarms->table();
    int row = 0;
    while (row < table->rowCount() && table->item(row, 0)->text() != "Derived: Twice") ++row;
    ASSERT_LT(row, table->rowCount());
    EXPECT_EQ(table->item(row, 1)->text(), "Red");
    // Derived values are shown with two decimals and the channel's unit x.
    EXPECT_EQ(table->item(row, 3)->text(), "14.00 (above red high 13.00 x)");
    // A double-click plots its history and shows its triggering frame.
    emit table->cellDoubleClicked(row, 0);
    // Twice is the only derived channel, so it is plotted at index 0.
    EXPECT_EQ(window->plottedDerived(), std::optional<int>(0));

    // Followed, the same frames give the same alarms.
    ASSERT_TRUE(window->followInputFile(dir.filePath(QStringLiteral("pass.log"))));
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return window->state().telemetry.FrameCount == 10; }, Deadline));
    EXPECT_EQ(alarmsCsv(), cli);
}

TEST(AlarmsArchive, TwoWindowsOnOneArchiveSeeEachOthersAcknowledgements) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archive = dir.filePath(QStringLiteral("mission.sqlite"));
    quorvat::LimitsTable rules;
    rules.channels[WellNumber] = {-1e9, -1e9, 5, 6, 1};
    std::vector<std::string> lines;
    for (int k = 1; k <= 8; ++k) lines.push_back(numberedFrame(k));

    std::int64_t nowMs = 1'000'000;
    struct Window {
        AlarmMonitor monitor;
        // Declared after `monitor`, so `monitor` already exists when the link is built with its
        // address.
        AlarmArchiveLink link{&monitor};
        // Both monitors read the same `nowMs`, so they share one clock.
        explicit Window(std::int64_t* now) : monitor([now] { return *now; }) {}
    };
    Window first(&nowMs), second(&nowMs);
    for (Window* w : {&first, &second}) {
        w->monitor.setRules(rules);
        w->monitor.setFrames(lines, false);
        // A short poll interval lets each link pick up the other's changes well within the
        // deadline.
        w->link.setPollInterval(50);
        w->link.setArchive(archive, true);
        // With frames kept in the archive, the link gives no note.
        EXPECT_EQ(w->link.note(), "");
    }
    ASSERT_EQ(second.monitor.alarms().size(), 2u);

    first.monitor.setUser(QStringLiteral("ann"));
    first.monitor.acknowledge(0);
    // The first window's acknowledgement reaches the second only through the archive, so the test
    // waits for the second's next poll.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return second.monitor.board().acknowledgement(second.monitor.alarms()[0].key()); },
        Deadline));
    EXPECT_EQ(second.monitor.board().acknowledgement(second.monitor.alarms()[0].key())->by, "ann");
    // The acknowledged alarm has already returned, so acknowledgement leaves it Normal.
    EXPECT_EQ(second.monitor.board().state(second.monitor.alarms()[0]),
              quorvat::AlarmState::Normal);

    second.monitor.setUser(QStringLiteral("bob"));
    // The shelf travels the other way, from the second window to the first.
    second.monitor.shelve(1, quorvat::ShelfLength::Hour);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return first.monitor.board().state(first.monitor.alarms()[1]) ==
                   quorvat::AlarmState::Shelved;
        },
        Deadline));

    // Without keeping frames in the archive they last for the run.
    first.link.setArchive(archive, false);
    EXPECT_NE(first.link.note().indexOf(QStringLiteral("last for this run only")), -1);
}

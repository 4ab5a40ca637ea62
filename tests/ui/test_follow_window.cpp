// Following a growing log in the window: lines arriving whole, in pieces and
// in a burst, the position kept at the newest frame or on the chosen one, the
// chart's zoom, truncation, rotation, deletion and return, the ways
// following ends, and the status line. Arrivals are waited for with a
// deadline: the file watcher (or the one-second timer) wakes the window.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "chartadapter.h"
#include "followsession.h"
#include "missionview.h"
#include "uisupport.h"

using namespace quorvat;

namespace {

using uitest::numberedFrame;
using uitest::numberedFrames;

constexpr int Deadline = 20000;  // ms

class FollowWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("pass.log"));
        window = std::make_unique<Form1>();
        window->followFileNameProvider = [this] { return chosen; };
        chosen = path;
    }

    void write(const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
        QFile file(path);
        ASSERT_TRUE(file.open(mode));
        file.write(bytes);
    }
    void append(const QByteArray& bytes) { write(bytes, QIODevice::Append); }
    // Puts another file with `bytes` in place of the followed one, as a
    // program that writes a new file and renames it over the old one does.
    void replace(const QByteArray& bytes) {
        const QString next = dir.filePath(QStringLiteral("next.log"));
        {
            QFile file(next);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::rename(next, path));
    }
    static QByteArray frames(int first, int last) {
        QByteArray text;
        for (int k = first; k <= last; ++k) text += "rx: " + numberedFrame(k) + "\r\n";
        return text;
    }
    // Starts following `path` through the File menu.
    void follow() {
        window->MenuFollowLog->trigger();
        ASSERT_TRUE(window->following());
    }
    const quorvat::TelemetryState& telemetry() const { return window->state().telemetry; }
    // Bus time of the frame on show (60 s per numbered frame).
    int shownFrame() const { return telemetry().time(26, window->HScroll1->value()) / 60; }
    bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, Deadline); }
    QString status() const { return window->Text4->text(); }

    QTemporaryDir dir;
    QString path;
    QString chosen;
    std::unique_ptr<Form1> window;
};

}  // namespace

TEST_F(FollowWindow, LoadsAsOpenThenDecodesCompleteLinesAndMovesWithTheNewest) {
    // The receiver is halfway through frame 4: it is not a frame yet.
    write(frames(1, 3) + "rx: " + QByteArray::fromStdString(numberedFrame(4)).left(30));
    follow();
    EXPECT_EQ(window->MenuFollowLog->text(), "Stop Following");
    EXPECT_EQ(window->state().InputFileName, path);
    EXPECT_EQ(telemetry().FrameCount, 3);
    EXPECT_EQ(telemetry().SelectedChannel, 26);
    EXPECT_TRUE(status().startsWith("Following pass.log: 3 frames, newest 00d 00:03:00, "))
        << status().toStdString();

    window->HScroll1->setValue(3);  // the newest frame
    append(QByteArray::fromStdString(numberedFrame(4)).mid(30) + "\r\n");
    ASSERT_TRUE(waitFor([&] { return telemetry().FrameCount == 4; })) << status().toStdString();
    EXPECT_EQ(window->HScroll1->value(), 4);
    EXPECT_EQ(window->Text2->text(), "#4 / 4");
    EXPECT_EQ(window->Text3[1]->text().toStdString(), numberedFrame(4));
    EXPECT_EQ(window->Text1[24]->text(), "4");
    EXPECT_EQ(window->MSChart1->rowCount(), 4);
    EXPECT_TRUE(status().startsWith("Following pass.log: 4 frames, newest 00d 00:04:00, 0 s ago"))
        << status().toStdString();

    // A frame line written in two pieces shows once, when its line end comes.
    const QByteArray fifth = "rx: " + QByteArray::fromStdString(numberedFrame(5)) + "\r\n";
    append(fifth.left(40));
    window->pollFollowedFile();
    EXPECT_EQ(telemetry().FrameCount, 4);
    append(fifth.mid(40));
    ASSERT_TRUE(waitFor([&] { return telemetry().FrameCount == 5; }));
    EXPECT_EQ(telemetry().line(26, 5), numberedFrame(5));
    EXPECT_EQ(window->HScroll1->value(), 5);
}

TEST_F(FollowWindow, StaysOnTheChosenFrameAndKeepsTheNewestThousand) {
    write(frames(1, 990));
    follow();
    window->HScroll1->setValue(500);
    ASSERT_EQ(shownFrame(), 500);
    window->MSChart1->showRows(100.5, 200.5);  // the user zoomed in

    append(frames(991, 1010));  // ten older frames give way
    ASSERT_TRUE(waitFor([&] { return telemetry().line(26, 1000) == numberedFrame(1010); }));
    EXPECT_EQ(telemetry().FrameCount, 1000);
    EXPECT_EQ(window->HScroll1->value(), 490);
    EXPECT_EQ(shownFrame(), 500);
    EXPECT_EQ(window->Text3[1]->text().toStdString(), numberedFrame(500));
    EXPECT_TRUE(window->MSChart1->zoomedIn());
    EXPECT_EQ(window->MSChart1->visibleRows(), std::make_pair(90.5, 190.5));
    EXPECT_TRUE(status().contains("1000 frames (the newest; 10 older dropped)"))
        << status().toStdString();

    // A burst of 2000 lines: the newest 1000 are held, the chosen frame is gone.
    append(frames(1011, 3010));
    ASSERT_TRUE(waitFor([&] { return telemetry().line(26, 1000) == numberedFrame(3010); }));
    EXPECT_EQ(telemetry().FrameCount, 1000);
    EXPECT_EQ(telemetry().line(26, 1), numberedFrame(2011));
    EXPECT_EQ(window->HScroll1->value(), 1);
    EXPECT_EQ(shownFrame(), 2011);
    EXPECT_TRUE(status().contains("(the newest; 2010 older dropped)")) << status().toStdString();

    // Without a zoom, the chart shows the whole history after an arrival.
    window->MSChart1->showAll();
    append(frames(3011, 3011));
    ASSERT_TRUE(waitFor([&] { return telemetry().line(26, 1000) == numberedFrame(3011); }));
    EXPECT_FALSE(window->MSChart1->zoomedIn());
}

TEST_F(FollowWindow, TruncatedRotatedDeletedAndReturningFiles) {
    write(frames(1, 20));
    follow();

    write(frames(100, 102));  // shorter: truncated and written again
    ASSERT_TRUE(waitFor([&] { return status().contains("truncated"); })) << status().toStdString();
    EXPECT_EQ(telemetry().FrameCount, 3);
    EXPECT_EQ(telemetry().line(26, 1), numberedFrame(100));

    // Another file renamed over the log once its end was read: a rotation,
    // whose frames go on after those shown.
    ASSERT_NO_FATAL_FAILURE(replace(frames(200, 230)));
    ASSERT_TRUE(waitFor([&] { return telemetry().FrameCount == 34; })) << status().toStdString();
    EXPECT_EQ(telemetry().line(26, 1), numberedFrame(100));
    EXPECT_EQ(telemetry().line(26, 34), numberedFrame(230));
    ASSERT_TRUE(waitFor([&] { return status().endsWith("; continued in the new pass.log"); }))
        << status().toStdString();
    EXPECT_FALSE(status().contains("truncated")) << status().toStdString();

    // Deleted: what is shown stays; a new file in its place goes on after it.
    const QStringList shown = uitest::shownTexts(*window);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(waitFor([&] { return status().contains("the file is gone"); }))
        << status().toStdString();
    EXPECT_EQ(uitest::shownTexts(*window), shown);
    EXPECT_EQ(telemetry().FrameCount, 34);
    EXPECT_TRUE(window->following());
    write(frames(300, 301));
    ASSERT_TRUE(waitFor([&] { return telemetry().FrameCount == 36; })) << status().toStdString();
    EXPECT_EQ(telemetry().line(26, 36), numberedFrame(301));

    // The same file renamed away and back is read afresh.
    const QString away = dir.filePath(QStringLiteral("away.log"));
    ASSERT_TRUE(QFile::rename(path, away));
    ASSERT_TRUE(waitFor([&] { return status().contains("the file is gone"); }))
        << status().toStdString();
    ASSERT_TRUE(QFile::rename(away, path));
    ASSERT_TRUE(waitFor([&] { return status().contains("back again"); })) << status().toStdString();
    EXPECT_EQ(telemetry().FrameCount, 2);
    EXPECT_FALSE(status().contains("continued")) << status().toStdString();
    append(frames(302, 302));
    ASSERT_TRUE(waitFor([&] { return telemetry().FrameCount == 3; }));
}

// A log rotated by its writer (renamed away, a new one begun under its name)
// keeps the pass on show: the last lines of the old file, then the new one's.
TEST_F(FollowWindow, ARotatedLogContinuesThePass) {
    write(frames(1, 5));
    follow();
    append(frames(6, 7));
    ASSERT_TRUE(QFile::rename(path, dir.filePath(QStringLiteral("pass.1"))));
    write(frames(8, 9));
    ASSERT_TRUE(waitFor([&] { return telemetry().FrameCount == 9; })) << status().toStdString();
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(telemetry().line(26, k), numberedFrame(k)) << k;
    EXPECT_EQ(shownFrame(), 9);
    ASSERT_TRUE(waitFor([&] {
        return status().startsWith("Following pass.log: 9 frames, newest 00d 00:09:00") &&
               status().endsWith("; continued in the new pass.log");
    })) << status().toStdString();
}

TEST_F(FollowWindow, StartsAtTheNewestFrameAndKeepsAPositionThereOrOnTheChosenFrame) {
    // The noise makes the first file longer than a truncated one with more frames.
    const QByteArray noise = QByteArray(2000, 'n') + "\r\n";
    const auto replaceWith = [this](const QByteArray& text) {
        return [this, text] { replace(text); };
    };
    const struct {
        const char* name;
        int chosen;  // the position chosen before the change; 0 leaves it at the newest
        std::function<void()> change;
        int frames;    // held after the fresh load
        int position;  // shown after it
        int frame;     // the numbered frame shown
    } cases[] = {
        {"rotated", 0, replaceWith(frames(200, 226)), 32, 32, 226},
        {"rotated, an older frame chosen", 2, replaceWith(frames(200, 226)), 32, 2, 2},
        {"truncated", 0, [this] { write(frames(100, 107)); }, 8, 8, 107},
        {"truncated, an older frame chosen", 2, [this] { write(frames(100, 107)); }, 8, 2, 101},
        {"deleted and a new one begun", 0,
         [this] {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(waitFor([&] { return status().contains("the file is gone"); }));
             write(frames(300, 311));
         },
         17, 17, 311},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(frames(1, 5) + noise);
        ASSERT_TRUE(window->followInputFile(path));
        EXPECT_EQ(window->Text2->text().toStdString(), "#5 / 5");
        EXPECT_EQ(shownFrame(), 5);
        if (c.chosen > 0) window->HScroll1->setValue(c.chosen);
        c.change();
        ASSERT_TRUE(waitFor([&] { return telemetry().FrameCount == c.frames; }))
            << status().toStdString();
        EXPECT_EQ(window->Text2->text().toStdString(),
                  QStringLiteral("#%1 / %2").arg(c.position).arg(c.frames).toStdString());
        EXPECT_EQ(shownFrame(), c.frame);
        EXPECT_EQ(window->Text3[1]->text().toStdString(), numberedFrame(c.frame));
        window->stopFollowing();
    }
}

TEST_F(FollowWindow, ARestartNoteLastsUntilTheNextChange) {
    write(frames(1, 20));
    follow();
    write(frames(100, 102));  // shorter: truncated and written again
    ASSERT_TRUE(waitFor([&] { return telemetry().line(26, 1) == numberedFrame(100); }));
    const QString truncated =
        QStringLiteral("Following pass.log (truncated, read from its beginning)");
    ASSERT_TRUE(waitFor([&] { return status().startsWith(truncated + ": 3 frames"); }))
        << status().toStdString();
    // The note stays with the frames that arrive after the fresh load.
    append(frames(103, 103));
    ASSERT_TRUE(waitFor([&] { return telemetry().FrameCount == 4; }));
    EXPECT_TRUE(status().startsWith(truncated + ": 4 frames")) << status().toStdString();

    ASSERT_NO_FATAL_FAILURE(replace(frames(200, 226)));
    ASSERT_TRUE(waitFor([&] { return telemetry().FrameCount == 31; })) << status().toStdString();
    EXPECT_FALSE(status().contains("truncated")) << status().toStdString();

    // Deleted: the note of the fresh load goes with the change.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(waitFor([&] { return status().contains("the file is gone"); }))
        << status().toStdString();
    EXPECT_TRUE(status().startsWith(
        "Following pass.log: the file is gone, waiting for it to come back; 31 frames"))
        << status().toStdString();
}

TEST_F(FollowWindow, TheTickLeavesAnotherCommandsStatusAlone) {
    window = std::make_unique<Form1>(dir.path());  // the snapshot goes beside the log
    window->followFileNameProvider = [this] { return chosen; };
    write(frames(1, 3));
    follow();
    window->WriteTLMFile->trigger();
    const QString saved = status();
    ASSERT_TRUE(saved.startsWith("3 frames saved to ")) << saved.toStdString();
    // The snapshot written beside the log wakes the watcher; the tick looks again.
    QCoreApplication::processEvents();
    window->pollFollowedFile();
    EXPECT_EQ(status().toStdString(), saved.toStdString());
    // The next arrival says what is followed again.
    append(frames(4, 4));
    ASSERT_TRUE(waitFor([&] { return status().startsWith("Following pass.log: 4 frames"); }))
        << status().toStdString();
}

TEST_F(FollowWindow, OpeningPastingAndStopEndFollowing) {
    const QString other = dir.filePath(QStringLiteral("other.log"));
    uitest::writeFile(other, numberedFrames(7));
    const struct {
        const char* name;
        std::function<void(Form1&)> end;
        int frames;  // held afterwards
    } ways[] = {
        // Stop decodes the last line without its line end, as opening would.
        {"stop", [](Form1& w) { w.MenuFollowLog->trigger(); }, 3},
        {"open", [&](Form1& w) { w.openInputFile(other); }, 7},
        {"paste", [](Form1& w) { w.Text5->setPlainText(QString::fromStdString(numberedFrame(9))); },
         1},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        write(frames(1, 2));
        follow();
        append(QByteArray::fromStdString(numberedFrame(3)));
        way.end(*window);
        EXPECT_FALSE(window->following());
        EXPECT_EQ(window->MenuFollowLog->text(), "Follow Log File\u2026");
        EXPECT_EQ(telemetry().FrameCount, way.frames);
        // Nothing more arrives.
        append("\r\n" + frames(4, 5));
        window->pollFollowedFile();
        QTest::qWait(50);
        EXPECT_EQ(telemetry().FrameCount, way.frames);
    }
    EXPECT_TRUE(window->Text4->text().startsWith("pasted text")) << status().toStdString();
}

TEST_F(FollowWindow, AFileThatCannotBeOpenedIsNotFollowed) {
    chosen = dir.filePath(QStringLiteral("missing.log"));
    window->MenuFollowLog->trigger();
    EXPECT_FALSE(window->following());
    EXPECT_TRUE(status().contains("does not exist")) << status().toStdString();
    EXPECT_EQ(window->MenuFollowLog->text(), "Follow Log File\u2026");
}

TEST(FollowStatusText, SaysWhatIsHeldAndWhatHappened) {
    FollowStatus s;
    s.fileName = QStringLiteral("pass_0412.log");
    s.frames = 312;
    s.newestBusTime = 13 * 86400 + 22 * 3600 + 16 * 60 + 44;
    s.secondsSinceArrival = 3;
    EXPECT_EQ(followStatusText(s),
              "Following pass_0412.log: 312 frames, newest 13d 22:16:44, 3 s ago");
    s.frames = 1000;
    s.framesDropped = 2345;
    s.secondsSinceArrival = 125;
    EXPECT_EQ(followStatusText(s),
              "Following pass_0412.log: 1000 frames (the newest; 2345 older dropped), "
              "newest 13d 22:16:44, 2 min ago");
    s.gone = true;
    EXPECT_TRUE(followStatusText(s).startsWith(
        "Following pass_0412.log: the file is gone, waiting for it to come back; 1000 frames"));
    FollowStatus fresh;
    fresh.fileName = QStringLiteral("new.log");
    fresh.frames = 1;
    fresh.restart = QStringLiteral("truncated, read from its beginning");
    EXPECT_EQ(followStatusText(fresh),
              "Following new.log (truncated, read from its beginning): 1 frame, newest "
              "00d 00:00:00, 0 s ago");
    // Every part at once, in its place.
    FollowStatus all;
    all.fileName = QStringLiteral("pass.log");
    all.frames = 312;
    all.newestBusTime = 90 * 86400 + 5 * 3600 + 27 * 60 + 43;
    all.newestReceivedMs = 1772586706999;
    all.secondsSinceArrival = 3;
    all.archive = missionArchiveNote(212, QString());
    all.faultyFrameLines = 13;
    all.sharing = QStringLiteral("212 shared, 3 waiting");
    all.alarms = QStringLiteral("2 alarms (1 red) unacknowledged");
    all.continued = true;
    all.archiveRetrying = true;
    EXPECT_EQ(followStatusText(all).toStdString(),
              "Following pass.log: 312 frames, newest 90d 05:27:43, received 2026-03-04 01:11:46 "
              "UTC, 3 s ago; 212 new in the mission archive; 13 frame lines with missing or bad "
              "digits; 212 shared, 3 waiting; 2 alarms (1 red) unacknowledged; continued in the "
              "new pass.log; archive write failed, retrying");
    all.faultyFrameLines = 1;
    all.sharing.clear();
    all.continued = false;
    EXPECT_EQ(followStatusText(all).toStdString(),
              "Following pass.log: 312 frames, newest 90d 05:27:43, received 2026-03-04 01:11:46 "
              "UTC, 3 s ago; 212 new in the mission archive; 1 frame line with missing or bad "
              "digits; 2 alarms (1 red) unacknowledged; archive write failed, retrying");
    FollowStatus empty;
    empty.fileName = QStringLiteral("empty.log");
    empty.error = QStringLiteral("Could not open \"empty.log\": Permission denied.");
    EXPECT_EQ(followStatusText(empty),
              "Following empty.log: no frame lines yet. Could not open \"empty.log\": Permission "
              "denied.");
}

TEST(LookBackStatusText, SaysWhatIsShownAndWhatFollowingDoes) {
    LookBackStatus s;
    s.frames = 1000;
    s.moment = QStringLiteral("2026-03-04 01:11:46 UTC");
    s.fileName = QStringLiteral("pass.log");
    s.framesArrived = 1;
    EXPECT_EQ(lookBackStatusText(s).toStdString(),
              "Looking at 1000 frames around 2026-03-04 01:11:46 UTC; following pass.log goes on: "
              "1 new frame");
    s.framesArrived = 12;
    s.sharing = QStringLiteral("212 shared, 3 waiting");
    s.archiveRetrying = true;
    EXPECT_EQ(lookBackStatusText(s).toStdString(),
              "Looking at 1000 frames around 2026-03-04 01:11:46 UTC; following pass.log goes on: "
              "12 new frames; 212 shared, 3 waiting; archive write failed, retrying");
}

// Where a frame line begins with its receive time, the following status line
// and the bus-time box's tooltip give it in UTC; frame lines with missing or
// bad digits are counted from the load on.
TEST_F(FollowWindow, TheReceiveTimeIsGivenAndBadLinesAreCounted) {
    const QByteArray cut = "rx: " + QByteArray::fromStdString(numberedFrame(2)).left(40) + "\r\n";
    write("2026-03-04 01:11:45 KV-1 " + QByteArray::fromStdString(numberedFrame(1)) + "\r\n" + cut);
    follow();
    EXPECT_TRUE(status().startsWith("Following pass.log: 2 frames, newest 00d 00:02:00, "))
        << status().toStdString();
    EXPECT_FALSE(status().contains("received")) << status().toStdString();
    EXPECT_TRUE(status().endsWith("; 1 frame line with missing or bad digits"))
        << status().toStdString();
    EXPECT_EQ(window->Text3[0]->toolTip(), QString());

    append("2026-03-04T04:11:46+03:00 KV-1 " + QByteArray::fromStdString(numberedFrame(3)) +
           "\r\n" + cut);
    ASSERT_TRUE(waitFor([&] { return telemetry().FrameCount == 4; })) << status().toStdString();
    append("2026-03-04 01:11:47 " + QByteArray::fromStdString(numberedFrame(5)) + "\r\n");
    ASSERT_TRUE(waitFor([&] {
        return status().startsWith(
                   "Following pass.log: 5 frames, newest 00d 00:05:00, received 2026-03-04 "
                   "01:11:47 UTC, ") &&
               status().endsWith("; 2 frame lines with missing or bad digits");
    })) << status().toStdString();
    window->HScroll1->setValue(3);
    EXPECT_EQ(window->Text3[0]->toolTip(), "Received 2026-03-04 01:11:46 UTC");
    window->HScroll1->setValue(1);
    EXPECT_EQ(window->Text3[0]->toolTip(), "Received 2026-03-04 01:11:45 UTC");
    window->HScroll1->setValue(4);
    EXPECT_EQ(window->Text3[0]->toolTip(), QString());
}

// Frames from the mission archive shown during following: the log goes on
// being followed, its arrivals wait aside and are counted, and "Back to
// Followed Log" shows them with what was looked at before; stopping
// following leaves the archive's frames on show.
TEST_F(FollowWindow, LookingBackKeepsFollowingAndComesBack) {
    write(frames(1, 5));
    follow();
    window->Option1[24]->click();
    window->HScroll1->setValue(3);
    EXPECT_FALSE(window->ViewBackToFollowed->isEnabled());
    MissionFrames archived;
    archived.archiveFile = dir.filePath(QStringLiteral("mission.sqlite"));
    for (int k = 100; k <= 102; ++k)
        archived.frames.push_back({numberedFrame(k).substr(quorvat::FrameMarker.size()), {}, {}});
    archived.nearest = 1;
    archived.moment = QStringLiteral("2026-03-04 01:11:46 UTC");
    ASSERT_EQ(window->loadFrames(archived), QString());

    EXPECT_TRUE(window->following());
    EXPECT_TRUE(window->lookingBack());
    EXPECT_TRUE(window->ViewBackToFollowed->isEnabled());
    EXPECT_EQ(telemetry().FrameCount, 3);
    EXPECT_EQ(shownFrame(), 101);
    EXPECT_EQ(status().toStdString(),
              "Looking at 3 frames around 2026-03-04 01:11:46 UTC; following pass.log goes on: "
              "0 new frames");
    append(frames(6, 7));
    ASSERT_TRUE(waitFor([&] { return status().endsWith("goes on: 2 new frames"); }))
        << status().toStdString();
    EXPECT_EQ(telemetry().FrameCount, 3);
    EXPECT_EQ(shownFrame(), 101);

    window->ViewBackToFollowed->trigger();
    EXPECT_FALSE(window->lookingBack());
    EXPECT_FALSE(window->ViewBackToFollowed->isEnabled());
    EXPECT_EQ(telemetry().FrameCount, 7);
    EXPECT_EQ(telemetry().SelectedChannel, 24);
    EXPECT_EQ(window->Text2->text(), "#3 / 7");
    EXPECT_EQ(window->Text1[24]->text(), "3");
    EXPECT_EQ(window->state().InputFileName, path);
    EXPECT_TRUE(status().startsWith("Following pass.log: 7 frames, newest 00d 00:07:00"))
        << status().toStdString();
    append(frames(8, 8));
    ASSERT_TRUE(waitFor([&] { return telemetry().FrameCount == 8; })) << status().toStdString();

    ASSERT_EQ(window->loadFrames(archived), QString());
    window->MenuFollowLog->trigger();  // Stop Following
    EXPECT_FALSE(window->following());
    EXPECT_FALSE(window->lookingBack());
    EXPECT_FALSE(window->ViewBackToFollowed->isEnabled());
    EXPECT_EQ(shownFrame(), 101);
    EXPECT_EQ(status().toStdString(),
              "Stopped following pass.log; showing 3 frames around 2026-03-04 01:11:46 UTC");
}

TEST_F(FollowWindow, ALogReplacedDuringItsLoadIsLoadedAfresh) {
    // Big enough for the load to let events run, in which the log is replaced
    // by a longer one.
    const QByteArray noise = QByteArray(300, 'n') + "\r\n";
    QByteArray old;
    for (int k = 1; old.size() < 3 * (1 << 20); ++k) old += noise + frames(k, k);
    write(old);
    window->longLoadDelayMs = 0;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(window->loading());
        replace(frames(5000, 5002) + QByteArray(old.size(), 'x') + "\r\n" + frames(5003, 5003));
    });
    ASSERT_TRUE(window->followInputFile(path));
    ASSERT_TRUE(waitFor([&] { return telemetry().line(26, 1) == numberedFrame(5000); }))
        << status().toStdString();
    EXPECT_EQ(telemetry().FrameCount, 4);
    EXPECT_TRUE(status().contains("replaced")) << status().toStdString();
}

// A fresh load that fails leaves it due: the next look asks for it again and
// nothing of the new file is put after the old one's frames.
TEST_F(FollowWindow, AFailedFreshLoadIsAskedForAgain) {
    write(frames(1, 5));
    const auto held = std::make_unique<quorvat::TelemetryState>();
    const quorvat::LoadResult loaded = quorvat::LoadTelemetryFile(
        *held, QFile::encodeName(path).toStdString(), nullptr, quorvat::FileLoadOptions{true});
    ASSERT_TRUE(loaded.ok());
    FollowSession session(
        path, [] { return true; }, [] { return QDateTime::currentDateTime(); });
    QStringList asked;
    int arrivals = 0;
    QObject::connect(&session, &FollowSession::freshLoadDue,
                     [&](const QString& why) { asked << why; });
    QObject::connect(&session, &FollowSession::framesArrived,
                     [&](const std::shared_ptr<const FollowedLines>&) { ++arrivals; });
    session.start(loaded.mark);
    write(frames(100, 102));  // truncated
    session.poll();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith("truncated")) << asked[0].toStdString();
    session.freshLoadFailed(QStringLiteral("Could not read \"pass.log\": Input/output error."));
    EXPECT_EQ(session.error().toStdString(), "Could not read \"pass.log\": Input/output error.");
    session.poll();
    EXPECT_EQ(arrivals, 0);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1], asked[0]);
    session.halt();
}

TEST_F(FollowWindow, ARewriteInPlaceIsToldAndLoadedAfresh) {
    const QByteArray banner = "receiver 2.1 started, 437.025 MHz, 9600 bd, frames follow\r\n";
    write(banner + frames(1, 5));
    follow();
    write(banner + frames(50, 60));  // the same beginning, longer
    ASSERT_TRUE(waitFor([&] { return telemetry().line(26, 1) == numberedFrame(50); }))
        << status().toStdString();
    EXPECT_EQ(telemetry().FrameCount, 11);
    EXPECT_TRUE(status().startsWith("Following pass.log (rewritten, read from its beginning): 11"))
        << status().toStdString();
}

// Lines appended just before the log was renamed away or deleted reach the
// store before the window waits for the log to come back.
TEST_F(FollowWindow, NoFrameIsLostAtARotation) {
    for (const bool rename : {true, false}) {
        SCOPED_TRACE(rename ? "renamed" : "deleted");
        write(frames(1, 5));
        follow();
        append(frames(6, 8));
        if (rename)
            ASSERT_TRUE(QFile::rename(path, dir.filePath(QStringLiteral("pass.1"))));
        else
            ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(waitFor([&] { return status().contains("the file is gone"); }))
            << status().toStdString();
        EXPECT_EQ(telemetry().FrameCount, 8);
        EXPECT_EQ(telemetry().line(26, 8), numberedFrame(8));
        window->stopFollowing();
        QFile::remove(dir.filePath(QStringLiteral("pass.1")));
    }
}

TEST_F(FollowWindow, OnlyAPasteWithFramesEndsFollowing) {
    write(frames(1, 3));
    follow();
    window->Text5->setPlainText(QStringLiteral("k"));
    EXPECT_TRUE(window->following());
    EXPECT_EQ(telemetry().FrameCount, 3);
    EXPECT_EQ(status(), "pasted text: no frame lines found; still following pass.log");
    append(frames(4, 4));
    ASSERT_TRUE(waitFor([&] { return telemetry().FrameCount == 4; })) << status().toStdString();

    window->Text5->setPlainText(QString::fromStdString(numberedFrame(9)));
    EXPECT_FALSE(window->following());
    EXPECT_EQ(telemetry().FrameCount, 1);
    EXPECT_TRUE(status().startsWith("pasted text: 1 frame decoded")) << status().toStdString();
    EXPECT_TRUE(status().endsWith("; following pass.log stopped")) << status().toStdString();
}

// The age is that of the data: the log's last write when following begins,
// the last arrival after; it moves on with the clock.
TEST_F(FollowWindow, TheAgeIsTheDatas) {
    write(frames(1, 3));
    const QDateTime written = QDateTime::currentDateTime().addSecs(-7200);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    }
    QDateTime now = written.addSecs(3600);
    window->clock = [&] { return now; };
    follow();
    EXPECT_TRUE(status().endsWith(", 1 h ago")) << status().toStdString();
    now = now.addSecs(-3600 + 42);
    window->pollFollowedFile();
    EXPECT_TRUE(status().endsWith(", 42 s ago")) << status().toStdString();

    append(frames(4, 4));
    ASSERT_TRUE(waitFor([&] { return telemetry().FrameCount == 4; }));
    EXPECT_TRUE(status().endsWith(", 0 s ago")) << status().toStdString();
    now = now.addSecs(150);
    window->pollFollowedFile();
    EXPECT_TRUE(status().endsWith(", 2 min ago")) << status().toStdString();
}

TEST_F(FollowWindow, WaitsForALogThatDoesNotExistYet) {
    ASSERT_TRUE(window->followInputFile(path, true));
    EXPECT_TRUE(window->following());
    EXPECT_EQ(
        status(),
        "Following pass.log: the file does not exist yet, waiting for it; no frame lines yet");
    write(frames(1, 4));
    ASSERT_TRUE(waitFor([&] { return telemetry().FrameCount == 4; })) << status().toStdString();
    EXPECT_TRUE(status().startsWith("Following pass.log: 4 frames")) << status().toStdString();
    append(frames(5, 5));
    ASSERT_TRUE(waitFor([&] { return telemetry().FrameCount == 5; })) << status().toStdString();
}

// One in a folder that does not exist is more likely mistyped: not waited for.
TEST_F(FollowWindow, ALogInAMissingFolderIsNotWaitedFor) {
    const QString missing = dir.filePath(QStringLiteral("nowhere/pass.log"));
    EXPECT_FALSE(window->followInputFile(missing, true));
    EXPECT_FALSE(window->following());
    EXPECT_EQ(status(), "Could not follow \"" + QDir::toNativeSeparators(missing) +
                            "\": neither it nor its folder exists; a log is waited for only in a "
                            "folder that exists");
}

TEST_F(FollowWindow, AFreshLoadKeepsTheChannelAndTheZoom) {
    write(frames(1, 40));
    follow();
    window->Option1[24]->click();
    ASSERT_EQ(telemetry().SelectedChannel, 24);
    window->MSChart1->showRows(10.5, 20.5);
    write(frames(100, 130));  // truncated
    ASSERT_TRUE(waitFor([&] { return telemetry().line(26, 1) == numberedFrame(100); }))
        << status().toStdString();
    EXPECT_EQ(telemetry().SelectedChannel, 24);
    EXPECT_TRUE(window->Option1[24]->isChecked());
    EXPECT_FALSE(window->Option1[26]->isChecked());
    EXPECT_EQ(window->Text2->text(), "#31 / 31");
    EXPECT_EQ(window->Text1[24]->text(), "130");
    EXPECT_TRUE(window->MSChart1->zoomedIn());
    EXPECT_EQ(window->MSChart1->visibleRows(), std::make_pair(10.5, 20.5));
}

TEST_F(FollowWindow, ALogTruncatedToNothingSaysTheValuesWereReadBefore) {
    write(frames(1, 3));
    follow();
    const QStringList shown = uitest::shownTexts(*window);
    write(QByteArray());
    ASSERT_TRUE(waitFor([&] { return status().contains("truncated"); })) << status().toStdString();
    EXPECT_EQ(status().toStdString(),
              "Following pass.log (truncated, read from its beginning): no frame lines yet; the "
              "values shown were read before");
    EXPECT_EQ(uitest::valueTexts(*window), shown.mid(0, quorvat::ChannelCount));
    append(frames(7, 7));
    ASSERT_TRUE(waitFor([&] { return telemetry().FrameCount == 1; })) << status().toStdString();
    EXPECT_FALSE(status().contains("read before")) << status().toStdString();
}

TEST_F(FollowWindow, TheFollowDialogOffersReceiverLogs) {
    window = std::make_unique<Form1>();  // with its own dialog
    QString title;
    QStringList filters;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        dialog->reject();
    });
    window->MenuFollowLog->trigger();
    EXPECT_FALSE(window->following());
    EXPECT_EQ(title, "Follow Log File");
    EXPECT_EQ(filters, QStringList({QStringLiteral("Receiver Logs (*.txt *.log)"),
                                    QStringLiteral("All Files (*)")}));
}

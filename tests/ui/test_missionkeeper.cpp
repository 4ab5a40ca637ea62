// Keeping the window's frames in the mission archive: opened and followed logs
// are imported off the window's thread and the status line tells how many
// frames were new; pasted text is not; the menu item turns it off and is
// remembered; a followed log's arrivals reach an open mission view.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include "missionarchive.h"
#include "missionview.h"
#include "uisupport.h"

namespace {

// Import runs off the window's thread, so the tests poll with QTest::qWaitFor up to this many
// milliseconds rather than checking at once.
constexpr int Deadline = 30000;  // ms

class KeepFrames : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        archivePath = dir.filePath(QStringLiteral("mission.sqlite"));
        // makeWindow reads archivePath, so archivePath has to be set before this call.
        window = makeWindow();
    }
    std::unique_ptr<Form1> makeWindow() {
        auto w = std::make_unique<Form1>(
            dir.path(), quorvat::UserFolders{dir.filePath(QStringLiteral("config")),
                                             dir.filePath(QStringLiteral("documents"))});
        w->setMissionArchive(archivePath);
        // Both providers read `chosen` only when a menu item fires, so each test sets `chosen`
        // before it triggers Open or Follow.
        w->openFileNameProvider = [this] { return chosen; };
        w->followFileNameProvider = [this] { return chosen; };
        return w;
    }
    // Frames first to last (from 1) received by KV-1 a second apart, the bus
    // clock counting along.
    static QByteArray frames(int first, int last) {
        QByteArray text;
        for (int k = first; k <= last; ++k) {
            // Frame k is stamped 10:00:00 UTC plus k seconds, so frames(1, 3) gives 10:00:01,
            // 10:00:02 and 10:00:03.
            const QDateTime t =
                QDateTime(QDate(2017, 11, 24), QTime(10, 0), QTimeZone::utc()).addSecs(k);
            text += t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8() + " KV-1 " +
                    QByteArray::fromStdString(testframes::frameLine(4 + k % 4, 5000 + k, k)) + "\n";
        }
        return text;
    }
    QString writeLog(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    std::int64_t archivedFrames() {
        // Returns 0 when no archive file exists yet and -1 when one exists but will not open, so a
        // count of 0 is never confused with an unreadable archive.
        if (!QFile::exists(archivePath)) return 0;
        std::string error;
        const auto mission =
            quorvat::ArchiveMission::open(QFile::encodeName(archivePath).toStdString(), error);
        return mission ? mission->summary().frames : -1;
    }
    QString status() const { return window->Text4->text(); }

    QTemporaryDir dir;
    QString archivePath;
    QString chosen;
    std::unique_ptr<Form1> window;
};

TEST_F(KeepFrames, OpenedLogsAreImportedAndTheStatusLineCountsTheNewFrames) {
    EXPECT_TRUE(window->MenuKeepFrames->isChecked());
    EXPECT_EQ(window->MenuKeepFrames->text(), QStringLiteral("&Keep Frames in Mission Archive"));
    chosen = writeLog(QStringLiteral("pass1.log"), frames(1, 212));
    window->MenuTextFileOpen->trigger();
    // The count reaches the status line only after the off-thread import ends, so the test waits
    // for that ending of the text.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return status().endsWith(QStringLiteral("; 212 new in the mission archive")); },
        Deadline))
        << status().toStdString();
    EXPECT_TRUE(status().startsWith(QStringLiteral("pass1.log: 212 frames decoded")));
    EXPECT_EQ(archivedFrames(), 212);

    // An overlapping log of another station adds only what is new; a drop too.
    const QString second = writeLog(QStringLiteral("pass2.log"), frames(200, 300));
    // Frames 200 to 300 are 101 frames. Frames 200 to 212 overlap the first log, which leaves 88
    // new frames and 212 + 88 = 300 in the archive.
    ASSERT_TRUE(uitest::dropFile(window.get(), second));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return status().endsWith(QStringLiteral("; 88 new in the mission archive")); },
        Deadline))
        << status().toStdString();
    EXPECT_EQ(archivedFrames(), 300);
}

TEST_F(KeepFrames, PastedTextIsNotArchived) {
    window->Text5->setPlainText(QString::fromUtf8(frames(1, 20)));
    // Processes pending events so the pasted text is decoded before the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->state().telemetry.FrameCount, 20);
    EXPECT_EQ(window->missionKeeper(), nullptr);
    EXPECT_FALSE(status().contains(QStringLiteral("mission archive")));
    EXPECT_FALSE(QFile::exists(archivePath));
}

TEST_F(KeepFrames, TheMenuItemTurnsItOffAndIsRemembered) {
    window->MenuKeepFrames->trigger();
    EXPECT_FALSE(window->MenuKeepFrames->isChecked());
    chosen = writeLog(QStringLiteral("pass1.log"), frames(1, 50));
    window->MenuTextFileOpen->trigger();
    // This is checked right after the trigger with no wait, while only the archiving would have
    // run off the window's thread.
    EXPECT_EQ(window->state().telemetry.FrameCount, 50);
    EXPECT_EQ(window->missionKeeper(), nullptr);
    EXPECT_FALSE(QFile::exists(archivePath));

    // The new window uses the same directory and config folder, so it sees the menu setting that
    // the first window left.
    window = makeWindow();
    EXPECT_FALSE(window->MenuKeepFrames->isChecked());
    window->MenuKeepFrames->trigger();
    // Turning the item back on must also be remembered, or the next window would open unchecked.
    window = makeWindow();
    EXPECT_TRUE(window->MenuKeepFrames->isChecked());
}

TEST_F(KeepFrames, FollowedArrivalsReachTheArchiveAndTheOpenMissionView) {
    chosen = writeLog(QStringLiteral("live.log"), frames(1, 100));
    window->MenuFollowLog->trigger();
    ASSERT_TRUE(window->following());
    // Waits until all 100 frames are archived before opening the view, so the view's first read
    // holds them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return archivedFrames() == 100; }, Deadline));
    MissionView* view = window->openMissionView();
    ASSERT_NE(view, nullptr);
    view->setChannelChosen(24, true);  // every frame carries it
    // Searches the lines afresh on each call, since an update can replace the chart's lines.
    const auto samples = [view] {
        for (const auto& line : view->chart->lines())
            if (line.channel == 24) return line.series.size();
        return std::size_t{0};
    };
    EXPECT_EQ(samples(), 100u);

    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // Appends frames 101 to 130 to the followed file. The follower picks up these 30, which brings
    // the view, the archive and the window to 130 frames each.
    file.write(frames(101, 130));
    file.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return samples() == 130u; }, Deadline)) << samples();
    EXPECT_EQ(archivedFrames(), 130);
    EXPECT_EQ(window->state().telemetry.FrameCount, 130);
}

}  // namespace

// Keeping the window's frames in the mission archive: opened and followed logs
// are imported off the window's thread and the status line tells how many
// frames were new; pasted text is not; the menu item turns it off and is
// remembered; a followed log's arrivals reach the archive with their stations
// and line numbers, nothing lost or doubled over a rotation, and an open
// mission view; closing the window stops a long import.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <mutex>
#include <thread>

#include "archive.h"
#include "missionarchive.h"
#include "missionview.h"
#include "sqlitedb.h"
#include "uisupport.h"

using namespace quorvat;

namespace {

constexpr int Deadline = 30000;  // ms

class KeepFrames : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        archivePath = dir.filePath(QStringLiteral("mission.sqlite"));
        window = makeWindow();
    }
    std::unique_ptr<Form1> makeWindow() {
        auto w = std::make_unique<Form1>(
            dir.path(), quorvat::UserFolders{dir.filePath(QStringLiteral("config")),
                                             dir.filePath(QStringLiteral("documents"))});
        w->setMissionArchive(archivePath);
        w->openFileNameProvider = [this] { return chosen; };
        w->followFileNameProvider = [this] { return chosen; };
        return w;
    }
    // Frames first to last (from 1) received by KV-1 a second apart, the bus
    // clock counting along.
    static QByteArray frames(int first, int last) {
        QByteArray text;
        for (int k = first; k <= last; ++k) {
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
        if (!QFile::exists(archivePath)) return 0;
        std::string error;
        const auto mission =
            quorvat::ArchiveMission::open(QFile::encodeName(archivePath).toStdString(), error);
        return mission ? mission->summary().frames : -1;
    }
    // The archive's frames, receptions and stations, as `quorvat-archive info` tells them.
    std::string archiveInfo() {
        const quorvat::archive::OpenResult opened =
            quorvat::archive::Archive::open(QFile::encodeName(archivePath).toStdString());
        quorvat::archive::ArchiveInfo info;
        if (!opened.archive || !opened.archive->info(info).empty()) return "no archive";
        std::string text = std::to_string(info.frames) + " frames, " +
                           std::to_string(info.receptions) + " receptions;";
        for (const auto& [name, frames] : info.stations)
            text += " " + name + " " + std::to_string(frames);
        return text;
    }
    void append(const QByteArray& bytes) {
        QFile file(chosen);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    }
    // Waits for the status line to end with the archive's count of new
    // frames, or to go on after it with the notes that follow it.
    ::testing::AssertionResult archiveNoteSays(qint64 framesNew) {
        const QString note = QStringLiteral("; %1 new in the mission archive").arg(framesNew);
        if (QTest::qWaitFor(
                [&] { return status().endsWith(note) || status().contains(note + "; "); },
                Deadline))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << status().toStdString();
    }
    // Runs SQL on the archive from a connection of the test's own.
    void runOnArchive(const std::string& sql) {
        quorvat::archive::Database db(QFile::encodeName(archivePath).toStdString(),
                                      quorvat::archive::OpenMode::ReadWrite);
        db.exec(sql);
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
    ASSERT_TRUE(archiveNoteSays(212));
    EXPECT_TRUE(status().startsWith(QStringLiteral("pass1.log: 212 frames decoded")));
    EXPECT_EQ(archivedFrames(), 212);

    // An overlapping log of another station adds only what is new; a drop too.
    const QString second = writeLog(QStringLiteral("pass2.log"), frames(200, 300));
    ASSERT_TRUE(uitest::dropFile(window.get(), second));
    ASSERT_TRUE(archiveNoteSays(88));
    EXPECT_EQ(archivedFrames(), 300);
}

TEST_F(KeepFrames, TheArchiveAndItsFoldersAreMadeAtTheDefaultPathUnlessToldAnother) {
    const bool hadData = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    Form1 plain(dir.path(), quorvat::UserFolders{dir.filePath(QStringLiteral("config")),
                                                 dir.filePath(QStringLiteral("documents"))});
    const QString shown = plain.missionArchive();
    if (hadData)
        qputenv("XDG_DATA_HOME", savedData);
    else
        qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(shown, dir.filePath(QStringLiteral("data/Quorvat/mission.sqlite")));

    // Neither folder exists yet: the importer has the archive make them.
    archivePath = dir.filePath(QStringLiteral("missing/folders/mission.sqlite"));
    window = makeWindow();
    chosen = writeLog(QStringLiteral("pass1.log"), frames(1, 20));
    window->MenuTextFileOpen->trigger();
    ASSERT_TRUE(archiveNoteSays(20));
    EXPECT_EQ(archivedFrames(), 20);
}

// A station whose clock disagrees with the archive's other stations is kept
// out, and the status line says what was seen and what to do.
TEST_F(KeepFrames, ALogWhoseClockIsOffIsKeptOutAndTheStatusLineSaysWhy) {
    chosen = writeLog(QStringLiteral("pass1.log"), frames(1, 100));
    window->MenuTextFileOpen->trigger();
    ASSERT_TRUE(archiveNoteSays(100));
    const std::string before = archiveInfo();
    // The same frames heard by a station that logs local time three hours ahead of UTC.
    QByteArray local = frames(1, 30);
    local.replace(" 10:", " 13:").replace(" KV-1 ", " ST-6 ");
    chosen = writeLog(QStringLiteral("st6.log"), local);
    window->MenuTextFileOpen->trigger();
    const QString said = QStringLiteral(
        "; not kept in the mission archive: st6.log: its receive times lie 3 h 00 min 00 s after "
        "those of KV-1 for the 30 frames they also heard; give its zone once with quorvat-archive "
        "import --zone");
    ASSERT_TRUE(QTest::qWaitFor([&] { return status().endsWith(said); }, Deadline))
        << status().toStdString();
    EXPECT_EQ(archiveInfo(), before);

    // Once the station keeps its offset (as `import --utc-offset` leaves it),
    // the window reads its lines with it: the same frames, heard again.
    runOnArchive(
        "INSERT OR IGNORE INTO station (name) VALUES ('ST-6'); "
        "UPDATE station SET clock = '+03:00' WHERE name = 'ST-6'");
    window->MenuTextFileOpen->trigger();
    ASSERT_TRUE(archiveNoteSays(0));
    EXPECT_EQ(archiveInfo(), "100 frames, 130 receptions; KV-1 100 ST-6 30");
}

// While following, a station is stored until it has its 20 pairs; one then
// found off is kept out from there on, and the status line says why.
TEST_F(KeepFrames, AFollowedStationWhoseClockIsOffIsKeptOutOnceItCanBeJudged) {
    chosen = writeLog(QStringLiteral("pass1.log"), frames(1, 100));
    window->MenuTextFileOpen->trigger();
    ASSERT_TRUE(archiveNoteSays(100));
    const auto local = [](int first, int last) {
        return frames(first, last).replace(" 10:", " 13:").replace(" KV-1 ", " ST-6 ");
    };
    chosen = writeLog(QStringLiteral("st6.log"), local(1, 10));
    window->MenuFollowLog->trigger();
    ASSERT_TRUE(window->following());
    ASSERT_TRUE(archiveNoteSays(10));
    const std::string stored = archiveInfo();
    append(local(11, 40));
    const QString said = QStringLiteral(
        "; not kept in the mission archive: st6.log: its receive times lie 3 h 00 min 00 s after "
        "those of KV-1 for the 40 frames they also heard; give its zone once with quorvat-archive "
        "import --zone");
    ASSERT_TRUE(QTest::qWaitFor([&] { return status().endsWith(said); }, Deadline))
        << status().toStdString();
    EXPECT_EQ(archiveInfo(), stored);
    EXPECT_EQ(window->state().telemetry.FrameCount, 40);  // the window shows them all the same
}

TEST_F(KeepFrames, PastedTextIsNotArchived) {
    window->Text5->setPlainText(QString::fromUtf8(frames(1, 20)));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->state().telemetry.FrameCount, 20);
    EXPECT_EQ(window->missionImporter(), nullptr);
    EXPECT_FALSE(status().contains(QStringLiteral("mission archive")));
    EXPECT_FALSE(QFile::exists(archivePath));
}

TEST_F(KeepFrames, TheMenuItemTurnsItOffAndIsRemembered) {
    window->MenuKeepFrames->trigger();
    EXPECT_FALSE(window->MenuKeepFrames->isChecked());
    chosen = writeLog(QStringLiteral("pass1.log"), frames(1, 50));
    window->MenuTextFileOpen->trigger();
    EXPECT_EQ(window->state().telemetry.FrameCount, 50);
    EXPECT_EQ(window->missionImporter(), nullptr);
    EXPECT_FALSE(QFile::exists(archivePath));

    window = makeWindow();
    EXPECT_FALSE(window->MenuKeepFrames->isChecked());
    window->MenuKeepFrames->trigger();
    window = makeWindow();
    EXPECT_TRUE(window->MenuKeepFrames->isChecked());
}

TEST_F(KeepFrames, FollowedArrivalsReachTheArchiveAndTheOpenMissionView) {
    chosen = writeLog(QStringLiteral("live.log"), frames(1, 100));
    window->MenuFollowLog->trigger();
    ASSERT_TRUE(window->following());
    ASSERT_TRUE(QTest::qWaitFor([&] { return archivedFrames() == 100; }, Deadline));
    MissionView* view = window->openMissionView();
    ASSERT_NE(view, nullptr);
    view->setChannelChosen(24, true);  // every frame carries it
    const auto samples = [view] {
        for (const auto& line : view->chart->lines())
            if (line.channel == 24) return line.series.size();
        return std::size_t{0};
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return samples() == 100u; }, Deadline)) << samples();

    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(frames(101, 130));
    file.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return samples() == 130u; }, Deadline)) << samples();
    EXPECT_EQ(archivedFrames(), 130);
    EXPECT_EQ(window->state().telemetry.FrameCount, 130);
}

// The archive takes a followed log's arrivals from the window, each with the
// text before its marker and its line number in the log: importing the log
// afterwards adds no reception, also for lines without a receive time, which
// are told by their line. The status line counts the new frames since
// following began.
TEST_F(KeepFrames, FollowedLinesKeepTheirStationsAndLineNumbersAndTheStatusCountsThem) {
    chosen = writeLog(QStringLiteral("live.log"), "# receiver started\n" + frames(1, 100));
    window->MenuFollowLog->trigger();
    ASSERT_TRUE(window->following());
    ASSERT_TRUE(archiveNoteSays(100));
    EXPECT_TRUE(status().startsWith(QStringLiteral("Following live.log: 100 frames")))
        << status().toStdString();

    QByteArray untimed;
    for (int k = 101; k <= 110; ++k)
        untimed +=
            "no clock: " + QByteArray::fromStdString(testframes::frameLine(4, 5000 + k, k)) + "\n";
    append(untimed + frames(111, 130));
    ASSERT_TRUE(archiveNoteSays(130));
    EXPECT_EQ(archiveInfo(), "130 frames, 130 receptions; KV-1 120 live 10");

    window->stopFollowing();
    window->MenuTextFileOpen->trigger();
    ASSERT_TRUE(archiveNoteSays(0));
    EXPECT_EQ(archiveInfo(), "130 frames, 130 receptions; KV-1 120 live 10");
}

// Lines appended just before the log is rotated reach the archive, and the
// new log's lines after them, once.
TEST_F(KeepFrames, ARotatedLogLosesAndDoublesNothingInTheArchive) {
    chosen = writeLog(QStringLiteral("live.log"), frames(1, 10));
    window->MenuFollowLog->trigger();
    ASSERT_TRUE(archiveNoteSays(10));
    append(frames(11, 15));
    ASSERT_TRUE(QFile::rename(chosen, dir.filePath(QStringLiteral("live.1"))));
    writeLog(QStringLiteral("live.log"), frames(16, 20));
    ASSERT_TRUE(archiveNoteSays(20));
    EXPECT_TRUE(status().endsWith(QStringLiteral("; continued in the new live.log")))
        << status().toStdString();
    EXPECT_EQ(archiveInfo(), "20 frames, 20 receptions; KV-1 20");

    // Rewritten with what it held and more: only the new frames are added.
    writeLog(QStringLiteral("live.log"), frames(16, 25));
    ASSERT_TRUE(archiveNoteSays(25));
    EXPECT_EQ(archiveInfo(), "25 frames, 25 receptions; KV-1 25");
}

// A write of arrivals that fails (here a trigger stands in for a full disk)
// is said in the status line and tried again, with what arrives meanwhile,
// until it is stored.
TEST_F(KeepFrames, AFailedWriteOfArrivalsIsRetriedUntilStored) {
    chosen = writeLog(QStringLiteral("live.log"), frames(1, 10));
    window->MenuFollowLog->trigger();
    ASSERT_TRUE(archiveNoteSays(10));
    runOnArchive(
        "CREATE TRIGGER refuse BEFORE INSERT ON reception "
        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    append(frames(11, 15));
    const QString retrying = QStringLiteral("; archive write failed, retrying");
    ASSERT_TRUE(QTest::qWaitFor([&] { return status().endsWith(retrying); }, Deadline))
        << status().toStdString();
    EXPECT_TRUE(status().contains(QStringLiteral("; 10 new in the mission archive;")))
        << status().toStdString();
    append(frames(16, 17));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->state().telemetry.FrameCount == 17; }, Deadline));
    EXPECT_EQ(archivedFrames(), 10);

    runOnArchive("DROP TRIGGER refuse");
    ASSERT_TRUE(archiveNoteSays(17));
    EXPECT_FALSE(status().contains(retrying)) << status().toStdString();
    EXPECT_EQ(archiveInfo(), "17 frames, 17 receptions; KV-1 17");
}

// Before the first import the mission view opens on an empty mission and
// creates nothing; the first import fills it in.
TEST_F(KeepFrames, AnEmptyMissionIsAViewThatFillsIn) {
    archivePath = dir.filePath(QStringLiteral("data/Quorvat/mission.sqlite"));
    window->setMissionArchive(archivePath);
    MissionView* view = window->openMissionView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return view->summaryLabel->text() ==
                   "The mission archive is empty: open or follow a receiver log to fill it";
        },
        Deadline))
        << view->summaryLabel->text().toStdString();
    QTest::qWait(1500);  // the view looks for changes once a second
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("data"))));

    chosen = writeLog(QStringLiteral("pass.log"), frames(1, 40));
    window->MenuTextFileOpen->trigger();
    ASSERT_TRUE(archiveNoteSays(40));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->summaryLabel->text().startsWith(QStringLiteral("40 frames")); },
        Deadline))
        << view->summaryLabel->text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !view->chart->lines().empty() && view->chart->lines()[0].series.size() == 10;
        },
        Deadline));
}

TEST_F(KeepFrames, TurnedOffWhileFollowingTheArrivalsAreNotKept) {
    chosen = writeLog(QStringLiteral("live.log"), frames(1, 10));
    window->MenuFollowLog->trigger();
    ASSERT_TRUE(archiveNoteSays(10));
    window->MenuKeepFrames->trigger();
    append(frames(11, 15));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->state().telemetry.FrameCount == 15; }, Deadline));
    EXPECT_FALSE(status().contains(QStringLiteral("mission archive"))) << status().toStdString();
    window->stopFollowing();
    // Anything handed to the importer would be written before this import.
    window->MenuKeepFrames->trigger();
    chosen = writeLog(QStringLiteral("other.log"), frames(100, 101));
    window->MenuTextFileOpen->trigger();
    ASSERT_TRUE(archiveNoteSays(2));
    EXPECT_EQ(archivedFrames(), 12);
}

// Closing the window stops a long import at its next batch instead of waiting
// for it; what was committed stays, and the next import adds the rest.
TEST_F(KeepFrames, ClosingTheWindowStopsALongImport) {
    constexpr int Frames = 30000;
    chosen = writeLog(QStringLiteral("long.log"), frames(1, Frames));
    qputenv("QUORVAT_ARCHIVE_BATCH_LINES", "1");
    window->MenuTextFileOpen->trigger();
    ASSERT_NE(window->missionImporter(), nullptr);
    window->close();
    window.reset();
    qunsetenv("QUORVAT_ARCHIVE_BATCH_LINES");
    const std::int64_t kept = archivedFrames();
    EXPECT_LT(kept, Frames);

    window = makeWindow();
    window->MenuTextFileOpen->trigger();
    ASSERT_TRUE(archiveNoteSays(Frames - kept));
    EXPECT_EQ(archiveInfo(), "30000 frames, 30000 receptions; KV-1 30000");
}

}  // namespace

// With "Share Frames…" set, a followed log's arrivals (not what its load
// read) go to the SiDS server once stored, and the status line counts them;
// the setting is remembered.
TEST_F(KeepFrames, FollowedArrivalsAreSharedAndTheStatusLineCountsThem) {
    httplib::Server server;
    std::mutex mutex;
    std::vector<std::string> taken;
    server.Post("/sids", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        taken.push_back(request.get_param_value("source") + " " +
                        request.get_param_value("timestamp"));
        response.status = 201;
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const QString url = QStringLiteral("http://127.0.0.1:%1/sids").arg(port);
    window->setSharing(
        {url, QStringLiteral("DK3WN"), QStringLiteral("49.73145N"), QStringLiteral("8.95564E")});
    chosen = writeLog(QStringLiteral("live.log"), frames(1, 10));
    window->MenuFollowLog->trigger();
    ASSERT_TRUE(archiveNoteSays(10));
    append(frames(11, 13));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return status().contains(QStringLiteral("; 3 shared, 0 waiting")); }, Deadline))
        << status().toStdString();
    // Looking back at the archive while following, the status line still counts them.
    MissionFrames archived;
    archived.archiveFile = archivePath;
    archived.frames.push_back(
        {testframes::frameLine(5, 5001, 1).substr(quorvat::FrameMarker.size()), {}, {}});
    archived.moment = QStringLiteral("2017-11-24 10:00:01 UTC");
    ASSERT_EQ(window->loadFrames(archived), QString());
    ASSERT_TRUE(window->lookingBack());
    EXPECT_TRUE(status().startsWith(QStringLiteral("Looking at 1 frame around ")) &&
                status().endsWith(QStringLiteral("; 3 shared, 0 waiting")))
        << status().toStdString();
    window->stopFollowing();
    server.stop();
    serving.join();
    EXPECT_EQ(taken, (std::vector<std::string>{"DK3WN 2017-11-24T10:00:11.000Z",
                                               "DK3WN 2017-11-24T10:00:12.000Z",
                                               "DK3WN 2017-11-24T10:00:13.000Z"}));
    EXPECT_EQ(makeWindow()->sharing().url, url);
}

// The dialog takes an empty URL (nothing shared) or a whole setting, and says
// what is wrong with any other; it says when frames are not kept.
TEST(ShareFramesDialog, TakesAWholeSettingAndSaysWhatIsWrong) {
    const QString ok = QStringLiteral("http://127.0.0.1:8073/sids");
    const std::vector<std::pair<ShareSettings, QString>> cases = {
        {{}, QString()},
        {{ok, "DK3WN", "49.73145N", "8.95564E"}, QString()},
        {{ok, "DK3WN", "-33.86", "151.21"}, QString()},
        {{"ftp://x/", "DK3WN", "1N", "1E"}, "The URL must begin with http:// or https://."},
        {{ok, "", "1N", "1E"}, "A callsign is needed."},
        {{ok, "DK3WN", "206.12S", "1E"}, "The latitude must be like 49.73145N or -33.86."},
        {{ok, "DK3WN", "1N", "59.34WE"}, "The longitude must be like 8.95564E or 151.21."},
    };
    for (const auto& [settings, problem] : cases)
        EXPECT_EQ(ShareFramesDialog::problem(settings), problem) << settings.url.toStdString();
    ShareFramesDialog off({}, false);
    EXPECT_TRUE(off.message->text().contains(QStringLiteral("is off")));
    off.url->setText(QStringLiteral("nonsense"));
    off.accept();
    EXPECT_EQ(off.result(), QDialog::Rejected);
    EXPECT_EQ(off.message->text(), QStringLiteral("The URL must begin with http:// or https://."));
}

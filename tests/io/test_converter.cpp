/*
 * Tests ConverterLauncher, which looks for an executable named nconvert in a list of folders and
 * runs it on a bitmap without blocking the caller. When its second argument is true, the search
 * path is also tried, after the folders. Most tests put a shell script in a temporary folder to
 * play the converter. They record the launcher's signals with QSignalSpy and wait on the spies, so
 * that the event loop delivers the process results. notFound reports that nothing could be run,
 * failed carries a reason text, and converted carries the PNG path. The last test runs the real
 * tool from the folder of NCONVERT_EXE.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "converter.h"
#include "qtprint.h"
#include "screenshot.h"

namespace {

using quorvat::ConverterLauncher;

// A temporary folder that stands in for the program's folder.
class Launcher : public ::testing::Test {
  protected:
    // Stops the test before any file is written if the temporary folder could not be made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Places an executable script named "nconvert" in the folder.
    void fakeConverter(const QByteArray& body) {
        // Each call overwrites the same file, so a loop can swap the script between cases. The
        // "#!/bin/sh" line makes the body run as a shell script.
        QFile file(dir.filePath("nconvert"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.close();
        // Without the execute bits the launcher treats the file as missing, as the next test
        // shows.
        ASSERT_TRUE(file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser));
    }

    QTemporaryDir dir;
};

// With no converter, findConverter returns an empty string, and start returns false and emits
// notFound. The bitmap need not exist, since nothing is run.
TEST_F(Launcher, MissingConverterIsReportedNotFound) {
    ConverterLauncher launcher({dir.path()}, false);
    QSignalSpy notFound(&launcher, &ConverterLauncher::notFound);
    QSignalSpy failed(&launcher, &ConverterLauncher::failed);
    EXPECT_TRUE(launcher.findConverter().isEmpty());
    EXPECT_FALSE(launcher.start(dir.filePath("quorvat_pass.bmp")));
    EXPECT_EQ(notFound.count(), 1);

    // A file of that name that cannot be run counts as missing too.
    QFile file(dir.filePath("nconvert"));
    // Opening and closing the file creates an empty file with no execute bits.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(launcher.start(dir.filePath("quorvat_pass.bmp")));
    EXPECT_EQ(notFound.count(), 2);

    // Executable, but its interpreter is missing: the start itself fails.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/nonexistent/interpreter\n");
    file.close();
    ASSERT_TRUE(file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser));
    // The result of start is not checked here: the failure to run may be reported during start or
    // later through the event loop.
    launcher.start(dir.filePath("quorvat_pass.bmp"));
    // Accepts a notFound emitted during start, or one that arrives within 5 seconds while the spy
    // runs the event loop.
    EXPECT_TRUE(notFound.count() == 3 || notFound.wait(5000));
    EXPECT_EQ(notFound.count(), 3);
    // A start that fails is reported as notFound, never as failed.
    EXPECT_EQ(failed.count(), 0);
}

// The script writes its arguments, one per line, to args.txt beside itself and takes the last
// argument as the bitmap. It sleeps 0.3 s so the test can see start return while the process still
// runs. It then creates an empty PNG by replacing ".bmp" with ".png".
TEST_F(Launcher, PassesTheExactArgumentsWithoutWaiting) {
    // Writes its arguments one per line, then the PNG the launcher expects.
    fakeConverter(
        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n"
        "for a in \"$@\"; do last=\"$a\"; done\n"
        "sleep 0.3\n"
        ": > \"${last%.bmp}.png\"\n");
    // The name holds spaces, quotes, a semicolon, $() and backticks. If the arguments went through
    // a shell, "touch pwned" would create a file, which the test checks for later.
    const QString bmp = dir.filePath("quorvat_a b 'c' \"d\"; $(touch pwned) `x`.bmp");
    const QString png = quorvat::pngPathFor(bmp);

    ConverterLauncher launcher({dir.path()}, false);
    QSignalSpy converted(&launcher, &ConverterLauncher::converted);
    QSignalSpy failed(&launcher, &ConverterLauncher::failed);
    EXPECT_EQ(QFileInfo(launcher.findConverter()).canonicalFilePath(),
              QFileInfo(dir.filePath("nconvert")).canonicalFilePath());
    // The 0.3 s sleep keeps the process alive, so just after start one run is counted and no
    // signal has come yet.
    ASSERT_TRUE(launcher.start(bmp));
    // Returned while the converter still runs.
    EXPECT_EQ(launcher.runningCount(), 1);
    EXPECT_EQ(converted.count() + failed.count(), 0);
    // value(0) yields an empty value when the spy has no entries, so the message can be built even
    // if failed never fired.
    ASSERT_TRUE(converted.wait(10000)) << failed.value(0).value(0).toString().toStdString();
    EXPECT_EQ(converted.at(0).at(0).toString(), png);

    QFile args(dir.filePath("args.txt"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // The exact call is: PNG output, 240 240 240 as the transparent colour, at most 256 colours,
    // quiet, -D, and the bitmap last. The real-tool test shows that -D deletes the bitmap.
    const QStringList expected{"-out",    "png", "-transpcolor", "240", "240", "240",
                               "-colors", "256", "-quiet",       "-D",  bmp};
    // SkipEmptyParts drops the empty piece after the final newline.
    EXPECT_EQ(QString::fromLocal8Bit(args.readAll()).split('\n', Qt::SkipEmptyParts), expected);
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
    // The static arguments function gives the same list without starting anything; the direct tool
    // tests use it.
    EXPECT_EQ(ConverterLauncher::arguments(bmp), expected);
}

// Each script ending is paired with a piece of the failed reason. A non-zero exit gives "exit code
// 1:" followed by the stderr text. A zero exit that leaves no PNG counts as a failure. A kill -9
// of the shell itself counts as an unexpected stop.
TEST_F(Launcher, ConverterFailuresAreReported) {
    struct Case {
        const char* script;
        const char* reasonPart;
    };
    const Case cases[] = {
        {"echo 'cannot read the input' >&2\nexit 1\n", "exit code 1: cannot read the input"},
        {"exit 0\n", "did not write"},  // ended well, but no PNG
        {"kill -9 $$\n", "stopped unexpectedly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        fakeConverter(c.script);
        // A new launcher and new spies in each case, so counts start at zero.
        ConverterLauncher launcher({dir.path()}, false);
        QSignalSpy failed(&launcher, &ConverterLauncher::failed);
        QSignalSpy converted(&launcher, &ConverterLauncher::converted);
        ASSERT_TRUE(launcher.start(dir.filePath("quorvat_pass.bmp")));
        ASSERT_TRUE(failed.wait(10000));
        EXPECT_TRUE(failed.at(0).at(0).toString().contains(c.reasonPart))
            << failed.at(0).at(0).toString().toStdString();
        EXPECT_EQ(converted.count(), 0);
    }
}

TEST_F(Launcher, ConverterThatNeverEndsIsStopped) {
    // With exec, sleep replaces the shell, so the process the launcher stops is the sleeper itself
    // and no child keeps sleeping.
    fakeConverter("exec sleep 30\n");
    ConverterLauncher launcher({dir.path()}, false);
    // The 300 ms timeout ends the run long before the 30 s sleep would. The 5 s bound checks that
    // the timeout, not the sleep, ended it.
    launcher.setTimeout(std::chrono::milliseconds(300));
    QSignalSpy failed(&launcher, &ConverterLauncher::failed);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(launcher.start(dir.filePath("quorvat_pass.bmp")));
    ASSERT_TRUE(failed.wait(10000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(failed.at(0).at(0).toString().contains("did not finish"))
        << failed.at(0).at(0).toString().toStdString();
    // After the timeout, the stopped process is no longer counted as running.
    EXPECT_EQ(launcher.runningCount(), 0);
}

// The same script sits in the program folder and in a second folder, and PATH names only the
// second. The program folder wins when it is listed; with no folders, the search path is used.
// PATH is restored at the end.
TEST_F(Launcher, ProgramFolderComesBeforeTheSearchPath) {
    fakeConverter("exit 0\n");
    const QByteArray oldPath = qgetenv("PATH");
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    QFile::copy(dir.filePath("nconvert"), other.filePath("nconvert"));
    qputenv("PATH", other.path().toLocal8Bit());
    ConverterLauncher launcher({dir.path()}, true);
    EXPECT_EQ(QFileInfo(launcher.findConverter()).canonicalFilePath(),
              QFileInfo(dir.filePath("nconvert")).canonicalFilePath());
    ConverterLauncher searchOnly({}, true);
    EXPECT_EQ(QFileInfo(searchOnly.findConverter()).canonicalFilePath(),
              QFileInfo(other.filePath("nconvert")).canonicalFilePath());
    qputenv("PATH", oldPath);
}

TEST_F(Launcher, RealConverterTurnsScreenshotIntoPng) {
    // A 20 by 10 picture in the transparent colour with one blue pixel. The name with quotes and a
    // semicolon goes through saveBitmap and the real tool.
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(qRgb(240, 240, 240));
    image.setPixel(3, 3, qRgb(10, 120, 200));
    const QString bmp = dir.filePath("quorvat_e1 pass; 'x' \"y\".bmp");
    QString error;
    ASSERT_TRUE(quorvat::saveBitmap(image, bmp, &error)) << error.toStdString();

    ConverterLauncher launcher({QFileInfo(QStringLiteral(NCONVERT_EXE)).absolutePath()}, false);
    QSignalSpy converted(&launcher, &ConverterLauncher::converted);
    QSignalSpy failed(&launcher, &ConverterLauncher::failed);
    ASSERT_TRUE(launcher.start(bmp));
    // The longer 30 s wait allows for the real tool.
    ASSERT_TRUE(converted.wait(30000)) << failed.value(0).value(0).toString().toStdString();
    const QString png = converted.at(0).at(0).toString();
    EXPECT_EQ(png, quorvat::pngPathFor(bmp));
    // -D has removed the bitmap. Pixel 0,0 had the transparent colour and must come out fully
    // transparent; the blue pixel must keep its exact colour.
    EXPECT_FALSE(QFile::exists(bmp));
    const QImage result(png);
    EXPECT_EQ(qAlpha(result.pixel(0, 0)), 0);
    EXPECT_EQ(result.pixel(3, 3), qRgb(10, 120, 200));
}

}  // namespace

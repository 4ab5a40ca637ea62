// The window's files and outside tools: the configuration read at start-up,
// the snapshot file, the screenshot with its conversion to PNG, the CSV export
// and the chart's clicks and tool tips.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <optional>
#include <string>

#include "config.h"
#include "converter.h"
#include "csv.h"
#include "decoder.h"
#include "snapshot.h"
#include "uisupport.h"
#include "valuetext.h"

using namespace quorvat;

namespace {

using quorvat::ConverterLauncher;

// Gives back an empty array when the file cannot be opened, so a missing snapshot or export fails
// the comparison that follows rather than the test itself. After a split on '\n' an empty array is
// one piece, so the 37-line checks below fail clearly.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper returns only from this helper. The calling test goes on with the
// fatal failure recorded, so a conf.ini that could not be written shows as a failed case rather
// than a stop.
void writeText(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Places an executable script named "nconvert" in `folder`.
void fakeConverter(const QString& folder, const QByteArray& body) {
    // The script is named "nconvert" with no extension. The shebang is put in front of `body`, so
    // callers pass only plain sh lines.
    QFile file(QDir(folder).filePath(QStringLiteral("nconvert")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    file.close();
    // The owner's execute bits are added to whatever permissions the new file got, so the launcher
    // can start the script directly.
    ASSERT_TRUE(file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser));
}

// Every path the window reports is compared in native separators, so expected paths built with '/'
// go through here.
QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// A temporary folder standing in for the program's folder.
class ProgramFolder : public ::testing::Test {
  protected:
    // The temporary folder is checked before any test uses its path. QTemporaryDir removes the
    // folder and its contents when the fixture is destroyed.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString folder() const { return native(dir.path()); }
    // Builds a file path inside the temporary folder in native separators, the form the window
    // uses in its status line and state.
    QString inFolder(const QString& name) const { return native(dir.filePath(name)); }

    // A window over the folder that opens `lines` as a file named `name`.
    std::unique_ptr<Form1> loadedWindow(const QString& name, const QStringList& lines) {
        // The window gets the unconverted temporary path as its program folder. Any conf.ini
        // written beforehand is read while it is built.
        auto window = std::make_unique<Form1>(dir.path());
        const QString path = inFolder(name);
        uitest::writeFile(path, lines);
        // Handing the menu action a fixed name replaces the open dialog, so triggering it loads
        // the file without a modal wait. The tests read FrameCount right after, so the load
        // finishes inside trigger().
        window->openFileNameProvider = [path] { return path; };
        window->MenuTextFileOpen->trigger();
        return window;
    }

    // The folder that plays the program's folder for one test; each test gets a fresh one.
    QTemporaryDir dir;
};

}  // namespace

// ---------------------------------------------------------------- start-up

TEST_F(ProgramFolder, ConfigurationAtStartUp) {
    // The trailing slash, the space and the mixed case check that IMAGE_PATH keeps the text as
    // written and only changes it to native separators.
    const QString shots = QDir(dir.path()).filePath(QStringLiteral("Shots/Mixed Case/"));
    // With no usable IMAGE_PATH the screenshot folder is the program folder, and it ends in a
    // separator, as every expected ImagePath here does.
    const QString defaultImagePath = folder() + QDir::separator();
    // One conf.ini variant: the file's bytes, whether the screenshot button should show, and the
    // ImagePath the window should end with.
    struct Case {
        std::optional<QByteArray> file;  // no conf.ini when empty
        bool buttonShown;
        QString imagePath;
    };
    // These cases show that keys and values are read without regard to case, spaces around '=' and
    // CR LF endings are accepted, and '#' lines are skipped. Unknown lines do no harm, "no" and
    // "off" hide the button, and a relative IMAGE_PATH like "shots" becomes <folder>/shots/ beside
    // conf.ini. With "maybe" then "YES" the button shows.
    const Case cases[] = {
        {std::nullopt, true, defaultImagePath},
        {QByteArray(), true, defaultImagePath},
        {"SCREENSHOT=no\r\n", false, defaultImagePath},
        {"screenshot = yes\n", true, defaultImagePath},
        {"# SCREENSHOT=NO\n", true, defaultImagePath},
        {"SCREENSHOT = maybe\nSCREENSHOT=YES\n", true, defaultImagePath},
        {"image_path = " + shots.toUtf8() + "\nSCREENSHOT = off\n", false, native(shots)},
        {"IMAGE_PATH=" + dir.path().toUtf8() + "/out\nscreenshot=Yes\nbogus line\n", true,
         native(dir.path() + QStringLiteral("/out/"))},
        // Relative to the folder of conf.ini, not to the working folder.
        {"IMAGE_PATH = shots\n", true, native(dir.path() + QStringLiteral("/shots/"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file->toStdString() : std::string("(no file)"));
        // Removes any conf.ini left by the previous case, so a case with no file really has none.
        QFile::remove(dir.filePath(QStringLiteral("conf.ini")));
        if (c.file) writeText(dir.filePath(QStringLiteral("conf.ini")), *c.file);

        // A new window for each case, because the configuration is read when the window is built.
        Form1 window(dir.path());
        // isVisible() is false for a child of a window that was never shown, so the window must be
        // shown before the button's visibility means anything.
        window.show();
        // Even an empty conf.ini in the program folder becomes ConfigPath. Only when there is no
        // file does the path come from the user's standard config folder.
        EXPECT_EQ(window.state().ConfigPath,
                  c.file ? inFolder(QStringLiteral("conf.ini"))
                         : quorvat::configPath(quorvat::standardUserFolders().config));
        EXPECT_EQ(window.Command1->isVisible(), c.buttonShown);
        EXPECT_EQ(window.state().ImagePath, c.imagePath);
        EXPECT_TRUE(window.Text4->text().isEmpty()) << "the configuration is never reported";
    }
}

// ---------------------------------------------------------------- open dialog

// The dialog itself: its filters show every file under "All Files", and it
// starts in the folder of the last file opened.
TEST_F(ProgramFolder, OpenDialogStartsBesideTheLastFileAndShowsEveryFile) {
    // Three files that differ only in their extensions, so each filter's matches can be told
    // apart.
    const QString sub = dir.filePath(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(sub));
    for (const char* name : {"README", "pass.log", "notes.txt"})
        uitest::writeFile(QDir(sub).filePath(QString::fromLatin1(name)), {QStringLiteral("x")});

    Form1 window(dir.path());
    struct Seen {
        QString folder;
        QStringList filters;
    };
    QList<Seen> seen;
    // trigger() does not return while the modal dialog runs its own event loop. The zero-delay
    // timer fires inside that loop and records the dialog's folder and filters, then rejects it;
    // without it the test would hang. A failed ASSERT_NE there returns only from the timer's
    // lambda.
    const auto openAndCancel = [&] {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen.append({dialog->directory().absolutePath(), dialog->nameFilters()});
            dialog->reject();
        });
        window.MenuTextFileOpen->trigger();
    };
    // The first open comes before any file; its folder is recorded but not checked.
    openAndCancel();
    // Opening a file directly also sets the folder the next dialog starts in.
    window.openInputFile(QDir(sub).filePath(QStringLiteral("pass.log")));
    openAndCancel();
    openAndCancel();  // a cancel keeps the folder
    // One record per dialog: before the load, after it, and after a cancel.
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[1].folder, QDir(sub).absolutePath());
    EXPECT_EQ(seen[2].folder, QDir(sub).absolutePath());
    // The first filter shows only .txt files; "All Files" comes second.
    EXPECT_EQ(seen[1].filters,
              QStringList({QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*)")}));

    // What each filter's patterns let through.
    const auto listed = [&](const QString& filter) {
        // Takes the text between the first '(' and the closing ')': "Text Files (*.txt)" gives
        // "*.txt" and "All Files (*)" gives "*". Space-separated patterns become a list.
        const QString patterns = filter.section(QLatin1Char('('), 1).chopped(1);
        return QDir(sub).entryList(patterns.split(QLatin1Char(' ')), QDir::Files, QDir::Name);
    };
    EXPECT_EQ(listed(seen[1].filters[0]), QStringList({QStringLiteral("notes.txt")}));
    // With "*" every file shows. The name sort is case-sensitive, so upper-case "README" comes
    // before the lower-case names.
    EXPECT_EQ(listed(seen[1].filters[1]),
              QStringList({QStringLiteral("README"), QStringLiteral("notes.txt"),
                           QStringLiteral("pass.log")}));
}

// ---------------------------------------------------------------- snapshot

TEST_F(ProgramFolder, SnapshotBeforeAnyLoad) {
    // No file has been loaded, so the snapshot holds the header, blank lines and empty value rows.
    Form1 window(dir.path());
    // The snapshot goes to quorvat_tlm.txt in the program folder, and the status line reports the
    // frame count and full path.
    window.WriteTLMFile->trigger();

    const QString path = inFolder(QStringLiteral("quorvat_tlm.txt"));
    EXPECT_EQ(window.Text4->text(), QStringLiteral("0 frames saved to ") + path);
    const QList<QByteArray> lines = readAll(path).split('\n');
    // The file has 36 lines, each ending in CR LF. Split on '\n' that is 37 pieces, with the last
    // one empty and every other one ending in '\r'.
    ASSERT_EQ(lines.size(), 37);  // 36 lines ended by CR LF
    EXPECT_TRUE(lines[36].isEmpty());
    for (int i = 0; i < 36; ++i) EXPECT_TRUE(lines[i].endsWith('\r')) << i;
    EXPECT_EQ(lines[0], "Quorvat Telemetry Decoder   Copyright 2017 by Kelvane\r");
    EXPECT_EQ(lines[1], QByteArray(53, '=') + '\r');
    for (int i : {2, 3, 4, 5}) EXPECT_EQ(lines[i], "\r") << i;
    EXPECT_EQ(lines[6], "Solar Panel 1    :  mA\r");
    EXPECT_EQ(lines[6 + 8], "Bus Power Stat :  \r");
    // The unit is the micro sign, written as UTF-8.
    EXPECT_EQ(lines[6 + 13], QString::fromUtf8("Gamma Radiation :  \u00B5Rad\r").toUtf8());
    EXPECT_EQ(lines[6 + 29], "TAOS Blue LED   :  \r");
}

TEST_F(ProgramFolder, SnapshotTakesTheControlsAsShown) {
    // Frames are numbered 1 to 250. The chart test shows that channel 24 carries the frame number
    // and that each frame adds 60 seconds of bus time.
    auto window = loadedWindow(QStringLiteral("first.log"), uitest::numberedFrames(250));
    const QString snapshot = inFolder(QStringLiteral("quorvat_tlm.txt"));

    // A shown position: raw line, bus time and every row as on screen.
    window->HScroll1->setValue(2);
    // Position 2 is on screen, so the snapshot takes frame 2's raw line and every row exactly as
    // the controls show them.
    window->WriteTLMFile->trigger();
    // The count is the number of frames loaded, not the number of the frame shown.
    EXPECT_EQ(window->Text4->text(), QStringLiteral("250 frames saved to ") + snapshot);
    QList<QByteArray> lines = readAll(snapshot).split('\n');
    ASSERT_EQ(lines.size(), 37);
    EXPECT_EQ(lines[3], QByteArray::fromStdString(uitest::numberedFrame(2)) + '\r');
    // Frame 2 at 60 seconds per frame: 120 s, printed also as days and h:m:s.
    EXPECT_EQ(lines[4], "120 sec   [00d 00:02:00]\r");
    EXPECT_EQ(lines[6 + 24], "Payload Dat Page : 2 \r");
    // Each row is rebuilt from the three controls of its channel, so any change to a label, box or
    // unit must show in the snapshot too.
    for (int i = 0; i < quorvat::ChannelCount; ++i) {
        const QString expected = window->Option1[i]->text() + QStringLiteral(" : ") +
                                 window->Text1[i]->text() + QLatin1Char(' ') +
                                 window->Label2[i]->text() + QLatin1Char('\r');
        EXPECT_EQ(lines[6 + i], expected.toUtf8()) << i;
    }

    // Past a paged channel's count its box is empty, and so is its line.
    window->HScroll1->setValue(100);
    // At position 100, channel 0 has fewer than 100 samples, so its box is empty and its line has
    // no value. The ASSERT_LT below confirms that premise.
    window->WriteTLMFile->trigger();
    lines = readAll(snapshot).split('\n');
    ASSERT_EQ(lines.size(), 37);
    ASSERT_LT(window->state().telemetry.count(0), 100);
    EXPECT_EQ(lines[6 + 0], "Solar Panel 1    :  mA\r");
    EXPECT_EQ(lines[6 + 24], "Payload Dat Page : 100 \r");

    // A later load of 3 frames moves to its newest frame.
    const QString second = inFolder(QStringLiteral("second.log"));
    // The second load replaces the first; the window moves to frame 3, the newest frame of that
    // load.
    uitest::writeFile(second, uitest::numberedFrames(3));
    window->openFileNameProvider = [second] { return second; };
    window->MenuTextFileOpen->trigger();
    ASSERT_EQ(window->state().telemetry.FrameCount, 3);
    window->WriteTLMFile->trigger();
    // The count is 3, from this load alone, not 253.
    EXPECT_EQ(window->Text4->text(), QStringLiteral("3 frames saved to ") + snapshot);
    lines = readAll(snapshot).split('\n');
    ASSERT_EQ(lines.size(), 37);
    EXPECT_EQ(lines[3], QByteArray::fromStdString(uitest::numberedFrame(3)) + '\r');
    EXPECT_EQ(lines[4], "180 sec   [00d 00:03:00]\r");
    EXPECT_EQ(lines[6 + 24], "Payload Dat Page : 3 \r");
}

// In both cases the status line gives the reason, the shown values stay as they were, and no
// snapshot file appears.
TEST_F(ProgramFolder, SnapshotThatCannotBeWrittenSaysWhy) {
    // The snapshot's name is taken by a folder; or the program folder is gone
    // and the documents folder it falls back to cannot be made (a file holds
    // its parent's name).
    const QString missing = dir.filePath(QStringLiteral("gone"));
    // A folder named quorvat_tlm.txt inside "taken" makes opening the snapshot for writing fail.
    const QString taken = dir.filePath(QStringLiteral("taken"));
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir(taken).mkpath(QStringLiteral("quorvat_tlm.txt")));
    // "blocked" is a file, so blocked/Quorvat, the documents folder given below, cannot be made.
    writeText(blocked, "a file, not a folder");
    // The first path is the config folder and the second the documents folder, which the snapshot
    // falls back to when the program folder is missing.
    const quorvat::UserFolders user{native(dir.filePath(QStringLiteral("config"))),
                                    native(blocked + QStringLiteral("/Quorvat"))};
    const struct {
        QString programFolder;
        QString status;  // the status line's start
        QString path;    // the snapshot that must not appear
    } cases[] = {
        {taken,
         QStringLiteral("Cannot write ") + native(taken + QStringLiteral("/quorvat_tlm.txt: ")),
         native(taken + QStringLiteral("/quorvat_tlm.txt"))},
        {missing, QStringLiteral("Cannot create the folder ") + user.documents,
         native(user.documents + QStringLiteral("/quorvat_tlm.txt"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.programFolder.toStdString());
        // The user folders are given to the window, so the fallback does not touch the real
        // documents folder.
        Form1 window(c.programFolder, user);
        // A pasted frame fills the controls, so a failed write can be shown to leave them
        // unchanged.
        window.Text5->setPlainText(QString::fromStdString(uitest::WorkedFrame));
        const QStringList shown = uitest::shownTexts(window);

        window.WriteTLMFile->trigger();
        EXPECT_TRUE(window.Text4->text().startsWith(c.status))
            << window.Text4->text().toStdString();
        EXPECT_EQ(uitest::shownTexts(window), shown);
        EXPECT_FALSE(QFileInfo(c.path).isFile());
        // No stray file is left in the program folder. For the missing folder the listing is empty
        // because the folder does not exist.
        EXPECT_EQ(QDir(c.programFolder).entryList(QDir::Files).size(), 0);
    }
    // The folder that took the snapshot's name is still a folder afterwards.
    EXPECT_TRUE(QFileInfo(taken + QStringLiteral("/quorvat_tlm.txt")).isDir());
    // A failed snapshot does not create the missing program folder.
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// ---------------------------------------------------------------- screenshot

namespace {

// A window over a temporary program folder whose converter is the built tool.
class Screenshot : public ProgramFolder {
  protected:
    // NCONVERT_EXE is the built tool's path given at build time; its folder is where the launcher
    // looks.
    static QString converterFolder() { return QFileInfo(QStringLiteral(NCONVERT_EXE)).path(); }

    // Replaces the window's converter launcher with one that looks only in `converterDir`.
    // Information boxes are recorded as "title | text" instead of opening, so nothing waits for a
    // click.
    void useConverterIn(Form1& window, const QString& converterDir) {
        window.setConverterLauncher(new ConverterLauncher({converterDir}, false));
        window.showInformation = [this](const QString& title, const QString& text) {
            messages << title + QStringLiteral(" | ") + text;
        };
    }

    // Every information box the window asked for, in order.
    QStringList messages;
};

}  // namespace

// "e1p_pass.kss" gives "quorvat_pass", while a name with no underscore keeps its whole base name.
// The second name's quotes, semicolon and spaces must reach both files and the converter run
// unchanged.
TEST_F(Screenshot, FullRoadWithTheConverter) {
    const struct {
        QString inputName;
        QString shotName;
    } cases[] = {
        {QStringLiteral("e1p_pass.kss"), QStringLiteral("quorvat_pass")},
        {QStringLiteral("it's a \"pass\"; rm -rf x.log"),
         QStringLiteral("quorvat_it's a \"pass\"; rm -rf x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inputName.toStdString());
        auto window = loadedWindow(c.inputName, uitest::numberedFrames(5));
        ASSERT_EQ(window->state().telemetry.FrameCount, 5);
        useConverterIn(*window, converterFolder());
        window->show();
        // The capture needs a painted window, so the test waits until it is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The spy is made before the click so it cannot miss the signal.
        QSignalSpy converted(window->converterLauncher(), &ConverterLauncher::converted);

        QTest::mouseClick(window->Command1, Qt::LeftButton);
        const QString bmp = inFolder(c.shotName + QStringLiteral(".bmp"));
        const QString png = inFolder(c.shotName + QStringLiteral(".png"));
        // Right after the click the status names the bitmap. The PNG comes later, because
        // conversion runs in the background.
        EXPECT_EQ(window->Text4->text(), bmp + QStringLiteral(" saved"));

        // The capture buffer holds the window as it was at the click, and that
        // is what the bitmap holds.
        const QImage shot =
            window->Picture2->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
        // The client area, without the menu bar.
        EXPECT_EQ(shot.size(), window->client()->size() * window->devicePixelRatio());
        // The capture is shorter than the whole window, because the menu bar is left out.
        EXPECT_LT(shot.height(), window->height() * window->devicePixelRatio());
        EXPECT_EQ(window->Picture2->geometry(), window->client()->rect());
        const QImage written(bmp);
        ASSERT_FALSE(written.isNull()) << "no bitmap at " << bmp.toStdString();
        // Both images are compared in RGB32, so a difference in stored format alone does not fail
        // the test.
        EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), shot);

        // The test waits up to 30 s for the conversion; the status text is printed if it never
        // ends.
        ASSERT_TRUE(converted.wait(30000)) << window->Text4->text().toStdString();
        EXPECT_EQ(converted.at(0).at(0).toString(), png);
        EXPECT_EQ(window->Text4->text(), png + QStringLiteral(" converted and saved"));
        // After a successful conversion the bitmap is removed and no message box is shown.
        EXPECT_FALSE(QFile::exists(bmp));
        EXPECT_TRUE(messages.isEmpty());

        // The window background is transparent in the PNG, everything else is not.
        const QImage result(png);
        ASSERT_FALSE(result.isNull());
        ASSERT_EQ(result.size(), shot.size());
        EXPECT_TRUE(result.hasAlphaChannel());
        // Pixels that were exactly the window grey must come out fully transparent, and pure white
        // pixels fully opaque. Other colours are not checked.
        const QRgb background = qRgb(0xF0, 0xF0, 0xF0);
        int backgroundPixels = 0;
        int opaqueMismatches = 0;
        int whitePixels = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb source = shot.pixel(x, y);
                const QRgb made = result.pixel(x, y);
                if (source == background) {
                    ++backgroundPixels;
                    if (qAlpha(made) != 0) ++opaqueMismatches;
                } else if (source == qRgb(0xFF, 0xFF, 0xFF)) {
                    ++whitePixels;
                    if (qAlpha(made) != 255) ++opaqueMismatches;
                }
            }
        }
        // More than a quarter of the capture is background, and there is some white, so the alpha
        // check counts real pixels.
        EXPECT_GT(backgroundPixels, shot.width() * shot.height() / 4);
        EXPECT_GT(whitePixels, 0);
        EXPECT_EQ(opaqueMismatches, 0);
        // The PNG is removed before the next case.
        QFile::remove(png);
    }
}

// The "empty" folder holds no converter, so the launcher finds none.
TEST_F(Screenshot, MissingConverterShowsTheMessageAndKeepsTheBitmap) {
    Form1 window(dir.path());
    const QString empty = dir.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    useConverterIn(window, empty);

    // No file opened yet: the screenshot has no name of its own.
    window.Command1->click();
    // With no file loaded the name has nothing after "quorvat_".
    const QString bmp = inFolder(QStringLiteral("quorvat_.bmp"));
    // A missing converter opens an "Error" box naming "nconvert.exe". The bitmap is still saved
    // and kept.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Error | nconvert.exe not found")});
    EXPECT_EQ(window.Text4->text(), bmp + QStringLiteral(" saved"));
    EXPECT_TRUE(QImage(bmp).size() == window.client()->size() * window.devicePixelRatio());

    // A second click overwrites the same name.
    window.Command1->click();
    // A second click shows the message again and overwrites the same bitmap, so only one .bmp
    // exists.
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.bmp")}, QDir::Files),
              QStringList{QStringLiteral("quorvat_.bmp")});
}

TEST_F(Screenshot, FailingConverterIsReported) {
    const QString tools = dir.filePath(QStringLiteral("tools"));
    ASSERT_TRUE(QDir().mkpath(tools));
    fakeConverter(tools, "echo 'cannot read the picture' >&2\nexit 1\n");
    auto window = loadedWindow(QStringLiteral("e1p_pass.kss"), uitest::numberedFrames(2));
    useConverterIn(*window, tools);
    // The spy is attached before the click so the failure signal is caught.
    QSignalSpy failed(window->converterLauncher(), &ConverterLauncher::failed);

    window->Command1->click();
    const QString bmp = inFolder(QStringLiteral("quorvat_pass.bmp"));
    EXPECT_EQ(window->Text4->text(), bmp + QStringLiteral(" saved"));
    // The failure arrives in the background, after the "saved" status.
    ASSERT_TRUE(failed.wait(10000));
    // The status holds the exit code and the converter's stderr text.
    EXPECT_EQ(window->Text4->text(),
              QStringLiteral("PNG conversion failed: nconvert failed with exit code 1: cannot "
                             "read the picture"));
    // A failed run opens no message box, unlike a missing converter, and the bitmap stays.
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(QFile::exists(bmp));
}

TEST_F(Screenshot, MissingImageFolderIsMadeAndOneThatCannotBeStartsNoConverter) {
    const QString shots = dir.filePath(QStringLiteral("no such folder/shots"));
    // conf.ini is written before the window is built, because it is read at construction. The
    // path's two missing levels must be made on the click.
    writeText(dir.filePath(QStringLiteral("conf.ini")),
              "IMAGE_PATH = " + shots.toUtf8() + "/\nSCREENSHOT = YES\n");
    auto window = loadedWindow(QStringLiteral("e1p_pass.kss"), uitest::numberedFrames(2));
    // The configured path already ends in '/', and it is kept with one trailing separator.
    ASSERT_EQ(window->state().ImagePath, native(shots + QStringLiteral("/")));
    useConverterIn(*window, dir.filePath(QStringLiteral("empty")));
    window->Command1->click();
    const QString bmp = native(shots + QStringLiteral("/quorvat_pass.bmp"));
    EXPECT_TRUE(QFileInfo(bmp).isFile()) << window->Text4->text().toStdString();

    // A folder that cannot be made: the status line says so and no converter starts.
    const QString blocked = dir.filePath(QStringLiteral("a file"));
    // A file takes the name of the first folder level, so "a file/shots/" cannot be made.
    writeText(blocked, "not a folder");
    writeText(dir.filePath(QStringLiteral("conf.ini")),
              "IMAGE_PATH = " + blocked.toUtf8() + "/shots/\nSCREENSHOT = YES\n");
    auto second = loadedWindow(QStringLiteral("e1p_pass.kss"), uitest::numberedFrames(2));
    useConverterIn(*second, dir.filePath(QStringLiteral("empty")));
    // If the launcher were asked to run, this folder would give notFound. A count of zero shows
    // that no conversion was started.
    QSignalSpy notFound(second->converterLauncher(), &ConverterLauncher::notFound);
    second->Command1->click();
    EXPECT_TRUE(second->Text4->text().startsWith(QStringLiteral("Cannot create the folder ")))
        << second->Text4->text().toStdString();
    EXPECT_EQ(notFound.count(), 0);
}

// ---------------------------------------------------------------- CSV export

TEST_F(ProgramFolder, CsvExportWritesEveryFrameOfTheLastLoad) {
    // A 250-frame load comes first, to show that the export takes only the last load.
    auto window = loadedWindow(QStringLiteral("big.log"), uitest::numberedFrames(250));
    QStringList small = uitest::numberedFrames(3);
    // A line without a frame is put between frames 1 and 2; the load skips it and keeps 3 frames.
    small.insert(1, QStringLiteral("no frame on this line"));
    const QString smallPath = inFolder(QStringLiteral("small.log"));
    uitest::writeFile(smallPath, small);
    window->openFileNameProvider = [smallPath] { return smallPath; };
    window->MenuTextFileOpen->trigger();
    ASSERT_EQ(window->state().telemetry.FrameCount, 3);

    const QString csv = inFolder(QStringLiteral("export.csv"));
    int asked = 0;
    // Counts the calls, so the test shows the save name is asked for exactly once.
    window->saveCsvFileNameProvider = [&] {
        ++asked;
        return csv;
    };
    // The menu text carries an '&' mnemonic and ends in a Unicode ellipsis.
    ASSERT_EQ(window->ExportCsv->text(), QString::fromUtf8("&Export CSV\u2026"));
    window->ExportCsv->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(window->Text4->text(), QStringLiteral("3 frames exported to ") + csv);

    std::string expected;
    quorvat::appendCsvHeader(expected);
    // The expected file uses the same CSV helpers: a header, then one row for each frame numbered
    // 1 to 3 by frame, not by input line, so the skipped line leaves no gap.
    for (int k = 1; k <= 3; ++k) {
        const std::string line = uitest::numberedFrame(k);
        quorvat::appendCsvRow(expected, k, quorvat::decodeFrame(line), line);
    }
    EXPECT_EQ(readAll(csv), QByteArray::fromStdString(expected));
    // Four newlines: the header and three rows, each ending in '\n'.
    EXPECT_EQ(readAll(csv).count('\n'), 4);
}

// The export holds every frame of the input, also those beyond the thousand
// the window keeps: a file is read again whole, a paste decoded whole.
TEST_F(ProgramFolder, CsvExportHoldsTheWholeInput) {
    const QStringList frames = uitest::numberedFrames(2500);
    auto window = loadedWindow(QStringLiteral("long.log"), frames);
    // The window keeps only 1000 frames, but the export must hold all 2500.
    ASSERT_EQ(window->state().telemetry.FrameCount, 1000);
    // Builds the CSV expected for the first `n` frames, numbered from 1.
    const auto expected = [&frames](int n) {
        std::string out;
        quorvat::appendCsvHeader(out);
        for (int k = 1; k <= n; ++k) {
            const std::string line = frames[k - 1].toStdString();
            quorvat::appendCsvRow(out, k, quorvat::decodeFrame(line), line);
        }
        return QByteArray::fromStdString(out);
    };

    const QString csv = inFolder(QStringLiteral("long.csv"));
    window->saveCsvFileNameProvider = [csv] { return csv; };
    window->ExportCsv->trigger();
    // The file is read again, so all 2500 frames are exported, not the 1000 the window holds.
    EXPECT_EQ(window->Text4->text(), QStringLiteral("2500 frames exported to ") + csv);
    EXPECT_EQ(readAll(csv), expected(2500));

    // A paste is the last load now; a later paste without frames leaves nothing
    // to export but its own text.
    window->Text5->setPlainText(frames.mid(0, 1001).join(QLatin1Char('\n')));
    // A paste of 1001 frames becomes the last load, and it is exported whole, past the 1000 kept.
    window->ExportCsv->trigger();
    EXPECT_EQ(window->Text4->text(), QStringLiteral("1001 frames exported to ") + csv);
    EXPECT_EQ(readAll(csv), expected(1001));
    window->Text5->setPlainText(frames.first());
    window->ExportCsv->trigger();
    // One frame gives the singular "frame".
    EXPECT_EQ(window->Text4->text(), QStringLiteral("1 frame exported to ") + csv);
    EXPECT_EQ(readAll(csv), expected(1));

    // The file of the last load has gone: the reason is shown, the export kept.
    const QString gone = inFolder(QStringLiteral("gone.log"));
    // A five-frame file is loaded and then deleted before the export, so the export must read a
    // file that is gone.
    uitest::writeFile(gone, frames.mid(0, 5));
    window->openFileNameProvider = [gone] { return gone; };
    window->MenuTextFileOpen->trigger();
    ASSERT_TRUE(QFile::remove(gone));
    window->ExportCsv->trigger();
    // The status names the unreadable file, and the earlier export.csv is left as it was.
    EXPECT_TRUE(window->Text4->text().startsWith(QStringLiteral("Cannot read ") + gone))
        << window->Text4->text().toStdString();
    EXPECT_EQ(readAll(csv), expected(1));
}

TEST_F(ProgramFolder, CsvExportCancelledOrUnwritable) {
    auto window = loadedWindow(QStringLiteral("pass.log"), uitest::numberedFrames(3));
    // Cancelling must leave this status line unchanged.
    const QString status = window->Text4->text();

    // An empty name means the dialog was cancelled: nothing is written and the status stays.
    window->saveCsvFileNameProvider = [] { return QString(); };
    window->ExportCsv->trigger();
    EXPECT_EQ(window->Text4->text(), status);
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.csv")}, QDir::Files).isEmpty());

    // The export does not make missing folders, so a name in "missing/" fails with "Cannot write"
    // and the path.
    const QString unwritable = inFolder(QStringLiteral("missing/export.csv"));
    window->saveCsvFileNameProvider = [unwritable] { return unwritable; };
    window->ExportCsv->trigger();
    EXPECT_TRUE(window->Text4->text().startsWith(QStringLiteral("Cannot write ") + unwritable))
        << window->Text4->text().toStdString();
}

// ---------------------------------------------------------------- chart

TEST_F(ProgramFolder, ChartClickShowsThePositionAndTipsDescribeIt) {
    auto window = loadedWindow(QStringLiteral("pass.log"), uitest::numberedFrames(40));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Channel 24 holds 1 to 40, one value per frame, so sample k has the value k.
    window->Option1[24]->click();  // values 1..40, one per frame
    QCustomPlot* plot = window->MSChart1->plot();
    // A replot first brings the axis ranges up to date, so coordToPixel maps onto the drawn bars.
    plot->replot();

    // Bars rise from zero, so the point at the sample's x and half its value lies inside the bar.
    // For sample 7 with value 7 that is y = 3.5.
    const auto barMiddle = [plot](int row, double value) {
        return QPoint(qRound(plot->xAxis->coordToPixel(row)),
                      qRound(plot->yAxis->coordToPixel(value / 2)));
    };
    const QPoint at7 = barMiddle(7, 7);
    // The tip has three lines: the sample number, its bus time (7 × 60 s = 00:07:00) and the
    // value.
    EXPECT_EQ(window->MSChart1->toolTipAt(at7), QStringLiteral("Sample 7\n00d 00:07:00\n7"));
    // A click on the bar moves the scroll bar, frame counter, value box and raw line to that
    // sample.
    QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier, at7);
    EXPECT_EQ(window->HScroll1->value(), 7);
    EXPECT_EQ(window->Text2->text(), QStringLiteral("#7 / 40"));
    EXPECT_EQ(window->Text1[24]->text(), QStringLiteral("7"));
    EXPECT_EQ(window->Text3[1]->text(), QString::fromStdString(uitest::numberedFrame(7)));

    // The tip follows the selected channel: its own bus times and display format.
    window->Option1[1]->click();  // one sample every fourth frame
    // Channel 1 has a sample every fourth frame, so its bars and sample numbers differ from
    // channel 24's.
    plot->replot();
    const quorvat::TelemetryState& telemetry = window->state().telemetry;
    const double value3 = telemetry.value(1, 3);
    // Its third sample came with frame 10, whose time shows, not the later
    // frame's time the store stamped on it.
    ASSERT_NE(telemetry.time(1, 3), 600);
    // The tip gives 600 s, frame 10 at 60 s per frame, as the time for sample 3. The value is
    // formatted as the channel shows it, with the locale's decimal point.
    const QString tip = window->MSChart1->toolTipAt(barMiddle(3, value3));
    EXPECT_EQ(
        tip, QStringLiteral("Sample 3\n") + QString::fromStdString(quorvat::FormatBusTime(600)) +
                 QLatin1Char('\n') +
                 QString::fromStdString(quorvat::valueText(quorvat::ValueFormat::Fixed, value3,
                                                           QLocale().decimalPoint().toStdString())))
        << tip.toStdString();
    // The value has a fractional part, so the tip must contain the locale's decimal separator.
    EXPECT_TRUE(tip.contains(QLocale().decimalPoint())) << tip.toStdString();
}

// The window as an installed program (its folder not the user's, the converter
// in the installed converter folder) and the "Recent Files" menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "../io/qtprint.h"
#include "converter.h"
#include "uisupport.h"

using namespace quorvat;

namespace {

// Paths are compared in native form because the window's expected texts are built with
// QDir::separator(), so fixture paths must use the same separator.
QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Parent folders are made first because the config and documents folders do not exist yet;
// ASSERT_TRUE in a void helper returns only from this helper, not from the calling test.
void writeText(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A temporary install: <root>/bin is the program folder, the converter lies in
// <root>/libexec/quorvat, the user's folders are under <root>/home.
class Installed : public ::testing::Test {
  protected:
    // The converter built at NCONVERT_EXE is copied into the libexec folder, where the second test
    // expects the window to find it.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(bin));
        ASSERT_TRUE(QDir().mkpath(libexec));
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(NCONVERT_EXE), libexec + QStringLiteral("/nconvert")));
    }

    // root must stay declared before bin, libexec and user, because members initialise in
    // declaration order and their initialisers call root.filePath.
    QTemporaryDir root;
    QString bin = native(root.filePath(QStringLiteral("bin")));
    QString libexec = native(root.filePath(QStringLiteral("libexec/quorvat")));
    // Neither user folder is created here, so tests can check that a folder appears only when
    // something is written to it.
    quorvat::UserFolders user{native(root.filePath(QStringLiteral("home/.config/Quorvat"))),
                              native(root.filePath(QStringLiteral("home/Documents/Quorvat")))};
};

// Each entry's data holds the full path; its text is not used because it carries a "&N  " prefix
// and doubled ampersands.
QStringList menuPaths(const Form1& window) {
    QStringList paths;
    for (const QAction* entry : window.MnuRecentFiles->actions()) paths << entry->data().toString();
    return paths;
}

}  // namespace

TEST_F(Installed, ReadsTheUsersConfigurationWhenNoneIsBesideTheProgram) {
    writeText(user.config + QStringLiteral("/conf.ini"), "SCREENSHOT = NO\n");
    Form1 window(bin, user);
    window.show();
    // Only user.config holds a conf.ini, so the window falls back to the user's folder.
    EXPECT_EQ(window.configFolder(), user.config);
    EXPECT_EQ(window.state().ConfigPath,
              user.config + QDir::separator() + QStringLiteral("conf.ini"));
    // Command1 is hidden because the user's file says SCREENSHOT = NO.
    EXPECT_FALSE(window.Command1->isVisible());

    // One beside the program wins.
    writeText(bin + QStringLiteral("/conf.ini"), "SCREENSHOT = YES\n");
    // A new window is needed because the folder is chosen at construction; bin's conf.ini with
    // SCREENSHOT = YES now takes precedence.
    Form1 second(bin, user);
    second.show();
    EXPECT_EQ(second.configFolder(), bin);
    EXPECT_TRUE(second.Command1->isVisible());
}

TEST_F(Installed, WritesSnapshotAndScreenshotsToTheUsersDocuments) {
    const QString log = native(root.filePath(QStringLiteral("pass.log")));
    uitest::writeFile(log, uitest::numberedFrames(4));
    Form1 window(bin, user);
    // Any message box becomes a test failure instead of a dialog that waits for input.
    window.showInformation = [](const QString& title, const QString& text) {
        ADD_FAILURE() << title.toStdString() << ": " << text.toStdString();
    };
    window.openInputFile(log);
    ASSERT_EQ(window.state().telemetry.FrameCount, 4);
    EXPECT_EQ(window.outputFolder(), user.documents);
    EXPECT_FALSE(QFileInfo::exists(user.documents)) << "made only when something is written";

    window.WriteTLMFile->trigger();
    const QString snapshot = user.documents + QDir::separator() + QStringLiteral("quorvat_tlm.txt");
    EXPECT_EQ(window.Text4->text(), QStringLiteral("4 frames saved to ") + snapshot);
    EXPECT_TRUE(QFileInfo(snapshot).isFile());

    // The converter is found in the installed converter folder.
    EXPECT_EQ(window.converterLauncher()->findConverter(),
              QDir::fromNativeSeparators(libexec) + QStringLiteral("/nconvert"));
    // The folder is removed again so the screenshot has to create it itself.
    QDir(user.documents).removeRecursively();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The spy is attached before the click so that a converted signal sent soon after the click is
    // not missed.
    QSignalSpy converted(window.converterLauncher(), &quorvat::ConverterLauncher::converted);
    window.Command1->click();
    const QString bmp = user.documents + QDir::separator() + QStringLiteral("quorvat_pass.bmp");
    ASSERT_EQ(window.Text4->text(), bmp + QStringLiteral(" saved"));
    // This waits up to 30 seconds for the converter; on timeout the status text is printed to help
    // explain the failure.
    ASSERT_TRUE(converted.wait(30000)) << window.Text4->text().toStdString();
    EXPECT_TRUE(QFileInfo(user.documents + QStringLiteral("/quorvat_pass.png")).isFile());

    // The program folder must stay empty: the snapshot, BMP and PNG all went to the user's
    // documents.
    EXPECT_EQ(QDir(bin).entryList(QDir::Files), QStringList()) << "nothing beside the program";
}

TEST_F(Installed, RecentFilesMenu) {
    QStringList logs;
    // "b & c.log" checks that a literal ampersand survives in the menu text.
    for (const char* name : {"a.log", "b & c.log", "d.log"}) {
        logs << native(root.filePath(QLatin1String(name)));
        uitest::writeFile(logs.last(), uitest::numberedFrames(2));
    }
    {
        Form1 window(bin, user);
        // The menu is disabled while the recent list is empty.
        EXPECT_FALSE(window.MnuRecentFiles->menuAction()->isEnabled()) << "empty at first";
        for (const QString& log : logs) window.openInputFile(log);
        // A file that cannot be opened is not remembered.
        window.openInputFile(native(root.filePath(QStringLiteral("missing.log"))));
        EXPECT_TRUE(window.MnuRecentFiles->menuAction()->isEnabled());
        // The newest file comes first: d.log, then "b & c.log", then a.log.
        EXPECT_EQ(menuPaths(window), QStringList({logs[2], logs[1], logs[0]}));
        const QList<QAction*> entries = window.MnuRecentFiles->actions();
        EXPECT_EQ(entries[0]->text(), QStringLiteral("&1  ") + logs[2]);
        // The ampersand is doubled so that Qt shows it as text and not as a mnemonic marker.
        EXPECT_EQ(entries[1]->text(), QStringLiteral("&2  ") + QString(logs[1]).replace("&", "&&"));
    }

    // The next start lists them too; an entry opens its file and goes first.
    Form1 window(bin, user);
    // A new window over the same user folders reads back the list the first window left in its
    // settings.
    ASSERT_EQ(menuPaths(window), QStringList({logs[2], logs[1], logs[0]}));
    // Index 2 is a.log, the oldest entry; opening it moves it to the front, giving a, d, "b & c".
    window.MnuRecentFiles->actions().at(2)->trigger();
    EXPECT_EQ(window.state().InputFileName, logs[0]);
    EXPECT_EQ(window.Text4->text(), QStringLiteral("a.log: 2 frames decoded"));
    EXPECT_EQ(menuPaths(window), QStringList({logs[0], logs[2], logs[1]}));

    // A file that has gone is said and dropped; what is shown stays.
    ASSERT_TRUE(QFile::remove(logs[2]));
    const QStringList shown = uitest::shownTexts(window);
    window.MnuRecentFiles->actions().at(1)->trigger();
    EXPECT_EQ(window.Text4->text(),
              logs[2] + QStringLiteral(" no longer exists; it was removed from Recent Files"));
    // The failed open leaves the frame browser's texts untouched.
    EXPECT_EQ(uitest::shownTexts(window), shown);
    EXPECT_EQ(menuPaths(window), QStringList({logs[0], logs[1]}));
    // recentFiles() matches the menu, so the entry was dropped from the stored list as well as
    // from the menu.
    EXPECT_EQ(window.recentFiles(), QStringList({logs[0], logs[1]}));
}

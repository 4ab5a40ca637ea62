// Where the program reads its configuration and writes its files, by the
// layout of the folder it runs from; and the "Recent Files" list.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "locations.h"
#include "qtprint.h"
#include "recentfiles.h"

namespace {

using quorvat::UserFolders;

// Expected paths are written in native form, so they match what the functions under test return on
// each platform.
QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Makes the parent folders first. The content is a tiny shell script, which also serves as a plain
// file for conf.ini. Only the owner execute bit is added, and only when asked. An ASSERT here ends
// this helper only, not the calling test.
void touch(const QString& path, bool executable = false) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    if (executable) {
        ASSERT_TRUE(file.setPermissions(file.permissions() | QFile::ExeOwner));
    }
}

}  // namespace

// The installed converter folder is libexec/quorvat next to the binary folder. converterFolders
// lists the program folder first and that folder second: /usr/bin gives /usr/bin, then
// /usr/libexec/quorvat.
TEST(Locations, InstalledConverterFolderIsBesideTheBinaryFolder) {
    EXPECT_EQ(quorvat::installedConverterFolder(native("/opt/q/bin")),
              native("/opt/q/libexec/quorvat"));
    EXPECT_EQ(quorvat::converterFolders(native("/usr/bin")),
              QStringList({native("/usr/bin"), native("/usr/libexec/quorvat")}));
}

TEST(Locations, FollowTheLayoutOfTheProgramFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString bin = native(root.filePath("bin"));
    // Config and documents folders for the user; they need not exist for these checks.
    const UserFolders user{native(root.filePath("home/config/Quorvat")),
                           native(root.filePath("home/Documents/Quorvat"))};
    struct Case {
        const char* name;
        bool converterBeside;
        bool converterInstalled;
        bool confBeside;
        bool beside;  // outputs go beside the program
    };
    // Outputs go beside the program unless the only converter is the installed one. For example,
    // "an installed program" writes to documents, while a folder with no converter at all still
    // writes beside itself. A conf.ini in bin makes bin the config folder, even for an installed
    // program.
    const Case cases[] = {
        {"a build folder: converter beside", true, false, false, true},
        {"a folder without a converter", false, false, false, true},
        {"an installed program", false, true, false, false},
        {"an installed program with conf.ini beside it", false, true, true, false},
        {"both converters", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // removeRecursively also removes root itself, so every case starts empty and mkpath
        // recreates bin.
        QDir(root.path()).removeRecursively();
        QDir().mkpath(bin);
        if (c.converterBeside) touch(QDir(bin).filePath("nconvert"), true);
        if (c.converterInstalled) touch(root.filePath("libexec/quorvat/nconvert"), true);
        if (c.confBeside) touch(QDir(bin).filePath("conf.ini"));

        EXPECT_EQ(quorvat::writesBesideProgram(bin), c.beside);
        EXPECT_EQ(quorvat::outputFolder(bin, user), c.beside ? bin : user.documents);
        EXPECT_EQ(quorvat::configFolder(bin, user), c.confBeside ? bin : user.config);
    }
    // A program folder that is not there cannot be written.
    EXPECT_FALSE(quorvat::writesBesideProgram(native(root.filePath("gone"))));
    // For such a folder, outputs fall back to the documents folder.
    EXPECT_EQ(quorvat::outputFolder(native(root.filePath("gone")), user), user.documents);
}

TEST(Locations, UserFoldersComeFromTheStandardPlaces) {
    // The test process has a home of its own (see privatehome.h).
    const QString home = QDir::homePath();
    // PrivateHome sets XDG_CONFIG_HOME to home/.config and unsets XDG_DOCUMENTS_DIR. That is why
    // config and documents are expected under home/.config and home/Documents.
    const UserFolders user = quorvat::standardUserFolders();
    EXPECT_EQ(user.config, native(home + "/.config/Quorvat"));
    EXPECT_EQ(user.documents, native(home + "/Documents/Quorvat"));
}

// makeFolder creates missing parents and returns true for a folder that already exists. It fails
// when a parent is a plain file, and the error names the path in native form.
TEST(Locations, MakeFolderCreatesParentsOrSaysWhy) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QString error;
    const QString nested = root.filePath("Documents/Quorvat");
    EXPECT_TRUE(quorvat::makeFolder(nested, &error));
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_TRUE(quorvat::makeFolder(nested, &error)) << "an existing folder is fine";

    touch(root.filePath("plain"));
    EXPECT_FALSE(quorvat::makeFolder(root.filePath("plain/Quorvat"), &error));
    EXPECT_EQ(error, "Cannot create the folder " + native(root.filePath("plain/Quorvat")));
}

// add puts the newest entry first and keeps at most eight. After log1 to log9, the list is log9
// down to log2, and log1 has been dropped.
TEST(RecentFiles, NewestFirstAtMostEightKeptInTheSettingsFile) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString settings = root.filePath("config/settings.ini");
    const auto log = [&root](int i) {
        return native(root.filePath(QStringLiteral("log%1.txt").arg(i)));
    };

    quorvat::RecentFiles recent(settings);
    EXPECT_TRUE(recent.files().isEmpty());
    for (int i = 1; i <= 9; ++i) recent.add(log(i));
    QStringList expected;
    for (int i = 9; i >= 2; --i) expected << log(i);
    EXPECT_EQ(recent.files(), expected);

    // Opening a listed file again moves it to the top without a second entry.
    recent.add(log(5));
    expected.removeOne(log(5));
    expected.prepend(log(5));
    EXPECT_EQ(recent.files(), expected);

    // The removal is already in the settings file, as a second list over the same file shows.
    recent.remove(log(7));
    expected.removeOne(log(7));
    // A second list over the same file (the next start) sees the same entries.
    EXPECT_EQ(quorvat::RecentFiles(settings).files(), expected);

    // Entries written by hand are cleaned: duplicates and empty ones go, the
    // list is cut at eight.
    QStringList written{"", log(1), log(1)};
    // The written list is 13 entries: an empty one, log1 twice, then log10 to log19. Dropping the
    // empty entry and the duplicate leaves log1 and log10 to log19, 11 in all. Cutting at eight
    // leaves log1 and log10 to log16.
    for (int i = 10; i < 20; ++i) written << log(i);
    // "RecentFiles/files" is the group and key the list reads. The temporary QSettings writes the
    // file when it is destroyed, at the end of the statement.
    QSettings(settings, QSettings::IniFormat).setValue("RecentFiles/files", written);
    const QStringList cleaned = quorvat::RecentFiles(settings).files();
    ASSERT_EQ(cleaned.size(), quorvat::RecentFiles::MaxCount);
    EXPECT_EQ(cleaned.first(), log(1));
    EXPECT_EQ(cleaned.last(), log(16));
}

TEST(RecentFiles, WithoutASettingsFileTheListLivesInMemory) {
    // An empty settings path keeps the list only in this object; newest first still holds.
    quorvat::RecentFiles recent{QString()};
    recent.add(native("/logs/a.txt"));
    recent.add(native("/logs/b.txt"));
    EXPECT_EQ(recent.files(), QStringList({native("/logs/b.txt"), native("/logs/a.txt")}));
}

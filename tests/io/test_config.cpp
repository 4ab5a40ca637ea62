/*
 * Checks how configuration text becomes settings and how conf.ini is found and read from disk. A
 * table of texts is fed to parseConfig. Each row names the image path and screenshot flag it
 * should yield, and nullopt means the text must leave that setting unset. The file tests cover a
 * missing file, a folder in its place, a file written at configPath, and relative image paths.
 * Relative paths are joined to the file's folder by readConfigFile, while parseConfig keeps the
 * text as written.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "config.h"
#include "qtprint.h"

namespace {

using quorvat::ConfigSettings;
using quorvat::parseConfig;

// Expected paths end in the native separator because the parser appends one to a path that lacks
// it, so "/tmp/shots" becomes "/tmp/shots/" on Unix.
const QString Sep = QDir::separator();
#ifdef Q_OS_WIN
// On Windows the value already ends in a backslash, which is the separator, so nothing more is
// expected.
const QString WindowsShots = "c:\\shots\\";
#else
// "\" is an ordinary character here, so the folder still needs its separator.
const QString WindowsShots = QString("c:\\shots\\") + Sep;
#endif

// One parse case. The name labels the test instance, and the text is parsed as raw bytes. A
// nullopt field means the key must stay unset.
struct ConfigCase {
    const char* name;
    const char* text;
    std::optional<QString> imagePath;
    std::optional<bool> showButton;
    // Makes gtest print only the case name for a failing instance, instead of the raw bytes of the
    // text.
    friend void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }
};

class ConfigTable : public ::testing::TestWithParam<ConfigCase> {};

// Both optionals are compared whole, so a value that is set where nullopt is expected fails as
// well.
TEST_P(ConfigTable, ParsesSettings) {
    const ConfigCase& c = GetParam();
    const ConfigSettings settings = parseConfig(QByteArrayView(c.text));
    EXPECT_EQ(settings.imagePath, c.imagePath);
    EXPECT_EQ(settings.showScreenshotButton, c.showButton);
}

// Taken together, the rows show the rules. Keys match whole and in any case, so IMAGE_PATHS is
// ignored. Spaces around '=' are dropped, and the value runs to the end of the line, keeping any
// later '='. Only "yes" turns the button on: "no" and "yes please" both give false. Lines starting
// with '#' and lines without '=' are skipped. The last line wins. LF, CRLF and CR-only line ends
// are all accepted, and a leading UTF-8 byte order mark is skipped. The name lambda turns each
// row's name into the instance name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConfigTable,
    ::testing::Values(
        ConfigCase{"EmptyFile", "", std::nullopt, std::nullopt},
        ConfigCase{"PathKeepsItsCase", "image_path = /Shots/Day1/\n", QString("/Shots/Day1/"),
                   std::nullopt},
        ConfigCase{"WindowsPathKeepsCase", "image_path = c:\\shots\\", WindowsShots, std::nullopt},
        ConfigCase{"PathGetsFinalSeparator", "IMAGE_PATH=/tmp/shots", QString("/tmp/shots") + Sep,
                   std::nullopt},
        ConfigCase{"EmptyPathIgnored", "IMAGE_PATH =   \n", std::nullopt, std::nullopt},
        ConfigCase{"ScreenshotNoHides", "SCREENSHOT=no", std::nullopt, false},
        ConfigCase{"ScreenshotYesShows", "screenshot = yes", std::nullopt, true},
        ConfigCase{"ScreenshotOtherHides", "Screenshot = yes please", std::nullopt, false},
        ConfigCase{"CommentChangesNothing", "# SCREENSHOT=NO\n#IMAGE_PATH=/x/", std::nullopt,
                   std::nullopt},
        ConfigCase{"LineWithoutEqualsIgnored", "IMAGE_PATH=/a/\n/b/c\nSCREENSHOT\n", QString("/a/"),
                   std::nullopt},
        ConfigCase{"LaterLineWins", "SCREENSHOT=YES\nIMAGE_PATH=/a/\nSCREENSHOT=NO\nimage_path=/b/",
                   QString("/b/"), false},
        ConfigCase{"ValueKeepsLaterEquals", "IMAGE_PATH = /a=b/", QString("/a=b/"), std::nullopt},
        ConfigCase{"OtherKeysIgnored", "COLOUR=red\nIMAGE_PATHS=/x/\n", std::nullopt, std::nullopt},
        ConfigCase{"CrLfLineEnds", "SCREENSHOT=NO\r\nIMAGE_PATH=/a/\r\n", QString("/a/"), false},
        ConfigCase{"CrOnlyLineEnds", "IMAGE_PATH=/a/\rSCREENSHOT=NO\r", QString("/a/"), false},
        ConfigCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBFSCREENSHOT=NO", std::nullopt, false},
        ConfigCase{"Utf8Path", "IMAGE_PATH=/bilder/\xC3\xA4ra/",
                   QString::fromUtf8("/bilder/\xC3\xA4ra/"), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// readConfigFile returns settings with nothing set both when no file exists and when a folder
// stands at the path.
TEST(ConfigFile, MissingFileOrFolderGivesNoSettings) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ConfigSettings missing = quorvat::readConfigFile(dir.filePath("conf.ini"));
    EXPECT_FALSE(missing.imagePath);
    EXPECT_FALSE(missing.showScreenshotButton);

    // A folder named conf.ini checks that a path that exists but is not a file is treated like a
    // missing one.
    ASSERT_TRUE(QDir(dir.path()).mkdir("conf.ini"));
    const ConfigSettings folder = quorvat::readConfigFile(dir.filePath("conf.ini"));
    EXPECT_FALSE(folder.imagePath);
    EXPECT_FALSE(folder.showScreenshotButton);
}

// configPath puts conf.ini directly in the given folder. The file has a comment line, CRLF ends
// and a mixed-case "No", which must read as false. The path read back gains the final separator.
TEST(ConfigFile, ReadsFileBesideTheProgram) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = quorvat::configPath(dir.path());
    EXPECT_TRUE(path.endsWith(Sep + "conf.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# screenshots\r\nIMAGE_PATH = /data/Shots\r\nSCREENSHOT = No\r\n");
    file.close();
    const ConfigSettings settings = quorvat::readConfigFile(path);
    EXPECT_EQ(settings.imagePath, QString("/data/Shots") + Sep);
    EXPECT_EQ(settings.showScreenshotButton, false);
}

// A relative folder lies beside the configuration file, not in the working folder.
TEST(ConfigFile, RelativeImagePathIsTakenFromTheFilesFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Expected paths are built from the folder in native form, matching the form readConfigFile
    // returns.
    const QString folder = QDir::toNativeSeparators(dir.path());
    // Each pair holds the text written to the file and the path readConfigFile must return.
    // "../up" is joined as written, not collapsed, and an absolute path is left as it is apart
    // from the final separator.
    const std::pair<const char*, QString> cases[] = {
        {"IMAGE_PATH = shots", folder + Sep + "shots" + Sep},
        {"IMAGE_PATH = shots/today/", folder + Sep + "shots" + Sep + "today" + Sep},
        {"IMAGE_PATH = ../up", folder + Sep + ".." + Sep + "up" + Sep},
        {"IMAGE_PATH = /data/Shots/", QString("/data/Shots") + Sep},
    };
    const QString path = quorvat::configPath(dir.path());
    for (const auto& [line, expected] : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(line);
        file.close();
        // Appending the line to the failure message names the case that failed.
        EXPECT_EQ(quorvat::readConfigFile(path).imagePath, expected) << line;
        // What the text alone says stays as written.
        EXPECT_FALSE(quorvat::parseConfig(QByteArrayView(line)).imagePath->startsWith(folder))
            << line;
    }
}

}  // namespace

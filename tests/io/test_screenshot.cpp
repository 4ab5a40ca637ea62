/*
 * Checks how screenshot file names are derived from an image folder and the loaded input file, and
 * that saveBitmap writes a readable Windows bitmap or fails with a reason and no file. A
 * parameterized table feeds screenshotPath, and its .bmp result is passed on to pngPathFor, so
 * both names are checked in one step. The bitmap tests save a small known picture into a temporary
 * folder and read it back through Qt's image reader.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include "qtprint.h"
#include "screenshot.h"

namespace {

// One row of the name table: the image folder and input file go in, and the bmp and png paths are
// expected out.
struct NameCase {
    const char* imagePath;
    const char* inputFile;
    const char* bmp;
    const char* png;
    // Prints only the input file, so gtest names a failing row by it instead of dumping the raw
    // struct bytes.
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.inputFile << '"'; }
};

class ScreenshotNames : public ::testing::TestWithParam<NameCase> {};

// The table shows the rule: the folder is prefixed exactly as given, with no separator added, and
// the input's last part loses its final extension and each lowercase "e1p_". For example,
// "e1p_a_e1p_b.tar.log" becomes "quorvat_a_b.tar.bmp", and ".hidden" leaves an empty stem.
TEST_P(ScreenshotNames, FollowTheInputFile) {
    const NameCase& c = GetParam();
    EXPECT_EQ(quorvat::screenshotPath(c.imagePath, c.inputFile), QString(c.bmp));
    EXPECT_EQ(quorvat::pngPathFor(c.bmp), QString(c.png));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScreenshotNames,
    ::testing::Values(
        NameCase{"/opt/q/", "/logs/e1p_pass.kss", "/opt/q/quorvat_pass.bmp",
                 "/opt/q/quorvat_pass.png"},
        NameCase{"/opt/q/", "/logs/pass.log", "/opt/q/quorvat_pass.bmp", "/opt/q/quorvat_pass.png"},
        NameCase{"/opt/q/", "/logs/pass.txt", "/opt/q/quorvat_pass.bmp", "/opt/q/quorvat_pass.png"},
        NameCase{"/opt/q/", "/logs/README", "/opt/q/quorvat_README.bmp",
                 "/opt/q/quorvat_README.png"},
        NameCase{"/opt/q/", "", "/opt/q/quorvat_.bmp", "/opt/q/quorvat_.png"},
        // Folder names stay as they are, in the image folder and in the input path.
        NameCase{"/home/blogs.kss/", "/e1p_data/e1p_x.y/e1p_a_e1p_b.tar.log",
                 "/home/blogs.kss/quorvat_a_b.tar.bmp", "/home/blogs.kss/quorvat_a_b.tar.png"},
        NameCase{"/shots.d/", "/logs/pass", "/shots.d/quorvat_pass.bmp",
                 "/shots.d/quorvat_pass.png"},
        NameCase{"/opt/q/", "/logs/E1P_Pass.KSS", "/opt/q/quorvat_E1P_Pass.bmp",
                 "/opt/q/quorvat_E1P_Pass.png"},
        NameCase{"/opt/q/", "/logs/.hidden", "/opt/q/quorvat_.bmp", "/opt/q/quorvat_.png"},
        NameCase{"/opt/q/", "/logs/pass with blanks; 'q'.log",
                 "/opt/q/quorvat_pass with blanks; 'q'.bmp",
                 "/opt/q/quorvat_pass with blanks; 'q'.png"},
        NameCase{"", "pass.log", "quorvat_pass.bmp", "quorvat_pass.png"}));

// A 7x5 light grey picture with two odd pixels; the one at (1,1) is checked after the round trip,
// so a size or position mix-up shows.
QImage testPicture() {
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(qRgb(240, 240, 240));
    image.setPixel(1, 1, qRgb(200, 10, 30));
    image.setPixel(6, 4, qRgb(0, 0, 0));
    return image;
}

// The target is first filled with junk, so the test proves that saving replaces an existing file
// instead of failing or appending.
TEST(SaveBitmap, WritesAWindowsBitmapReplacingTheOldFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("quorvat_pass.bmp");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("not a picture");
    old.close();

    QString error;
    ASSERT_TRUE(quorvat::saveBitmap(testPicture(), path, &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // "BM" is the Windows bitmap signature; checking the bytes, not only the reader's guess, shows
    // the format does not follow the extension alone.
    EXPECT_EQ(file.read(2), "BM");
    file.close();
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "bmp");
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(7, 5));
    EXPECT_EQ(back.pixel(1, 1), qRgb(200, 10, 30));
    EXPECT_EQ(back.pixel(0, 0), qRgb(240, 240, 240));
}

TEST(SaveBitmap, FailsWithReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    const QString missing = dir.filePath("nofolder/quorvat_pass.bmp");
    EXPECT_FALSE(quorvat::saveBitmap(testPicture(), missing, &error));
    // The message must name the path in native separators, as a user would see it, and no file may
    // appear.
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(missing))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(missing));

    error.clear();
    // A null QImage must be refused too and leave the folder empty, so no partial file is created.
    EXPECT_FALSE(quorvat::saveBitmap(QImage(), dir.filePath("x.bmp"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

}  // namespace

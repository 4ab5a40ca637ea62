/*
 * Runs the nconvert tool directly through runNconvert and checks the files and output it produces.
 * Bitmaps made with saveBitmap from small generated pictures go in. The PNG that comes out is read
 * back with QImage to check its palette, transparency and pixel colours. One test uses the
 * launcher's exact arguments, one checks colour reduction, and one compares quiet and talkative
 * output. A table of malformed calls must each exit non-zero with a single error line and leave
 * the input in place.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>
#include <cmath>

#include "converter.h"
#include "nconvertrun.h"
#include "qtprint.h"
#include "screenshot.h"

namespace {

// Matches the 240 240 240 given to -transpcolor, so pixels of exactly this colour are the ones
// expected to turn transparent.
const QRgb Background = qRgb(240, 240, 240);

// A small window-like picture: grey background, a few coloured blocks.
QImage windowPicture() {
    // A 40 by 30 picture with a red block at x 3–19, y 2–9, a blue block at x 25–37, y 15–27, a
    // black pixel at the bottom left and a near-grey one at the top right. That makes five colours
    // in all.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Background);
    for (int y = 2; y < 10; ++y) {
        for (int x = 3; x < 20; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
    }
    for (int y = 15; y < 28; ++y) {
        for (int x = 25; x < 38; ++x) image.setPixel(x, y, qRgb(0, 0, 255));
    }
    image.setPixel(0, 29, qRgb(0, 0, 0));
    image.setPixel(39, 0, qRgb(241, 240, 240));  // close to the background, but not it
    return image;
}

// Colour type byte of a PNG's header chunk: 3 is an indexed picture.
int pngColorType(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    // 26 bytes reach the colour type. They are the 8-byte signature, the 4-byte length, the 4-byte
    // "IHDR" type, 4 bytes of width, 4 of height and 1 of bit depth, which puts the colour type at
    // offset 25.
    const QByteArray head = file.read(26);
    // Returns -1 for an unreadable file, a file shorter than 26 bytes, or one without the PNG
    // signature.
    return head.size() == 26 && head.startsWith("\x89PNG") ? static_cast<unsigned char>(head[25])
                                                           : -1;
}

class NconvertTool : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString saveBmp(const QImage& image, const QString& name) {
        const QString path = dir.filePath(name);
        QString error;
        // EXPECT rather than ASSERT, so the path is still returned and the caller's later checks
        // fail instead.
        EXPECT_TRUE(quorvat::saveBitmap(image, path, &error)) << error.toStdString();
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(NconvertTool, ConvertsScreenshotToTransparentIndexedPngAndDeletesBmp) {
    // Only the final ".bmp" is replaced, so the PNG name ends in "; rm -f x.png". The quotes and
    // semicolon check that the name reaches the tool as one argument.
    const QString bmp = saveBmp(windowPicture(), "quorvat_pass 'one' \"two\"; rm -f x.bmp");
    const QString png = quorvat::pngPathFor(bmp);
    ASSERT_TRUE(png.endsWith("; rm -f x.png"));

    // Uses the launcher's own argument list, so this checks the call the application makes.
    const ToolRun run = runNconvert(quorvat::ConverterLauncher::arguments(bmp));
    ASSERT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());  // -quiet
    EXPECT_TRUE(run.err.isEmpty());
    EXPECT_FALSE(QFile::exists(bmp));
    ASSERT_TRUE(QFile::exists(png));
    EXPECT_EQ(pngColorType(png), 3);

    const QImage result(png);
    ASSERT_FALSE(result.isNull());
    EXPECT_EQ(result.format(), QImage::Format_Indexed8);
    EXPECT_LE(result.colorCount(), 256);
    // The five colours are background, red, blue, black and the near-grey, so the palette holds
    // them exactly with none merged.
    EXPECT_EQ(result.colorCount(), 5);  // few colours: an exact palette
    const QImage expected = windowPicture();
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb want = expected.pixel(x, y);
            const QRgb got = result.pixel(x, y);
            // Only the exact background turns transparent; the 241,240,240 pixel at 39,0 must stay
            // opaque and unchanged.
            if (want == Background) {
                ASSERT_EQ(qAlpha(got), 0) << x << "," << y;
            } else {
                ASSERT_EQ(got, want) << x << "," << y;  // opaque, same colour
            }
        }
    }
}

TEST_F(NconvertTool, ReducesManyColoursToTheGivenNumber) {
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y) {
        // Red is x·4 and green is y·4, both 0 to 252. Blue is (x+y)·2+1, which is always odd and
        // so never 240.
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y,
                           qRgb(x * 4, y * 4, (x + y) * 2 + 1));  // odd blue: never the background
    }
    // Row 0 is overwritten with the background, making it the only row expected to be transparent.
    for (int x = 0; x < 64; ++x) image.setPixel(x, 0, Background);

    // Each colour count gets its own file name. Without -D every bitmap stays, so no run removes
    // another's input.
    for (int colors : {256, 16, 2}) {
        const QString bmp = saveBmp(image, QStringLiteral("gradient%1.bmp").arg(colors));
        const ToolRun run = runNconvert({"-out", "png", "-transpcolor", "240", "240", "240",
                                         "-colors", QString::number(colors), "-quiet", bmp});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(QFile::exists(bmp));  // no -D: the input stays
        const QImage result(quorvat::pngPathFor(bmp));
        ASSERT_EQ(result.format(), QImage::Format_Indexed8);
        EXPECT_LE(result.colorCount(), colors);
        QSet<int> used;
        double error = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const QRgb got = result.pixel(x, y);
                used.insert(result.pixelIndex(x, y));
                // Row 0 must be fully transparent and is left out of the error; every other pixel
                // must be fully opaque.
                if (y == 0) {
                    ASSERT_EQ(qAlpha(got), 0);
                    continue;
                }
                ASSERT_EQ(qAlpha(got), 255) << x << "," << y;
                const QRgb want = image.pixel(x, y);
                error += std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want)) +
                         std::abs(qBlue(got) - qBlue(want));
            }
        }
        // used also counts the index of the transparent row. It must equal the requested count, so
        // the tool fills the whole palette.
        EXPECT_EQ(used.size(), colors) << "every palette entry is used";
        // 63 rows by 64 pixels by 3 channels gives 12096 differences, so this is the mean error
        // per channel. For 2 colours only the palette size is checked.
        const double meanError = error / (63 * 64 * 3);
        if (colors == 256) {
            EXPECT_LT(meanError, 4.0);
        }
        if (colors == 16) {
            EXPECT_LT(meanError, 20.0);
        }
    }
}

TEST_F(NconvertTool, WithoutQuietSaysWhatItWrote) {
    const QString bmp = saveBmp(windowPicture(), "shot.bmp");
    // With -quiet nothing goes to stdout, and options may come in any order before the input.
    const ToolRun run = runNconvert({"-quiet", "-colors", "8", "-out", "png", bmp});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());

    // Writes the same PNG again, replacing the 8-colour one. Without -quiet, exactly one line goes
    // to stdout, and it names the PNG path.
    const ToolRun loud = runNconvert({"-out", "png", "-D", bmp});
    ASSERT_EQ(loud.exitCode, 0) << loud.err.toStdString();
    EXPECT_EQ(loud.out.count('\n'), 1);
    EXPECT_TRUE(loud.out.contains(quorvat::pngPathFor(bmp).toLocal8Bit()))
        << loud.out.toStdString();
    EXPECT_FALSE(QFile::exists(bmp));
    // No -transpcolor: nothing is transparent.
    const QImage result(quorvat::pngPathFor(bmp));
    // Without -transpcolor the background stays opaque; comparing with qRgb also checks an alpha
    // of 255.
    EXPECT_EQ(result.pixel(0, 0), Background);
}

struct BadCall {
    // "<text>" and "<missing>" are replaced the same way, with a text file named notes.bmp and a
    // path that does not exist.
    const char* name;
    QStringList arguments;  // "<bmp>" stands for a readable bitmap
    friend void PrintTo(const BadCall& c, std::ostream* os) { *os << c.name; }
};

class NconvertBadCalls : public NconvertTool, public ::testing::WithParamInterface<BadCall> {};

TEST_P(NconvertBadCalls, ExitNonZeroWithOneLineAndKeepInput) {
    // in.bmp is a valid picture and notes.bmp holds plain text under a bitmap name. Neither may
    // gain a PNG, and in.bmp must survive even when -D is given.
    const QString bmp = saveBmp(windowPicture(), "in.bmp");
    const QString text = dir.filePath("notes.bmp");
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture\n");
    notes.close();

    QStringList arguments = GetParam().arguments;
    // replaceInStrings replaces the marker inside each argument; here each marker fills a whole
    // argument.
    arguments.replaceInStrings("<bmp>", bmp);
    arguments.replaceInStrings("<text>", text);
    arguments.replaceInStrings("<missing>", dir.filePath("missing.bmp"));
    const ToolRun run = runNconvert(arguments);
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(QFile::exists(bmp));
    EXPECT_FALSE(QFile::exists(quorvat::pngPathFor(bmp)));
    EXPECT_FALSE(QFile::exists(quorvat::pngPathFor(text)));
}

// The rows show what the tool rejects. It needs -out png and an input. It accepts colours from 2
// to 256 only, so 1 and 257 fail while 2 works in the colour test. -transpcolor needs three
// values, each from 0 to 255. Unknown options, a second input, a missing file and a file that is
// no picture are all refused.
INSTANTIATE_TEST_SUITE_P(
    Table, NconvertBadCalls,
    ::testing::Values(BadCall{"NoArguments", {}}, BadCall{"NoInput", {"-out", "png", "-D"}},
                      BadCall{"NoOutputFormat", {"-D", "<bmp>"}},
                      BadCall{"OtherFormat", {"-out", "jpg", "-D", "<bmp>"}},
                      BadCall{"TooFewColours", {"-out", "png", "-colors", "1", "-D", "<bmp>"}},
                      BadCall{"TooManyColours", {"-out", "png", "-colors", "257", "-D", "<bmp>"}},
                      BadCall{"ColoursNotANumber",
                              {"-out", "png", "-colors", "many", "-D", "<bmp>"}},
                      BadCall{"ShortTransparentColour",
                              {"-out", "png", "-transpcolor", "240", "240", "-D", "<bmp>"}},
                      BadCall{"TransparentOutOfRange",
                              {"-out", "png", "-transpcolor", "240", "256", "0", "-D", "<bmp>"}},
                      BadCall{"UnknownOption", {"-out", "png", "-fast", "-D", "<bmp>"}},
                      BadCall{"TwoInputs", {"-out", "png", "<bmp>", "<bmp>"}},
                      BadCall{"MissingInput", {"-out", "png", "-D", "<missing>"}},
                      BadCall{"NotAPicture", {"-out", "png", "-D", "<text>"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

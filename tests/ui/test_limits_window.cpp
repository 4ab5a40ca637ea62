// Limits in the window: the limits file at start-up, value boxes beyond a
// limit on the white and the light-yellow background, empty boxes, and the
// limits part of the status line.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "../io/qtprint.h"
#include "uisupport.h"
#include "windowstyle.h"

using namespace quorvat;

namespace {

using namespace windowstyle;

// Numbered frames: Payload Dat Page (24) is k, Well Number (26) is the page
// byte 4 + (k-1) mod 4, Median Crd Temp (25) reads 0.00 C, Solar Panel 1
// current (0) is carried by frames 1, 5, 9.
constexpr char TestLimits[] =
    "# limits for the window tests\r\n"
    "Counters: Payload Dat Page = 2, 4, 8, 10\r\n"
    "Counters: Well Number = , , 5, 6\r\n"
    "Counters: Median Crd Temp = 3.3, , , \r\n"
    "Solar Current: Solar Panel 1 = 1e6, , , \r\n";

double luminance(const QColor& c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

enum class Ink { Neutral, Amber, Red, None };

// The colour most of a rendered box's text is painted in: its strongly drawn
// pixels, inside the frame, sorted by hue.
Ink inkOf(const QImage& image, const QColor& background) {
    int counts[3] = {};
    for (int y = 3; y < image.height() - 3; ++y)
        for (int x = 3; x < image.width() - 3; ++x) {
            const QColor c = image.pixelColor(x, y);
            const int away = std::abs(c.red() - background.red()) +
                             std::abs(c.green() - background.green()) +
                             std::abs(c.blue() - background.blue());
            if (away < 250) continue;
            const int saturation =
                std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
            if (saturation < 40)
                ++counts[0];
            else if (c.green() < 0.35 * c.red())
                ++counts[2];
            else
                ++counts[1];
        }
    const int most = static_cast<int>(std::max_element(counts, counts + 3) - counts);
    return counts[most] == 0 ? Ink::None : static_cast<Ink>(most);
}

Ink expectedInk(const QColor& colour) {
    return colour == LimitRedTextColor      ? Ink::Red
           : colour == LimitYellowTextColor ? Ink::Amber
                                            : Ink::Neutral;
}

class LimitsWindow : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void writeLimits(const QByteArray& text) {
        QFile file(dir.filePath(QStringLiteral("limits.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // A window started in the test's folder that opened `frames` numbered frames.
    void start(int frames = 0) {
        // The test's folder is both the program's and the user's configuration folder.
        window = std::make_unique<Form1>(
            dir.path(),
            quorvat::UserFolders{dir.path(), dir.filePath(QStringLiteral("documents"))});
        startupStatus = window->Text4->text();
        if (frames == 0) return;
        const QString log = dir.filePath(QStringLiteral("pass%1.log").arg(frames));
        uitest::writeFile(log, uitest::numberedFrames(frames));
        window->openFileNameProvider = [log] { return log; };
        window->MenuTextFileOpen->trigger();
        ASSERT_EQ(window->state().telemetry.FrameCount, frames);
    }
    void showPosition(int p) {
        window->HScroll1->setValue(p);
        ASSERT_EQ(window->Text2->text().section(QLatin1Char(' '), 0, 0),
                  QStringLiteral("#%1").arg(p));
    }
    QLineEdit* box(int ch) const { return window->Text1[ch]; }

    QTemporaryDir dir;
    std::unique_ptr<Form1> window;
    QString startupStatus;
};

TEST_F(LimitsWindow, StartUpSaysWhatTheFileHeldAndIgnored) {
    start();
    EXPECT_EQ(startupStatus, "") << "no limits file, nothing said";
    EXPECT_TRUE(window->state().limits.empty());

    writeLimits(TestLimits);
    start();
    EXPECT_EQ(startupStatus, "limits.ini: limits for 4 channels");
    EXPECT_EQ(window->state().limits.channels[24].redHigh, 10);

    writeLimits(
        "Counters: Well Number = , , 5, 6\n"
        "\n"
        "Nowhere: Nothing = 1, 2, 3, 4\n"
        "Counters: Well Number = 1, , , \n");
    start();
    EXPECT_EQ(startupStatus,
              "limits.ini: 2 lines ignored, the first is line 3: unknown channel 'Nowhere: "
              "Nothing'");
    EXPECT_EQ(window->state().limits.channels[26].yellowHigh, 5) << "the good line counts";

    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("limits.ini"))));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("limits.ini")));
    start();
    EXPECT_EQ(startupStatus, "limits.ini not read: it is a folder, not a file");
    EXPECT_TRUE(window->state().limits.empty());
}

TEST_F(LimitsWindow, FoundWithTheConfigurationElseBesideTheProgram) {
    const QDir root(dir.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("program")) && root.mkpath(QStringLiteral("user")));
    const QString program = dir.filePath(QStringLiteral("program"));
    const quorvat::UserFolders user{dir.filePath(QStringLiteral("user")),
                                    dir.filePath(QStringLiteral("documents"))};
    auto writeIn = [](const QString& folder, const QByteArray& text) {
        QFile file(QDir(folder).filePath(QStringLiteral("limits.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // No conf.ini beside the program: the user's configuration folder counts,
    // and the program's folder when that holds no limits.ini.
    writeIn(program, "Counters: Well Number = , , , 1\n");
    EXPECT_EQ(Form1(program, user).state().limits.channels[26].redHigh, 1);
    writeIn(user.config, "Counters: Well Number = , , , 2\n");
    EXPECT_EQ(Form1(program, user).state().limits.channels[26].redHigh, 2);
    // With conf.ini beside the program, only its folder counts.
    QFile conf(QDir(program).filePath(QStringLiteral("conf.ini")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.close();
    EXPECT_EQ(Form1(program, user).state().limits.channels[26].redHigh, 1);
}

TEST_F(LimitsWindow, StatusLineCountsTheChannelsBeyondLimitsAtTheNewestFrame) {
    writeLimits(QByteArray(TestLimits) + "Counters: Nothing = 1, 2, 3, 4\n");
    // Newest samples of 11 frames: Payload Dat Page 11 (red high), Well Number 6
    // (yellow high), Median Crd Temp 0.00 (red low), Solar Panel 1 (red low).
    start(11);
    EXPECT_EQ(window->Text4->text(),
              "pass11.log: 11 frames decoded; limits: 3 red, 1 yellow at the newest frame; "
              "limits.ini: 1 line ignored, the first is line 6: unknown channel "
              "'Counters: Nothing'; 7 alarms (6 red) unacknowledged");

    // The file's problems are told once; a paste counts like a file.
    // Newest of 9: Payload Dat Page 9 (yellow high), Well Number 4, Median Crd
    // Temp and Solar Panel 1 red low. Alarms: Payload Dat Page 1 to 3 (red)
    // and 9, Well Number 3 to 4 and 7 to 8 (red), the other two from frame 1.
    window->Text5->setPlainText(uitest::numberedFrames(9).join(QLatin1Char('\n')));
    EXPECT_EQ(window->Text4->text(),
              "pasted text: 9 frames decoded; limits: 2 red, 1 yellow at the newest frame; "
              "6 alarms (5 red) unacknowledged");

    // No frame found: the values stay, and so does the count's absence.
    window->Text5->setPlainText(QStringLiteral("no frames"));
    EXPECT_FALSE(window->Text4->text().contains(QStringLiteral("limits")));
}

TEST_F(LimitsWindow, FollowingCountsAtEveryArrival) {
    writeLimits(TestLimits);
    start();
    const QString log = dir.filePath(QStringLiteral("growing.log"));
    uitest::writeFile(log, uitest::numberedFrames(8));
    window->followFileNameProvider = [log] { return log; };
    window->MenuFollowLog->trigger();
    ASSERT_TRUE(window->following());
    EXPECT_TRUE(window->Text4->text().contains(
        QStringLiteral(" ago; limits: 3 red, 0 yellow at the newest frame")))
        << window->Text4->text().toStdString();

    // Frame 9: Payload Dat Page 9 is yellow high, Well Number 4 within.
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QByteArray::fromStdString(uitest::numberedFrame(9)) + "\r\n");
    file.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->state().telemetry.FrameCount == 9; }, 20000));
    EXPECT_TRUE(window->Text4->text().endsWith(
        QStringLiteral("; limits: 2 red, 1 yellow at the newest frame; "
                       "6 alarms (5 red) unacknowledged")))
        << window->Text4->text().toStdString();
    window->stopFollowing();

    FollowStatus status;
    status.fileName = QStringLiteral("pass.log");
    status.limits = QStringLiteral("limits: 1 red, 2 yellow at the newest frame");
    EXPECT_EQ(followStatusText(status), "Following pass.log: no frame lines yet")
        << "no frames, no count";
    status.frames = 2;
    status.error = QStringLiteral("Could not read.");
    EXPECT_EQ(followStatusText(status),
              "Following pass.log: 2 frames, newest 00d 00:00:00, 0 s ago; limits: 1 red, 2 "
              "yellow at the newest frame. Could not read.");
}

TEST_F(LimitsWindow, WithoutLimitsTheStatusLineIsAsBefore) {
    start(11);
    EXPECT_EQ(window->Text4->text(), "pass11.log: 11 frames decoded");
    showPosition(1);
    EXPECT_EQ(box(24)->palette().color(QPalette::Text), ValueTextColor);
    EXPECT_EQ(box(24)->toolTip(), "1");
}

struct BoxCase {
    int position;
    int channel;
    int selected;  // the selected channel: its box is light yellow
    const char* text;
    QColor colour;
    bool bold;
    const char* description;
};

void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << "channel " << c.channel << " at #" << c.position << ", channel " << c.selected
        << " selected";
}

class LimitBoxes : public LimitsWindow, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(LimitBoxes, ColourWeightTooltipAndDescriptionOnBothBackgrounds) {
    const BoxCase& c = GetParam();
    writeLimits(TestLimits);
    start(12);
    window->Option1_Click(c.selected);
    showPosition(c.position);
    QLineEdit* shown = box(c.channel);
    ASSERT_EQ(shown->text(), c.text);
    const QColor background = shown->palette().color(QPalette::Base);
    EXPECT_EQ(background, c.selected == c.channel ? SelectedValueBoxColor : ValueBoxColor);
    EXPECT_EQ(shown->palette().color(QPalette::Text), c.colour);
    EXPECT_EQ(shown->font().bold(), c.bold);
    EXPECT_EQ(shown->accessibleDescription(), c.description);
    EXPECT_EQ(shown->toolTip(), *c.description ? QStringLiteral("%1\n%2").arg(c.text, c.description)
                                               : QString(c.text));
    // Readable: the text colour stands out from the box and is what is painted.
    EXPECT_GE(contrast(c.colour, background), 4.5);
    EXPECT_EQ(inkOf(shown->grab().toImage(), background), expectedInk(c.colour));
}

INSTANTIATE_TEST_SUITE_P(
    Window, LimitBoxes,
    testing::Values(
        // Payload Dat Page on white, then selected on light yellow.
        BoxCase{1, 24, 26, "1", LimitRedTextColor, true, "below red low 2"},
        BoxCase{1, 24, 24, "1", LimitRedTextColor, true, "below red low 2"},
        BoxCase{2, 24, 26, "2", LimitYellowTextColor, false, "below yellow low 4"},
        BoxCase{3, 24, 24, "3", LimitYellowTextColor, false, "below yellow low 4"},
        BoxCase{4, 24, 26, "4", ValueTextColor, false, ""},
        BoxCase{8, 24, 24, "8", ValueTextColor, false, ""},
        BoxCase{9, 24, 26, "9", LimitYellowTextColor, false, "above yellow high 8"},
        BoxCase{11, 24, 24, "11", LimitRedTextColor, true, "above red high 10"},
        // Well Number, selected after the load, then on white.
        BoxCase{2, 26, 26, "5", ValueTextColor, false, ""},
        BoxCase{3, 26, 26, "6", LimitYellowTextColor, false, "above yellow high 5"},
        BoxCase{4, 26, 26, "7", LimitRedTextColor, true, "above red high 6"},
        BoxCase{4, 26, 24, "7", LimitRedTextColor, true, "above red high 6"},
        // A fixed-format channel names the limit with two decimals and the unit.
        BoxCase{1, 25, 26, "0.00", LimitRedTextColor, true, "below red low 3.30 C"},
        BoxCase{1, 25, 25, "0.00", LimitRedTextColor, true, "below red low 3.30 C"}));

TEST_F(LimitsWindow, AnEmptyBoxHasNoState) {
    writeLimits(TestLimits);
    start(12);
    showPosition(1);
    ASSERT_FALSE(box(0)->text().isEmpty());
    ASSERT_EQ(box(0)->palette().color(QPalette::Text), LimitRedTextColor);
    showPosition(5);  // Solar Panel 1 holds three samples
    EXPECT_TRUE(box(0)->text().isEmpty());
    EXPECT_EQ(box(0)->palette().color(QPalette::Text), ValueTextColor);
    EXPECT_FALSE(box(0)->font().bold());
    EXPECT_EQ(box(0)->accessibleDescription(), "");
    EXPECT_FALSE(box(0)->toolTip().contains(QStringLiteral("limit")));
    EXPECT_EQ(box(24)->palette().color(QPalette::Text), ValueTextColor) << "5 is within";
}

}  // namespace

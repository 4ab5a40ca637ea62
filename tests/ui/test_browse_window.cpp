// The frame browser's two views in the window (the View menu, the boxes, the
// chart and the snapshot by frame), values that are no readings, and the
// chart's times of paged channels.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <utility>
#include <vector>

#include "browsemodel.h"
#include "uisupport.h"
#include "valuetext.h"
#include "windowstyle.h"

using namespace quorvat;

namespace {

using quorvat::BrowseView;

QColor textColour(const QLineEdit* box) {
    return box->palette().color(QPalette::Text);
}

// A window with a program folder and user folders of its own (the view
// choice is kept there), holding `lines` pasted.
class BrowseWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        window = makeWindow();
    }

    std::unique_ptr<Form1> makeWindow() {
        const quorvat::UserFolders user{QDir::toNativeSeparators(dir.filePath("config")),
                                        QDir::toNativeSeparators(dir.filePath("documents"))};
        return std::make_unique<Form1>(dir.path(), user);
    }

    void paste(const QStringList& lines) {
        window->Text5->setPlainText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }

    const quorvat::TelemetryState& telemetry() const { return window->state().telemetry; }

    QTemporaryDir dir;
    std::unique_ptr<Form1> window;
};

}  // namespace

TEST_F(BrowseWindow, ViewMenuChoosesOneViewAndRemembersIt) {
    const QList<QAction*> menus = window->menuBar()->actions();
    ASSERT_EQ(menus.size(), 4);
    EXPECT_EQ(menus[1], window->MnuSettings->menuAction());
    EXPECT_EQ(menus[2], window->MnuView->menuAction());
    EXPECT_EQ(menus[3], window->MnuInfo);
    EXPECT_EQ(window->MnuView->title(), QStringLiteral("&View"));
    EXPECT_EQ(window->ViewBySample->text(), QStringLiteral("By &Sample Position"));
    EXPECT_EQ(window->ViewByFrame->text(), QStringLiteral("By &Frame"));
    EXPECT_EQ(window->ViewBySample->shortcut(), QKeySequence(QStringLiteral("Ctrl+1")));
    EXPECT_EQ(window->ViewByFrame->shortcut(), QKeySequence(QStringLiteral("Ctrl+2")));
    ASSERT_NE(window->ViewByFrame->actionGroup(), nullptr);
    EXPECT_TRUE(window->ViewByFrame->actionGroup()->isExclusive());
    EXPECT_EQ(window->ViewBySample->actionGroup(), window->ViewByFrame->actionGroup());
    EXPECT_TRUE(window->ViewBySample->isChecked());
    EXPECT_EQ(window->browseView(), BrowseView::BySamplePosition);

    window->ViewByFrame->trigger();
    EXPECT_FALSE(window->ViewBySample->isChecked());
    EXPECT_EQ(window->browseView(), BrowseView::ByFrame);
    EXPECT_EQ(makeWindow()->browseView(), BrowseView::ByFrame);

    window->ViewBySample->trigger();
    EXPECT_EQ(makeWindow()->browseView(), BrowseView::BySamplePosition);
}

TEST_F(BrowseWindow, ByFrameEveryBoxShowsItsNewestValueAndSaysWhereItCameFrom) {
    const QStringList lines = uitest::numberedFrames(250);
    paste(lines);
    window->HScroll1->setValue(121);
    window->ViewByFrame->trigger();

    // The position stays frame 121; the bar spans every frame held.
    EXPECT_EQ(window->HScroll1->maximum(), 250);
    EXPECT_EQ(window->HScroll1->value(), 121);
    EXPECT_EQ(window->Text2->text(), QStringLiteral("#121 / 250"));
    EXPECT_EQ(window->Text3[1]->text(), lines[120]);
    EXPECT_EQ(window->Text3[0]->text(), QStringLiteral("7260 sec   [00d 02:01:00]"));
    for (int ch = 0; ch < quorvat::ChannelCount; ++ch)
        EXPECT_FALSE(window->Text1[ch]->text().isEmpty()) << ch;
    EXPECT_EQ(window->Text1[24]->text(), QStringLiteral("121"));

    // Frame 121 is of page 0; channel 1 (page 1) last came with frame 118.
    const int sample = telemetry().sampleAtFrame(1, 121);
    ASSERT_EQ(telemetry().carrier(1, sample), 118);
    EXPECT_EQ(window->Text1[1]->text().toStdString(),
              quorvat::valueText(quorvat::ValueFormat::Fixed, telemetry().value(1, sample), "."));
    EXPECT_TRUE(window->Text1[1]->toolTip().contains(
        QStringLiteral("carried by frame 118, 180 s before this one")))
        << window->Text1[1]->toolTip().toStdString();
    EXPECT_EQ(textColour(window->Text1[1]), windowstyle::EarlierValueTextColor);
    EXPECT_EQ(textColour(window->Text1[0]), windowstyle::ValueTextColor);
    EXPECT_EQ(window->Text1[0]->toolTip(), window->Text1[0]->text());

    // Another channel keeps the frame and the bar; the chart plots it by frame.
    window->Option1[2]->click();
    EXPECT_EQ(window->HScroll1->maximum(), 250);
    EXPECT_EQ(window->Text2->text(), QStringLiteral("#121 / 250"));
    EXPECT_EQ(window->MSChart1->rowCount(), 250);
    EXPECT_EQ(window->MSChart1->markerRow(), 121);
    EXPECT_TRUE(window->MSChart1->hasValue(119));  // frame 119 is of page 2
    EXPECT_DOUBLE_EQ(window->MSChart1->data(119),
                     telemetry().value(2, telemetry().sampleAtFrame(2, 119)));
    EXPECT_FALSE(window->MSChart1->hasValue(121));
    EXPECT_EQ(window->MSChart1->rowLabel(121), QStringLiteral("7260"));

    // Back by sample position, where channel 2 holds 62 samples: its newest.
    window->ViewBySample->trigger();
    EXPECT_EQ(window->HScroll1->maximum(), 62);
    EXPECT_EQ(window->Text2->text(), QStringLiteral("#62 / 62"));
    EXPECT_EQ(window->MSChart1->rowCount(), 62);
    EXPECT_EQ(textColour(window->Text1[1]), windowstyle::ValueTextColor);
}

TEST_F(BrowseWindow, SnapshotByFrameNamesTheFrameOfAnEarlierValue) {
    paste(uitest::numberedFrames(8));
    const QString snapshot = QDir(dir.path()).filePath(QStringLiteral("quorvat_tlm.txt"));
    const auto snapshotLines = [&] {
        QFile file(snapshot);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().split('\n');
    };
    window->HScroll1->setValue(7);
    window->WriteTLMFile->trigger();
    const QList<QByteArray> bySample = snapshotLines();

    window->ViewByFrame->trigger();
    window->WriteTLMFile->trigger();
    const QList<QByteArray> byFrame = snapshotLines();
    ASSERT_EQ(byFrame.size(), 37);
    EXPECT_EQ(byFrame[3], QByteArray::fromStdString(uitest::numberedFrame(7)) + '\r');
    // Frame 7 is of page 2: channel 2 is its own, channel 0 came with frame 5.
    EXPECT_EQ(byFrame[6 + 2],
              (window->Option1[2]->text() + " : " + window->Text1[2]->text() + " mA\r").toUtf8());
    EXPECT_EQ(byFrame[6 + 0],
              (window->Option1[0]->text() + " : " + window->Text1[0]->text() + " mA   (frame 5)\r")
                  .toUtf8());
    EXPECT_TRUE(byFrame[6 + 3].endsWith(" mA   (frame 4)\r"));
    EXPECT_EQ(byFrame[6 + 24], "Payload Dat Page : 7 \r");
    for (const QByteArray& line : bySample) EXPECT_FALSE(line.contains("(frame ")) << line.data();
}

// A load that finds no frame keeps the frames held, by frame as by sample
// position: the count, the boxes, the raw line and the chart all still show
// them, and the bar still reaches every one.
TEST_F(BrowseWindow, ByFrameLoadWithoutFramesKeepsShowingTheFramesHeld) {
    const QString empty = dir.filePath(QStringLiteral("noframes.txt"));
    uitest::writeFile(empty, {QStringLiteral("receiver started"), QStringLiteral("no signal")});
    const QStringList lines = uitest::numberedFrames(250);
    window->ViewByFrame->trigger();
    const std::vector<std::pair<const char*, std::function<void()>>> roads = {
        {"paste", [&] { window->Text5->setPlainText(QStringLiteral("no frame here")); }},
        {"open", [&] { ASSERT_TRUE(window->openInputFile(empty)); }},
    };
    for (const auto& [road, load] : roads) {
        SCOPED_TRACE(road);
        paste(lines);
        window->Option1[2]->click();
        window->HScroll1->setValue(121);
        const QStringList before = uitest::valueTexts(*window);
        load();
        ASSERT_EQ(telemetry().FrameCount, 0);
        EXPECT_TRUE(window->Text4->text().contains(QStringLiteral("no frame lines found")))
            << window->Text4->text().toStdString();
        EXPECT_EQ(window->Text2->text(), QStringLiteral("#121 / 250"));
        EXPECT_EQ(uitest::valueTexts(*window), before);
        EXPECT_EQ(window->Text3[1]->text(), lines[120]);
        EXPECT_EQ(window->MSChart1->rowCount(), 250);
        EXPECT_EQ(window->MSChart1->markerRow(), 121);
        window->HScroll1->setValue(122);
        EXPECT_EQ(window->Text2->text(), QStringLiteral("#122 / 250"));
        EXPECT_EQ(window->Text3[1]->text(), lines[121]);
    }
}

// A field whose digits are not all there and hexadecimal shows no number.
TEST_F(BrowseWindow, NonReadingsShowNoNumberAndSayWhy) {
    QStringList lines = uitest::numberedFrames(8);
    lines[0] = QStringLiteral("quorvat.org 0A1B2C");         // page 0, battery voltage and all cut
    lines[1].replace(12 + 2 * 11, 2, QStringLiteral("ZZ"));  // page 1: channel 17
    lines[2].replace(12 + 2 * 2, 2, QStringLiteral("G0"));   // a bus time with a bad digit
    lines[3].replace(12 + 2 * 19, 2, QStringLiteral("X7"));  // page byte: the channel is unknown
    paste(lines);
    EXPECT_TRUE(window->Text4->text().contains(
        QStringLiteral("8 frames decoded, 4 frame lines with missing or bad digits")))
        << window->Text4->text().toStdString();

    window->HScroll1->setValue(1);
    EXPECT_EQ(window->Text1[16]->text(), QString());  // would read -0.05 V
    EXPECT_EQ(window->Text1[16]->toolTip(),
              QStringLiteral("the frame line ends before this field"));
    EXPECT_EQ(window->Text1[24]->text(), QString());
    EXPECT_EQ(window->Text1[17]->text(), QString());
    EXPECT_EQ(window->Text1[17]->toolTip(), QStringLiteral("'ZZ' is no hex number"));
    EXPECT_FALSE(window->Text1[13]->text().isEmpty());  // the frame's good fields read
    EXPECT_EQ(window->Text1[3]->text(), QString());     // frame 4's page byte is not hex
    EXPECT_TRUE(
        window->Text1[3]->toolTip().contains(QStringLiteral("channel of this field is unknown")))
        << window->Text1[3]->toolTip().toStdString();

    window->HScroll1->setValue(3);
    EXPECT_EQ(window->Text3[0]->text(), QStringLiteral("unknown (bad digits)"));
    EXPECT_FALSE(window->Text1[24]->text().isEmpty());

    // The chart leaves a gap where a sample is no reading.
    window->Option1[24]->click();
    EXPECT_FALSE(window->MSChart1->hasValue(1));
    EXPECT_TRUE(window->MSChart1->hasValue(2));
}

// The chart's times of a paged channel are those of the frames that carried its samples.
TEST_F(BrowseWindow, ChartTimesAreThoseOfTheCarryingFrames) {
    paste(uitest::numberedFrames(12));
    window->Option1[1]->click();  // page 1: frames 2, 6, 10
    ASSERT_EQ(telemetry().count(1), 3);
    ASSERT_EQ(telemetry().time(1, 3), 720);  // stamped by frame 12, as the store keeps it
    EXPECT_EQ(window->MSChart1->rowLabel(1), QStringLiteral("120"));
    EXPECT_EQ(window->MSChart1->rowLabel(2), QStringLiteral("360"));
    EXPECT_EQ(window->MSChart1->rowLabel(3), QStringLiteral("600"));
}

// Following by frame: the newest frame shows every channel's latest value and
// moves on with arrivals; another frame stays on its frame as older ones go.
TEST_F(BrowseWindow, FollowingByFrameShowsTheLatestValueOfEveryChannel) {
    const QString path = dir.filePath(QStringLiteral("pass.log"));
    const auto append = [&](int first, int last) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        for (int k = first; k <= last; ++k)
            file.write("rx: " + QByteArray::fromStdString(uitest::numberedFrame(k)) + "\r\n");
    };
    append(1, 990);
    window->setBrowseView(BrowseView::ByFrame);
    ASSERT_TRUE(window->followInputFile(path));
    window->Option1[1]->click();  // a paged channel: the bar still spans every frame
    EXPECT_EQ(window->Text2->text(), QStringLiteral("#990 / 990"));

    append(991, 1010);  // ten older frames give way
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return telemetry().frameLine(1000) == uitest::numberedFrame(1010); }, 20000));
    EXPECT_EQ(window->Text2->text(), QStringLiteral("#1000 / 1000"));
    EXPECT_EQ(window->Text3[1]->text().toStdString(), uitest::numberedFrame(1010));
    for (int ch = 0; ch < quorvat::ChannelCount; ++ch) {
        const int newest = telemetry().count(ch);
        EXPECT_EQ(window->Text1[ch]->text().toStdString(),
                  quorvat::valueText(quorvat::ChannelTable[ch].format,
                                     telemetry().value(ch, newest), "."))
            << ch;
    }

    window->HScroll1->setValue(500);  // numbered frame 510
    append(1011, 1020);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return telemetry().frameLine(1000) == uitest::numberedFrame(1020); }, 20000));
    EXPECT_EQ(window->HScroll1->value(), 490);
    EXPECT_EQ(window->Text3[1]->text().toStdString(), uitest::numberedFrame(510));
    window->stopFollowing();
}

// Derived channels in the window: derived.ini at start-up and edited while
// the window runs, the panel of
// values at the frame shown in either view with limit colours and the frames
// their inputs came from, and a derived channel's history in the chart.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "alarmmonitor.h"
#include "uisupport.h"
#include "valuetext.h"
#include "windowstyle.h"

using namespace quorvat;

namespace {

using namespace windowstyle;

// Over numbered frames (bus time 60 k, Payload Dat Page k, Solar Panel 1
// carried by frames 1, 5, 9): Twice is 2 k; Sum needs a Solar Panel 1
// reading at most two frames old.
constexpr char TestDerived[] =
    "Twice [x] = counters_payload_dat_page * 2\r\n"
    "Sum = solar_current_solar_panel_1 + counters_payload_dat_page ; max age 120\r\n";

class DerivedWindow : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void write(const char* name, const QByteArray& text) {
        QFile file(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    void start(int frames = 0) {
        window = std::make_unique<Form1>(
            dir.path(),
            quorvat::UserFolders{dir.path(), dir.filePath(QStringLiteral("documents"))});
        startupStatus = window->Text4->text();
        if (frames == 0) return;
        const QString log = dir.filePath(QStringLiteral("pass.log"));
        uitest::writeFile(log, uitest::numberedFrames(frames));
        window->openFileNameProvider = [log] { return log; };
        window->MenuTextFileOpen->trigger();
        ASSERT_EQ(window->state().telemetry.FrameCount, frames);
    }
    QTreeWidgetItem* item(int index) const { return window->DerivedList->topLevelItem(index); }
    double solarPanel1(int frame) const {
        return decodeFrame(uitest::numberedFrame(frame)).value(0);
    }

    QTemporaryDir dir;
    std::unique_ptr<Form1> window;
    QString startupStatus;
};

TEST_F(DerivedWindow, StartUpSaysWhatTheFileDefinesAndLeftOut) {
    start();
    EXPECT_EQ(startupStatus, "") << "no files, nothing said";
    EXPECT_TRUE(window->state().derived.channels.empty());

    write("derived.ini", TestDerived);
    write("limits.ini", "Derived: Twice = , , 15, 19\n");
    start();
    EXPECT_EQ(startupStatus, "limits.ini: limits for 1 channel; derived.ini: 2 derived channels");
    ASSERT_EQ(window->state().limits.derived.size(), 2u);
    EXPECT_EQ(window->state().limits.derived[0].redHigh, 19) << "limits name derived channels";

    write("derived.ini", "Twice = counters_payload_dat_page * 2\nBad = nothing + 1\nTwice = 3\n");
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("limits.ini"))));
    start(3);
    EXPECT_EQ(startupStatus,
              "derived.ini: 2 lines left out, the first is line 2: unknown name 'nothing' at "
              "column 7");
    EXPECT_EQ(window->state().derived.channels.size(), 1u);
    // Told once more with the first load, as the limits file's problems are.
    EXPECT_TRUE(window->Text4->text().endsWith(
        QStringLiteral("; derived.ini: 2 lines left out, the first is line 2: unknown name "
                       "'nothing' at column 7")))
        << window->Text4->text().toStdString();
}

TEST_F(DerivedWindow, FoundWithTheConfigurationElseBesideTheProgram) {
    const QDir root(dir.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("program")) && root.mkpath(QStringLiteral("user")));
    const QString program = dir.filePath(QStringLiteral("program"));
    const quorvat::UserFolders user{dir.filePath(QStringLiteral("user")),
                                    dir.filePath(QStringLiteral("documents"))};
    auto writeIn = [](const QString& folder, const QByteArray& text) {
        QFile file(QDir(folder).filePath(QStringLiteral("derived.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    writeIn(program, "Beside = 1\n");
    EXPECT_EQ(Form1(program, user).state().derived.names(), std::vector<std::string>{"Beside"});
    writeIn(user.config, "User = 1\n");
    EXPECT_EQ(Form1(program, user).state().derived.names(), std::vector<std::string>{"User"});
}

TEST_F(DerivedWindow, PanelShowsTheValuesAtTheShownFrameInEitherView) {
    write("derived.ini", TestDerived);
    write("limits.ini", "Derived: Twice = , , 15, 19\n");
    start(12);
    const int narrow = window->client()->width();
    EXPECT_FALSE(window->derivedPanelShown());
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(window->derivedPanelShown());
    EXPECT_TRUE(window->ViewDerived->isChecked());
    EXPECT_GT(window->client()->width(), narrow) << "the panel sits beside the boxes";
    ASSERT_EQ(window->DerivedList->topLevelItemCount(), 2);
    EXPECT_EQ(item(0)->text(0), "Twice");
    EXPECT_EQ(item(0)->text(2), "x");

    struct Case {
        BrowseView view;
        int position;
        QString twice, sum;
        QColor colour;
    };
    const QString sum3 = QString::fromStdString(valueText(ValueFormat::Fixed, solarPanel1(1) + 3));
    const QString sum10 =
        QString::fromStdString(valueText(ValueFormat::Fixed, solarPanel1(9) + 10));
    const QString sum5 = QString::fromStdString(valueText(ValueFormat::Fixed, solarPanel1(5) + 5));
    const Case cases[] = {
        {BrowseView::ByFrame, 3, "6.00", sum3, ValueTextColor},
        {BrowseView::ByFrame, 4, "8.00", "", ValueTextColor},  // Solar Panel 1 too old
        {BrowseView::ByFrame, 5, "10.00", sum5, ValueTextColor},
        {BrowseView::ByFrame, 8, "16.00", "", LimitYellowTextColor},
        {BrowseView::ByFrame, 10, "20.00", sum10, LimitRedTextColor},
        // By sample position: the frame of channel 26's sample, here the position.
        {BrowseView::BySamplePosition, 3, "6.00", sum3, ValueTextColor},
        {BrowseView::BySamplePosition, 12, "24.00", "", LimitRedTextColor},
    };
    for (const Case& c : cases) {
        window->setBrowseView(c.view);
        window->HScroll1->setValue(c.position);
        SCOPED_TRACE(c.position);
        EXPECT_EQ(item(0)->text(1), c.twice);
        EXPECT_EQ(item(1)->text(1), c.sum);
        EXPECT_EQ(item(0)->foreground(1).color(), c.colour);
        EXPECT_EQ(item(0)->font(1).bold(), c.colour == LimitRedTextColor);
    }
    EXPECT_TRUE(item(0)->toolTip(1).contains(QStringLiteral("24.00 x; above red high 19.00 x")))
        << item(0)->toolTip(1).toStdString();
    EXPECT_EQ(item(0)->data(1, Qt::AccessibleDescriptionRole).toString(), "above red high 19.00 x");

    // The tooltip names the frames the inputs came from.
    window->HScroll1->setValue(3);
    const QString tip = item(1)->toolTip(1);
    EXPECT_TRUE(tip.contains(
        QStringLiteral("solar_current_solar_panel_1: carried by frame 1, 120 s before this one")))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("counters_payload_dat_page: this frame")));
    window->HScroll1->setValue(4);
    EXPECT_TRUE(item(1)->toolTip(1).contains(QStringLiteral("No value at frame 4")));

    window->ViewDerived->trigger();
    EXPECT_FALSE(window->derivedPanelShown());
    EXPECT_EQ(window->client()->width(), narrow);
}

TEST_F(DerivedWindow, ADoubleClickPlotsTheHistoryUntilAChannelIsChosen) {
    write("derived.ini", TestDerived);
    start(12);
    window->setDerivedPanelShown(true);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->setBrowseView(BrowseView::BySamplePosition);
    window->Option1_Click(0);  // Solar Panel 1: three samples, from frames 1, 5, 9
    window->HScroll1->setValue(2);

    QTreeWidget* list = window->DerivedList;
    const QPoint at = list->visualItemRect(item(1)).center();
    // A double-click is a click and a second press taken as a double-click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(window->plottedDerived(), 1);
    EXPECT_EQ(window->Frame1->title(), "Derived: Sum[]");
    ChartAdapter& chart = *window->MSChart1;
    ASSERT_EQ(chart.rowCount(), 12) << "a row per frame held";
    for (int frame = 1; frame <= 12; ++frame) {
        const int last = (frame - 1) / 4 * 4 + 1;  // the frame that carried Solar Panel 1
        SCOPED_TRACE(frame);
        EXPECT_EQ(chart.hasValue(frame), frame - last <= 2);
        if (chart.hasValue(frame)) {
            EXPECT_DOUBLE_EQ(chart.data(frame), solarPanel1(last) + frame);
        }
    }
    // By sample position the frame shown is that of channel 26's sample, a
    // frame of its own at every position.
    EXPECT_EQ(chart.markerRow(), 2);
    EXPECT_EQ(item(1)->text(1),
              QString::fromStdString(valueText(ValueFormat::Fixed, solarPanel1(1) + 2)));
    // A click on a frame shows it, as far as the selected channel's positions reach.
    window->setBrowseView(BrowseView::ByFrame);
    emit chart.rowClicked(10);
    EXPECT_EQ(window->HScroll1->value(), 10);
    EXPECT_EQ(chart.markerRow(), 10);
    EXPECT_EQ(window->plottedDerived(), 1) << "a change of view keeps the derived channel";

    window->Check1->click();  // a line: the derived channel stays
    EXPECT_EQ(window->plottedDerived(), 1);
    EXPECT_EQ(chart.chartType(), ChartAdapter::ChartType::Line2d);

    window->Option1[24]->click();
    EXPECT_FALSE(window->plottedDerived());
    EXPECT_EQ(chart.rowCount(), 12);
    EXPECT_EQ(chart.data(5), 5);
}

TEST_F(DerivedWindow, WithoutDefinitionsThePanelSaysSo) {
    start(3);
    window->setDerivedPanelShown(true);
    ASSERT_EQ(window->DerivedList->topLevelItemCount(), 1);
    EXPECT_TRUE(item(0)->text(0).startsWith(QStringLiteral("No derived channels")));
    EXPECT_FALSE(item(0)->flags() & Qt::ItemIsEnabled);
}

// An edit of derived.ini shows at once: in place, by an editor's rename
// (after which an edit in place is still seen), and a removal.
TEST_F(DerivedWindow, AnEditedFileShowsAtOnce) {
    write("derived.ini", TestDerived);
    write("limits.ini", "Derived: Twice = , , 15, 19\n");
    start(12);
    window->setDerivedPanelShown(true);
    window->HScroll1->setValue(10);
    window->PlotDerived(0);
    constexpr int Deadline = 10000;

    // Twice moves down a line with a new formula: its limit, its plotted
    // history and the alarms on it go with it.
    write("derived.ini",
          "Triple [y] = counters_payload_dat_page * 3\r\n"
          "Twice [x] = counters_payload_dat_page * 2 + 1\r\n");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return window->DerivedList->topLevelItemCount() == 2 && item(0)->text(0) == "Triple";
        },
        Deadline));
    EXPECT_EQ(window->Text4->text().toStdString(),
              "limits.ini: limits for 1 channel; derived.ini: 2 derived channels; 1 alarm (1 "
              "red) unacknowledged");
    EXPECT_EQ(item(0)->text(1), "30.00");
    EXPECT_EQ(item(1)->text(1), "21.00");
    EXPECT_EQ(item(1)->foreground(1).color(), LimitRedTextColor);
    EXPECT_EQ(window->plottedDerived(), 1);
    EXPECT_EQ(window->MSChart1->data(10), 21);
    EXPECT_EQ(window->Frame1->title(), "Derived: Twice[x]");
    ASSERT_FALSE(window->alarmMonitor()->alarms().empty());
    for (const Alarm& alarm : window->alarmMonitor()->alarms())
        EXPECT_EQ(window->alarmMonitor()->channelName(alarm.channel), "Derived: Twice");

    // Saved by a rename, with a bad line.
    {
        QSaveFile file(dir.filePath(QStringLiteral("derived.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Twice = counters_payload_dat_page * 2\nBad = nothing + 1\n");
        ASSERT_TRUE(file.commit());
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->DerivedList->topLevelItemCount() == 1; }, Deadline));
    EXPECT_EQ(window->Text4->text().toStdString(),
              "limits.ini: limits for 1 channel; derived.ini: 1 line left out, the first is "
              "line 2: unknown name 'nothing' at column 7; 1 alarm (1 red) unacknowledged");
    EXPECT_EQ(item(0)->text(1), "20.00");
    EXPECT_EQ(window->plottedDerived(), 0);
    // The renamed file is watched in turn.
    {
        QFile file(dir.filePath(QStringLiteral("derived.ini")));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("Half = counters_payload_dat_page / 2\n");
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->DerivedList->topLevelItemCount() == 2; }, Deadline));
    EXPECT_EQ(item(1)->text(1), "5.00");

    // Gone: the panel says so, the chart shows the selected channel and the
    // limits naming a derived channel are bad lines.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("derived.ini"))));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->state().derived.channels.empty(); }, Deadline));
    ASSERT_EQ(window->DerivedList->topLevelItemCount(), 1);
    EXPECT_TRUE(item(0)->text(0).startsWith(QStringLiteral("No derived channels")));
    EXPECT_FALSE(window->plottedDerived());
    const int ch = window->state().telemetry.SelectedChannel;
    EXPECT_EQ(window->Frame1->title(),
              window->Option1[ch]->text() + "[" + window->Label2[ch]->text() + "]");
    EXPECT_TRUE(window->alarmMonitor()->alarms().empty());
    EXPECT_TRUE(window->Text4->text().startsWith(QStringLiteral("limits.ini: 1 line ignored")))
        << window->Text4->text().toStdString();
    EXPECT_TRUE(window->Text4->text().endsWith(QStringLiteral("; derived.ini: 0 derived channels")))
        << window->Text4->text().toStdString();
}

// A configuration folder made while the window runs is seen, however many
// of its parents are made with it.
TEST_F(DerivedWindow, AConfigurationFolderMadeLaterIsWatched) {
    const QString program = dir.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(program));
    const QString config = dir.filePath(QStringLiteral("home/.config/quorvat"));
    window = std::make_unique<Form1>(
        program, quorvat::UserFolders{config, dir.filePath(QStringLiteral("documents"))});
    window->setDerivedPanelShown(true);
    ASSERT_TRUE(window->state().derived.channels.empty());

    ASSERT_TRUE(QDir().mkpath(config));
    write("home/.config/quorvat/derived.ini", TestDerived);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->state().derived.channels.size() == 2; }, 10000));
    EXPECT_EQ(item(0)->text(0), QStringLiteral("Twice"));
}

}  // namespace

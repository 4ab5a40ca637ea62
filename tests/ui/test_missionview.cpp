// The mission view over a mission held in memory: channels and their axes,
// the three time axes, pass gaps, zoom and the whole mission, markers, hover,
// keyboard, "Go to" into the main window, and the exports.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

#include "channeltable.h"
#include "importer.h"
#include "logimport.h"
#include "missionalarms.h"
#include "missionarchive.h"
#include "missionhub.h"
#include "missionmemory.h"
#include "missionview.h"
#include "uisupport.h"

using namespace quorvat;

namespace {

using quorvat::TimeAxis;
using uitest::numberedFrame;

constexpr std::int64_t Start = 1511518320000;  // 2017-11-24 10:12:00 UTC
constexpr int PassFrames = 600;
constexpr std::int64_t PassEveryMs = 100 * 60 * 1000;  // a pass every 100 minutes
constexpr int Battery = 16;                            // Health 2: Battery Voltage [V]
constexpr int CommVoltage = 17;                        // Health 2: COMM Voltage [V]
constexpr int StartupCounter = 9;                      // no unit
constexpr int ExperimentPhase = 11;                    // no unit

// Frame k (from 1) of `passes` passes of PassFrames frames a second apart:
// received 2 s after its satellite time by KV-1 (and every third by OZ-2 too),
// the bus clock restarting at the third pass. Digits of numbered frame k, so
// that the main window shows channel 24 = k for it.
std::vector<quorvat::MemoryFrame> passes(int count) {
    std::vector<quorvat::MemoryFrame> frames;
    int k = 0;
    for (int pass = 0; pass < count; ++pass) {
        for (int i = 0; i < PassFrames; ++i) {
            ++k;
            quorvat::MemoryFrame f;
            const std::int64_t t = Start + pass * PassEveryMs + i * 1000;
            f.frame.satelliteMs = t;
            f.frame.receivedMs = t + 2000;
            f.frame.busTime = static_cast<std::int32_t>(pass < 2 ? 100000 + (t - Start) / 1000
                                                                 : (t - Start) / 1000 - 12000);
            f.frame.stations = k % 3 == 0 ? "KV-1;OZ-2" : "KV-1";
            f.frame.digits = numberedFrame(k).substr(quorvat::FrameMarker.size());
            f.epoch = pass < 2 ? 1 : 2;
            f.values[Battery] = 3.9 + 0.1 * std::sin(i / 50.0) - 0.01 * pass;
            f.values[CommVoltage] = 5.0 + 0.01 * (i % 7);
            f.values[StartupCounter] = pass < 2 ? 4 : 5;
            f.values[ExperimentPhase] = 2;
            frames.push_back(f);
        }
    }
    return frames;
}

class MissionViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mission = std::make_shared<quorvat::MemoryMission>(passes(3), "/data/mission.sqlite");
        quorvat::LimitsTable limits;
        limits.channels[Battery] = {3.5, 3.82, 4.13, 4.2};
        view = std::make_unique<MissionView>(mission, limits);
        view->resize(1000, 600);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->loadFrames = [this](const MissionFrames& frames) {
            asked.push_back(frames);
            return QString();
        };
        settle();
    }
    // Lets the chart lay out and draw.
    void settle() {
        QCoreApplication::processEvents();
        view->chart->redraw();
        view->chart->plot()->replot(QCustomPlot::rpImmediateRefresh);
    }
    MissionChart& chart() { return *view->chart; }

    std::shared_ptr<quorvat::MemoryMission> mission;
    std::unique_ptr<MissionView> view;
    std::vector<MissionFrames> asked;
};

TEST_F(MissionViewTest, OpensOnTheWholeMissionOfOneChannelWithItsSummary) {
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Mission History"));
    EXPECT_FALSE(view->isModal());
    EXPECT_EQ(view->chosenChannels(), std::vector<int>{Battery});
    const auto [lower, upper] = chart().shownSpan();
    EXPECT_LT(lower, Start / 1000.0);
    EXPECT_GT(upper, (Start + 2 * PassEveryMs + (PassFrames - 1) * 1000) / 1000.0);
    const QString summary = view->summaryLabel->text();
    EXPECT_TRUE(summary.contains(QStringLiteral("1800 frames"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("2 stations: KV-1 (1800), OZ-2 (600)")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("2017-11-24 10:12:00 to 2017-11-24 13:41:59 UTC")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("2 epochs"))) << summary.toStdString();
    // The channel list: seven groups with the main window's names and units.
    ASSERT_EQ(view->channelList->topLevelItemCount(), 7);
    EXPECT_EQ(view->channelList->topLevelItem(4)->text(0), QStringLiteral("Health 2"));
    EXPECT_EQ(view->channelList->topLevelItem(4)->child(0)->text(0),
              QStringLiteral("Battery Voltage [V]"));
}

// Fifteen stations: the summary wraps and names the first six, its tooltip
// and its accessible description every one, and the view stays within the
// screen's available area.
TEST(MissionViewSummary, ManyStationsNeverWidenTheView) {
    std::vector<quorvat::MemoryFrame> frames = passes(1);
    QStringList all;
    for (int s = 1; s <= 15; ++s)
        all << QStringLiteral("STATION-%1").arg(s, 2, 10, QLatin1Char('0'));
    for (quorvat::MemoryFrame& f : frames)
        f.frame.stations = all.join(QLatin1Char(';')).toStdString();
    MissionView view(std::make_shared<quorvat::MemoryMission>(frames, "/data/mission.sqlite"), {});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QString shown = view.summaryLabel->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("600 frames, 15 stations: STATION-01 (600), ")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("STATION-06 (600), and 9 more;")))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("STATION-07"))) << shown.toStdString();
    const QString whole = view.summaryLabel->toolTip();
    EXPECT_TRUE(whole.contains(QStringLiteral("STATION-15 (600);"))) << whole.toStdString();
    EXPECT_EQ(view.summaryLabel->accessibleDescription(), whole);
    EXPECT_TRUE(view.summaryLabel->wordWrap());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(view.frameGeometry().width(), area.width());
    EXPECT_LE(view.frameGeometry().height(), area.height());
    EXPECT_LE(view.minimumSizeHint().width(), area.width());
}

TEST_F(MissionViewTest, ChannelsOfOneUnitShareAnAxisAndThoseWithoutHaveTheirOwn) {
    view->setChannelChosen(CommVoltage, true);
    view->setChannelChosen(StartupCounter, true);
    view->setChannelChosen(ExperimentPhase, true);
    settle();
    ASSERT_EQ(chart().lines().size(), 4u);
    // In channel order: Startup Counter, Experiment Phase, Battery, COMM Voltage.
    EXPECT_EQ(chart().lines()[2].channel, Battery);
    EXPECT_EQ(chart().valueAxis(2), chart().valueAxis(3));
    EXPECT_NE(chart().valueAxis(0), chart().valueAxis(1));
    EXPECT_NE(chart().valueAxis(0), chart().valueAxis(2));
    EXPECT_EQ(chart().valueAxis(0)->label(), QStringLiteral("Health 0: Startup Counter"));
    // The shared axis takes in both lines.
    const QCPRange range = chart().valueAxis(2)->range();
    EXPECT_LT(range.lower, 3.8);
    EXPECT_GT(range.upper, 5.06);
}

TEST_F(MissionViewTest, EachChannelKeepsItsColourWhateverElseIsShown) {
    const QString battery = chart().line(0)->pen().color().name();
    EXPECT_EQ(battery, missionLineColor(Battery).color.name());
    // Startup Counter comes before Battery Voltage, COMM Voltage after it.
    view->setChannelChosen(StartupCounter, true);
    view->setChannelChosen(CommVoltage, true);
    settle();
    ASSERT_EQ(chart().lines().at(1).channel, Battery);
    EXPECT_EQ(chart().line(1)->pen().color().name(), battery);
    EXPECT_NE(chart().line(0)->pen().color().name(), battery);
    EXPECT_NE(chart().line(2)->pen().color().name(), battery);
}

TEST_F(MissionViewTest, TheLegendNamesEachLineInItsColourAboveThePlotAndInTheSavedChart) {
    // Lines of six colours and six axes, more than one row of the legend holds.
    for (int ch : {0, 5, CommVoltage, StartupCounter, ExperimentPhase, 13})
        view->setChannelChosen(ch, true);
    view->resize(900, 600);
    settle();
    QCustomPlot* plot = chart().plot();
    const QCPLegend* legend = plot->legend;
    std::map<QString, QColor> named;
    for (int i = 0; i < legend->itemCount(); ++i) {
        auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(i));
        if (!item) continue;
        named[item->plottable()->name()] = item->plottable()->pen().color();
        // Above the plot area, hiding no data, and whole within the chart.
        const QRect at = item->outerRect();
        EXPECT_FALSE(at.intersects(plot->axisRect()->rect()));
        EXPECT_TRUE(plot->rect().contains(at));
        EXPECT_GE(at.width(), static_cast<QCPLayoutElement*>(item)->minimumOuterSizeHint().width());
    }
    ASSERT_EQ(named.size(), chart().lines().size());
    EXPECT_EQ(named.count(QStringLiteral("Health 2: Battery Voltage [V]")), 1u);
    EXPECT_EQ(named.count(QStringLiteral("Health 0: Startup Counter")), 1u);

    // The saved chart has the legend: a mark of each line's colour in it.
    QTemporaryDir dir;
    const QString pngPath = dir.filePath(QStringLiteral("chart.png"));
    view->savePngFileNameProvider = [&] { return pngPath; };
    view->savePngButton->click();
    const QImage image(pngPath);
    ASSERT_EQ(image.width(), plot->width());
    const int top = image.height() - plot->height();  // the caption above the chart
    ASSERT_GT(top, 0);
    const QRect area = legend->outerRect().translated(0, top) & image.rect();
    for (const MissionChart::Line& line : chart().lines()) {
        const QRgb colour = missionLineColor(line.channel).color.rgb();
        int marked = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) marked += image.pixel(x, y) == colour;
        EXPECT_GT(marked, 20) << line.title().toStdString();
    }
    // Assistive technology hears the lines and their colours.
    EXPECT_TRUE(chart().accessibleDescription().contains(
        QStringLiteral("Health 2: Battery Voltage [V] in %1").arg(missionLineColor(Battery).name)))
        << chart().accessibleDescription().toStdString();

    // Without lines, no legend, and the plot area keeps the chart's width.
    for (int ch : view->chosenChannels()) view->setChannelChosen(ch, false);
    settle();
    EXPECT_FALSE(legend->visible());
    EXPECT_GT(plot->axisRect()->width(), plot->width() / 2);
}

TEST_F(MissionViewTest, AnAxisNamesItsLinesAsFarAsTheyFitAndTakesTheColourOfALoneLine) {
    view->setChannelChosen(CommVoltage, true);
    view->setChannelChosen(StartupCounter, true);
    // Startup Counter on an axis of its own, Battery and COMM Voltage sharing one.
    const struct {
        int height;
        QString title;  // empty: any that fits
    } cases[] = {
        {1400, QStringLiteral("Health 2: Battery Voltage, Health 2: COMM Voltage [V]")},
        {600, QString()},
        {250, QStringLiteral("[V]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        view->resize(1000, c.height);
        settle();
        const QCPAxis* shared = chart().valueAxis(1);
        ASSERT_EQ(shared, chart().valueAxis(2));
        const QString title = shared->label();
        EXPECT_TRUE(title.endsWith(QStringLiteral("[V]"))) << title.toStdString();
        EXPECT_LE(QFontMetrics(shared->labelFont()).horizontalAdvance(title),
                  chart().plot()->axisRect()->height())
            << title.toStdString();
        if (!c.title.isEmpty()) {
            EXPECT_EQ(title.toStdString(), c.title.toStdString());
        }
        EXPECT_EQ(shared->labelColor().name().toStdString(), "#000000");
        const QCPAxis* lone = chart().valueAxis(0);
        const QColor colour = missionLineColor(StartupCounter).color;
        EXPECT_EQ(lone->labelColor().name().toStdString(), colour.name().toStdString());
        EXPECT_EQ(lone->tickLabelColor().name().toStdString(), colour.name().toStdString());
        EXPECT_EQ(lone->basePen().color().name().toStdString(), colour.name().toStdString());
    }
}

TEST(MissionLineColours, ReadOnWhiteStayClearOfTheLimitsAndDifferOnAnAxis) {
    const auto linear = [](int v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    for (int ch = 0; ch < quorvat::ChannelCount; ++ch) {
        SCOPED_TRACE(ch);
        const QColor colour = missionLineColor(ch).color;
        // A contrast with white of at least 3:1.
        const double luminance = 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) +
                                 0.0722 * linear(colour.blue());
        EXPECT_GE(1.05 / (luminance + 0.05), 3.0);
        // No red, orange, amber or yellow: those mark the limits.
        if (colour.hsvSaturation() > 60) {
            EXPECT_GT(colour.hsvHue(), 60);
            EXPECT_LT(colour.hsvHue(), 340);
        }
        // Channels of one unit share an axis: their lines all differ.
        const std::string_view unit = quorvat::ChannelTable[ch].unit;
        for (int other = 0; other < ch; ++other) {
            if (!unit.empty() && quorvat::ChannelTable[other].unit == unit) {
                EXPECT_NE(missionLineColor(other).color.name(), colour.name()) << "and " << other;
            }
        }
    }
}

TEST_F(MissionViewTest, DrawsAgainstEachTimeAxis) {
    const struct {
        TimeAxis axis;
        double first;
        QString label;
    } cases[] = {
        {TimeAxis::SatelliteTime, Start / 1000.0, QStringLiteral("Satellite time (UTC)")},
        {TimeAxis::ReceiveUtc, Start / 1000.0 + 2, QStringLiteral("Receive time (UTC)")},
        // The third pass restarted the bus clock: it is a run of its own, after
        // the first epoch's.
        {TimeAxis::BusSeconds, 100000, QStringLiteral("Bus time [s]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        view->setTimeAxis(c.axis);
        settle();
        EXPECT_EQ(chart().timeAxis(), c.axis);
        EXPECT_DOUBLE_EQ(chart().lines()[0].series.x.front(), c.first);
        EXPECT_EQ(chart().plot()->xAxis->label(), c.label);
        EXPECT_EQ(chart().lines()[0].series.size(), 3u * PassFrames);
    }
}

TEST_F(MissionViewTest, BusSecondsDrawEachClockRunApartAndFramesOfUnknownEpochLast) {
    // Frames of a log without receive times: no epoch, no satellite time.
    std::vector<quorvat::MemoryFrame> stray(20);
    for (int i = 0; i < 20; ++i) {
        stray[i].frame.busTime = 500000 + i;
        stray[i].frame.stations = "ZZ-3";
        stray[i].frame.digits = numberedFrame(9000 + i).substr(quorvat::FrameMarker.size());
        stray[i].values[Battery] = 4.0;
    }
    mission->add(stray);
    view->missionChanged();
    view->setTimeAxis(TimeAxis::BusSeconds);
    settle();
    const quorvat::MissionSeries& s = chart().lines()[0].series;
    ASSERT_EQ(s.size(), 3u * PassFrames + 20);
    // The first two passes, the third after the reset, then the stray frames.
    EXPECT_EQ(s.runStarts, (std::vector<std::size_t>{0, 2 * PassFrames, 3 * PassFrames}));
    const QString text = view->sampleText({0, 3 * PassFrames + 1});
    EXPECT_TRUE(text.contains(QStringLiteral("Received: no receive time"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Satellite time: unknown"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Bus time: 500001 s"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Stations: ZZ-3"))) << text.toStdString();
    const QString summary = view->summaryLabel->text();
    EXPECT_TRUE(summary.contains(QStringLiteral("1820 frames, 3 stations")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("2 epochs"))) << summary.toStdString();
}

TEST_F(MissionViewTest, LineBreaksBetweenPassesAndDrawsAFewPointsPerColumn) {
    const auto& drawn = chart().line(0)->points().y;
    EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(), [](double y) { return std::isnan(y); }), 2);
    EXPECT_LE(chart().drawnPoints(0), 4u * chart().plot()->axisRect()->width() + 2 * 4 + 2);
    EXPECT_FALSE(chart().markersShown());
}

TEST_F(MissionViewTest, WheelZoomsHomeAndWholeMissionShowItAll) {
    const auto whole = chart().shownSpan();
    QCustomPlot* plot = chart().plot();
    const QPointF centre = plot->axisRect()->rect().center();
    for (int i = 0; i < 30; ++i) {
        QWheelEvent wheel(centre, plot->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &wheel);
    }
    settle();
    const auto zoomed = chart().shownSpan();
    EXPECT_LT(zoomed.second - zoomed.first, (whole.second - whole.first) / 20);
    // Zoomed in far, every sample shows with a marker.
    EXPECT_TRUE(chart().markersShown());
    EXPECT_TRUE(chart().line(0)->markers());

    chart().setFocus();
    QTest::keyClick(&chart(), Qt::Key_Home);
    settle();
    EXPECT_EQ(chart().shownSpan(), whole);
    chart().zoom(0.1, whole.first);
    settle();
    EXPECT_NE(chart().shownSpan(), whole);
    view->wholeMissionButton->click();
    settle();
    EXPECT_EQ(chart().shownSpan(), whole);
}

TEST_F(MissionViewTest, OneNotchOfTheWheelHalvesTheSpanAboutThePointer) {
    QCustomPlot* plot = chart().plot();
    const QRect area = plot->axisRect()->rect();
    const QPointF pointer(area.left() + area.width() / 4.0, area.center().y());
    const double under = plot->xAxis->pixelToCoord(pointer.x());
    const auto [lower, upper] = chart().shownSpan();
    for (const int notch : {120, -120}) {
        SCOPED_TRACE(notch);
        QWheelEvent wheel(pointer, plot->mapToGlobal(pointer), QPoint(), QPoint(0, notch),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &wheel);
        settle();
        const auto [zoomedLower, zoomedUpper] = chart().shownSpan();
        EXPECT_NEAR((zoomedUpper - zoomedLower) / (upper - lower), notch > 0 ? 0.5 : 1.0, 1e-6);
        EXPECT_NEAR(plot->xAxis->pixelToCoord(pointer.x()), under, (upper - lower) / area.width());
    }
}

TEST_F(MissionViewTest, HoverTellsTimesValueStationsAndTheLimit) {
    // Sample 3 of the second pass (frame 603): heard by both stations.
    const std::size_t index = PassFrames + 2;
    const double t = chart().lines()[0].series.x[index];
    chart().showSpan(t - 30, t + 30);
    settle();
    const MissionChart::Sample sample{0, index};
    const QPointF at = chart().pixelOf(sample);
    ASSERT_EQ(chart().sampleAt(at), sample);
    const QString text = view->sampleText(sample);
    const double value = chart().lines()[0].series.y[index];
    EXPECT_TRUE(text.contains(
        QStringLiteral("Health 2: Battery Voltage: %1 V").arg(QString::number(value, 'f', 2))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Received: 2017-11-24 11:52:04 UTC")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Satellite time: 2017-11-24 11:52:02 UTC")));
    EXPECT_TRUE(text.contains(QStringLiteral("Bus time: 106002 s")));
    EXPECT_TRUE(text.contains(QStringLiteral("Stations: KV-1, OZ-2"))) << text.toStdString();
    // Values below 3.82 V are yellow: the hover names the limit, the chart colours the sample.
    std::size_t low = 0;
    const auto& y = chart().lines()[0].series.y;
    while (y[low] >= 3.82) ++low;
    EXPECT_TRUE(view->sampleText({0, low}).contains(QStringLiteral("below yellow low 3.82 V")));
    chart().showWhole();
    settle();
    EXPECT_GT(chart().beyondLimitPoints(0, quorvat::LimitLevel::Yellow), 0u);
    EXPECT_EQ(chart().beyondLimitPoints(0, quorvat::LimitLevel::Red), 0u);
}

// Each run of readings below yellow low is a yellow alarm (persistence 1),
// shaded on the chart once a worker computed it; hovering names it.
TEST_F(MissionViewTest, AlarmPeriodsAreShadedAndHoverNamesThem) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chart().alarmPeriods(0).empty(); }, 20000));
    const quorvat::MissionSeries& series = chart().lines()[0].series;
    std::vector<std::pair<double, double>> runs;  // first below, first within after
    for (std::size_t i = 0; i < series.size(); ++i) {
        const bool below = series.y[i] < 3.82;
        const bool wasBelow = i > 0 && series.y[i - 1] < 3.82;
        if (below && !wasBelow) runs.push_back({series.x[i], series.x.back()});
        if (!below && wasBelow) runs.back().second = series.x[i];
    }
    const std::vector<quorvat::AlarmPeriod>& periods = chart().alarmPeriods(0);
    ASSERT_EQ(periods.size(), runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(periods[i].start, runs[i].first) << i;
        EXPECT_EQ(periods[i].end, runs[i].second) << i;
        EXPECT_EQ(periods[i].severity, quorvat::AlarmSeverity::Yellow);
    }

    const double middle = (periods[0].start + periods[0].end) / 2;
    chart().showSpan(periods[0].start - 60, periods[0].end + 60);
    settle();
    const QCPAxis* x = chart().plot()->xAxis;
    const double y = chart().plot()->axisRect()->center().y();
    const QString text = chart().alarmTextAt({x->coordToPixel(middle), y});
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("Health 2: Battery Voltage: yellow alarm, yellow "
                                       "low 3.82: worst ")))
        << text.toStdString();
    EXPECT_EQ(chart().alarmTextAt({x->coordToPixel(periods[0].start - 50), y}), QString());
}

TEST_F(MissionViewTest, GoToTimeAsksTheMainWindowForTheFramesAroundIt) {
    const QString loaded =
        QStringLiteral("Loaded 1000 frames around 2017-11-24 11:57:00 UTC into the main window");
    const struct {
        QString typed;
        int nearestFrame;  // from 0
        int first;
        QString status;  // the view's status line afterwards
    } cases[] = {
        // The middle of the second pass.
        {QStringLiteral("2017-11-24 11:57:00"), PassFrames + 300, PassFrames + 300 - 500, loaded},
        {QStringLiteral("2017-11-24T11:57:00.400Z"), PassFrames + 300, PassFrames + 300 - 500,
         QStringLiteral("Loaded 1000 frames around 2017-11-24 11:57:00.400 UTC into the main "
                        "window")},
        {QStringLiteral("2017-11-24 12:57:00+01:00"), PassFrames + 300, PassFrames + 300 - 500,
         loaded},
        // Before the first frame and after the last: the first and the last, and how far.
        {QStringLiteral("2017-01-01 00:00:00"), 0, 0,
         QStringLiteral("2017-01-01 00:00:00 lies 327 days before the oldest frame; showing the "
                        "oldest 1000 frames")},
        {QStringLiteral("2018-01-01 00:00:00"), 3 * PassFrames - 1, 3 * PassFrames - 1000,
         QStringLiteral("2018-01-01 00:00:00 lies 37 days after the newest frame; showing the "
                        "newest 1000 frames")},
        {QStringLiteral("2017-11-24 15:00"), 3 * PassFrames - 1, 3 * PassFrames - 1000,
         QStringLiteral("2017-11-24 15:00:00 lies 1 h 18 min after the newest frame; showing the "
                        "newest 1000 frames")},
        {QStringLiteral("2017-11-24 10:11:00"), 0, 0,
         QStringLiteral("2017-11-24 10:11:00 lies 1 min before the oldest frame; showing the "
                        "oldest 1000 frames")},
        // A date alone: the start of that day.
        {QStringLiteral("2017-11-25"), 3 * PassFrames - 1, 3 * PassFrames - 1000,
         QStringLiteral("2017-11-25 00:00:00 lies 10 h 18 min after the newest frame; showing "
                        "the newest 1000 frames")},
        {QStringLiteral("2017-11-24"), 0, 0,
         QStringLiteral("2017-11-24 00:00:00 lies 10 h 12 min before the oldest frame; showing "
                        "the oldest 1000 frames")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        asked.clear();
        view->goToBox->setText(c.typed);
        view->goToBox->setFocus();
        QTest::keyClick(view->goToBox, Qt::Key_Return);
        ASSERT_EQ(asked.size(), 1u);
        const MissionFrames& frames = asked[0];
        EXPECT_EQ(frames.archiveFile, QStringLiteral("/data/mission.sqlite"));
        ASSERT_EQ(frames.frames.size(), 1000u);
        EXPECT_EQ(frames.frames[0].digits, mission->frames()[c.first].frame.digits);
        EXPECT_EQ(frames.frames[frames.nearest].digits,
                  mission->frames()[c.nearestFrame].frame.digits);
        EXPECT_EQ(frames.channel, -1);
        EXPECT_EQ(view->statusLine->text(), c.status);
    }
    // The main window may refuse (it is reading a file): the status line says so.
    view->loadFrames = [](const MissionFrames&) {
        return QStringLiteral("the main window is reading a file");
    };
    QTest::keyClick(view->goToBox, Qt::Key_Return);
    EXPECT_EQ(view->statusLine->text().toStdString(),
              "Could not load the frames around 2017-11-24 00:00:00 UTC: the main window is "
              "reading a file");
    asked.clear();
    view->goToBox->setText(QStringLiteral("yesterday"));
    QTest::keyClick(view->goToBox, Qt::Key_Return);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(view->statusLine->text().contains(QStringLiteral("no UTC date and time")));
}

TEST_F(MissionViewTest, GoToMarksTheMomentAndBringsItIntoView) {
    // 13:32:10: the eleventh frame of the third pass, received 2 s later, at
    // bus second 10 of the restarted clock; asked half a second after it.
    const std::int64_t ms = Start + 2 * PassEveryMs + 10000 + 500;
    const double sat = ms / 1000.0;
    const struct {
        TimeAxis axis;
        double lower;  // a span of 60 s away from the moment
        double marked;
    } cases[] = {
        {TimeAxis::SatelliteTime, Start / 1000.0, sat},
        {TimeAxis::ReceiveUtc, Start / 1000.0, sat + 2},
        {TimeAxis::BusSeconds, 100000, 10.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.axis));
        view->setTimeAxis(c.axis);
        EXPECT_FALSE(view->markedMoment());
        chart().showSpan(c.lower, c.lower + 60);
        view->goToBox->setText(QStringLiteral("2017-11-24 13:32:10.500"));
        QTest::keyClick(view->goToBox, Qt::Key_Return);
        ASSERT_TRUE(view->markedMoment());
        EXPECT_DOUBLE_EQ(*view->markedMoment(), c.marked);
        // Centred on it at the same zoom.
        EXPECT_DOUBLE_EQ(chart().shownSpan().first, c.marked - 30);
        EXPECT_DOUBLE_EQ(chart().shownSpan().second, c.marked + 30);
        // A moment inside the span is marked where the span stays.
        chart().showSpan(c.marked - 50, c.marked + 10);
        view->goToBox->setText(QStringLiteral("2017-11-24 13:32:01.500"));
        QTest::keyClick(view->goToBox, Qt::Key_Return);
        EXPECT_DOUBLE_EQ(*view->markedMoment(), c.marked - 9);
        EXPECT_DOUBLE_EQ(chart().shownSpan().first, c.marked - 50);
    }
    // A double-click marks the sample itself.
    const std::size_t index = PassFrames + 30;
    const double x = chart().lines()[0].series.x[index];
    chart().showSpan(x - 20, x + 20);
    settle();
    QTest::mouseDClick(chart().plot(), Qt::LeftButton, Qt::NoModifier,
                       chart().pixelOf({0, index}).toPoint());
    ASSERT_EQ(asked.size(), 7u);
    EXPECT_DOUBLE_EQ(*view->markedMoment(), x);
}

TEST_F(MissionViewTest, DoubleClickAndEnterOnASampleGoToItsFrame) {
    const std::size_t index = 2 * PassFrames + 10;
    const double t = chart().lines()[0].series.x[index];
    chart().showSpan(t - 20, t + 20);
    settle();
    const QPoint at = chart().pixelOf({0, index}).toPoint();
    QTest::mouseDClick(chart().plot(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].frames[asked[0].nearest].digits, mission->frames()[index].frame.digits);
    EXPECT_EQ(asked[0].moment, QStringLiteral("2017-11-24 13:32:10 UTC"));

    // The keyboard: the cursor starts at the first sample shown and moves by one.
    asked.clear();
    chart().setFocus();
    QTest::keyClick(&chart(), Qt::Key_Right);
    QTest::keyClick(&chart(), Qt::Key_Right);
    ASSERT_TRUE(chart().cursor().has_value());
    const std::size_t cursor = chart().cursor()->index;
    EXPECT_TRUE(view->statusLine->text().contains(QStringLiteral("Satellite time")));
    QTest::keyClick(&chart(), Qt::Key_Return);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].frames[asked[0].nearest].digits, mission->frames()[cursor].frame.digits);
}

// With two lines, Up and Down take the cursor to the other line's sample
// nearest its time, Left and Right walk that line; each line's limits are
// drawn in its colour, red ones solid and yellow ones dashed.
TEST_F(MissionViewTest, UpAndDownChangeLinesAndLimitsTakeTheirLinesColours) {
    ASSERT_EQ(chart().limitLines().size(), 4u);  // Battery's alone, in the limits' colours
    const QColor battery = missionLineColor(Battery).color;
    EXPECT_NE(chart().limitLines()[0]->pen().color(), battery);
    view->setChannelChosen(CommVoltage, true);
    settle();
    ASSERT_EQ(chart().lines().size(), 2u);
    ASSERT_EQ(chart().limitLines().size(), 4u);
    for (const QCPItemStraightLine* limit : chart().limitLines())
        EXPECT_EQ(limit->pen().color(), battery);
    EXPECT_EQ(chart().limitLines()[0]->pen().style(), Qt::SolidLine);  // red low
    EXPECT_EQ(chart().limitLines()[1]->pen().style(), Qt::DashLine);   // yellow low

    const auto x = [&](MissionChart::Sample s) {
        return chart().lines()[s.line].series.x[s.index];
    };
    chart().setFocus();
    QTest::keyClick(&chart(), Qt::Key_Right);
    ASSERT_TRUE(chart().cursor().has_value());
    const MissionChart::Sample first = *chart().cursor();
    EXPECT_EQ(first.line, 0);
    QTest::keyClick(&chart(), Qt::Key_Down);
    EXPECT_EQ(chart().cursor()->line, 1);
    EXPECT_EQ(x(*chart().cursor()), x(first));
    EXPECT_TRUE(view->statusLine->text().startsWith(QStringLiteral("Health 2: COMM Voltage")))
        << view->statusLine->text().toStdString();
    QTest::keyClick(&chart(), Qt::Key_Right);
    EXPECT_EQ(chart().cursor()->line, 1);
    EXPECT_GT(x(*chart().cursor()), x(first));
    QTest::keyClick(&chart(), Qt::Key_Down);  // no line below: it stays
    EXPECT_EQ(chart().cursor()->line, 1);
    QTest::keyClick(&chart(), Qt::Key_Up);
    EXPECT_EQ(chart().cursor()->line, 0);
    EXPECT_EQ(chart().cursor()->index, first.index + 1);
}

TEST_F(MissionViewTest, EveryControlHasANameAndTakesTheKeyboard) {
    for (QWidget* w : view->findChildren<QWidget*>()) {
        if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(view.get())) continue;
        if (w->parentWidget() && w->parentWidget()->focusPolicy() != Qt::NoFocus &&
            w->parentWidget() != view.get() && w->parentWidget()->inherits("QAbstractScrollArea"))
            continue;  // the viewport of a list
        if (w->focusProxy() != nullptr) continue;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
    }
    // Tab visits the controls in order.
    view->timeAxisBox->setFocus();
    QWidget* expected[] = {view->wholeMissionButton,
                           view->goToBox,
                           view->exportCsvButton,
                           view->savePngButton,
                           view->summaryLabel,
                           view->channelList,
                           view->chart};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->accessibleName().toStdString();
    }
}

TEST_F(MissionViewTest, ExportsTheChosenChannelsOverTheShownSpanAndTheChart) {
    QTemporaryDir dir;
    const QString csvPath = dir.filePath(QStringLiteral("span.csv"));
    const QString pngPath = dir.filePath(QStringLiteral("chart.png"));
    view->saveCsvFileNameProvider = [&] { return csvPath; };
    view->savePngFileNameProvider = [&] { return pngPath; };
    view->setChannelChosen(CommVoltage, true);
    // The second pass only.
    chart().showSpan((Start + PassEveryMs - 60000) / 1000.0,
                     (Start + PassEveryMs + 700 * 1000) / 1000.0);
    view->exportCsvButton->click();
    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csv.readAll().split('\n');
    csv.close();
    ASSERT_EQ(rows.size(), PassFrames + 2);  // header, rows, the empty piece after the last LF
    EXPECT_TRUE(rows[0].contains("Health 2: Battery Voltage [V],Health 2: COMM Voltage [V]"));
    EXPECT_TRUE(rows[1].startsWith("2017-11-24T11:52:02.000Z,2017-11-24T11:52:00.000Z,"));
    EXPECT_TRUE(view->statusLine->text().startsWith(QStringLiteral("Exported 600 frames")));

    // On the bus seconds, the frames of every clock run in the span: the third
    // pass (its clock restarted at 0) and the first 101 of the first pass.
    view->setTimeAxis(TimeAxis::BusSeconds);
    chart().showSpan(-10, 100100);
    view->exportCsvButton->click();
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().count('\n'), 1 + PassFrames + 101);
    csv.close();

    // The chart with a caption above it that is also the image's title.
    chart().showSpan(-10.5, 100100.2);
    view->savePngButton->click();
    QImage image(pngPath);
    ASSERT_FALSE(image.isNull());
    const QString caption = QStringLiteral(
        "Health 2: Battery Voltage [V], Health 2: COMM Voltage [V]; bus seconds -11 to 100101");
    EXPECT_EQ(image.text(QStringLiteral("Title")), caption);
    EXPECT_EQ(image.width(), chart().plot()->width());
    const int top = image.height() - chart().plot()->height();
    ASSERT_GT(top, 0);
    int inked = 0;
    for (int y = 0; y < top; ++y)
        for (int x = 0; x < image.width(); ++x) inked += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(inked, 100);
    view->setTimeAxis(TimeAxis::SatelliteTime);
    chart().showSpan((Start + PassEveryMs) / 1000.0 - 0.5, (Start + PassEveryMs) / 1000.0 + 60.2);
    EXPECT_EQ(view->chartCaption(),
              "Health 2: Battery Voltage [V], Health 2: COMM Voltage [V]; satellite time "
              "2017-11-24 11:51:59 to 2017-11-24 11:53:01 UTC");
}

TEST_F(MissionViewTest, FollowedFramesExtendTheWholeMission) {
    const auto before = chart().shownSpan();
    auto more = passes(4);
    more.erase(more.begin(), more.begin() + 3 * PassFrames);
    mission->add(more);
    view->missionChanged();
    settle();
    EXPECT_EQ(chart().lines()[0].series.size(), 4u * PassFrames);
    EXPECT_GT(chart().shownSpan().second, before.second + 3000);
    EXPECT_TRUE(view->summaryLabel->text().contains(QStringLiteral("2400 frames")));
}

TEST_F(MissionViewTest, AnEarlierPassIsTakenInKeepingTheSpanAndTheChannels) {
    view->setChannelChosen(CommVoltage, true);
    const double t = (Start + 2 * PassEveryMs) / 1000.0;
    chart().showSpan(t - 600, t + 300);
    auto earlier = passes(1);
    for (quorvat::MemoryFrame& f : earlier) {
        *f.frame.satelliteMs -= PassEveryMs;
        *f.frame.receivedMs -= PassEveryMs;
        f.frame.busTime -= PassEveryMs / 1000;
        f.frame.digits = numberedFrame(5000 + f.frame.busTime).substr(quorvat::FrameMarker.size());
    }
    mission->add(earlier);
    view->missionChanged();
    settle();
    EXPECT_EQ(view->chosenChannels(), (std::vector<int>{Battery, CommVoltage}));
    EXPECT_DOUBLE_EQ(chart().shownSpan().first, t - 600);
    EXPECT_DOUBLE_EQ(chart().shownSpan().second, t + 300);
    for (const MissionChart::Line& line : chart().lines()) {
        const quorvat::MissionSeries fresh = mission->series(line.channel, TimeAxis::SatelliteTime);
        EXPECT_EQ(line.series.x, fresh.x);
        EXPECT_EQ(line.series.frame, fresh.frame);
        EXPECT_EQ(line.series.size(), 4u * PassFrames);
    }
    EXPECT_TRUE(view->summaryLabel->text().contains(QStringLiteral("2400 frames")));
}

// Updates one after another, each while the alarms of the lines before it
// are still computed (an earlier pass read again, then a later one appended):
// the shading ends as the alarms of the series the last one left.
TEST_F(MissionViewTest, AlarmPeriodsFollowUpdatesThatComeWhileTheyAreComputed) {
    auto earlier = passes(1);
    for (quorvat::MemoryFrame& f : earlier) {
        *f.frame.satelliteMs -= PassEveryMs;
        *f.frame.receivedMs -= PassEveryMs;
        f.frame.busTime -= PassEveryMs / 1000;
        f.frame.digits = numberedFrame(5000 + f.frame.busTime).substr(quorvat::FrameMarker.size());
    }
    auto later = passes(4);
    later.erase(later.begin(), later.begin() + 3 * PassFrames);
    mission->add(earlier);
    view->missionChanged();
    mission->add(later);
    view->missionChanged();
    const quorvat::MissionSeries& series = chart().lines()[0].series;
    ASSERT_EQ(series.size(), 5u * PassFrames);
    const quorvat::ChannelLimits limits{3.5, 3.82, 4.13, 4.2};
    const std::vector<quorvat::AlarmPeriod> expected = quorvat::alarmPeriods(series, limits, false);
    // The later pass adds periods of its own.
    quorvat::MissionSeries before;
    const auto firstFour = static_cast<std::ptrdiff_t>(4 * PassFrames);
    before.x.assign(series.x.begin(), series.x.begin() + firstFour);
    before.y.assign(series.y.begin(), series.y.begin() + firstFour);
    before.frame.assign(series.frame.begin(), series.frame.begin() + firstFour);
    ASSERT_GT(expected.size(), quorvat::alarmPeriods(before, limits, false).size());
    const auto same = [](const quorvat::AlarmPeriod& a, const quorvat::AlarmPeriod& b) {
        return a.start == b.start && a.end == b.end && a.severity == b.severity && a.text == b.text;
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& shown = chart().alarmPeriods(0);
            return std::equal(shown.begin(), shown.end(), expected.begin(), expected.end(), same);
        },
        20000))
        << chart().alarmPeriods(0).size() << " periods shown, " << expected.size() << " expected";
}

// The view over the window's archive follows what the window imports into it.
class MissionViewOverTheArchive : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        window = std::make_unique<Form1>(
            dir.path(), quorvat::UserFolders{dir.filePath(QStringLiteral("config")),
                                             dir.filePath(QStringLiteral("documents"))});
        window->setMissionArchive(dir.filePath(QStringLiteral("mission.sqlite")));
        window->openFileNameProvider = [this] { return chosen; };
        window->followFileNameProvider = [this] { return chosen; };
    }
    // Frames k = first..last of one clock run, a second apart from 10:00 UTC,
    // as `station` heard them `lateMs` after they were sent.
    static QByteArray frames(int first, int last, const char* station, int lateMs = 0) {
        QByteArray text;
        for (int k = first; k <= last; ++k) {
            const QDateTime t = QDateTime(QDate(2017, 11, 24), QTime(10, 0), QTimeZone::utc())
                                    .addMSecs(k * 1000LL + lateMs);
            text += t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8() + " " + station +
                    " " + QByteArray::fromStdString(testframes::frameLine(4 + k % 4, 5000 + k, k)) +
                    "\n";
        }
        return text;
    }
    QString writeLog(const QString& name, const QByteArray& bytes, bool append = false) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(append ? QIODevice::Append : QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    bool waitForStatus(const QString& end) {
        return QTest::qWaitFor([&] { return window->Text4->text().endsWith(end); }, 30000);
    }
    // The series the view shows for channel 24, and a fresh read of it.
    const quorvat::MissionSeries& shown(MissionView* view) {
        for (const auto& line : view->chart->lines())
            if (line.channel == 24) return line.series;
        static const quorvat::MissionSeries none;
        return none;
    }
    quorvat::MissionSeries fresh(quorvat::TimeAxis axis) {
        std::string error;
        const auto mission = quorvat::ArchiveMission::open(
            QFile::encodeName(dir.filePath(QStringLiteral("mission.sqlite"))).toStdString(), error);
        return mission ? mission->series(24, axis) : quorvat::MissionSeries();
    }

    // The view, with channel 24 chosen, over the 200 frames of a pass of KV-1
    // that the window opened.
    MissionView* openOnAPass() {
        chosen = writeLog(QStringLiteral("kv.log"), frames(3601, 3800, "KV-1"));
        window->MenuTextFileOpen->trigger();
        EXPECT_TRUE(waitForStatus(QStringLiteral("; 200 new in the mission archive")));
        MissionView* view = window->openMissionView();
        if (view) {
            view->setChannelChosen(24, true);
            // The lines are read on a worker.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !view->updating(); }, 30000));
        }
        return view;
    }
    // Waits until the view shows `frames` samples of channel 24 on the
    // satellite time, as a fresh read gives them, and its summary counts them.
    void expectShows(MissionView* view, std::size_t frames) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(view).size() == frames; }, 30000))
            << shown(view).size();
        EXPECT_EQ(shown(view).x, fresh(quorvat::TimeAxis::SatelliteTime).x);
        const QString counted = QStringLiteral("%1 frames").arg(frames);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return view->summaryLabel->text().startsWith(counted); }, 30000))
            << view->summaryLabel->text().toStdString();
    }

    // Imports a log on a connection of its own, as another program does;
    // without `finish` the epochs are left as its batches left them.
    void importElsewhere(const QString& log, bool finish) {
        const auto opened = quorvat::archive::Archive::open(
            QFile::encodeName(dir.filePath(QStringLiteral("mission.sqlite"))).toStdString());
        ASSERT_TRUE(opened.archive) << opened.error;
        quorvat::archive::Importer importer(*opened.archive, 20);
        const quorvat::archive::LogImport read =
            quorvat::archive::importLog(importer, QFile::encodeName(log).toStdString(), {});
        ASSERT_TRUE(read.ok()) << read.reason;
        if (finish) {
            ASSERT_TRUE(importer.finish()) << importer.error();
        }
    }

    QTemporaryDir dir;
    QString chosen;
    std::unique_ptr<Form1> window;
};

TEST_F(MissionViewOverTheArchive, ImportsByAnotherProgramShowByThemselves) {
    MissionView* view = openOnAPass();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(shown(view).size(), 200u);

    // Later frames: appended, and counted.
    importElsewhere(writeLog(QStringLiteral("oz.log"), frames(3801, 3900, "OZ-2")), true);
    expectShows(view, 300);

    // An earlier pass whose import left the epochs waiting: the view reads
    // them as computed for a reader, as a reader opened afresh does.
    importElsewhere(writeLog(QStringLiteral("rx.log"), frames(1, 50, "RX-9")), false);
    expectShows(view, 350);
}

// Opened while another program's import has left the epochs waiting: the
// window's thread leaves computing them to its workers, whose lines show them.
TEST_F(MissionViewOverTheArchive, OpensWhileAnImportLeftTheEpochsWaiting) {
    importElsewhere(writeLog(QStringLiteral("kv.log"), frames(3601, 3800, "KV-1")), false);
    MissionView* view = window->openMissionView();
    ASSERT_NE(view, nullptr);
    view->setChannelChosen(24, true);
    expectShows(view, 200);
}

TEST_F(MissionViewOverTheArchive, FollowsImportsOfEarlierPassesAndOfKnownFrames) {
    MissionView* view = openOnAPass();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(shown(view).size(), 200u);
    const auto [lower, upper] = view->chart->shownSpan();
    view->chart->showSpan(lower + 10, upper - 10);
    const auto span = view->chart->shownSpan();

    // Another station's log of an earlier pass, followed: its frames come
    // before those shown, as they are read and as they arrive.
    chosen = writeLog(QStringLiteral("oz.log"), frames(1, 50, "OZ-2"));
    window->MenuFollowLog->trigger();
    ASSERT_TRUE(window->following());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(view).size() == 250u; }, 30000))
        << shown(view).size();
    writeLog(QStringLiteral("oz.log"), frames(51, 100, "OZ-2"), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(view).size() == 300u; }, 30000))
        << shown(view).size();
    EXPECT_EQ(shown(view).x, fresh(quorvat::TimeAxis::SatelliteTime).x);
    EXPECT_EQ(view->chart->shownSpan(), span);
    EXPECT_EQ(view->chosenChannels(), (std::vector<int>{16, 24}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->summaryLabel->text().startsWith(QStringLiteral("300 frames")); }, 30000))
        << view->summaryLabel->text().toStdString();

    // Known frames heard half a second earlier by a third station: no frame is
    // new, but their receive times are earlier.
    window->MenuFollowLog->trigger();
    ASSERT_FALSE(window->following());
    view->setTimeAxis(quorvat::TimeAxis::ReceiveUtc);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->updating(); }, 30000));
    const double firstKv = shown(view).x[100];
    chosen = writeLog(QStringLiteral("rx.log"), frames(3601, 3800, "RX-9", -500));
    window->MenuTextFileOpen->trigger();
    ASSERT_TRUE(waitForStatus(QStringLiteral("; 0 new in the mission archive")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(view).x[100] == firstKv - 0.5; }, 30000))
        << shown(view).x[100] - firstKv;
    EXPECT_EQ(shown(view).x, fresh(quorvat::TimeAxis::ReceiveUtc).x);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return view->summaryLabel->text().contains(QStringLiteral("RX-9 (200)")); }, 30000))
        << view->summaryLabel->text().toStdString();
}

// Reads on a connection of its own wait at a gate until it lets them through,
// one for each pass given.
struct ReadGate {
    std::mutex mutex;
    std::condition_variable changed;
    int passes = 0;
    std::atomic<int> arrived{0};
    void wait() {
        ++arrived;
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return passes > 0; });
        --passes;
    }
    void let(int count) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            passes += count;
        }
        changed.notify_all();
    }
};

// A mission of one frame whose channel c reads c; its reads on another
// connection are slow: they wait at the gate.
class SlowMission : public quorvat::MissionSource {
  public:
    SlowMission(std::shared_ptr<ReadGate> gate, bool front)
        : gate_(std::move(gate)), front_(front) {}
    std::string fileName() const override { return "slow"; }
    quorvat::MissionSummary summary() override { return {}; }
    std::unique_ptr<MissionSource> reopen() const override {
        return std::make_unique<SlowMission>(gate_, false);
    }
    bool reopens() const override { return true; }
    quorvat::MissionSeries series(int channel, TimeAxis, std::int64_t, std::int64_t) override {
        if (!front_) gate_->wait();
        quorvat::MissionSeries series;
        series.x = {Start / 1000.0};
        series.y = {static_cast<double>(channel)};
        series.frame = {1};
        return series;
    }
    std::optional<quorvat::MissionFrame> frame(std::int64_t) override { return std::nullopt; }
    quorvat::MissionMark mark() override { return {2, {1}}; }
    bool onlyAddedSince(const quorvat::MissionMark&) override { return true; }
    // The view's look for changes once a second finds none.
    quorvat::MissionUpdate update(const quorvat::MissionMark&, TimeAxis,
                                  const std::vector<quorvat::HeldSeries>& held) override {
        quorvat::MissionUpdate update{mark(), std::vector<quorvat::SeriesChange>(held.size())};
        for (auto& change : update.series) change.reload = false;
        return update;
    }
    quorvat::FramesAround framesAround(std::int64_t, int) override { return {}; }
    Csv exportCsv(TimeAxis, std::optional<std::int64_t>, std::optional<std::int64_t>,
                  const std::vector<int>&) override {
        if (!front_) gate_->wait();
        return {"Satellite time\n2017-11-24T10:12:00.000Z\n", {}};
    }

  private:
    std::shared_ptr<ReadGate> gate_;
    bool front_;
};

TEST(MissionViewReads, SlowReadsAndExportsLeaveTheWindowsThreadFree) {
    const auto gate = std::make_shared<ReadGate>();
    // Whatever fails below, no worker is left waiting.
    const std::shared_ptr<void> letAllThrough(nullptr, [&](void*) { gate->let(1000); });
    MissionView view(std::make_shared<SlowMission>(gate, true), quorvat::LimitsTable{});
    const auto windowThreadFree = [&] {
        bool ran = false;
        QTimer::singleShot(0, &view, [&] { ran = true; });
        return QTest::qWaitFor([&] { return ran; }, 30000);
    };
    const auto shownChannels = [&] {
        std::vector<int> channels;
        for (const auto& line : view.chart->lines()) channels.push_back(line.channel);
        return channels;
    };

    // The first channel's read waits; the chart shows it is reading.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->arrived == 1; }, 30000));
    EXPECT_TRUE(windowThreadFree());
    EXPECT_TRUE(view.chart->busy());
    EXPECT_TRUE(view.updating());
    EXPECT_TRUE(shownChannels().empty());

    // Another choice meanwhile: the read under way is stale and never shown.
    view.setChannelChosen(Battery, false);
    view.setChannelChosen(CommVoltage, true);
    gate->let(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->arrived == 2; }, 30000));
    EXPECT_TRUE(windowThreadFree());
    EXPECT_TRUE(shownChannels().empty());
    EXPECT_TRUE(view.chart->busy());
    gate->let(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.chart->busy(); }, 30000));
    ASSERT_EQ(shownChannels(), std::vector<int>{CommVoltage});
    EXPECT_EQ(view.chart->lines()[0].series.y, std::vector<double>{CommVoltage});

    // The export is read and written on a worker; the status line tells when
    // it is done.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("slow.csv"));
    view.saveCsvFileNameProvider = [&] { return path; };
    const int arrived = gate->arrived;
    view.exportCsv();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->arrived == arrived + 1; }, 30000));
    EXPECT_TRUE(windowThreadFree());
    EXPECT_EQ(view.statusLine->text(), QStringLiteral("Exporting\u2026"));
    EXPECT_FALSE(view.exportCsvButton->isEnabled());
    EXPECT_FALSE(QFile::exists(path));
    gate->let(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.exportCsvButton->isEnabled(); }, 30000));
    EXPECT_TRUE(view.statusLine->text().startsWith(QStringLiteral("Exported 1 frame to")))
        << view.statusLine->text().toStdString();
    EXPECT_TRUE(QFile::exists(path));
}

// The main window's side: the menu item and the one call that loads frames.
class MissionWindowTest : public uitest::LoadedWindow {};

TEST_F(MissionWindowTest, GoToLoadsTheFramesAroundTheMomentAsALoadDoes) {
    ASSERT_EQ(window->MenuMissionHistory->text(), QStringLiteral("&Mission History\u2026"));
    EXPECT_EQ(window->MenuMissionHistory->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
    EXPECT_TRUE(window->MnuFile->actions().contains(window->MenuMissionHistory));
    auto frames = passes(3);
    // A frame line cut short before the nearest frame: still a frame of its own.
    frames[PassFrames + 250].frame.digits.resize(30);
    auto mission = std::make_shared<quorvat::MemoryMission>(frames, "/data/mission.sqlite");
    window->missionHub()->sourceProvider = [&](std::string&) { return mission; };
    window->setMissionArchive(dir.filePath(QStringLiteral("mission.sqlite")));
    window->followFileNameProvider = [this] { return path; };
    window->MenuMissionHistory->trigger();
    MissionView* view = window->missionView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(view->isModal());

    for (const auto browse :
         {quorvat::BrowseView::BySamplePosition, quorvat::BrowseView::ByFrame}) {
        SCOPED_TRACE(static_cast<int>(browse));
        window->setBrowseView(browse);
        window->MenuFollowLog->trigger();
        ASSERT_TRUE(window->following());
        window->Option1[3]->click();

        view->goToBox->setText(QStringLiteral("2017-11-24 11:57:00"));
        QTest::keyClick(view->goToBox, Qt::Key_Return);
        // Following goes on while the window looks back.
        EXPECT_TRUE(window->following());
        EXPECT_TRUE(window->lookingBack());
        const quorvat::TelemetryState& t = telemetry();
        EXPECT_EQ(t.FrameCount, 1000);
        EXPECT_EQ(t.SelectedChannel, 26);
        EXPECT_EQ(window->state().InputFileName, QStringLiteral("/data/mission.sqlite"));
        // The oldest of the frames is frame 401 (from 1); the position shows frame 901.
        EXPECT_EQ(t.value(24, 1), 401);
        EXPECT_EQ(window->HScroll1->value(), 501);
        EXPECT_EQ(window->Text2->text(), QStringLiteral("#501 / 1000"));
        EXPECT_EQ(window->Text1[24]->text(), QStringLiteral("901"));
        EXPECT_EQ(window->Text4->text().toStdString(),
                  "Looking at 1000 frames around 2017-11-24 11:57:00 UTC; following " +
                      QFileInfo(path).fileName().toStdString() + " goes on: 0 new frames");
        EXPECT_EQ(view->statusLine->text().toStdString(),
                  "Loaded 1000 frames around 2017-11-24 11:57:00 UTC into the main window");
        window->stopFollowing();
    }
    // Not following: as a load of a log, with its notes.
    view->goToBox->setText(QStringLiteral("2017-11-24 11:57:00"));
    QTest::keyClick(view->goToBox, Qt::Key_Return);
    EXPECT_FALSE(window->lookingBack());
    EXPECT_EQ(window->Text4->text().toStdString(),
              "Mission archive: 1000 frames around 2017-11-24 11:57:00 UTC, 1 frame line "
              "with missing or bad digits");
}

// Go to from a sample of a channel shows that channel's very sample: its
// position by sample position, its frame by frame.
TEST_F(MissionWindowTest, GoToFromASampleShowsThatSampleOfItsChannel) {
    auto mission = std::make_shared<quorvat::MemoryMission>(passes(3), "/data/mission.sqlite");
    window->missionHub()->sourceProvider = [&](std::string&) { return mission; };
    MissionView* view = window->openMissionView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->chosenChannels(), std::vector<int>{Battery});
    // Frame k = index + 1 carries page 0, whose Health 2 channel is Battery Voltage.
    const std::size_t index = PassFrames + 200;
    ASSERT_EQ(index % 4, 0u);
    for (const auto browse :
         {quorvat::BrowseView::BySamplePosition, quorvat::BrowseView::ByFrame}) {
        SCOPED_TRACE(static_cast<int>(browse));
        window->setBrowseView(browse);
        view->goTo(MissionChart::Sample{0, index});
        const quorvat::TelemetryState& t = telemetry();
        EXPECT_EQ(t.SelectedChannel, Battery);
        EXPECT_TRUE(window->Option1[Battery]->isChecked());
        const int position = window->HScroll1->value();
        const int frame =
            browse == quorvat::BrowseView::ByFrame ? position : t.carrier(Battery, position);
        EXPECT_EQ(t.frameLine(frame), numberedFrame(static_cast<int>(index) + 1));
        // By frame the raw line is that frame's; by sample position it is
        // the line at that position.
        if (browse == quorvat::BrowseView::ByFrame) {
            EXPECT_EQ(window->Text3[1]->text().toStdString(),
                      numberedFrame(static_cast<int>(index) + 1));
        }
        EXPECT_FALSE(window->Text1[Battery]->text().isEmpty());
    }
}

// The ticked channels and the time axis are those of the last run.
TEST(MissionViewSettings, TheTickedChannelsAndTheTimeAxisAreRemembered) {
    QTemporaryDir dir;
    const quorvat::UserFolders folders{dir.filePath(QStringLiteral("config")),
                                       dir.filePath(QStringLiteral("documents"))};
    auto mission = std::make_shared<quorvat::MemoryMission>(passes(1), "/data/mission.sqlite");
    const auto open = [&](Form1& window) {
        window.missionHub()->sourceProvider = [&](std::string&) { return mission; };
        return window.openMissionView();
    };
    {
        Form1 window(dir.path(), folders);
        MissionView* view = open(window);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->chosenChannels(), std::vector<int>{Battery});
        view->setChannelChosen(CommVoltage, true);
        view->setChannelChosen(StartupCounter, true);
        view->setChannelChosen(Battery, false);
        view->setTimeAxis(TimeAxis::BusSeconds);
    }
    Form1 window(dir.path(), folders);
    MissionView* view = open(window);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->chosenChannels(), (std::vector<int>{StartupCounter, CommVoltage}));
    EXPECT_EQ(view->timeAxisBox->currentIndex(), 2);
    EXPECT_EQ(view->chart->lines().size(), 2u);
}

TEST_F(MissionWindowTest, WithoutAnArchiveTheStatusLineSaysWhy) {
    window->missionHub()->sourceProvider = [](std::string& reason) {
        reason = "mission.sqlite is not a mission archive";
        return std::shared_ptr<quorvat::MissionSource>();
    };
    window->MenuMissionHistory->trigger();
    EXPECT_EQ(window->missionView(), nullptr);
    EXPECT_EQ(window->Text4->text(),
              QStringLiteral("Mission History: mission.sqlite is not a mission archive"));
}

}  // namespace

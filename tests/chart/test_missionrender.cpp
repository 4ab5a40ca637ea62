// The mission chart's lines: with antialiasing off, a line drawn from the
// reduced points and the same line drawn from every sample give the same image,
// pixel for pixel; runs of a series that overlap on the axis are each shown,
// hovered and walked by the keyboard cursor on their own.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QTest>
#include <cmath>
#include <random>

#include "missionchart.h"

using namespace quorvat;

namespace {

constexpr int Width = 640;
constexpr int Height = 300;

QImage render(const quorvat::MissionSeries& series, double lower, double upper, bool everySample) {
    QCustomPlot plot;
    plot.setAntialiasedElements(QCP::aeNone);
    plot.setNotAntialiasedElements(QCP::aeAll);
    auto* line = new MissionLine(plot.xAxis, plot.yAxis);
    line->setPen(QPen(Qt::black, 1));
    line->setSeries(&series);
    line->setEverySample(everySample);
    plot.xAxis->setRange(lower, upper);
    const auto [low, high] = std::minmax_element(series.y.begin(), series.y.end());
    plot.yAxis->setRange(*low - 50, *high + 50);
    plot.xAxis->setVisible(false);
    plot.yAxis->setVisible(false);
    plot.axisRect()->setAutoMargins(QCP::msNone);
    plot.axisRect()->setMargins(QMargins(3, 2, 0, 0));
    plot.resize(Width, Height);
    plot.replot();
    const QImage image = plot.toPixmap(Width, Height).toImage();
    const std::size_t drawn = line->points().size();
    // Every sample drawn, or at most four per column, pass and run.
    if (everySample) {
        EXPECT_GT(drawn, 4u * Width);
    } else {
        EXPECT_LE(drawn, 2 * 4u * Width + 16);
    }
    return image;
}

bool dark(const QImage& image, int col, int row) {
    return qGray(image.pixel(col, row)) < 128;
}

TEST(MissionRender, ReducedLineDrawsWhatTheFullLineDraws) {
    // Six passes of 20000 steep, noisy samples with an hour and a half between
    // them and a spike; the last three are a second run over part of the
    // span of the first three (a clock that started again).
    std::mt19937 random(7);
    std::normal_distribution<double> move(0.0, 4.0);
    quorvat::MissionSeries s;
    double t = 0, v = 0;
    for (int pass = 0; pass < 6; ++pass) {
        if (pass == 3) {
            s.runStarts = {0, s.size()};
            t = 30000;
        }
        for (int i = 0; i < 20000; ++i) {
            s.x.push_back(t);
            v += move(random);
            s.y.push_back(v);
            s.frame.push_back(static_cast<std::int64_t>(s.frame.size()));
            t += 0.9 + 0.2 * (i % 3);
        }
        t += 5000;
    }
    s.y[33333] += 3000;

    const double lower = s.x[1000];
    const double upper = s.x[59000];
    const QImage full = render(s, lower, upper, true);
    const QImage reduced = render(s, lower, upper, false);
    ASSERT_EQ(full.size(), reduced.size());
    int differ = 0, lit = 0, emptyColumns = 0;
    for (int col = 3; col < Width; ++col) {
        int inColumn = 0;
        for (int row = 0; row < Height; ++row) {
            differ += dark(full, col, row) != dark(reduced, col, row) ? 1 : 0;
            inColumn += dark(full, col, row) ? 1 : 0;
        }
        lit += inColumn;
        emptyColumns += inColumn == 0 ? 1 : 0;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(lit, 5 * Width);
    // The passes of the first run leave gaps the second run fills only in part.
    EXPECT_GT(emptyColumns, 20);
}

TEST(MissionChartRuns, OverlappingRunsAreShownAndHoveredEachOnTheirOwn) {
    // A clock that started again: the second run lies under the first on the axis.
    MissionChart::Line line;
    line.name = QStringLiteral("Bus seconds");
    for (int i = 0; i < 101; ++i) {
        line.series.x.push_back(100 + i);
        line.series.y.push_back(1.0);
    }
    line.series.runStarts = {0, line.series.size()};
    for (int i = 0; i < 101; ++i) {
        line.series.x.push_back(50 + i);
        line.series.y.push_back(10.0);
    }
    line.series.frame.resize(line.series.size());
    MissionChart chart;
    chart.resize(800, 400);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    chart.setLines({line}, quorvat::TimeAxis::BusSeconds);
    chart.plot()->replot(QCustomPlot::rpImmediateRefresh);

    const auto [lower, upper] = chart.wholeSpan();
    EXPECT_LT(lower, 50);
    EXPECT_GT(upper, 200);
    EXPECT_EQ(chart.shownSpan(), chart.wholeSpan());
    // Both levels are drawn, with a break between the runs.
    const auto& drawn = chart.line(0)->points();
    EXPECT_EQ(std::count_if(drawn.y.begin(), drawn.y.end(), [](double y) { return std::isnan(y); }),
              1);
    // Where the runs overlap, the pointer finds the sample of the run under it.
    for (std::size_t index : {10u, 101u + 60u, 101u + 10u}) {
        SCOPED_TRACE(index);
        const MissionChart::Sample sample{0, index};
        EXPECT_EQ(chart.sampleAt(chart.pixelOf(sample)), sample);
    }
    // The keyboard cursor starts on the first sample shown, in the first run
    // that shows one.
    const struct {
        double lower, upper;
        std::size_t first;
    } zooms[] = {{60, 90, 101 + 10}, {110, 140, 10}};
    chart.setFocus();
    for (const auto& zoom : zooms) {
        SCOPED_TRACE(zoom.lower);
        chart.setCursor(std::nullopt);
        chart.showSpan(zoom.lower, zoom.upper);
        QTest::keyClick(&chart, Qt::Key_Right);
        ASSERT_TRUE(chart.cursor().has_value());
        EXPECT_EQ(chart.cursor()->index, zoom.first);
    }
}

}  // namespace

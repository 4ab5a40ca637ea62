// The mission chart's lines: with antialiasing off, a line drawn from the
// reduced points, or from points read from the archive's summaries, and the
// same line drawn from every sample give the same image, pixel for pixel; runs of a series that
// overlap on the axis are each shown, hovered and walked by the keyboard cursor on their own.
#include <gtest/gtest.h>
#include <qcustomplot.h>
#include <unistd.h>

#include <QTest>
#include <cmath>
#include <filesystem>
#include <random>

#include "archive.h"
#include "missionarchive.h"
#include "missionchart.h"
#include "missionsummaries.h"
#include "schema.h"
#include "summaries.h"

using namespace quorvat;

namespace {

constexpr int Width = 640;
constexpr int Height = 300;

// A plot of one black line over `series`, without antialiasing or axes, the
// size of the images compared; its ranges are the caller's.
MissionLine* plainPlot(QCustomPlot& plot, const quorvat::MissionSeries& series) {
    plot.setAntialiasedElements(QCP::aeNone);
    plot.setNotAntialiasedElements(QCP::aeAll);
    auto* line = new MissionLine(plot.xAxis, plot.yAxis);
    line->setPen(QPen(Qt::black, 1));
    line->setSeries(&series);
    plot.xAxis->setVisible(false);
    plot.yAxis->setVisible(false);
    plot.axisRect()->setAutoMargins(QCP::msNone);
    plot.axisRect()->setMargins(QMargins(3, 2, 0, 0));
    plot.resize(Width, Height);
    return line;
}

QImage render(const quorvat::MissionSeries& series, double lower, double upper, bool everySample,
              MissionLine::ColumnSource source = {}) {
    QCustomPlot plot;
    MissionLine* line = plainPlot(plot, series);
    line->setEverySample(everySample);
    const bool fromSource = static_cast<bool>(source);
    line->setColumnSource(std::move(source));
    plot.xAxis->setRange(lower, upper);
    const auto [low, high] = std::minmax_element(series.y.begin(), series.y.end());
    plot.yAxis->setRange(*low - 50, *high + 50);
    plot.replot();
    const QImage image = plot.toPixmap(Width, Height).toImage();
    EXPECT_EQ(line->drawnFromSource(), fromSource);
    const std::size_t drawn = line->points().size();
    // Every sample drawn, or at most four per column, pass and run.
    if (everySample) {
        EXPECT_GT(drawn, 4u * Width);
    } else if (!fromSource) {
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

// The pixels of `a` and `b` that differ, and those lit in `a`, right of the margin.
std::pair<int, int> compare(const QImage& a, const QImage& b) {
    int differ = 0, lit = 0;
    for (int col = 3; col < Width; ++col)
        for (int row = 0; row < Height; ++row) {
            differ += dark(a, col, row) != dark(b, col, row) ? 1 : 0;
            lit += dark(a, col, row) ? 1 : 0;
        }
    return {differ, lit};
}

TEST(MissionRender, LineFromTheSummariesDrawsWhatTheFullLineDraws) {
    // Forty passes of 3000 steep, noisy samples, then a clock that started
    // again; the summaries made from them as an archive keeps them.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quorvat-render-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    constexpr int Channel = 16;
    {
        auto opened = quorvat::archive::Archive::open(dir / "a.sqlite");
        ASSERT_TRUE(opened.archive) << opened.error;
        quorvat::archive::Database& db = opened.archive->db();
        quorvat::archive::Transaction t(db);
        db.exec(
            "INSERT INTO epoch VALUES (1, 1500000000000, 0, 0, 0), (2, 1500900000500, 0, 0, 0)");
        quorvat::archive::Statement add(
            db, "INSERT INTO frame (digits, digits_hash, bus_time, epoch, " +
                    quorvat::archive::channelColumn(Channel) + ") VALUES (x'00', 0, ?1, ?2, ?3)");
        std::mt19937 random(3);
        std::normal_distribution<double> move(0.0, 4.0);
        double v = 0;
        for (int pass = 0; pass < 40; ++pass) {
            const std::int64_t epoch = pass < 30 ? 1 : 2;
            std::int64_t bus = pass < 30 ? 100 + pass * 20000 : 50 + (pass - 30) * 20000;
            for (int i = 0; i < 3000; ++i, bus += 1 + i % 2) {
                v += move(random);
                add.bind(1, bus).bind(2, epoch).bind(3, i == 700 ? v + 2500 : v).run();
            }
        }
        quorvat::archive::refreshSummaries(db);
        t.commit();
    }
    {
        std::string error;
        auto mission = quorvat::ArchiveMission::open((dir / "a.sqlite").string(), error);
        ASSERT_TRUE(mission) << error;
        const quorvat::MissionSeries s = mission->series(Channel, quorvat::TimeAxis::SatelliteTime);
        ASSERT_EQ(s.size(), 120000u);
        auto reader = quorvat::archive::Archive::openForReading(dir / "a.sqlite");
        ASSERT_TRUE(reader.archive) << reader.error;
        const auto source = [&](const quorvat::PixelScale& columns,
                                MissionLine::PointsReady ready) {
            ready(quorvat::summaryPoints(*reader.archive, Channel, columns));
        };
        // The whole mission, half of it, and two passes (read as samples).
        for (const auto& [lower, upper] :
             {std::pair{s.x.front(), s.x.back()}, std::pair{s.x[5000], s.x[45000]},
              std::pair{s.x[61000], s.x[65000]}}) {
            SCOPED_TRACE(lower);
            const QImage full = render(s, lower, upper, true);
            const QImage summarised = render(s, lower, upper, false, source);
            ASSERT_EQ(full.size(), summarised.size());
            const auto [differ, lit] = compare(full, summarised);
            EXPECT_EQ(differ, 0);
            EXPECT_GT(lit, Width / 2);
        }
    }
    std::filesystem::remove_all(dir);
}

// Over a long mission a column holds the runs of many passes, which may
// overlap, touch or stand apart: the pixels lit are those of every run.
TEST(MissionRender, EachRunOfAColumnWithManyPassesIsLit) {
    quorvat::MissionSeries s;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> level(0, 100);
    double t = 0;
    for (int pass = 0; pass < 6000; ++pass) {
        const double base = level(random);
        for (int i = 0; i < 20; ++i, t += 1) {
            s.x.push_back(t);
            s.y.push_back(base + i % 7);
            s.frame.push_back(static_cast<std::int64_t>(s.frame.size()));
        }
        t += 2 * quorvat::PassGapSeconds;
    }
    QCustomPlot plot;
    MissionLine* line = plainPlot(plot, s);
    plot.xAxis->setRange(s.x.front(), s.x.back());
    plot.yAxis->setRange(-10, 120);
    plot.replot();
    const QImage image = plot.toPixmap(Width, Height).toImage();
    const QRect area = plot.axisRect()->rect();
    const auto runs = quorvat::lineRuns(
        line->points(), pixelScale(*plot.xAxis), pixelScale(*plot.yAxis),
        {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()});
    std::vector<std::vector<bool>> lit(Width, std::vector<bool>(Height, false));
    std::vector<int> perColumn(Width, 0);
    for (const quorvat::ColumnRun& run : runs) {
        ++perColumn[static_cast<std::size_t>(run.column)];
        for (auto row = run.top; row <= run.bottom; ++row)
            lit[static_cast<std::size_t>(run.column)][static_cast<std::size_t>(row)] = true;
    }
    // Columns of several passes each.
    EXPECT_GT(*std::max_element(perColumn.begin(), perColumn.end()), 5);
    int differ = 0;
    for (int col = area.left(); col < area.left() + area.width(); ++col)
        for (int row = area.top(); row < area.top() + area.height(); ++row)
            differ += dark(image, col, row) != lit[col][row] ? 1 : 0;
    EXPECT_EQ(differ, 0);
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

// The min/max reduction against the full data: the line through the reduced
// points lights exactly the pixels of the line through every sample, with at
// most four points per column and pass, and breaks where a pass or a run ends.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "missionseries.h"

namespace {

using quorvat::ColumnRun;
using quorvat::MissionSeries;
using quorvat::PixelBox;
using quorvat::PixelScale;
using quorvat::ReducedSeries;

MissionSeries series(std::vector<double> x, std::vector<double> y) {
    MissionSeries s;
    s.x = std::move(x);
    s.y = std::move(y);
    for (std::size_t i = 0; i < s.x.size(); ++i) s.frame.push_back(static_cast<std::int64_t>(i));
    return s;
}

// A random walk of n samples `step` apart from `start`, `spread` per step.
void walk(MissionSeries& s, std::size_t n, double start, double step, double spread,
          unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> move(0.0, spread);
    double value = s.y.empty() ? 0 : s.y.back();
    for (std::size_t i = 0; i < n; ++i) {
        s.x.push_back(start + i * step);
        value += move(random);
        s.y.push_back(value);
        s.frame.push_back(static_cast<std::int64_t>(s.frame.size()));
    }
}

int gapsIn(const ReducedSeries& r) {
    int gaps = 0;
    for (double v : r.y) gaps += std::isnan(v) ? 1 : 0;
    return gaps;
}

// The pixels the runs light, as a bitmap of the box.
std::vector<bool> lit(const std::vector<ColumnRun>& runs, const PixelBox& box) {
    const auto width = box.right - box.left;
    std::vector<bool> pixels(width * (box.bottom - box.top));
    for (const ColumnRun& run : runs) {
        EXPECT_GE(run.column, box.left);
        EXPECT_LT(run.column, box.right);
        EXPECT_GE(run.top, box.top);
        EXPECT_LE(run.top, run.bottom);
        EXPECT_LT(run.bottom, box.bottom);
        for (auto row = run.top; row <= run.bottom; ++row)
            pixels[(row - box.top) * width + run.column - box.left] = true;
    }
    return pixels;
}

struct Case {
    const char* name;
    MissionSeries series;
    int breaks;  // pass gaps and run ends inside the series
};

std::vector<Case> cases() {
    std::vector<Case> all;
    all.push_back({"single sample", series({5.0}, {3.0}), 0});
    all.push_back(
        {"all equal", series(std::vector<double>(500), std::vector<double>(500, 7.5)), 0});
    for (std::size_t i = 0; i < 500; ++i) all.back().series.x[i] = i;
    Case spike{"spike in one column", {}, 0};
    walk(spike.series, 2000, 0, 1.0, 1.0, 1);
    spike.series.y[1234] = 1e3;
    all.push_back(spike);
    // Three passes of 300 samples a second apart, with 11 and 20 minutes between them.
    Case passes{"passes with gaps", {}, 2};
    for (int pass = 0; pass < 3; ++pass) {
        const double start = pass == 0 ? 0 : pass == 1 ? 960 : 2460;
        walk(passes.series, 300, start, 1.0, 0.3, 10 + pass);
    }
    all.push_back(passes);
    // Exactly ten minutes apart is still one pass.
    all.push_back({"ten minutes is no gap", series({0, 600, 1200}, {1, 2, 3}), 0});
    // Many samples per column, steep and noisy.
    Case noisy{"steep noisy walk", {}, 0};
    walk(noisy.series, 100000, 0, 0.37, 25.0, 2);
    all.push_back(noisy);
    // Few samples: every segment crosses many columns.
    Case sparse{"sparse", {}, 0};
    walk(sparse.series, 40, 0, 97.0, 5.0, 4);
    all.push_back(sparse);
    // Two runs over the same span (a clock that started again), each sorted on its own.
    Case runs{"two overlapping runs", {}, 1};
    walk(runs.series, 5000, 0, 0.8, 2.0, 5);
    runs.series.runStarts = {0, 5000};
    walk(runs.series, 3000, 1000, 0.9, 2.0, 6);
    all.push_back(runs);
    return all;
}

TEST(MissionReduction, LightsThePixelsOfTheFullLineWithAtMostFourPointsPerColumn) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const MissionSeries& s = c.series;
        const auto [xLow, xHigh] = std::minmax_element(s.x.begin(), s.x.end());
        const auto [yLow, yHigh] = std::minmax_element(s.y.begin(), s.y.end());
        const double span = *xHigh - *xLow + 1;
        // The whole series, and a zoom into part of it (samples beyond both edges).
        const std::pair<double, double> views[] = {{*xLow - 0.5, *xHigh + 0.5},
                                                   {*xLow + span * 0.3, *xLow + span * 0.45}};
        for (const auto& [lower, upper] : views) {
            for (int width : {1, 7, 300, 1000}) {
                SCOPED_TRACE(testing::Message() << "width " << width << " from " << lower);
                const PixelScale columns(lower, upper, width, 3.0);
                const PixelBox box{3, 5, 3 + width, 205};
                const PixelScale rows(*yHigh + 1, *yLow - 1, 200, 5.0);
                const ReducedSeries full = quorvat::withGaps(s, s.runs());
                const ReducedSeries reduced =
                    quorvat::reduceToColumns(s, quorvat::visibleSamples(s, columns), columns);
                const auto fullRuns = quorvat::lineRuns(full, columns, rows, box);
                ASSERT_EQ(lit(quorvat::lineRuns(reduced, columns, rows, box), box),
                          lit(fullRuns, box));
                EXPECT_EQ(gapsIn(full), c.breaks);
                if (lower < *xLow) {
                    EXPECT_FALSE(fullRuns.empty());
                    EXPECT_EQ(gapsIn(reduced), c.breaks);
                }
                // At most four points per column of a stretch, each a sample of
                // the full series at its own place, in order within the stretch.
                std::map<std::pair<int, std::int64_t>, int> perColumn;
                int stretch = 0;
                for (std::size_t i = 0; i < reduced.size(); ++i) {
                    if (reduced.index[i] < 0) {
                        ++stretch;
                        continue;
                    }
                    EXPECT_EQ(reduced.x[i], s.x[reduced.index[i]]);
                    EXPECT_EQ(reduced.y[i], s.y[reduced.index[i]]);
                    if (i > 0 && reduced.index[i - 1] >= 0) {
                        EXPECT_LT(reduced.index[i - 1], reduced.index[i]);
                    }
                    ++perColumn[{stretch, columns.pixel(reduced.x[i])}];
                }
                for (const auto& [column, points] : perColumn) EXPECT_LE(points, 4);
            }
        }
    }
}

TEST(MissionReduction, SpikeSurvivesInItsColumn) {
    MissionSeries s;
    walk(s, 100000, 0, 1.0, 1.0, 3);
    s.y[54321] = 1e9;
    const PixelScale columns(0, 100000, 200, 0.0);
    const ReducedSeries r = quorvat::reduceToColumns(s, s.runs(), columns);
    EXPECT_LE(r.size(), 4u * 200);
    EXPECT_NE(std::find(r.index.begin(), r.index.end(), 54321), r.index.end());
}

TEST(MissionReduction, LineLightsEachColumnFromWhereItEntersToWhereItLeaves) {
    // One pixel per unit on both axes, rows counted downwards from 10.
    const PixelScale columns(0, 10, 10, 0.0);
    const PixelScale rows(10, 0, 10, 0.0);
    const PixelBox box{0, 0, 10, 10};
    const double gap = std::nan("");
    const struct {
        const char* name;
        std::vector<double> x, y;
        std::vector<ColumnRun> runs;
    } cases[] = {
        // Rows 9.5 to 8: leaves column 0 at 9.25, crosses 1 and 2, enters 3 at 8.25.
        {"a segment over four columns",
         {0.5, 3.5},
         {0.5, 2.0},
         {{0, 9, 9}, {1, 8, 9}, {2, 8, 8}, {3, 8, 8}}},
        {"samples in one column span it", {4.1, 4.5, 4.9}, {1.5, 6.2, 3.0}, {{4, 3, 8}}},
        {"a gap breaks the line", {0.5, 5.0, 9.5}, {0.5, gap, 2.0}, {{0, 9, 9}, {9, 8, 8}}},
        {"outside the box nothing", {-3.0, -1.0, 5.0, 6.0, 7.0}, {5.0, 5.0, gap, 20.0, 30.0}, {}},
        {"a segment across the whole box",
         {-5.0, 15.0},
         {5.0, 5.0},
         {{0, 5, 5},
          {1, 5, 5},
          {2, 5, 5},
          {3, 5, 5},
          {4, 5, 5},
          {5, 5, 5},
          {6, 5, 5},
          {7, 5, 5},
          {8, 5, 5},
          {9, 5, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReducedSeries points;
        points.x = c.x;
        points.y = c.y;
        points.index.assign(c.x.size(), 0);
        EXPECT_EQ(quorvat::lineRuns(points, columns, rows, box), c.runs);
    }
}

TEST(MissionReduction, VisibleSamplesTakeTheNeighbourOnEachSideOfEveryRun) {
    MissionSeries s = series({0, 10, 20, 30, 40, 5, 15, 25}, std::vector<double>(8, 1.0));
    s.runStarts = {0, 5};
    using R = quorvat::SampleRange;
    const struct {
        double lower, upper;
        std::vector<R> visible;
    } cases[] = {
        {15, 31, {{1, 5}, {5, 8}}},
        {-5, 50, {{0, 5}, {5, 8}}},
        {11, 14, {{1, 3}, {5, 7}}},  // only segments across the span
        {26, 29, {{2, 4}}},          // the second run ends before it
        {41, 50, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lower);
        EXPECT_EQ(quorvat::visibleSamples(s, PixelScale(c.lower, c.upper, 100, 0.0)), c.visible);
    }
}

TEST(MissionReduction, FullSeriesBreaksAtPassGapsAndBetweenRuns) {
    MissionSeries s = series({0, 1, 700, 701, 702, 100, 101}, {1, 2, 3, 4, 5, 6, 7});
    s.runStarts = {0, 5};
    const ReducedSeries r = quorvat::withGaps(s, s.runs());
    ASSERT_EQ(r.size(), 9u);
    for (std::size_t gap : {2, 6}) {
        EXPECT_TRUE(std::isnan(r.y[gap]));
        EXPECT_EQ(r.index[gap], -1);
    }
    EXPECT_GT(r.x[2], 1);
    EXPECT_LT(r.x[2], 700);
    EXPECT_EQ(r.index[7], 5);
}

TEST(MissionReduction, AppendedSamplesContinueTheLastRunAndAddTheirOwn) {
    MissionSeries s = series({1, 2, 3}, {1, 1, 1});
    MissionSeries more = series({3, 4, 0, 1}, {2, 2, 3, 3});
    more.runStarts = {0, 2};
    quorvat::appendSamples(s, more);
    EXPECT_EQ(s.x, (std::vector<double>{1, 2, 3, 4, 0, 1}));
    EXPECT_EQ(s.frame, (std::vector<std::int64_t>{0, 1, 2, 1, 2, 3}));
    using R = quorvat::SampleRange;
    EXPECT_EQ(s.runs(), (std::vector<R>{{0, 4}, {4, 6}}));
    MissionSeries empty;
    quorvat::appendSamples(empty, more);
    EXPECT_EQ(empty.runs(), (std::vector<R>{{0, 2}, {2, 4}}));
}

}  // namespace

// The min/max reduction against the full data: per pixel column and pass, the
// reduced line keeps the first, smallest, largest and last value of the full
// one, draws at most four points there, and breaks where a pass ends.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "missionmemory.h"
#include "missionseries.h"

namespace {

using quorvat::PixelColumns;
using quorvat::ReducedSeries;

struct Series {
    std::vector<double> x, y;
};

// What a line over these points draws in each column of each pass: first,
// smallest, largest and last value, by (pass, column). A pass ends at a NaN
// point (the reduced line) or, when `gapsByDistance`, where the samples lie
// more than the pass gap apart (the full data).
using Footprint =
    std::map<std::pair<int, std::int64_t>, std::tuple<double, double, double, double>>;

Footprint footprint(const std::vector<double>& x, const std::vector<double>& y,
                    const PixelColumns& columns, bool gapsByDistance) {
    Footprint print;
    int pass = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::isnan(y[i])) {
            ++pass;
            continue;
        }
        if (gapsByDistance && i > 0 && x[i] - x[i - 1] > quorvat::PassGapSeconds) ++pass;
        const auto key = std::make_pair(pass, columns.column(x[i]));
        auto it = print.find(key);
        if (it == print.end()) {
            print.emplace(key, std::make_tuple(y[i], y[i], y[i], y[i]));
            continue;
        }
        auto& [first, low, high, last] = it->second;
        low = std::min(low, y[i]);
        high = std::max(high, y[i]);
        last = y[i];
    }
    return print;
}

ReducedSeries reduce(const Series& s, const PixelColumns& columns) {
    return quorvat::reduceToColumns(s.x, s.y, {0, s.x.size()}, columns);
}

int gapsIn(const ReducedSeries& r) {
    int gaps = 0;
    for (double v : r.y) gaps += std::isnan(v) ? 1 : 0;
    return gaps;
}

Series walk(std::size_t n, double step, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> move(0.0, 1.0);
    Series s;
    double value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        s.x.push_back(i * step);
        value += move(random);
        s.y.push_back(value);
    }
    return s;
}

struct Case {
    const char* name;
    Series series;
    int expectedGaps;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    all.push_back({"single sample", {{5.0}, {3.0}}, 0});
    all.push_back({"all equal", {std::vector<double>(500), std::vector<double>(500, 7.5)}, 0});
    for (std::size_t i = 0; i < 500; ++i) all.back().series.x[i] = i;
    Series spike = walk(2000, 1.0, 1);
    spike.y[1234] = 1e6;
    all.push_back({"spike in one column", spike, 0});
    // Three passes of 300 samples a second apart, with 11 and 20 minutes between them.
    Series passes;
    double t = 0;
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 0; i < 300; ++i) {
            passes.x.push_back(t);
            passes.y.push_back(std::sin(t / 7.0) + pass);
            t += 1;
        }
        t += pass == 0 ? 660 : 1200;
    }
    all.push_back({"passes with gaps", passes, 2});
    // Exactly ten minutes apart is still one pass.
    all.push_back({"ten minutes is no gap", {{0, 600, 1200}, {1, 2, 3}}, 0});
    all.push_back({"long walk", walk(100000, 0.37, 2), 0});
    return all;
}

TEST(MissionReduction, KeepsWhatTheFullLineDrawsInEveryColumn) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Series& s = c.series;
        for (int width : {1, 7, 300, 1000}) {
            SCOPED_TRACE(width);
            const PixelColumns columns{s.x.front(), s.x.back() + 1e-9, width, 0.0};
            const ReducedSeries r = reduce(s, columns);
            EXPECT_EQ(footprint(r.x, r.y, columns, false), footprint(s.x, s.y, columns, true));
            EXPECT_EQ(gapsIn(r), c.expectedGaps);
            // At most six points per column of a pass, each a sample of the
            // full series at its own place.
            std::map<std::pair<int, std::int64_t>, int> perColumn;
            int pass = 0;
            for (std::size_t i = 0; i < r.size(); ++i) {
                if (r.index[i] < 0) {
                    ++pass;
                    continue;
                }
                EXPECT_EQ(r.x[i], s.x[r.index[i]]);
                EXPECT_EQ(r.y[i], s.y[r.index[i]]);
                if (i > 0) {
                    EXPECT_LT(r.x[i - 1], r.x[i]);
                }
                ++perColumn[{pass, columns.column(r.x[i])}];
            }
            for (const auto& [column, points] : perColumn) EXPECT_LE(points, 6);
        }
    }
}

TEST(MissionReduction, SpikeSurvivesInItsColumn) {
    Series s = walk(100000, 1.0, 3);
    s.y[54321] = 1e9;
    const ReducedSeries r = reduce(s, {0, 100000, 200, 0.0});
    EXPECT_LE(r.size(), 6u * 200);
    EXPECT_NE(std::find(r.index.begin(), r.index.end(), 54321), r.index.end());
}

TEST(MissionReduction, VisibleSamplesTakeTheNeighbourOnEachSide) {
    const std::vector<double> x{0, 10, 20, 30, 40};
    const auto inside = quorvat::visibleSamples(x, 15, 31);
    EXPECT_EQ(inside.first, 1u);
    EXPECT_EQ(inside.last, 5u);
    const auto all = quorvat::visibleSamples(x, -5, 50);
    EXPECT_EQ(all.first, 0u);
    EXPECT_EQ(all.last, 5u);
    const auto between = quorvat::visibleSamples(x, 11, 19);
    EXPECT_EQ(between.first, 1u);
    EXPECT_EQ(between.last, 3u);
}

TEST(MissionReduction, FullSeriesBreaksAtPassGaps) {
    const std::vector<double> x{0, 1, 700, 701, 702};
    const std::vector<double> y{1, 2, 3, 4, 5};
    const ReducedSeries r = quorvat::withGaps(x, y, {0, 5});
    ASSERT_EQ(r.size(), 6u);
    EXPECT_TRUE(std::isnan(r.y[2]));
    EXPECT_EQ(r.index[2], -1);
    EXPECT_GT(r.x[2], 1);
    EXPECT_LT(r.x[2], 700);
}

}  // namespace

// The min/max reduction on rendered pixels: with antialiasing off, a line
// through the reduced points draws what the line through every sample draws at
// the same width, up to Qt's aliased stroker: it decides per segment whether
// the row a segment ends in is lit, so where the full line runs through a
// column in many tiny steps an end of the column's span may come out a pixel
// or two apart (about 0.2 % of the pixels here). No pixel of either line lies
// further than one pixel from a pixel of the other.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QTest>
#include <cmath>
#include <random>

#include "missionseries.h"

namespace {

constexpr int Width = 640;
constexpr int Height = 300;

struct View {
    double lower, upper, low, high;
};

QImage render(const quorvat::ReducedSeries& points, const View& view) {
    QCustomPlot plot;
    plot.setAntialiasedElements(QCP::aeNone);
    plot.setPlottingHint(QCP::phFastPolylines, true);
    plot.setNotAntialiasedElements(QCP::aeAll);
    QCPGraph* graph = plot.addGraph();
    graph->setAdaptiveSampling(false);
    graph->setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap));
    graph->setData(QVector<double>(points.x.begin(), points.x.end()),
                   QVector<double>(points.y.begin(), points.y.end()), true);
    plot.xAxis->setRange(view.lower, view.upper);
    plot.yAxis->setRange(view.low, view.high);
    plot.xAxis->setVisible(false);
    plot.yAxis->setVisible(false);
    plot.axisRect()->setAutoMargins(QCP::msNone);
    plot.axisRect()->setMargins(QMargins(3, 0, 0, 0));
    plot.resize(Width, Height);
    plot.replot();
    return plot.toPixmap(Width, Height).toImage();
}

bool dark(const QImage& image, int col, int row) {
    return col >= 0 && row >= 0 && col < image.width() && row < image.height() &&
           qGray(image.pixel(col, row)) < 128;
}

// Pixels lit in `a` with no lit pixel of `b` within one pixel.
int strayPixels(const QImage& a, const QImage& b) {
    int stray = 0;
    for (int row = 0; row < a.height(); ++row) {
        for (int col = 0; col < a.width(); ++col) {
            if (!dark(a, col, row)) continue;
            bool near = false;
            for (int dr = -1; dr <= 1 && !near; ++dr)
                for (int dc = -1; dc <= 1 && !near; ++dc) near = dark(b, col + dc, row + dr);
            stray += near ? 0 : 1;
        }
    }
    return stray;
}

struct Extent {
    int top = -1, bottom = -1;
};

std::vector<Extent> columnExtents(const QImage& image) {
    std::vector<Extent> extents(image.width());
    for (int col = 0; col < image.width(); ++col) {
        for (int row = 0; row < image.height(); ++row) {
            if (!dark(image, col, row)) continue;
            if (extents[col].top < 0) extents[col].top = row;
            extents[col].bottom = row;
        }
    }
    return extents;
}

TEST(MissionRender, ReducedLineDrawsWhatTheFullLineDraws) {
    // Six passes of 20000 samples with an hour and a half between them, and a spike.
    std::mt19937 random(7);
    std::normal_distribution<double> move(0.0, 1.0);
    std::vector<double> x, y;
    double t = 0, v = 0;
    for (int pass = 0; pass < 6; ++pass) {
        for (int i = 0; i < 20000; ++i) {
            x.push_back(t);
            v += move(random);
            y.push_back(v);
            t += 0.9 + 0.2 * (i % 3);
        }
        t += 5000;
    }
    y[33333] += 3000;
    View view{x[1000], x[100000], *std::min_element(y.begin(), y.end()) - 50,
              *std::max_element(y.begin(), y.end()) + 50};

    // The plot area begins 3 pixels in; the columns follow it.
    const quorvat::PixelColumns columns{view.lower, view.upper, Width - 3, 3.0};
    const auto range = quorvat::visibleSamples(x, view.lower, view.upper);
    const auto reduced = quorvat::reduceToColumns(x, y, range, columns);
    const auto full = quorvat::withGaps(x, y, range);
    EXPECT_LT(reduced.size(), 6u * Width);
    const QImage fullImage = render(full, view);
    const QImage reducedImage = render(reduced, view);

    EXPECT_EQ(strayPixels(fullImage, reducedImage), 0);
    EXPECT_EQ(strayPixels(reducedImage, fullImage), 0);
    // The pass gaps: four runs of about 20 empty columns in both.
    const auto emptyColumns = [](const QImage& image) {
        int empty = 0;
        for (const Extent& e : columnExtents(image)) empty += e.top < 0 ? 1 : 0;
        return empty;
    };
    const int empty = emptyColumns(fullImage);
    EXPECT_LE(std::abs(emptyColumns(reducedImage) - empty), 4);
    EXPECT_GT(empty, 60);  // four gaps of about 20 columns
    int same = 0;
    for (int row = 0; row < Height; ++row)
        for (int col = 0; col < Width; ++col)
            same += dark(fullImage, col, row) == dark(reducedImage, col, row) ? 1 : 0;
    std::printf("%zu of %zu samples drawn, %d of %d pixels the same\n", reduced.size(),
                range.size(), same, Width * Height);
}

}  // namespace

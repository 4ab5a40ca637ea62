// Limits in the chart, on rendered pixels: the limit lines, the bars and line
// points beyond them, and which limits the value axis takes in.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QPainter>
#include <QTest>
#include <cmath>
#include <vector>

#include "chartadapter.h"
#include "windowstyle.h"

using namespace quorvat;

namespace {

using Type = ChartAdapter::ChartType;
constexpr int Channel = 16;  // Health 2: Battery Voltage [V]
constexpr double Unset = quorvat::ChannelLimits::Unset;
const quorvat::ChannelLimits Battery{3.3, 3.5, 4.13, 4.2};

enum class Hue { Red, Amber, Blue, White, Other };

Hue hue(const QColor& c) {
    if (c == QColor(Qt::white)) return Hue::White;
    if (c.red() > 120 && c.green() < 70 && c.blue() < 70) return Hue::Red;
    if (c.red() > 150 && c.green() > 80 && c.green() < 200 && c.blue() < 60) return Hue::Amber;
    if (c.blue() > 120 && c.red() < 100) return Hue::Blue;
    return Hue::Other;
}

class LimitChart : public ::testing::Test {
  protected:
    void SetUp() override {
        chart.resize(785, 249);
        chart.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    }
    void plot(const std::vector<double>& values, bool bars,
              const quorvat::ChannelLimits& limits = Battery) {
        state = std::make_unique<quorvat::TelemetryState>();
        auto& series = state->Channels[Channel];
        series.Count = static_cast<int>(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            series.Values[i + 1] = values[i];
            series.Times[i + 1] = static_cast<int>(100 + i);
        }
        plotChannelSeries(chart, *state, Channel, bars, limits);
        chart.plot()->replot();
        image = chart.plot()->toPixmap().toImage();
    }
    QPoint at(double key, double value) const {
        const QCustomPlot* p = chart.plot();
        return QPointF(p->xAxis->coordToPixel(key), p->yAxis->coordToPixel(value)).toPoint();
    }
    Hue hueAt(double key, double value) const { return hue(image.pixelColor(at(key, value))); }
    // Hues along a limit's row, over the gaps between the bars.
    std::vector<Hue> alongLimit(double limit) const {
        std::vector<Hue> hues;
        for (int row = 1; row < static_cast<int>(chart.rowCount()); ++row)
            hues.push_back(hueAt(row + 0.5, limit));
        return hues;
    }

    ChartAdapter chart;
    std::unique_ptr<quorvat::TelemetryState> state;
    QImage image;
};

// Within, yellow high, red high, red low, yellow low, within, ...
const std::vector<double> Mixed = {3.8, 4.15, 4.25, 3.2, 3.45, 3.9, 3.7, 4.0, 3.6, 3.85};

TEST_F(LimitChart, BarsBeyondALimitTakeItsColourAndTheLimitsAreLines) {
    plot(Mixed, true);
    EXPECT_EQ(hueAt(1, 1.9), Hue::Blue);
    EXPECT_EQ(hueAt(2, 2.0), Hue::Amber);
    EXPECT_EQ(hueAt(3, 2.1), Hue::Red);
    EXPECT_EQ(hueAt(4, 1.6), Hue::Red);
    EXPECT_EQ(hueAt(5, 1.7), Hue::Amber);
    EXPECT_EQ(hueAt(6, 1.9), Hue::Blue);

    // Red limits are solid red lines; yellow ones dashed amber, white between dashes.
    for (double red : {3.3, 4.2}) {
        for (Hue h : alongLimit(red)) EXPECT_EQ(h, Hue::Red) << red;
    }
    for (double yellow : {3.5, 4.13}) {
        const std::vector<Hue> hues = alongLimit(yellow);
        EXPECT_GE(std::count(hues.begin(), hues.end(), Hue::Amber), 3) << yellow;
        EXPECT_GE(std::count(hues.begin(), hues.end(), Hue::White), 1) << yellow;
    }
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(chart.limitLineShown(i)) << i;
}

TEST_F(LimitChart, LinePointsBeyondALimitAreMarkedInItsColour) {
    plot(Mixed, false);
    EXPECT_EQ(hueAt(1, Mixed[0]), Hue::Blue);
    EXPECT_EQ(hueAt(2, Mixed[1]), Hue::Amber);
    EXPECT_EQ(hueAt(3, Mixed[2]), Hue::Red);
    EXPECT_EQ(hueAt(4, Mixed[3]), Hue::Red);
    EXPECT_EQ(hueAt(5, Mixed[4]), Hue::Amber);
    EXPECT_EQ(hueAt(6, Mixed[5]), Hue::Blue);
}

TEST_F(LimitChart, TheValueAxisTakesInOnlyTheLimitsTheDataComeNear) {
    // Data from 20 to 30: 35 is within 20 % of itself; -40 and 80 are far.
    const std::vector<double> temperatures = {20, 24, 30, 27, 22};
    const quorvat::ChannelLimits limits{-40, -Unset, 35, 80};
    plot(temperatures, false, {});
    const QCPRange plain = chart.plot()->yAxis->range();
    plot(temperatures, false, limits);
    const QCPRange range = chart.plot()->yAxis->range();
    EXPECT_TRUE(chart.limitLineShown(2));
    EXPECT_GE(range.upper, 35);
    EXPECT_LT(range.upper, 40);
    EXPECT_FALSE(chart.limitLineShown(0));
    EXPECT_FALSE(chart.limitLineShown(3));
    // A far limit leaves the data their room: only the padding grows with 35 in view.
    EXPECT_GT(range.lower, 15);
    EXPECT_LT(range.lower, 20);
    EXPECT_LT(plain.upper, 35);
    const std::vector<Hue> hues = alongLimit(35);
    EXPECT_GE(std::count(hues.begin(), hues.end(), Hue::Amber), 2);

    // A limit the data pass is always in view; no limits draw no line.
    plot({20, 24, 90}, false, limits);
    EXPECT_TRUE(chart.limitLineShown(3));
    plot(temperatures, true, {});
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(chart.limitLineShown(i)) << i;
}

// QCustomPlot's geometry of a bar, which it keeps to its bar classes.
struct BarGeometry : QCPBars {
    static QRectF rect(const QCPBars* bars, double key, double value) {
        return (bars->*(&BarGeometry::getBarRect))(key, value);
    }
};

// The bars as painted one by one in the data's order: each bar's rectangle
// on whole pixels in its outline colour, then its inside in its fill colour.
QImage eachBarInTurn(QCustomPlot& plot, QImage image, const quorvat::ChannelLimits& limits) {
    const auto* bars = qobject_cast<const QCPBars*>(plot.plottable(0));
    QPainter painter(&image);
    painter.setClipRect(plot.axisRect()->rect().translated(0, -1));
    for (const QCPBarsData& bar : *bars->data()) {
        const quorvat::LimitLevel level = limits.check(bar.value).level;
        const bool red = level == quorvat::LimitLevel::Red;
        const bool within = level == quorvat::LimitLevel::Within;
        const QColor outline = within ? bars->pen().color()
                               : red  ? windowstyle::RedLimitOutlineColor
                                      : windowstyle::YellowLimitOutlineColor;
        const QColor fill = within ? bars->brush().color()
                            : red  ? windowstyle::RedLimitFillColor
                                   : windowstyle::YellowLimitFillColor;
        const QRectF r = BarGeometry::rect(bars, bar.key, bar.value).normalized();
        const int left = qRound(r.left());
        const int top = qRound(r.top());
        const int right = std::max(left, qRound(r.right()) - 1);
        const int bottom = std::max(top, qRound(r.bottom()) - 1);
        const QRect whole(QPoint(left, top), QPoint(right, bottom));
        painter.fillRect(whole, outline);
        if (right - left >= 2 && bottom - top >= 2)
            painter.fillRect(whole.adjusted(1, 1, -1, -1), fill);
    }
    return image;
}

// However the chart gathers its bars into fewer fills, they light the pixels
// that painting each bar in turn lights: narrow bars sharing pixel columns,
// wide outlined ones, bars below zero, colours changing at the limits, a zoom.
TEST_F(LimitChart, BarsLightThePixelsOfEachBarPaintedInTurn) {
    const auto wave = [](int rows, double offset) {
        std::vector<double> values;
        for (int i = 1; i <= rows; ++i)
            values.push_back(offset + 1.7 * std::sin(i * 0.05) + (i % 11) * 0.013);
        return values;
    };
    const quorvat::ChannelLimits none;
    const quorvat::ChannelLimits around{3.0, 3.5, 5.0, 5.5};
    const quorvat::ChannelLimits aroundZero{-1.2, -0.5, 0.5, 1.2};
    struct Case {
        const char* name;
        std::vector<double> values;
        quorvat::ChannelLimits limits;
        std::pair<double, double> rows;  // zoomed to these rows, or the whole history
    };
    const Case cases[] = {
        {"1000 narrow", wave(1000, 4.2), none, {}},
        {"1000 narrow beyond limits", wave(1000, 4.2), around, {}},
        {"1000 narrow around zero", wave(1000, 0.0), aroundZero, {}},
        {"30 wide beyond limits", wave(30, 4.2), around, {}},
        {"40 wide around zero", wave(40, 0.0), aroundZero, {}},
        {"1000 zoomed to 25", wave(1000, 0.0), aroundZero, {100.5, 125.5}},
        {"1000 zoomed to 150", wave(1000, 4.2), around, {200.5, 350.5}},
    };
    for (const Case& c : cases) {
        plot(c.values, true, c.limits);
        QCustomPlot* p = chart.plot();
        if (c.rows.second > 0) chart.showRows(c.rows.first, c.rows.second);
        // Only the bars: the limit lines and the marker are drawn over them.
        for (int i = 0; i < p->itemCount(); ++i) p->item(i)->setVisible(false);
        for (QCPAxis* axis : {p->xAxis, p->yAxis}) axis->setVisible(false);
        const QImage drawn = p->toPixmap().toImage();
        p->plottable(0)->setVisible(false);
        const QImage without = p->toPixmap().toImage();
        p->plottable(0)->setVisible(true);
        for (QCPAxis* axis : {p->xAxis, p->yAxis}) axis->setVisible(true);
        ASSERT_NE(drawn, without) << c.name;
        EXPECT_EQ(drawn, eachBarInTurn(*p, without, c.limits)) << c.name;
    }
}

}  // namespace

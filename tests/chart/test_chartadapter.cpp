// The chart adapter on its own: settings and their read-back, number texts,
// category labels, clicks, tool tips, zooming and panning, line thickness.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <limits>

#include "chartadapter.h"
#include "chartprint.h"

using namespace quorvat;

namespace {

using Type = ChartAdapter::ChartType;

TEST(CategoryDivisions, RowsOverFortyRoundedHalfToEven) {
    const std::pair<int, int> cases[] = {{0, 0},    {20, 0},    {30, 1},    {40, 1},  {41, 1},
                                         {60, 2},   {80, 2},    {100, 2},   {140, 4}, {180, 4},
                                         {999, 25}, {1000, 25}, {1020, 26}, {-5, 0}};
    for (auto [rows, n] : cases) EXPECT_EQ(categoryDivisions(rows), n) << rows;
}

// The values include a negative zero, the inexact sum 0.1 + 0.2, a subnormal number and a number
// near the top of the double range. Each one must come back bit for bit from its own text.
TEST(DecimalText, ShortestTextReadsBackExactly) {
    const double values[] = {0.0,      -0.0, 0.1,   0.1 + 0.2, -3.7 + 0.1 * 7, 1.0 / 3.0,
                             16777215, 1e-9, 5e300, -2.5e-310, 123456789.125};
    for (double v : values) {
        const QString text = decimalText(v);
        // Starting at 1.0 means a parse that never writes the output fails the equality for these
        // values.
        double back = 1.0;
        ASSERT_TRUE(parseDecimal(text, back)) << text.toStdString();
        // The sign bit is checked on its own because EXPECT_EQ treats -0.0 and 0.0 as equal.
        EXPECT_EQ(std::signbit(back), std::signbit(v)) << text.toStdString();
        EXPECT_EQ(back, v) << text.toStdString();
        // The text never carries a comma, so the point is the only decimal separator.
        EXPECT_FALSE(text.contains(',')) << text.toStdString();
    }
    // The shortest round-trip text is used rather than a fixed precision, and a whole number gets
    // no trailing fraction.
    EXPECT_EQ(decimalText(0.1), "0.1");
    EXPECT_EQ(decimalText(250), "250");
    EXPECT_EQ(decimalText(-12.75), "-12.75");
}

// Surrounding blanks and a leading plus are accepted. Empty input, a bare sign, a decimal comma,
// trailing letters, a double sign, inf, nan and a value that overflows double (1e999) are refused.
TEST(DecimalText, ParsingAcceptsBlanksAndSignRefusesOtherText) {
    double v = 0;
    EXPECT_TRUE(parseDecimal(" 2.5 ", v));
    EXPECT_EQ(v, 2.5);
    EXPECT_TRUE(parseDecimal("+7", v));
    EXPECT_EQ(v, 7.0);
    for (const char* bad : {"", " ", "abc", "1,5", "1.5x", "--1", "inf", "nan", "1e999", "+"}) {
        // Resetting to 42 before each refusal shows that a refused text leaves the output exactly
        // as it was.
        v = 42;
        EXPECT_FALSE(parseDecimal(bad, v)) << bad;
        EXPECT_EQ(v, 42) << bad;
    }
}

// Rows are counted from 1, and row 0 means no current row. A negative count clamps to 0.
// Out-of-range rows and columns are ignored, as are pen widths for missing series. Reading a row
// that does not exist gives 0 and an empty label.
TEST(ChartAdapterSettings, RowsCellsAndReadBack) {
    ChartAdapter chart;
    chart.setRowCount(-3);
    EXPECT_EQ(chart.rowCount(), 0);
    chart.setData("5");  // no current row: ignored
    EXPECT_EQ(chart.row(), 0);

    chart.setRowCount(3);
    EXPECT_EQ(chart.rowCount(), 3);
    chart.setRow(2);
    chart.setColumn(1);
    chart.setData("1.25");
    chart.setRowLabel("300");
    chart.setRow(4);     // beyond the rows: stays on row 2
    chart.setColumn(2);  // only one column
    EXPECT_EQ(chart.row(), 2);
    EXPECT_EQ(chart.column(), 1);
    chart.setData("x");  // no number reads as 0
    EXPECT_EQ(chart.data(2), 0.0);
    chart.setData("-8.5");
    EXPECT_EQ(chart.data(2), -8.5);
    EXPECT_EQ(chart.rowLabel(2), "300");
    EXPECT_EQ(chart.data(1), 0.0);
    EXPECT_EQ(chart.rowLabel(1), "");
    EXPECT_EQ(chart.data(0), 0.0);
    EXPECT_EQ(chart.rowLabel(9), "");

    chart.setRowCount(5);  // growing keeps the rows
    EXPECT_EQ(chart.data(2), -8.5);
    EXPECT_EQ(chart.rowLabel(2), "300");
    chart.setRowCount(1);  // the current row follows a shrinking chart
    // With a single row left, the current row 2 moves to row 1.
    EXPECT_EQ(chart.row(), 1);

    chart.setSeriesPenWidth(2, 9);  // only series 1 exists
    EXPECT_EQ(chart.seriesPenWidth(1), 1);
    // A series that does not exist reports width 0, and the existing series keeps its default of
    // 1.
    EXPECT_EQ(chart.seriesPenWidth(2), 0);
    chart.setDivisionsPerLabel(0);
    // A zero divisions-per-label setting is raised to 1.
    EXPECT_EQ(chart.divisionsPerLabel(), 1);
}

// Pen widths 0 and 1 both draw one pixel, and width 50 draws four.
TEST(ChartAdapterSettings, PenWidthUnits) {
    EXPECT_EQ(ChartAdapter::penPixels(1), 1.0);
    EXPECT_EQ(ChartAdapter::penPixels(0), 1.0);
    EXPECT_EQ(ChartAdapter::penPixels(50), 4.0);
}

// A shown chart of the window's size holding rows with the given values.
class ShownChart : public ::testing::Test {
  protected:
    // Rows are filled from 1 in the order given. The labels are 16000000 + 16 × row, so row 40 is
    // "16000640", the width measured in the automatic-scale test. The replot makes the pixel
    // coordinates and the rendered image current before a test reads them.
    void fill(const std::vector<double>& values, Type type, int penWidth) {
        chart.setChartType(type);
        chart.setSeriesPenWidth(1, penWidth);
        chart.setRowCount(static_cast<int>(values.size()));
        for (std::size_t i = 0; i < values.size(); ++i) {
            chart.setRow(static_cast<int>(i + 1));
            chart.setColumn(1);
            chart.setData(decimalText(values[i]));
            chart.setRowLabel(QString::number(16000000 + 16 * static_cast<int>(i + 1)));
        }
        chart.refresh();
        chart.plot()->replot();
    }
    // Half the row's value is the point midway up a bar that rises from zero. This is inside the
    // bar only while values are positive, as ramp's values are.
    QPoint barCentre(int row) const {
        const QCustomPlot* p = chart.plot();
        return QPointF(p->xAxis->coordToPixel(row), p->yAxis->coordToPixel(chart.data(row) / 2))
            .toPoint();
    }
    QPoint point(int row) const {
        const QCustomPlot* p = chart.plot();
        return QPointF(p->xAxis->coordToPixel(row), p->yAxis->coordToPixel(chart.data(row)))
            .toPoint();
    }
    // The cast gives null when the x axis ticker is not a text ticker.
    QSharedPointer<QCPAxisTickerText> ticker() const {
        return qSharedPointerDynamicCast<QCPAxisTickerText>(chart.plot()->xAxis->ticker());
    }
    // The fixed size keeps the pixel widths that the tests depend on the same from run to run.
    // Coordinates are only meaningful once the window is exposed.
    void SetUp() override {
        chart.resize(785, 249);
        chart.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    }

    ChartAdapter chart;
};

// Values are 10 + (row mod 7) × 3.5, which ranges from 10 to 31. For example, row 1 is 13.5 and
// row 7 is 10. All values are positive, so every bar stands above zero.
std::vector<double> ramp(int rows) {
    std::vector<double> v;
    for (int i = 1; i <= rows; ++i) v.push_back(10 + (i % 7) * 3.5);
    return v;
}

TEST_F(ShownChart, ClickOnBarEmitsItsRow) {
    fill(ramp(20), Type::Bar2d, 1);
    QSignalSpy spy(&chart, &ChartAdapter::rowClicked);
    for (int row : {1, 7, 20}) {
        QTest::mouseClick(chart.plot(), Qt::LeftButton, Qt::NoModifier, barCentre(row));
        ASSERT_EQ(spy.count(), 1) << row;
        EXPECT_EQ(spy.takeFirst().at(0).toInt(), row);
    }
    // Above a bar, between two bars and with the right button: no row.
    const QCustomPlot* p = chart.plot();
    // Screen y grows downward, so subtracting 20 pixels puts the point above the top of bar 7.
    const QPoint above(p->xAxis->coordToPixel(7), p->yAxis->coordToPixel(chart.data(7)) - 20);
    // Key 7.5 lies on the boundary between bars 7 and 8, which is in the gap.
    const QPoint between(p->xAxis->coordToPixel(7.5), barCentre(7).y());
    QTest::mouseClick(chart.plot(), Qt::LeftButton, Qt::NoModifier, above);
    QTest::mouseClick(chart.plot(), Qt::LeftButton, Qt::NoModifier, between);
    QTest::mouseClick(chart.plot(), Qt::RightButton, Qt::NoModifier, barCentre(7));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(ShownChart, ClickOnNarrowBarsAndOnLinePoints) {
    fill(ramp(1000), Type::Bar2d, 1);
    QSignalSpy spy(&chart, &ChartAdapter::rowClicked);
    QTest::mouseClick(chart.plot(), Qt::LeftButton, Qt::NoModifier, barCentre(500));
    ASSERT_EQ(spy.count(), 1);
    // A thousand bars in roughly 785 pixels are under a pixel wide each, so the clicked row may be
    // off by one.
    EXPECT_NEAR(spy.takeFirst().at(0).toInt(), 500, 1);  // bars narrower than a pixel

    fill(ramp(30), Type::Line2d, 50);
    // With pen width 50 the line is four pixels thick, so a click 2 pixels right of and 3 pixels
    // above point 13 still hits it. A click 40 pixels below does not.
    QTest::mouseClick(chart.plot(), Qt::LeftButton, Qt::NoModifier, point(13) + QPoint(2, -3));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), 13);
    QTest::mouseClick(chart.plot(), Qt::LeftButton, Qt::NoModifier, point(13) + QPoint(0, 40));
    EXPECT_EQ(spy.count(), 0);
}

// toolTipAt gives the provider's text over a bar and an empty string elsewhere. The real ToolTip
// event then falls back to the widget's own tool tip.
TEST_F(ShownChart, HoverShowsProviderTextOverABarAndTheChartTipElsewhere) {
    chart.setToolTip("graphical value");
    chart.setToolTipProvider([](int row) { return QStringLiteral("sample %1").arg(row); });
    fill(ramp(20), Type::Bar2d, 1);
    EXPECT_EQ(chart.toolTipAt(barCentre(4)), "sample 4");
    EXPECT_EQ(chart.toolTipAt(QPoint(2, 2)), "");

    QWidget* plot = chart.plot();
    QHelpEvent overBar(QEvent::ToolTip, barCentre(9), plot->mapToGlobal(barCentre(9)));
    QApplication::sendEvent(plot, &overBar);
    EXPECT_EQ(QToolTip::text(), "sample 9");

    const QPoint outside(plot->width() / 2, 2);
    QHelpEvent elsewhere(QEvent::ToolTip, outside, plot->mapToGlobal(outside));
    QApplication::sendEvent(plot, &elsewhere);
    EXPECT_EQ(QToolTip::text(), "graphical value");
    QToolTip::hideText();
}

TEST_F(ShownChart, WheelZoomsAndDragPansTheCategoryAxisOnlyDoubleClickShowsAll) {
    fill(ramp(200), Type::Bar2d, 1);
    QCustomPlot* p = chart.plot();
    const QCPRange fullY = p->yAxis->range();
    const QPoint centre = p->axisRect()->center();

    // The angle delta is 360, which is three wheel notches toward zooming in.
    QWheelEvent wheel(centre, p->mapToGlobal(centre), QPoint(), QPoint(0, 120 * 3), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(p, &wheel);
    const QCPRange zoomed = p->xAxis->range();
    EXPECT_LT(zoomed.size(), 150.0);
    // The whole history spans 0.5 to 200.5, so a lower bound above 0.5 shows the zoom cut the
    // start.
    EXPECT_GT(zoomed.lower, 0.5);
    EXPECT_EQ(p->yAxis->range(), fullY);

    auto send = [p](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, p->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(p, &event);
    };
    send(QEvent::MouseButtonPress, centre, Qt::LeftButton);
    send(QEvent::MouseMove, centre + QPoint(-60, 30), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, centre + QPoint(-60, 30), Qt::NoButton);
    // Dragging 60 pixels left pans toward later rows while the span stays the same. The 30-pixel
    // vertical move leaves the value axis unchanged.
    EXPECT_GT(p->xAxis->range().lower, zoomed.lower);
    EXPECT_NEAR(p->xAxis->range().size(), zoomed.size(), 1e-9);
    EXPECT_EQ(p->yAxis->range(), fullY);

    // Panning stops at the ends of the history.
    send(QEvent::MouseButtonPress, centre, Qt::LeftButton);
    // A 3000-pixel drag right would go far past row 1, but the range stops at 0.5.
    send(QEvent::MouseMove, centre + QPoint(3000, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, centre + QPoint(3000, 0), Qt::NoButton);
    EXPECT_DOUBLE_EQ(p->xAxis->range().lower, 0.5);

    // A double click restores the full 0.5 to 200.5 range.
    QTest::mouseDClick(p, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_DOUBLE_EQ(p->xAxis->range().lower, 0.5);
    EXPECT_DOUBLE_EQ(p->xAxis->range().upper, 200.5);
}

// With 1000 rows and 25 divisions per label and per tick, ticks fall on rows 1, 26, … 976 (1 + 25
// × 39), which makes 40 ticks. Each tick is labelled with its row label.
TEST_F(ShownChart, FixedScaleLabelsEveryNthRowAndTicksEveryMthRow) {
    fill(ramp(1000), Type::Bar2d, 1);
    chart.setCategoryAuto(false);
    chart.setDivisionsPerLabel(25);
    chart.setDivisionsPerTick(25);
    chart.refresh();
    chart.plot()->replot();
    auto ticks = ticker()->ticks();
    ASSERT_EQ(ticks.size(), 40);
    EXPECT_EQ(ticks.firstKey(), 1.0);
    EXPECT_EQ(ticks.lastKey(), 976.0);
    EXPECT_EQ(ticks.value(26), chart.rowLabel(26));
    EXPECT_EQ(chart.plot()->xAxis->tickLabelRotation(),
              -90.0);  // 40 labels do not fit side by side

    // With a tick on every row and a label every 5 rows, rows 1, 6, 11 and so on are labelled,
    // while row 7 has a tick with an empty label.
    chart.setDivisionsPerLabel(5);
    chart.setDivisionsPerTick(1);
    chart.refresh();
    chart.plot()->replot();
    ticks = ticker()->ticks();
    ASSERT_EQ(ticks.size(), 1000);
    EXPECT_EQ(ticks.value(6), chart.rowLabel(6));
    EXPECT_EQ(ticks.value(7), "");
}

TEST_F(ShownChart, AutomaticScaleKeepsLabelsApartAndRefinesWhenZoomed) {
    fill(ramp(40), Type::Line2d, 50);
    QCustomPlot* p = chart.plot();
    // The label for row 40 is taken as the widest of these labels.
    const double labelWidth = QFontMetrics(p->xAxis->tickLabelFont()).horizontalAdvance("16000640");
    auto step = [&] {
        const auto keys = ticker()->ticks().keys();
        // The step is the key distance between the first two ticks, or 0 when there are fewer than
        // two ticks.
        return keys.size() > 1 ? keys[1] - keys[0] : 0.0;
    };
    const double rowPixels = p->xAxis->coordToPixel(2) - p->xAxis->coordToPixel(1);
    EXPECT_GT(step(), 1.0);
    // Neighbouring labels must be at least a label's width apart in pixels, so they do not overlap
    // without being rotated.
    EXPECT_GE(step() * rowPixels, labelWidth);
    EXPECT_EQ(p->xAxis->tickLabelRotation(), 0.0);

    // Zoomed to five rows there is room for a label on every row.
    p->xAxis->setRange(10.5, 15.5);
    p->replot();
    EXPECT_EQ(step(), 1.0);
}

// Pixels of one column whose colour is close to the line's.
int linePixelsInColumn(const QImage& image, int x, QColor colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QColor c = image.pixelColor(x, y);
        // A pixel counts as line colour when the red, green and blue differences add up to less
        // than 90, so antialiased edge pixels close to the colour are counted too.
        if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                std::abs(c.blue() - colour.blue()) <
            90)
            ++count;
    }
    return count;
}

TEST_F(ShownChart, LineOfPenWidthFiftyIsVisiblyThick) {
    // A flat line at 7 over 50 rows. Column 25.5 lies between two points, so only the line itself
    // crosses it.
    const std::vector<double> flat(50, 7.0);
    fill(flat, Type::Line2d, 50);
    QCustomPlot* p = chart.plot();
    const QColor colour = p->graph(0)->pen().color();
    const int x = static_cast<int>(p->xAxis->coordToPixel(25.5));
    const int thick = linePixelsInColumn(p->toPixmap().toImage(), x, colour);
    // Pen 50 draws four pixels, and the 3 to 6 range allows for antialiasing.
    EXPECT_GE(thick, 3);
    EXPECT_LE(thick, 6);

    fill(flat, Type::Line2d, 1);
    EXPECT_LE(linePixelsInColumn(p->toPixmap().toImage(), x, colour), 2);
}

TEST_F(ShownChart, BarsHaveAThinOutlineAroundTheirFill) {
    fill(ramp(20), Type::Bar2d, 1);
    QCustomPlot* p = chart.plot();
    QCPBars* bars = qobject_cast<QCPBars*>(p->plottable(0));
    ASSERT_TRUE(bars);
    const QImage image = p->toPixmap().toImage();
    const QPoint centre = barCentre(10);
    // Bar 10's left edge is taken at key 9.6, and key 10.5 falls in the gap before bar 11.
    const int left = qRound(p->xAxis->coordToPixel(10 - 0.4));
    const int gap = qRound(p->xAxis->coordToPixel(10.5));
    EXPECT_EQ(image.pixelColor(centre), bars->brush().color());
    EXPECT_EQ(image.pixelColor(left, centre.y()), bars->pen().color());
    // The pixel just inside the edge already has the fill, which shows the outline is one pixel
    // wide.
    EXPECT_NE(image.pixelColor(left + 1, centre.y()), bars->pen().color());
    EXPECT_EQ(image.pixelColor(gap, centre.y()), QColor(Qt::white));

    // A thousand bars narrower than a pixel still cover the plot.
    fill(std::vector<double>(1000, 5.0), Type::Bar2d, 1);
    const QImage dense = p->toPixmap().toImage();
    // Half the height of bars of value 5, sampled across the axis rect with two pixels kept clear
    // at each side.
    const int y = qRound(p->yAxis->coordToPixel(2.5));
    int white = 0;
    for (int x = p->axisRect()->left() + 2; x < p->axisRect()->right() - 2; ++x)
        white += dense.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_EQ(white, 0);
}

// The marker stands at its row's category above and below the bar, behind the
// bar itself, and is hidden where the chart has no such row.
TEST_F(ShownChart, PositionMarkerStandsBehindTheBarsAtItsRow) {
    fill(ramp(20), Type::Bar2d, 1);
    QCustomPlot* p = chart.plot();
    const QColor markerColour = chart.marker()->pen().color();
    const QColor barFill = qobject_cast<QCPBars*>(p->plottable(0))->brush().color();
    // Returns the pixel 4 pixels above the top of the row's bar, where only the marker can show,
    // and the pixel at the bar's centre.
    const auto column = [&](int row) {
        const QImage image = p->toPixmap().toImage();
        const int x = qRound(p->xAxis->coordToPixel(row));
        const int aboveBar = qRound(p->yAxis->coordToPixel(chart.data(row))) - 4;
        return std::pair{image.pixelColor(x, aboveBar), image.pixelColor(barCentre(row))};
    };
    EXPECT_FALSE(chart.markerShown());
    EXPECT_NE(column(7).first, markerColour);

    chart.setMarkerRow(7);
    EXPECT_EQ(chart.markerRow(), 7);
    EXPECT_EQ(column(7).first, markerColour);
    EXPECT_EQ(column(7).second, barFill) << "the bar stays in front";
    EXPECT_NE(column(8).first, markerColour);

    chart.setMarkerRow(12);
    EXPECT_EQ(column(12).first, markerColour);
    EXPECT_NE(column(7).first, markerColour);

    // Above the plot an arrow points at the marker, whatever the bar's height.
    const auto orangeAbove = [&](int row) {
        // Samples 3 pixels above the axis rect. A pixel counts as orange when its red exceeds its
        // blue by more than 60.
        const QColor c = p->toPixmap().toImage().pixelColor(qRound(p->xAxis->coordToPixel(row)),
                                                            p->axisRect()->top() - 3);
        return c.red() > c.blue() + 60;
    };
    EXPECT_TRUE(orangeAbove(12));
    EXPECT_FALSE(orangeAbove(7));

    // Fewer rows than the marker's: hidden, and back when the rows return.
    fill(ramp(10), Type::Line2d, 50);
    EXPECT_FALSE(chart.markerShown());
    fill(ramp(20), Type::Bar2d, 1);
    EXPECT_TRUE(chart.markerShown());
    // Row 0 is no row, so the marker is hidden.
    chart.setMarkerRow(0);
    EXPECT_FALSE(chart.markerShown());
    EXPECT_FALSE(orangeAbove(12));
}

// A refresh that changes nothing on a chart showing its whole history leaves
// the drawing as it is; any setting that changes the picture redraws it.
TEST_F(ShownChart, RefreshRedrawsWhenASettingChangedOnly) {
    QSignalSpy replots(chart.plot(), &QCustomPlot::afterReplot);
    // Each call refills 50 rows and lets queued replots finish before clearing the spy. It then
    // applies one change and a refresh, and counts only the replots that change caused.
    const auto replotsAfter = [&](const std::function<void()>& change) {
        fill(ramp(50), Type::Bar2d, 1);
        QApplication::processEvents();
        replots.clear();
        change();
        chart.refresh();
        QApplication::processEvents();
        return replots.count();
    };
    const auto atRow5 = [&](const std::function<void()>& set) {
        // set is captured by value because the returned lambda is stored in changes and outlives
        // atRow5's parameter.
        return [&, set] {
            chart.setRow(5);
            chart.setColumn(1);
            set();
        };
    };
    // A refresh after no change must not replot.
    EXPECT_EQ(replotsAfter([] {}), 0) << "nothing changed";

    const std::pair<const char*, std::function<void()>> changes[] = {
        {"value", atRow5([&] { chart.setData(QStringLiteral("99")); })},
        {"gap", atRow5([&] { chart.setData(QString()); })},
        {"no sample", atRow5([&] { chart.setNoSample(); })},
        {"label", atRow5([&] { chart.setRowLabel(QStringLiteral("later")); })},
        {"type", [&] { chart.setChartType(Type::Line2d); }},
        {"pen", [&] { chart.setSeriesPenWidth(1, 50); }},
        {"limits",
         [&] {
             chart.setLimits({-1e9, -1e9, 20, 25});
         }},
        {"fixed scale",
         [&] {
             chart.setCategoryAuto(false);
             chart.setDivisionsPerLabel(3);
         }},
        {"rows", [&] { chart.setRowCount(49); }},
    };
    // Each change in the list must cause at least one replot after the refresh.
    for (const auto& [name, change] : changes) EXPECT_GE(replotsAfter(change), 1) << name;

    // What was drawn is the new value.
    replotsAfter(atRow5([&] { chart.setData(QStringLiteral("99")); }));
    const auto* bars = qobject_cast<QCPBars*>(chart.plot()->plottable(0));
    ASSERT_NE(bars, nullptr);
    // The bar at key 5 holds the value set just before the refresh, so the replot used the new
    // data.
    EXPECT_EQ(bars->data()->findBegin(5, false)->value, 99.0);

    // Zoomed in, the same settings show the whole history again.
    chart.showRows(10, 20);
    ASSERT_TRUE(chart.zoomedIn());
    chart.refresh();
    EXPECT_FALSE(chart.zoomedIn());

    // The marker redraws when it moves, not when set to where it stands.
    chart.setMarkerRow(7);
    QApplication::processEvents();
    replots.clear();
    // Setting the marker to the row it already stands on causes no replot.
    chart.setMarkerRow(7);
    QApplication::processEvents();
    EXPECT_EQ(replots.count(), 0);
    chart.setMarkerRow(8);
    QApplication::processEvents();
    EXPECT_GE(replots.count(), 1);
    // After the move, the marker's first point stands at key 8.
    EXPECT_EQ(chart.marker()->point1->coords().x(), 8.0);
}

}  // namespace

// The history chart: a small chart control over QCustomPlot that takes its
// settings one at a time (chart type, series pen width, row count, current
// row and column, cell data and row labels as text, category axis scale) and
// draws them once in refresh(). plotChannelSeries() feeds it one channel's
// history. The adapter also offers hover tool tips, a click signal per row and
// zooming and panning along the category axis.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QSharedPointer>
#include <QString>
#include <QStringView>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "browsemodel.h"
#include "limitstable.h"
#include "telemetry.h"
#include "windowstyle.h"

class QCustomPlot;
class QCPBars;
class QCPGraph;
class QCPAxisTickerText;
class QCPItemLine;
class QCPItemStraightLine;
class QCPRange;

namespace quorvat {

// A filled disc with an outline, antialiased, on a transparent ground: a
// point beyond a limit.
QPixmap limitDisc(const QColor& fill, const QColor& outline, int size);

// One setting as the chart received it, for checking the order of settings.
struct ChartSetting {
    QString operation;
    QString value;
    bool operator==(const ChartSetting&) const = default;
};

class ChartAdapter : public QWidget {
    Q_OBJECT
  public:
    enum class ChartType { Bar2d, Line2d };

    explicit ChartAdapter(QWidget* parent = nullptr);
    ~ChartAdapter() override;

    void setChartType(ChartType type);
    ChartType chartType() const { return chartType_; }
    // Only series 1 exists; other series numbers are ignored and read as 0.
    void setSeriesPenWidth(int series, int width);
    int seriesPenWidth(int series) const;

    // Rows keep their data and labels when the count grows; new rows read 0 and "".
    void setRowCount(int rows);
    int rowCount() const { return static_cast<int>(values_.size()); }
    // Rows and columns count from 1; values outside the chart are ignored.
    void setRow(int row);
    void setColumn(int column);
    int row() const { return row_; }
    int column() const { return column_; }
    // Data of the current cell as text ("." separator); text that is no number
    // reads as 0, and an empty text is a sample without a value: nothing is
    // drawn there and a line breaks.
    void setData(QStringView text);
    void setData(const QString& text) { setData(QStringView(text)); }
    // The current row holds no sample: nothing is drawn there, and a line
    // joins the rows on either side across it.
    void setNoSample();
    // Whether a row holds a value to draw (set data that was not empty).
    bool hasValue(int row) const;
    void setRowLabel(QStringView text);
    void setRowLabel(const QString& text) { setRowLabel(QStringView(text)); }

    void setCategoryAuto(bool on);
    void setDivisionsPerLabel(int divisions);
    void setDivisionsPerTick(int divisions);
    bool categoryAuto() const { return categoryAuto_; }
    int divisionsPerLabel() const { return divisionsPerLabel_; }
    int divisionsPerTick() const { return divisionsPerTick_; }

    QString rowLabel(int row) const;
    double data(int row) const;

    // Pushes the settings to the plot, shows the whole history and redraws once.
    void refresh();
    // Shows the whole history again after zooming or panning.
    void showAll();
    // The rows on show along the category axis (halves at the ends), and
    // whether that is less than the whole history, after zooming or panning.
    std::pair<double, double> visibleRows() const;
    bool zoomedIn() const;
    // Shows the rows from `lower` to `upper`, kept inside the history, and redraws.
    void showRows(double lower, double upper);

    QCustomPlot* plot() const { return plot_; }

    // A thin vertical marker at a 1-based row, drawn behind the bars and the
    // line; 0 hides it. A row beyond the chart's rows is kept but not drawn.
    void setMarkerRow(int row);
    int markerRow() const { return markerRow_; }
    // Whether the marker is drawn now, at the category of markerRow().
    bool markerShown() const;
    QCPItemStraightLine* marker() const { return marker_; }

    // The plotted channel's limits, drawn at the next refresh(): horizontal
    // lines (dashed amber for yellow, red for red), bars and line points beyond
    // them in the limit's colour. The value axis takes in a limit only when the
    // data come within 20 % of it (of the limit's size or the data's spread).
    void setLimits(const quorvat::ChannelLimits& limits);
    const quorvat::ChannelLimits& limits() const { return limits_; }
    // Whether limit line `index` (0 red low, 1 yellow low, 2 yellow high, 3 red
    // high) is set and within the value axis.
    bool limitLineShown(int index) const;

    // Tool tip text for a 1-based row under the mouse.
    void setToolTipProvider(std::function<QString(int row)> provider);
    // The row whose bar or point lies under a pixel of the plot, or 0.
    int rowAt(QPointF pixel) const;
    // What the hover tool tip shows at a pixel of the plot; empty where no bar or point is.
    QString toolTipAt(QPointF pixel) const;

    // Pixel width of the series line for a pen width given in chart units.
    static double penPixels(int width);

    // Settings log for checks; off by default, as it costs time on large plots.
    void setRecording(bool on) { recording_ = on; }
    void clearSettingLog() { log_.clear(); }
    const std::vector<ChartSetting>& settingLog() const { return log_; }

  signals:
    void rowClicked(int row);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void record(const char* operation, const QString& value);
    void applyStyle();
    void updateCategoryTicks();
    double categoryPixelWidth() const;
    void keepRangeInside(const QCPRange& range);
    void placeMarker();
    void placeMarkerHead();
    void placeLimits();

    QCustomPlot* plot_;
    QCPBars* bars_;
    QCPGraph* graph_;
    QSharedPointer<QCPAxisTickerText> ticker_;
    QCPItemStraightLine* marker_;
    QCPItemLine* markerHead_;
    int markerRow_ = 0;
    quorvat::ChannelLimits limits_;
    std::array<QCPItemStraightLine*, 4> limitLines_{};
    QCPGraph* yellowPoints_ = nullptr;
    QCPGraph* redPoints_ = nullptr;
    int pointSize_ = 0;  // pixels of the discs the point graphs draw

    ChartType chartType_ = ChartType::Bar2d;
    int penWidth_ = 1;
    enum class Cell : std::uint8_t { Value, Gap, NoSample };
    void setCell(Cell cell, double value);
    std::vector<double> values_;
    std::vector<Cell> cells_;
    std::vector<QString> labels_;
    int row_ = 0;
    int column_ = 1;
    bool categoryAuto_ = true;
    int divisionsPerLabel_ = 1;
    int divisionsPerTick_ = 1;

    // Whether a setting changed since the last refresh(): a refresh with the
    // same settings on the whole history leaves the plot as it is.
    bool changed_ = true;

    // Spacing of the labels last put on the axis, to rebuild them only on change.
    int shownLabelStep_ = 0;
    int shownTickStep_ = 0;
    bool ticksDirty_ = true;
    int widestLabelPixels_ = 0;
    bool adjustingRange_ = false;

    std::function<QString(int)> toolTipProvider_;
    QPointF pressPos_;
    bool pressed_ = false;

    bool recording_ = false;
    std::vector<ChartSetting> log_;
};

// Plots the whole history of channel ch: chart type and pen width from the
// bar/line choice, the row count (read back as r), the category scale, then
// for every row 1..r its value and its bus time as decimal texts; redraws once.
// A row's time is that of the frame that carried its sample, and a sample that
// is no reading leaves a gap. By frame there is a row per frame held, holding
// the sample that frame carried, if any, and labelled with the frame's time.
// `limits` are the channel's limits, drawn with it.
void plotChannelSeries(ChartAdapter& chart, const quorvat::TelemetryState& state, int ch,
                       bool ticked, const quorvat::ChannelLimits& limits = {},
                       quorvat::BrowseView view = quorvat::BrowseView::BySamplePosition);

// Plots a derived channel's values at every frame held (`values`, frame n at
// [n - 1]) as plotChannelSeries() plots a channel by frame: a row per frame,
// labelled with its time; a frame where it has no value leaves a gap.
void plotDerivedSeries(ChartAdapter& chart, const quorvat::TelemetryState& state,
                       const std::vector<std::optional<double>>& values, bool ticked,
                       const quorvat::ChannelLimits& limits = {});

// Divisions per label and tick for r rows: r / 40 to the nearest integer,
// halves to the even neighbour.
int categoryDivisions(int rows);

// Shortest decimal text that reads back as the same double, "." as separator.
QString decimalText(double value);
// The same text written into `buffer`, which it views.
QStringView decimalText(double value, std::array<char16_t, 32>& buffer);
// Reads a decimal text ("." separator, surrounding blanks allowed); false if it is no number.
bool parseDecimal(QStringView text, double& value);
inline bool parseDecimal(const QString& text, double& value) {
    return parseDecimal(QStringView(text), value);
}

}  // namespace quorvat

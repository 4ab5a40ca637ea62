// The mission view's chart: one or more channels' whole missions on a time
// axis over QCustomPlot. Each line is a MissionLine, which draws its series
// column by column from what the plot's pixel columns can show: the min/max
// reduction of the visible samples (the same pixels as every sample would
// light), or, once there are few enough to tell apart, every sample with a
// marker; points beyond a limit get the limit's disc. The periods of a line's
// alarms are shaded behind the lines, and hovering names them. Channels with the same unit share a
// value axis; each channel without a unit has its own. Limits are drawn as in the main chart:
// dashed amber lines for yellow, red for red, and the samples beyond them in the limit's colour.
// Each channel has a colour of its own; a legend above the plot names the lines, an axis is titled
// with its lines' names and unit (as far as they fit) and takes the colour of its line when it has
// one. The wheel zooms and a drag pans the time axis only.
#pragma once

#include <qcustomplot.h>

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "limitstable.h"
#include "missionalarms.h"
#include "missionsource.h"

class QLabel;

namespace quorvat {

// One series drawn column by column: in each pixel column of the plot area, a
// one-pixel-wide run of rows from where the line enters the column to where it
// leaves it (lineRuns), through the min/max reduction of the visible samples
// or, zoomed in, through every visible sample with a marker on each. The
// points are taken for the key axis's columns as they are when drawn, so the
// reduced line always lights the pixels the full one would.
class MissionLine : public QCPAbstractPlottable {
  public:
    MissionLine(QCPAxis* keyAxis, QCPAxis* valueAxis);
    // The series to draw; null for none. It must outlive the line; set it
    // again after it changes.
    void setSeries(const quorvat::MissionSeries* series);
    // Where the reduction comes from instead of the series, when it gives
    // points for the columns (points that light the pixels every sample
    // would, such as those read from the archive's summaries); null or no
    // points: the series' own reduction. It is asked for the columns and
    // hands its answer to `ready` on this thread, at once or later (read on
    // a worker); meanwhile the last points stay drawn, and `arrived` is told
    // when the answer for the columns last asked for came later.
    using PointsReady = std::function<void(std::optional<quorvat::ReducedSeries> points)>;
    using ColumnSource = std::function<void(const quorvat::PixelScale& columns, PointsReady ready)>;
    void setColumnSource(ColumnSource source);
    void setArrived(std::function<void()> arrived) { arrived_ = std::move(arrived); }
    // Whether the points last drawn came from the column source.
    bool drawnFromSource() const { return fromSource_; }
    // Whether an answer of the column source is awaited.
    bool awaitingSource() const { return asked_; }
    // Every visible sample rather than the reduction, and a marker on each
    // point drawn.
    void setEverySample(bool every);
    bool everySample() const { return everySample_; }
    void setMarkers(bool markers) { markers_ = markers; }
    bool markers() const { return markers_; }
    // Points beyond these limits get the limit's disc, as in the main chart.
    void setLimits(const quorvat::ChannelLimits& limits);
    // The points drawn with the disc of a limit of `level`.
    std::size_t pointsBeyond(quorvat::LimitLevel level);
    // The points drawn over `columns` (kept until the series, the columns or
    // the choice above change).
    const quorvat::ReducedSeries& points(const quorvat::PixelScale& columns);
    const quorvat::ReducedSeries& points() { return points(columnsNow()); }

    double selectTest(const QPointF& pos, bool onlySelectable,
                      QVariant* details = nullptr) const override;
    QCPRange getKeyRange(bool& foundRange,
                         QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override;

  protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

  private:
    quorvat::PixelScale columnsNow() const;
    void takePoints(const quorvat::PixelScale& columns, std::optional<quorvat::ReducedSeries> read);
    const quorvat::MissionSeries* series_ = nullptr;
    ColumnSource source_;
    std::function<void()> arrived_;
    bool fromSource_ = false;
    bool sourceFailed_ = false;  // the source gave no points: the series is reduced
    bool asked_ = false;         // an answer for askedColumns_ is awaited
    bool inPoints_ = false;
    int askGeneration_ = 0;
    quorvat::PixelScale askedColumns_;
    bool everySample_ = false;
    bool markers_ = false;
    bool fresh_ = false;
    quorvat::ChannelLimits limits_;
    QPixmap yellowDisc_;
    QPixmap redDisc_;
    quorvat::PixelScale columns_;
    quorvat::ReducedSeries points_;
};

// The colour of a channel's line, and its name for the accessible description.
struct MissionLineColor {
    QColor color;
    const char* name;
};
const MissionLineColor& missionLineColor(int channel);

class MissionChart : public QWidget {
    Q_OBJECT
  public:
    struct Line {
        int channel = 0;
        QString name;  // "Health 2: Battery Voltage"
        QString unit;  // may be empty
        quorvat::MissionSeries series;
        // Where its points come from instead of reducing the series (see
        // MissionLine::setColumnSource); may be null.
        MissionLine::ColumnSource columnSource;
        // The first and last x of the series while it is not read yet (the
        // points come from the column source meanwhile).
        std::optional<std::pair<double, double>> span;
        quorvat::ChannelLimits limits;
        // "Health 2: Battery Voltage [V]", as the legend names the line.
        QString title() const;
    };
    // A sample of a line: line number and index into its series.
    struct Sample {
        int line = -1;
        std::size_t index = 0;
        bool operator==(const Sample&) const = default;
    };

    explicit MissionChart(QWidget* parent = nullptr);

    // Replaces the lines and shows the whole of them.
    void setLines(std::vector<Line> lines, quorvat::TimeAxis axis);
    // As setLines() with the lines as `change` leaves them, changed in place
    // (their series are not copied).
    void changeLines(quorvat::TimeAxis axis, const std::function<void(std::vector<Line>&)>& change);
    const std::vector<Line>& lines() const { return lines_; }
    // Gives each line its series (read after the lines were set with their
    // spans), keeping the span on show.
    void setSeries(std::vector<quorvat::MissionSeries>&& series);
    // Appends samples that came after the last one of each line (a followed
    // log); a view of the whole mission grows with them.
    void extendLines(const std::vector<quorvat::MissionSeries>& more);
    // Told before the lines' series change or go, so that work reading them
    // elsewhere can stop first.
    std::function<void()> seriesChanging;
    // Given the series of lines set anew or given new series, to free
    // elsewhere (a whole mission's take a while); null: freed here.
    std::function<void(std::vector<quorvat::MissionSeries>&& series)> seriesDropped;
    quorvat::TimeAxis timeAxis() const { return axis_; }

    // The span of every sample, and the span on show.
    std::pair<double, double> wholeSpan() const;
    std::pair<double, double> shownSpan() const;
    void showWhole();
    void showSpan(double lower, double upper);
    // Zooms the time axis by `factor` (below 1 zooms in) about `centre`.
    void zoom(double factor, double centre);
    // The share of the span that one notch of the wheel (about the pointer)
    // or one press of "+" (about the cursor or the middle) leaves on show.
    static constexpr double WheelZoomFactor = 0.5;

    // The value axis of each line, shared by lines of the same unit.
    QCPAxis* valueAxis(int line) const { return valueAxes_.at(line); }
    // The line of each line, and the points it draws at the last redraw
    // (gaps included).
    MissionLine* line(int line) const { return drawn_.at(line); }
    std::size_t drawnPoints(int line) const;
    // The points drawn in the limit's colour for line `line`.
    std::size_t beyondLimitPoints(int line, quorvat::LimitLevel level) const;
    bool markersShown() const { return markers_; }
    // The limit lines drawn.
    const std::vector<QCPItemStraightLine*>& limitLines() const { return limitLines_; }

    // The alarm periods of line `line`, shaded across the plot (amber for
    // yellow, red for red) until the lines are set again.
    void setAlarmPeriods(int line, std::vector<quorvat::AlarmPeriod> periods);
    const std::vector<quorvat::AlarmPeriod>& alarmPeriods(int line) const;
    // The alarms whose periods cover the time under `pixel`, one line each
    // ("Health 2: Battery Voltage: red alarm, ..."); empty when none does.
    QString alarmTextAt(QPointF pixel) const;

    // The sample under a pixel of the plot (within a few pixels), if any.
    std::optional<Sample> sampleAt(QPointF pixel) const;
    // The keyboard cursor: a sample of a line, marked by a thin line.
    std::optional<Sample> cursor() const { return cursor_; }
    void setCursor(std::optional<Sample> sample);
    void moveCursor(int steps);
    // Moves the cursor to the sample nearest its time on the next line
    // (`step` 1) or the one before (-1) that has samples.
    void moveCursorToLine(int step);

    // Tool tip for a sample under the pointer.
    void setToolTipProvider(std::function<QString(Sample)> provider) {
        toolTipProvider_ = std::move(provider);
    }
    QPointF pixelOf(Sample sample) const;

    // A mark over the plot while its lines are being read.
    void setBusy(bool busy);
    bool busy() const;

    QCustomPlot* plot() const { return plot_; }
    // Redraws for the shown span now.
    void redraw();

  signals:
    // A double-click on a sample, or Enter on the keyboard cursor.
    void sampleActivated(Sample sample);
    void cursorMoved(Sample sample);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Shows the lines newly set, the whole of them.
    void showNewLines();
    // Hands the series of `lines` to seriesDropped, leaving them empty.
    void dropSeries(std::vector<Line>& lines);
    void buildAxes();
    void clampSpan();
    // Puts the legend above the plot area while there are lines, in as many
    // columns as the plot's width takes; whether that changed the layout.
    bool arrangeLegend();
    // Titles each value axis with what fits along it.
    void titleAxes();
    void describeLines();

    QCustomPlot* plot_;
    QLabel* busyMark_;
    std::vector<Line> lines_;
    quorvat::TimeAxis axis_ = quorvat::TimeAxis::SatelliteTime;
    std::vector<QCPAxis*> valueAxes_;
    std::vector<QCPAxis*> axes_;  // each value axis once, in the order of their first lines
    QString keysHelp_;
    std::vector<MissionLine*> drawn_;  // one per line
    std::vector<QCPItemStraightLine*> limitLines_;
    std::vector<std::vector<quorvat::AlarmPeriod>> alarmPeriods_;  // per line
    std::vector<QCPItemRect*> alarmShades_;
    QCPItemStraightLine* cursorLine_ = nullptr;
    std::optional<Sample> cursor_;
    bool markers_ = false;
    bool redrawing_ = false;
    std::function<QString(Sample)> toolTipProvider_;
};

// Where an axis puts values on its plot's pixels, as QCPAxis::coordToPixel
// does on a linear axis: the columns of a time axis, the rows of a value axis.
quorvat::PixelScale pixelScale(const QCPAxis& axis);

}  // namespace quorvat

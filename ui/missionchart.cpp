/*
 * Plots telemetry channels against time with QCustomPlot. MissionChart keeps the lines (series,
 * unit, limits and an optional column source) and gives each unit its own value axis. It also
 * gives each line a MissionLine plottable, which reduces samples to runs per pixel column or asks
 * the column source for reduced points, and caches them by PixelScale. redraw is the central step:
 * it clamps the time span, lays out the legend, decides on markers, fits each value axis to what
 * its lines show, places the cursor and queues a replot. redrawing_ stops the range-changed and
 * points-arrived callbacks from starting a second redraw while one runs. Replaced series are
 * handed out through seriesDropped, and the mouse and keys drive tool tips, zooming and a sample
 * cursor.
 */
#include "missionchart.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "chartadapter.h"

namespace quorvat {

namespace {

// Colours of the lines by channel number (the channel modulo their count),
// so that a channel keeps its colour whatever else is shown. All read on
// white, none is near the amber and red of the limits, and channels of one
// unit, which share an axis, all differ.
const MissionLineColor LineColors[] = {
    {QColor(0, 128, 60), "green"},      {QColor(31, 94, 168), "blue"},
    {QColor(128, 60, 170), "purple"},   {QColor(0, 140, 150), "teal"},
    {QColor(0, 0, 0), "black"},         {QColor(190, 30, 150), "magenta"},
    {QColor(100, 100, 100), "grey"},    {QColor(25, 35, 110), "navy"},
    {QColor(150, 110, 215), "violet"},  {QColor(75, 0, 130), "indigo"},
    {QColor(40, 140, 210), "sky blue"}, {QColor(90, 105, 140), "slate"},
    {QColor(20, 90, 40), "dark green"}, {QColor(120, 40, 90), "plum"},
    {QColor(90, 120, 20), "olive"}};
// Samples at least this many pixels apart on average are drawn one by one
// with a marker.
constexpr double MarkerSpacing = 4.0;
// Compared squared in sampleAt: a sample counts when dx² + dy² ≤ 64.
constexpr int HitRadius = 8;  // pixels around a sample that count as the sample
// Samples looked at around the pointer before giving up (a hover over a
// dense stretch of a long mission).
constexpr std::size_t HitSearchLimit = 50000;
// clampSpan widens any narrower time span to this width about its centre.
constexpr double MinimumSpanSeconds = 10.0;
constexpr int LegendSpacing = 16;  // pixels between the legend's columns, and at its sides

// Draws an axis with its ticks, numbers and title in `colour`.
void paintAxis(QCPAxis* axis, const QColor& colour) {
    // Starts from the axis's own base pen, so only the colour changes and the width and style
    // stay.
    QPen pen = axis->basePen();
    pen.setColor(colour);
    axis->setBasePen(pen);
    axis->setTickPen(pen);
    axis->setSubTickPen(pen);
    axis->setTickLabelColor(colour);
    axis->setLabelColor(colour);
}

}  // namespace

const MissionLineColor& missionLineColor(int channel) {
    constexpr int count = static_cast<int>(std::size(LineColors));
    // The double modulo also maps negative channels into the table. With 15 colours, channel -1
    // gives ((-1 % 15) + 15) % 15 = 14 (olive), and channel 17 gives 2 (purple).
    return LineColors[((channel % count) + count) % count];
}

QString MissionChart::Line::title() const {
    return unit.isEmpty() ? name : name + QStringLiteral(" [") + unit + QLatin1Char(']');
}

// Maps an axis range onto its pixel extent. For the vertical axis, upper and lower are swapped and
// the origin is the rectangle's top, because screen y grows downward and the upper value must land
// at the top. The pixel count is at least 1 even for a collapsed plot area.
quorvat::PixelScale pixelScale(const QCPAxis& axis) {
    const QCPRange range = axis.range();
    const QRect rect = axis.axisRect()->rect();
    if (axis.orientation() == Qt::Horizontal)
        return {range.lower, range.upper, std::max(1, rect.width()), double(rect.left())};
    return {range.upper, range.lower, std::max(1, rect.height()),
            double(rect.bottom() - rect.height())};
}

MissionLine::MissionLine(QCPAxis* keyAxis, QCPAxis* valueAxis)
    : QCPAbstractPlottable(keyAxis, valueAxis) {}

void MissionLine::setSeries(const quorvat::MissionSeries* series) {
    // Holds only a pointer; MissionChart points it at lines_[i].series. Clearing fresh_ makes the
    // next points call reduce again.
    series_ = series;
    fresh_ = false;
}

// Bumping askGeneration_ makes points' callback ignore answers still owed for requests made before
// this call.
void MissionLine::setColumnSource(ColumnSource source) {
    source_ = std::move(source);
    fresh_ = false;
    sourceFailed_ = false;
    asked_ = false;
    ++askGeneration_;
}

void MissionLine::setEverySample(bool every) {
    // Only a real change clears the cache, because redraw calls this on every pass.
    if (every != everySample_) fresh_ = false;
    everySample_ = every;
}

quorvat::PixelScale MissionLine::columnsNow() const {
    return pixelScale(*keyAxis());
}

// Returns the cached points while they are fresh for the same column scale. With a source, outside
// every-sample mode and before any failure, it asks the source once per scale. It then returns
// whatever it answered at once, or the previous points until the answer arrives. Otherwise, or
// after the source has failed, it reduces the visible samples itself.
const quorvat::ReducedSeries& MissionLine::points(const quorvat::PixelScale& columns) {
    if (fresh_ && columns == columns_) return points_;
    columns_ = columns;
    fresh_ = true;
    if (!series_) {
        points_ = {};
        return points_;
    }
    if (source_ && !everySample_ && !sourceFailed_) {
        // Left false so that, if no answer comes at once, the next call does not take the old
        // points as current.
        fresh_ = false;
        // Asks again only when the scale differs from the one already requested.
        if (!asked_ || !(askedColumns_ == columns)) {
            asked_ = true;
            askedColumns_ = columns;
            const int generation = ++askGeneration_;
            // The QPointer drops answers arriving after this line is destroyed. The generation
            // check drops answers to a superseded request or source.
            QPointer<MissionLine> self(this);
            // Marks an answer given during the call, so takePoints does not call arrived_ for
            // points the caller is about to use anyway.
            inPoints_ = true;
            source_(columns,
                    [self, generation, columns](std::optional<quorvat::ReducedSeries> read) {
                        if (self && generation == self->askGeneration_)
                            self->takePoints(columns, std::move(read));
                    });
            inPoints_ = false;
        }
        // Answered at once, or the last points stay until the answer comes.
        if (fresh_ || !sourceFailed_) return points_;
    }
    // Local reduction: every visible sample with gaps marked when markers are on, otherwise
    // reduced to the pixel columns.
    fresh_ = true;
    fromSource_ = false;
    const auto visible = quorvat::visibleSamples(*series_, columns);
    points_ = everySample_ ? quorvat::withGaps(*series_, visible)
                           : quorvat::reduceToColumns(*series_, visible, columns);
    return points_;
}

void MissionLine::takePoints(const quorvat::PixelScale& columns,
                             std::optional<quorvat::ReducedSeries> read) {
    // Clearing asked_ lets points ask again, even for the same scale.
    asked_ = false;
    if (read) {
        points_ = std::move(*read);
        columns_ = columns;
        fresh_ = true;
        fromSource_ = true;
    } else {
        // Once failed, the source is no longer asked until setColumnSource is called again, and
        // points reduces locally. fresh_ is cleared so that it does.
        sourceFailed_ = true;
        fresh_ = false;
    }
    // Only an asynchronous answer triggers arrived_; the chart's callback then redraws.
    if (!inPoints_ && arrived_) arrived_();
}

void MissionLine::draw(QCPPainter* painter) {
    if (!series_ || !keyAxis() || !valueAxis()) return;
    const quorvat::PixelScale columns = columnsNow();
    const quorvat::PixelScale rows = pixelScale(*valueAxis());
    const quorvat::ReducedSeries& drawn = points(columns);
    const QRect clip = clipRect();
    // The clip rectangle as left, top, right and bottom, with right and bottom one past the last
    // pixel.
    const quorvat::PixelBox box{clip.left(), clip.top(), clip.left() + clip.width(),
                                clip.top() + clip.height()};
    const QColor colour = mPen.color();
    // Runs of one column that overlap or touch are filled as one: over a
    // long mission a column holds the runs of many passes.
    std::optional<quorvat::ColumnRun> pending;
    const auto fill = [&](const quorvat::ColumnRun& run) {
        // A run covers rows top to bottom inclusive, drawn as a one-pixel-wide bar; for example,
        // top 10 and bottom 12 gives a height of 3.
        painter->fillRect(QRect(static_cast<int>(run.column), static_cast<int>(run.top), 1,
                                static_cast<int>(run.bottom - run.top + 1)),
                          colour);
    };
    for (const quorvat::ColumnRun& run : quorvat::lineRuns(drawn, columns, rows, box)) {
        // Merges when the rows overlap or touch. For example, pending 10..20 and a run 21..30
        // merge into 10..30, but a run 23..30 starts a new bar.
        if (pending && pending->column == run.column && run.top <= pending->bottom + 1 &&
            run.bottom + 1 >= pending->top) {
            pending->top = std::min(pending->top, run.top);
            pending->bottom = std::max(pending->bottom, run.bottom);
            continue;
        }
        if (pending) fill(*pending);
        pending = run;
    }
    if (pending) fill(*pending);
    const auto at = [&](std::size_t k) {
        return QPointF(columns.position(drawn.x[k]), rows.position(drawn.y[k]));
    };
    // Draws a 5-pixel circle on each point with a value. NaN points carry none, and are also
    // skipped in redraw.
    if (markers_) {
        const QCPScatterStyle marker(QCPScatterStyle::ssCircle, 5);
        applyScattersAntialiasingHint(painter);
        marker.applyTo(painter, mPen);
        for (std::size_t k = 0; k < drawn.size(); ++k)
            if (!std::isnan(drawn.y[k])) marker.drawShape(painter, at(k));
    }
    // Red discs over yellow ones.
    for (const auto& [level, disc] : {std::pair{quorvat::LimitLevel::Yellow, &yellowDisc_},
                                      std::pair{quorvat::LimitLevel::Red, &redDisc_}}) {
        // Each point is rated against the line's limits. The disc is centred on the point by
        // offsetting it by half the pixmap's size.
        for (std::size_t k = 0; k < drawn.size(); ++k) {
            if (limits_.check(drawn.y[k]).level != level) continue;
            const QPointF centre = at(k);
            painter->drawPixmap(qRound(centre.x() - disc->width() / 2.0),
                                qRound(centre.y() - disc->height() / 2.0), *disc);
        }
    }
}

void MissionLine::setLimits(const quorvat::ChannelLimits& limits) {
    limits_ = limits;
    // Both discs are built on the first call only; the null check on the yellow one guards both.
    if (yellowDisc_.isNull()) {
        yellowDisc_ =
            limitDisc(windowstyle::YellowLimitFillColor, windowstyle::YellowLimitOutlineColor, 7);
        redDisc_ = limitDisc(windowstyle::RedLimitFillColor, windowstyle::RedLimitOutlineColor, 7);
    }
}

// Counts points rated exactly at `level`, so red points are not included in a yellow count.
std::size_t MissionLine::pointsBeyond(quorvat::LimitLevel level) {
    const auto& y = points().y;
    return static_cast<std::size_t>(std::count_if(
        y.begin(), y.end(), [&](double v) { return limits_.check(v).level == level; }));
}

void MissionLine::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const {
    // A bar thicker than the line, so that its colour reads beside the name.
    painter->fillRect(QRectF(rect.left(), rect.center().y() - 1.5, rect.width(), 3), mPen.color());
}

double MissionLine::selectTest(const QPointF&, bool, QVariant*) const {
    return -1;  // lines are not selected; the chart finds samples itself
}

namespace {

// The span of the values in `v`, if any.
QCPRange spanOf(const std::vector<double>* v, bool& found) {
    // Reports nothing found for a missing or empty vector; otherwise the range runs from its
    // smallest to its largest value.
    found = v && !v->empty();
    if (!found) return {};
    const auto [low, high] = std::minmax_element(v->begin(), v->end());
    return {*low, *high};
}

}  // namespace

// Used by QCustomPlot when rescaling axes: the time span and value span of every sample of the
// series.
QCPRange MissionLine::getKeyRange(bool& foundRange, QCP::SignDomain) const {
    return spanOf(series_ ? &series_->x : nullptr, foundRange);
}

QCPRange MissionLine::getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const {
    return spanOf(series_ ? &series_->y : nullptr, foundRange);
}

// The busy mark ignores the mouse, so dragging works through it. The widget takes the focus and
// the plot forwards focus to it, so keys reach keyPressEvent. Antialiasing is turned off for every
// element.
MissionChart::MissionChart(QWidget* parent)
    : QWidget(parent), plot_(new QCustomPlot(this)), busyMark_(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_);
    busyMark_->setText(QStringLiteral("Reading\u2026"));
    busyMark_->setAccessibleName(QStringLiteral("Reading the mission"));
    busyMark_->setStyleSheet(
        QStringLiteral("QLabel { background: rgba(255, 255, 255, 220); border: 1px solid #888; "
                       "padding: 4px 8px; }"));
    busyMark_->setAttribute(Qt::WA_TransparentForMouseEvents);
    busyMark_->hide();
    setFocusPolicy(Qt::StrongFocus);
    keysHelp_ = QStringLiteral(
        "Wheel or + and - zoom, drag pans, Home shows the whole mission, Left and Right "
        "move the cursor from sample to sample, Up and Down to the next line, Enter loads "
        "its frames");
    setAccessibleDescription(keysHelp_);
    plot_->setFocusProxy(this);
    plot_->setAntialiasedElements(QCP::aeNone);
    plot_->setNotAntialiasedElements(QCP::aeAll);
    plot_->setPlottingHint(QCP::phFastPolylines, true);
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // Dragging and the wheel act on time only; redraw sets the value ranges itself.
    plot_->axisRect()->setRangeDrag(Qt::Horizontal);
    plot_->axisRect()->setRangeZoom(Qt::Horizontal);
    plot_->axisRect()->setRangeZoomFactor(WheelZoomFactor);
    plot_->setMouseTracking(true);
    // The legend goes in a row of its own above the plot area, where it hides
    // no data, while there are lines (arrangeLegend).
    QCPLegend* legend = plot_->legend;
    // Taken out of the plot area's inset layout, so that arrangeLegend can place it in row 0 of
    // the plot layout.
    plot_->axisRect()->insetLayout()->take(legend);
    plot_->plotLayout()->setRowSpacing(0);
    legend->setVisible(false);
    legend->setBorderPen(Qt::NoPen);
    legend->setBrush(Qt::NoBrush);
    legend->setMargins(QMargins(LegendSpacing, 4, LegendSpacing, 0));
    legend->setColumnSpacing(LegendSpacing);
    legend->setRowSpacing(0);
    legend->setIconSize(20, 10);
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    // Watches the plot's resizes (eventFilter).
    plot_->installEventFilter(this);
    cursorLine_ = new QCPItemStraightLine(plot_);
    cursorLine_->setPen(QPen(windowstyle::ChartMarkerColor, 1));
    cursorLine_->setVisible(false);
    // User drags and zooms redraw the chart. Changes made by redraw or showSpan themselves set
    // redrawing_ and are skipped, which avoids recursion.
    connect(plot_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
        if (!redrawing_) redraw();
    });
    connect(plot_, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent* event) {
        if (const auto sample = sampleAt(event->position())) emit sampleActivated(*sample);
    });
    connect(plot_, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
        // No tool tip while a button is held, as during a drag.
        if (event->buttons() != Qt::NoButton) return;
        const auto sample = sampleAt(event->position());
        QString text = sample && toolTipProvider_ ? toolTipProvider_(*sample) : QString();
        const QString alarms = alarmTextAt(event->position());
        // The sample's text comes first, then one line per alarm period under the pointer,
        // separated by a newline.
        if (!alarms.isEmpty()) text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + alarms;
        if (!text.isEmpty())
            QToolTip::showText(event->globalPosition().toPoint(), text, plot_);
        else
            QToolTip::hideText();
    });
}

void MissionChart::setLines(std::vector<Line> lines, quorvat::TimeAxis axis) {
    // Announces the change before the old series are moved out and handed to seriesDropped.
    if (seriesChanging) seriesChanging();
    dropSeries(lines_);
    lines_ = std::move(lines);
    axis_ = axis;
    showNewLines();
}

// Moves every non-empty series out to the seriesDropped callback in one batch. Without a callback
// the series stay in `lines`.
void MissionChart::dropSeries(std::vector<Line>& lines) {
    if (!seriesDropped) return;
    std::vector<quorvat::MissionSeries> dropped;
    for (Line& line : lines)
        if (line.series.size() > 0) dropped.push_back(std::move(line.series));
    if (!dropped.empty()) seriesDropped(std::move(dropped));
}

void MissionChart::changeLines(quorvat::TimeAxis axis,
                               const std::function<void(std::vector<Line>&)>& change) {
    if (seriesChanging) seriesChanging();
    change(lines_);
    axis_ = axis;
    showNewLines();
}

// Removes every alarm shade, keeps one empty period list per line and drops the cursor. It then
// rebuilds axes and plottables, updates the accessible description and shows the whole mission.
void MissionChart::showNewLines() {
    for (QCPItemRect* shade : alarmShades_) plot_->removeItem(shade);
    alarmShades_.clear();
    alarmPeriods_.assign(lines_.size(), {});
    cursor_.reset();
    cursorLine_->setVisible(false);
    buildAxes();
    describeLines();
    showWhole();
}

void MissionChart::setAlarmPeriods(int line, std::vector<quorvat::AlarmPeriod> periods) {
    // An unknown line is ignored. Otherwise every shade is rebuilt from the periods of all lines,
    // not just this one.
    if (line < 0 || static_cast<std::size_t>(line) >= alarmPeriods_.size()) return;
    alarmPeriods_[line] = std::move(periods);
    for (QCPItemRect* shade : alarmShades_) plot_->removeItem(shade);
    alarmShades_.clear();
    for (const std::vector<quorvat::AlarmPeriod>& periods : alarmPeriods_) {
        for (const quorvat::AlarmPeriod& period : periods) {
            auto* shade = new QCPItemRect(plot_);
            // The grid layer lies beneath the lines. x is in time coordinates while y is a 0..1
            // ratio of the axis rectangle, so each band spans the full height whatever the value
            // axes show.
            shade->setLayer(QStringLiteral("grid"));
            for (QCPItemPosition* corner : {shade->topLeft, shade->bottomRight}) {
                corner->setAxes(plot_->xAxis, plot_->yAxis);
                corner->setTypeX(QCPItemPosition::ptPlotCoords);
                corner->setTypeY(QCPItemPosition::ptAxisRectRatio);
            }
            shade->topLeft->setCoords(period.start, 0);
            shade->bottomRight->setCoords(period.end, 1);
            QColor color = period.severity == quorvat::AlarmSeverity::Red
                               ? windowstyle::RedLimitLineColor
                               : windowstyle::YellowLimitLineColor;
            // A period of one reading still shows as a thin band.
            shade->setPen(QPen(color, 1));
            // The fill is translucent; the outline keeps the full colour.
            color.setAlpha(40);
            shade->setBrush(color);
            alarmShades_.push_back(shade);
        }
    }
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

const std::vector<quorvat::AlarmPeriod>& MissionChart::alarmPeriods(int line) const {
    // at throws std::out_of_range for a line the chart does not have.
    return alarmPeriods_.at(static_cast<std::size_t>(line));
}

QString MissionChart::alarmTextAt(QPointF pixel) const {
    // Empty outside the plot area. Otherwise returns one "name: text" line for each period of any
    // line that covers the pointer's time, widened by the slack.
    if (!plot_->axisRect()->rect().contains(pixel.toPoint())) return {};
    const double x = plot_->xAxis->pixelToCoord(pixel.x());
    // A pixel's width of time, so that a period of one reading can be hovered.
    const double slack = std::abs(plot_->xAxis->pixelToCoord(pixel.x() + 2) - x);
    QStringList lines;
    for (std::size_t i = 0; i < alarmPeriods_.size() && i < lines_.size(); ++i)
        for (const quorvat::AlarmPeriod& period : alarmPeriods_[i])
            if (period.start - slack <= x && x <= period.end + slack)
                lines << lines_[i].name + QStringLiteral(": ") +
                             QString::fromStdString(period.text);
    return lines.join(QLatin1Char('\n'));
}

// Swaps each incoming series into its line and repoints its plottable. The replaced series end up
// in `series` and go to seriesDropped, along with any extra entries beyond the line count, with
// empty ones removed.
void MissionChart::setSeries(std::vector<quorvat::MissionSeries>&& series) {
    if (seriesChanging) seriesChanging();
    for (std::size_t i = 0; i < lines_.size() && i < series.size(); ++i) {
        std::swap(lines_[i].series, series[i]);
        drawn_[i]->setSeries(&lines_[i].series);
    }
    if (seriesDropped) {
        std::erase_if(series, [](const quorvat::MissionSeries& s) { return s.size() == 0; });
        if (!series.empty()) seriesDropped(std::move(series));
    }
    cursor_.reset();
    redraw();
}

void MissionChart::extendLines(const std::vector<quorvat::MissionSeries>& more) {
    if (seriesChanging) seriesChanging();
    // Both spans are read before appending. If the view showed the whole mission, it is widened to
    // the new whole so the new samples come into view; otherwise the current span stays.
    const auto [wholeLower, wholeUpper] = wholeSpan();
    const auto [lower, upper] = shownSpan();
    const bool showingEnd = upper >= wholeUpper;
    for (std::size_t i = 0; i < lines_.size() && i < more.size(); ++i) {
        quorvat::appendSamples(lines_[i].series, more[i]);
        drawn_[i]->setSeries(&lines_[i].series);
    }
    if (showingEnd && lower <= wholeLower) {
        showWhole();
    } else {
        redraw();
    }
}

void MissionChart::buildAxes() {
    // Deletes the old plottables and limit lines, and removes every value axis except the default
    // left and right ones.
    plot_->clearPlottables();
    for (QCPItemStraightLine* line : limitLines_) plot_->removeItem(line);
    limitLines_.clear();
    QCPAxisRect* rect = plot_->axisRect();
    for (QCPAxis* axis : rect->axes(QCPAxis::atLeft | QCPAxis::atRight)) {
        if (axis != plot_->yAxis && axis != plot_->yAxis2) rect->removeAxis(axis);
    }
    plot_->yAxis2->setVisible(false);
    valueAxes_.clear();
    drawn_.clear();

    // One axis per unit, one per channel without a unit: the first on the
    // left, the second on the right, further ones added outside them.
    std::vector<QString> axisUnits;
    std::vector<QCPAxis*>& axes = axes_;
    axes.clear();
    for (const Line& line : lines_) {
        // A line without a unit always gets an axis of its own; lines with the same unit share
        // one. For example, units V, A, V and none give yAxis, yAxis2, yAxis and a new left axis.
        auto found = std::find(axisUnits.begin(), axisUnits.end(), line.unit);
        if (line.unit.isEmpty() || found == axisUnits.end()) {
            QCPAxis* axis = nullptr;
            const std::size_t n = axes.size();
            if (n == 0) {
                axis = plot_->yAxis;
            } else if (n == 1) {
                axis = plot_->yAxis2;
                axis->setVisible(true);
            } else {
                // From the third axis on, even counts go left and odd counts go right, each
                // outside the axes already there.
                axis = rect->addAxis(n % 2 == 0 ? QCPAxis::atLeft : QCPAxis::atRight);
            }
            axis->setTickLabels(true);
            axisUnits.push_back(line.unit);
            axes.push_back(axis);
            valueAxes_.push_back(axis);
        } else {
            valueAxes_.push_back(axes[found - axisUnits.begin()]);
        }
    }
    // An axis of one line takes its colour; one shared by lines stays black.
    for (QCPAxis* axis : axes) {
        // Counts the lines on the axis and finds its first line, whose channel colour is used when
        // that line is alone.
        const auto count = std::count(valueAxes_.begin(), valueAxes_.end(), axis);
        const auto first =
            std::find(valueAxes_.begin(), valueAxes_.end(), axis) - valueAxes_.begin();
        paintAxis(axis,
                  count == 1 ? missionLineColor(lines_[first].channel).color : QColor(Qt::black));
    }
    // With no lines, the default axis is reset to black.
    if (axes.empty()) paintAxis(plot_->yAxis, Qt::black);

    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        // Registered with the plot through its axes; clearPlottables at the top of the next
        // buildAxes deletes it.
        auto* drawn = new MissionLine(plot_->xAxis, valueAxes_[i]);
        drawn->setName(line.title());
        drawn->setPen(QPen(missionLineColor(line.channel).color, 1));
        drawn->setSeries(&line.series);
        drawn->setColumnSource(line.columnSource);
        // An asynchronous answer from a column source redraws the chart, unless a redraw is
        // already running.
        drawn->setArrived([this] {
            if (!redrawing_) redraw();
        });
        drawn->setLimits(line.limits);
        drawn_.push_back(drawn);
        // Ordered red low, yellow low, yellow high, red high, so indexes 0 and 3 are the red
        // limits. An infinite limit means none is set and draws no line.
        const double limits[] = {line.limits.redLow, line.limits.yellowLow, line.limits.yellowHigh,
                                 line.limits.redHigh};
        for (int k = 0; k < 4; ++k) {
            if (std::isinf(limits[k])) continue;
            auto* limit = new QCPItemStraightLine(plot_);
            const bool isRed = k == 0 || k == 3;
            // With several lines, each line's limits take its colour: red
            // ones solid, yellow ones dashed.
            const QColor color = lines_.size() > 1 ? missionLineColor(line.channel).color
                                 : isRed           ? windowstyle::RedLimitLineColor
                                                   : windowstyle::YellowLimitLineColor;
            limit->setPen(QPen(color, 1, isRed ? Qt::SolidLine : Qt::DashLine));
            limit->point1->setAxes(plot_->xAxis, valueAxes_[i]);
            limit->point2->setAxes(plot_->xAxis, valueAxes_[i]);
            // A straight line through (0, v) and (1, v) is horizontal at v across the whole plot.
            limit->point1->setCoords(0, limits[k]);
            limit->point2->setCoords(1, limits[k]);
            limitLines_.push_back(limit);
        }
    }

    // The time axis.
    if (axis_ == quorvat::TimeAxis::BusSeconds) {
        // Bus time uses the plain numeric ticker.
        plot_->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
        plot_->xAxis->setLabel(QStringLiteral("Bus time [s]"));
    } else {
        QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
        // UTC keeps the labels the same whatever the local time zone.
        ticker->setTimeZone(QTimeZone::utc());
        ticker->setDateTimeFormat(QStringLiteral("yyyy-MM-dd\nHH:mm:ss"));
        plot_->xAxis->setTicker(ticker);
        plot_->xAxis->setLabel(axis_ == quorvat::TimeAxis::ReceiveUtc
                                   ? QStringLiteral("Receive time (UTC)")
                                   : QStringLiteral("Satellite time (UTC)"));
    }
}

// Returns whether the legend's place or column count changed, so that redraw replots before
// reading the plot area's size.
bool MissionChart::arrangeLegend() {
    QCPLegend* legend = plot_->legend;
    QCPLayoutGrid* layout = plot_->plotLayout();
    const bool placed = layout->element(0, 0) == legend;
    if (lines_.empty()) {
        // An empty legend in the layout would hold the plot area to its own
        // small width.
        if (!placed) return false;
        layout->take(legend);
        layout->simplify();
        legend->setVisible(false);
        return true;
    }
    bool changed = false;
    if (!placed) {
        layout->insertRow(0);
        layout->addElement(0, 0, legend);
        // The tiny stretch leaves the legend's row at its minimum height.
        layout->setRowStretchFactor(0, 0.001);
        legend->setVisible(true);
        changed = true;
    }
    int widest = 1;
    for (int i = 0; i < legend->itemCount(); ++i) {
        // The cells of the grid left empty by its wrapping count as items.
        if (const QCPLayoutElement* item = legend->item(i))
            widest = std::max(widest, item->minimumOuterSizeHint().width());
    }
    const int room = plot_->width() - 2 * LegendSpacing;
    // Fits n columns and n − 1 gaps in the room. For example, a plot 832 wide leaves room for 800;
    // with a widest item of 184, (800 + 16) / (184 + 16) = 4 columns.
    const int columns = std::max(1, (room + LegendSpacing) / (widest + LegendSpacing));
    if (columns != legend->wrap()) {
        legend->setWrap(columns);
        // Passing true refills the existing items in the new column count.
        legend->setFillOrder(QCPLayoutGrid::foColumnsFirst, true);
        changed = true;
    }
    return changed;
}

// A vertical axis title runs along the plot area's height, so that height is the room. Candidates
// go from longest to shortest, and the first that fits is used, otherwise the last. For example,
// "Power: Bus A, Power: Bus B [V]", then "Bus A, Bus B [V]", then "[V]".
void MissionChart::titleAxes() {
    const int room = plot_->axisRect()->height();
    for (QCPAxis* axis : axes_) {
        std::vector<const Line*> on;
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (valueAxes_[i] == axis) on.push_back(&lines_[i]);
        // The names with the unit; the names without their group, where
        // those tell the lines apart; the unit alone.
        QStringList names;
        QStringList shortNames;
        for (const Line* line : on) {
            names << line->name;
            shortNames << line->name.section(QStringLiteral(": "), -1);
        }
        const QString unit = on.front()->unit;
        const QString withUnit = unit.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(unit);
        QStringList titles{names.join(QStringLiteral(", ")) + withUnit};
        // The short names are offered only if none of them repeats.
        if (shortNames.removeDuplicates() == 0)
            titles << shortNames.join(QStringLiteral(", ")) + withUnit;
        if (!unit.isEmpty()) titles << QStringLiteral("[%1]").arg(unit);
        const QFontMetrics metrics(axis->labelFont());
        QString title = titles.back();
        for (const QString& t : titles) {
            if (metrics.horizontalAdvance(t) <= room) {
                title = t;
                break;
            }
        }
        axis->setLabel(title);
    }
    if (axes_.empty()) plot_->yAxis->setLabel(QString());
}

void MissionChart::describeLines() {
    QStringList lines;
    // Each line is named with its colour, for screen readers, ahead of the keyboard help.
    for (const Line& line : lines_)
        lines << line.title() + QStringLiteral(" in ") +
                     QString::fromLatin1(missionLineColor(line.channel).name);
    setAccessibleDescription(lines.isEmpty()
                                 ? keysHelp_
                                 : QStringLiteral("Lines: ") + lines.join(QStringLiteral("; ")) +
                                       QStringLiteral(". ") + keysHelp_);
}

std::pair<double, double> MissionChart::wholeSpan() const {
    double lower = std::numeric_limits<double>::infinity();
    double upper = -lower;
    for (const Line& line : lines_) {
        // A line whose series is still empty but that has a known span contributes that span.
        if (line.series.size() == 0 && line.span) {
            lower = std::min(lower, line.span->first);
            upper = std::max(upper, line.span->second);
        }
        for (const quorvat::SampleRange& run : line.series.runs()) {
            // Runs are half-open, so run.last − 1 is the last sample of a run.
            lower = std::min(lower, line.series.x[run.first]);
            upper = std::max(upper, line.series.x[run.last - 1]);
        }
    }
    // With no data at all, the span falls back to 0..1.
    if (lower > upper) return {0.0, 1.0};
    // A little room on either side, so that the first and last sample show.
    const double room = std::max((upper - lower) * 0.01, 1.0);
    return {lower - room, upper + room};
}

std::pair<double, double> MissionChart::shownSpan() const {
    const QCPRange range = plot_->xAxis->range();
    return {range.lower, range.upper};
}

void MissionChart::showWhole() {
    const auto [lower, upper] = wholeSpan();
    showSpan(lower, upper);
}

void MissionChart::showSpan(double lower, double upper) {
    // The flag stops the range-changed handler from redrawing, so exactly one redraw follows.
    redrawing_ = true;
    plot_->xAxis->setRange(lower, upper);
    redrawing_ = false;
    redraw();
}

void MissionChart::zoom(double factor, double centre) {
    // No redraw here: scaleRange signals rangeChanged, whose handler redraws.
    plot_->xAxis->scaleRange(factor, centre);
}

void MissionChart::clampSpan() {
    // Never narrower than a few seconds, never much beyond the mission.
    QCPRange range = plot_->xAxis->range();
    const auto [wholeLower, wholeUpper] = wholeSpan();
    const double whole = wholeUpper - wholeLower;
    // For example, with the whole span at -36..3636, a range of 100..105 becomes 97.5..107.5, and
    // -100..500 is shifted by 64 to -36..564.
    if (range.size() < MinimumSpanSeconds) {
        const double centre = range.center();
        range = QCPRange(centre - MinimumSpanSeconds / 2, centre + MinimumSpanSeconds / 2);
    }
    if (range.size() > whole) range = QCPRange(wholeLower, wholeUpper);
    if (range.lower < wholeLower) range += wholeLower - range.lower;
    if (range.upper > wholeUpper) range -= range.upper - wholeUpper;
    plot_->xAxis->setRange(range);
}

void MissionChart::redraw() {
    redrawing_ = true;
    clampSpan();
    // The plot area's size follows the layout of the last replot; lay it out
    // for the current widget size before the columns are taken from it.
    const bool legendMoved = arrangeLegend();
    // Also replots when the plot area is still empty or the viewport lags behind the widget's
    // size.
    if (legendMoved || plot_->axisRect()->rect().width() <= 0 ||
        plot_->size() != plot_->viewport().size())
        plot_->replot(QCustomPlot::rpImmediateRefresh);
    // After the layout, because the titles depend on the plot area's height.
    titleAxes();
    const quorvat::PixelScale columns = pixelScale(*plot_->xAxis);
    const QCPRange range = plot_->xAxis->range();
    // Markers once every line's visible samples lie far enough apart.
    markers_ = !lines_.empty();
    for (const Line& line : lines_) {
        // A line whose series is still read draws its column points.
        if (line.series.size() == 0 && line.span) markers_ = false;
        std::size_t visible = 0;
        for (const auto& r : quorvat::visibleSamples(line.series, columns)) visible += r.size();
        if (visible * MarkerSpacing > static_cast<std::size_t>(columns.pixels)) markers_ = false;
    }
    std::vector<std::pair<double, double>> axisSpans(
        lines_.size(),
        {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()});
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        drawn_[i]->setEverySample(markers_);
        drawn_[i]->setMarkers(markers_);
        // Only points within the shown time span and with a value count towards the axis range.
        const quorvat::ReducedSeries& drawn = drawn_[i]->points(columns);
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        for (std::size_t k = 0; k < drawn.size(); ++k) {
            if (std::isnan(drawn.y[k]) || drawn.x[k] < range.lower || drawn.x[k] > range.upper)
                continue;
            low = std::min(low, drawn.y[k]);
            high = std::max(high, drawn.y[k]);
        }
        // The value axis spans what its lines show in the span.
        auto& span = axisSpans[std::find(valueAxes_.begin(), valueAxes_.end(), valueAxes_[i]) -
                               valueAxes_.begin()];
        span.first = std::min(span.first, low);
        span.second = std::max(span.second, high);
    }
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        auto [low, high] = axisSpans[i];
        if (low > high) continue;  // not the first line of its axis, or nothing in the span
        // Adds 5% of the span on each side. A flat line gets 5% of its value but at least 0.5: a
        // value of 0 gives -0.5..0.5, and 100 gives 95..105.
        const double room = high > low ? (high - low) * 0.05 : std::max(std::abs(low) * 0.05, 0.5);
        valueAxes_[i]->setRange(low - room, high + room);
    }
    if (cursor_) {
        const double x = lines_[cursor_->line].series.x[cursor_->index];
        // Two points with the same time make the infinite straight line vertical.
        cursorLine_->point1->setCoords(x, 0);
        cursorLine_->point2->setCoords(x, 1);
    }
    cursorLine_->setVisible(cursor_.has_value());
    plot_->replot(QCustomPlot::rpQueuedReplot);
    redrawing_ = false;
}

std::size_t MissionChart::drawnPoints(int line) const {
    // at throws std::out_of_range for a line index the chart does not have.
    return drawn_.at(line)->points().size();
}

std::size_t MissionChart::beyondLimitPoints(int line, quorvat::LimitLevel level) const {
    return drawn_.at(line)->pointsBeyond(level);
}

QPointF MissionChart::pixelOf(Sample sample) const {
    // Uses the sample's own line's value axis, since lines may sit on different axes.
    const Line& line = lines_.at(sample.line);
    return {plot_->xAxis->coordToPixel(line.series.x[sample.index]),
            valueAxes_[sample.line]->coordToPixel(line.series.y[sample.index])};
}

// Returns the nearest sample within HitRadius of the pixel over all lines. A binary search finds
// each run's first sample at the window's left edge, and the scan stops past the right edge or
// after HitSearchLimit samples. With <=, a later line wins a tie.
std::optional<MissionChart::Sample> MissionChart::sampleAt(QPointF pixel) const {
    std::optional<Sample> best;
    double bestDistance = HitRadius * HitRadius;
    const double left = plot_->xAxis->pixelToCoord(pixel.x() - HitRadius);
    const double right = plot_->xAxis->pixelToCoord(pixel.x() + HitRadius);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto& x = lines_[i].series.x;
        for (const quorvat::SampleRange& run : lines_[i].series.runs()) {
            auto k = static_cast<std::size_t>(
                std::lower_bound(x.begin() + run.first, x.begin() + run.last, left) - x.begin());
            const std::size_t end = std::min(run.last, k + HitSearchLimit);
            for (; k < end && x[k] <= right; ++k) {
                const QPointF at = pixelOf({static_cast<int>(i), k});
                const double dx = at.x() - pixel.x();
                const double dy = at.y() - pixel.y();
                const double distance = dx * dx + dy * dy;
                if (distance <= bestDistance) {
                    bestDistance = distance;
                    best = Sample{static_cast<int>(i), k};
                }
            }
        }
    }
    return best;
}

void MissionChart::setCursor(std::optional<Sample> sample) {
    cursor_ = sample;
    if (sample) {
        // Bring the cursor into view.
        const double x = lines_[sample->line].series.x[sample->index];
        const auto [lower, upper] = shownSpan();
        if (x < lower || x > upper) {
            showSpan(x - (upper - lower) / 2, x + (upper - lower) / 2);
            return;
        }
        emit cursorMoved(*sample);
    }
    redraw();
}

void MissionChart::moveCursor(int steps) {
    const std::size_t line = cursor_ ? static_cast<std::size_t>(cursor_->line) : 0;
    if (line >= lines_.size() || lines_[line].series.size() == 0) return;
    const auto& x = lines_[line].series.x;
    std::int64_t index = 0;
    if (cursor_) {
        // The index counts across runs, so a step can cross a gap between runs.
        index = static_cast<std::int64_t>(cursor_->index) + steps;
    } else {
        // Start at the first sample on show, in the first run that shows one.
        const auto [lower, upper] = shownSpan();
        for (const quorvat::SampleRange& run : lines_[line].series.runs()) {
            index =
                std::lower_bound(x.begin() + run.first, x.begin() + run.last, lower) - x.begin();
            // If no run shows a sample, the index is left at the last run's search result and is
            // clamped below.
            if (index < static_cast<std::int64_t>(run.last) && x[index] <= upper) break;
        }
    }
    // Steps past either end stop at the first or last sample. For example, index 3 minus 60 gives
    // 0.
    index = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(x.size()) - 1);
    setCursor(Sample{static_cast<int>(line), static_cast<std::size_t>(index)});
    if (cursor_) emit cursorMoved(*cursor_);
}

void MissionChart::moveCursorToLine(int step) {
    if (!cursor_) moveCursor(0);
    if (!cursor_) return;
    const double at = lines_[cursor_->line].series.x[cursor_->index];
    // Walks lines in the step's direction, skipping empty ones, until one is found.
    for (auto line = static_cast<std::int64_t>(cursor_->line) + step;
         line >= 0 && line < static_cast<std::int64_t>(lines_.size()); line += step) {
        const auto& x = lines_[static_cast<std::size_t>(line)].series.x;
        if (x.empty()) continue;
        // The sample nearest the cursor's time, over every run of the line.
        std::size_t best = 0;
        for (const quorvat::SampleRange& run :
             lines_[static_cast<std::size_t>(line)].series.runs()) {
            const auto from = x.begin() + static_cast<std::ptrdiff_t>(run.first);
            const auto to = x.begin() + static_cast<std::ptrdiff_t>(run.last);
            const auto after = std::lower_bound(from, to, at);
            // Checks the first sample at or after the time and the one before it. For example, at
            // 10 with samples 8 and 11, 11 is chosen because it is 1 away.
            for (auto it : {after, after == from ? after : after - 1}) {
                if (it == to) continue;
                const auto k = static_cast<std::size_t>(it - x.begin());
                if (std::abs(x[k] - at) < std::abs(x[best] - at)) best = k;
            }
        }
        setCursor(Sample{static_cast<int>(line), best});
        if (cursor_) emit cursorMoved(*cursor_);
        return;
    }
}

void MissionChart::keyPressEvent(QKeyEvent* event) {
    const auto [lower, upper] = shownSpan();
    // Keyboard zooms centre on the cursor's time, or on the middle of the span when there is no
    // cursor.
    const double centre =
        cursor_ ? lines_[cursor_->line].series.x[cursor_->index] : (lower + upper) / 2;
    switch (event->key()) {
        case Qt::Key_Home:
            showWhole();
            return;
        case Qt::Key_Left:
        case Qt::Key_Right: {
            const int step = event->key() == Qt::Key_Right ? 1 : -1;
            // Shift moves 60 samples at a time.
            moveCursor(event->modifiers() & Qt::ShiftModifier ? step * 60 : step);
            return;
        }
        case Qt::Key_Up:
        case Qt::Key_Down:
            moveCursorToLine(event->key() == Qt::Key_Down ? 1 : -1);
            return;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            zoom(WheelZoomFactor, centre);
            return;
        case Qt::Key_Minus:
            zoom(1 / WheelZoomFactor, centre);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (cursor_) emit sampleActivated(*cursor_);
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

bool MissionChart::eventFilter(QObject* watched, QEvent* event) {
    if (watched == plot_ && event->type() == QEvent::Resize) {
        // Queued, so the redraw runs after QCustomPlot has handled the resize. The event is passed
        // on, not swallowed.
        QMetaObject::invokeMethod(
            this, [this] { redraw(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void MissionChart::setBusy(bool busy) {
    if (busy) {
        busyMark_->adjustSize();
        // Centred horizontally, 8 pixels from the top, and raised above the plot.
        busyMark_->move((width() - busyMark_->width()) / 2, 8);
        busyMark_->raise();
    }
    busyMark_->setVisible(busy);
}

bool MissionChart::busy() const {
    // Uses isHidden, not isVisible, so the chart reports busy even while it is itself hidden.
    return !busyMark_->isHidden();
}

}  // namespace quorvat

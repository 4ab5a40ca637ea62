// The history chart adapter: keeps the chart settings in plain vectors while
// they arrive and hands them to QCustomPlot once per refresh().
#include "chartadapter.h"

#include <qcustomplot.h>

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace quorvat {

namespace {

constexpr double BarWidth = 0.8;   // of one category
constexpr int BarHitSlack = 3;     // pixels above and below a bar that still count as the bar
constexpr int PointHitRadius = 8;  // pixels around a line point
constexpr int ClickSlack = 3;      // mouse travel that still counts as a click
constexpr int LabelGap = 12;       // pixels between two category labels
constexpr double MinVisibleRows = 2;

constexpr int MarkerHeadPixels = 8;
// A limit joins the value axis when the data come this close to it, as a share
// of the limit's size or of the data's spread, whichever is larger.
constexpr double LimitReach = 0.2;

// The room of an axis's cache of label pixmaps, which QCustomPlot keeps out of
// reach of its users.
constexpr int LabelsKept = 128;
class AxisLabels : public QCPAxisPainterPrivate {
  public:
    static void keep(QCPAxis* axis, int labels) {
        struct Axis : QCPAxis {
            static QCPAxisPainterPrivate* painter(QCPAxis* a) { return a->*(&Axis::mAxisPainter); }
        };
        QCPAxisPainterPrivate* painter = Axis::painter(axis);
        (painter->*(&AxisLabels::mLabelCache)).setMaxCost(labels);
    }
};

// Bars of a few colours painted as if one after the other, in fewer and
// smaller fills. The pieces of a bar (its outline's sides and its inside)
// never overlap each other; a bar joins those waiting unless it reaches a
// column of a waiting piece in a colour of its own, which are painted first.
// The waiting pieces of a colour that share their base row (a bar's foot on
// the axis) are painted as their union, cut into horizontal slabs: a thousand
// bars a pixel wide then cost a few hundred short fills, not a thousand tall ones.
class RectBatches {
  public:
    explicit RectBatches(QCPPainter* painter) : painter_(painter) {}
    ~RectBatches() { flush(); }

    // Before the pieces of a bar covering `whole`: `colour` is the only colour
    // of its pieces, or null when they have several.
    void startBar(const QRect& whole, const QColor* colour) {
        for (const Batch& batch : batches_)
            if (!batch.rects.empty() && batch.right >= whole.left() &&
                (colour == nullptr || batch.colour != *colour)) {
                flush();
                return;
            }
    }

    // `hanging`: the rectangle's top row is its base, otherwise its bottom row.
    void add(const QRect& rect, const QColor& colour, bool hanging) {
        Batch* own = nullptr;
        for (Batch& batch : batches_)
            if (batch.colour == colour) own = &batch;
        if (own == nullptr) own = &batches_.emplace_back(Batch{colour, {}, rect.right()});
        own->rects.push_back({rect, hanging});
        own->right = own->rects.size() == 1 ? rect.right() : std::max(own->right, rect.right());
    }

    void flush() {
        for (Batch& batch : batches_) {
            if (batch.rects.empty()) continue;
            paint(batch);
            batch.rects.clear();
        }
    }

  private:
    struct Piece {
        QRect rect;
        bool hanging;
    };
    struct Batch {
        QColor colour;
        std::vector<Piece> rects;
        int right;  // the rightmost column of the rectangles
    };
    struct Open {
        int from;
        int height;
    };

    void paint(Batch& batch) {
        // Grouped by base side and row; a group of one is painted as it is.
        auto& pieces = batch.rects;
        const auto base = [](const Piece& p) { return p.hanging ? p.rect.top() : p.rect.bottom(); };
        std::stable_sort(pieces.begin(), pieces.end(), [&](const Piece& a, const Piece& b) {
            return std::pair(a.hanging, base(a)) < std::pair(b.hanging, base(b));
        });
        slabs_.clear();
        for (std::size_t first = 0; first < pieces.size();) {
            std::size_t last = first + 1;
            while (last < pieces.size() && pieces[last].hanging == pieces[first].hanging &&
                   base(pieces[last]) == base(pieces[first]))
                ++last;
            if (last - first == 1)
                slabs_.push_back(pieces[first].rect);
            else
                addUnion(pieces.data() + first, pieces.data() + last);
            first = last;
        }
        painter_->setPen(Qt::NoPen);
        painter_->setBrush(batch.colour);
        painter_->drawRects(slabs_.data(), static_cast<int>(slabs_.size()));
    }

    // The union of rectangles on one base row: each column's height is that of
    // its tallest rectangle; the skyline is cut into slabs with a stack of the
    // heights still open to the left.
    void addUnion(const Piece* begin, const Piece* end) {
        const bool hanging = begin->hanging;
        const int baseRow = hanging ? begin->rect.top() : begin->rect.bottom();
        int left = begin->rect.left();
        int right = begin->rect.right();
        for (const Piece* p = begin; p != end; ++p) {
            left = std::min(left, p->rect.left());
            right = std::max(right, p->rect.right());
        }
        heights_.assign(static_cast<std::size_t>(right - left + 1), 0);
        for (const Piece* p = begin; p != end; ++p)
            for (int x = p->rect.left(); x <= p->rect.right(); ++x) {
                int& h = heights_[static_cast<std::size_t>(x - left)];
                h = std::max(h, p->rect.height());
            }
        // Rows `low` + 1 to `high` above (or below) the base row, over columns `from` to `to`.
        const auto slab = [&](int from, int to, int low, int high) {
            slabs_.push_back(
                hanging ? QRect(QPoint(from, baseRow + low), QPoint(to, baseRow + high - 1))
                        : QRect(QPoint(from, baseRow - high + 1), QPoint(to, baseRow - low)));
        };
        open_.clear();
        for (int x = left; x <= right + 1; ++x) {
            const int h = x <= right ? heights_[static_cast<std::size_t>(x - left)] : 0;
            int from = x;
            while (!open_.empty() && open_.back().height > h) {
                const Open top = open_.back();
                open_.pop_back();
                const int below = std::max(h, open_.empty() ? 0 : open_.back().height);
                slab(top.from, x - 1, below, top.height);
                from = top.from;
            }
            if (h > 0 && (open_.empty() || open_.back().height < h)) open_.push_back({from, h});
        }
    }

    QCPPainter* painter_;
    std::vector<Batch> batches_;
    std::vector<QRect> slabs_;
    std::vector<int> heights_;
    std::vector<Open> open_;
};

// Bars with a thin outline drawn on whole pixels: the outline's four sides in
// its colour and the inside in the fill colour, all as filled rectangles. A
// thousand polygons or outlined rectangles cost several times as much.
class CategoryBars : public QCPBars {
  public:
    CategoryBars(QCPAxis* keyAxis, QCPAxis* valueAxis, const quorvat::ChannelLimits& limits)
        : QCPBars(keyAxis, valueAxis), limits_(limits) {}

  protected:
    void draw(QCPPainter* painter) override {
        const bool outlined = mPen.style() != Qt::NoPen;
        if ((outlined && (mPen.style() != Qt::SolidLine || mPen.widthF() > 1.0)) ||
            mBrush.style() != Qt::SolidPattern || !mKeyAxis || !mValueAxis) {
            QCPBars::draw(painter);
            return;
        }
        QCPBarsDataContainer::const_iterator begin, end;
        getVisibleDataBounds(begin, end);
        if (begin == end) return;
        applyDefaultAntialiasingHint(painter);
        const QColor normalOutline = mPen.color();
        const QColor normalFill = mBrush.color();
        const bool downwards = mValueAxis->rangeReversed();
        RectBatches batches(painter);
        for (auto it = begin; it != end; ++it) {
            // A bar beyond a limit takes that limit's colours.
            const quorvat::LimitLevel level = limits_.check(it->value).level;
            const QColor& outline =
                level == quorvat::LimitLevel::Red      ? windowstyle::RedLimitOutlineColor
                : level == quorvat::LimitLevel::Yellow ? windowstyle::YellowLimitOutlineColor
                                                       : normalOutline;
            const QColor& fill = level == quorvat::LimitLevel::Red ? windowstyle::RedLimitFillColor
                                 : level == quorvat::LimitLevel::Yellow
                                     ? windowstyle::YellowLimitFillColor
                                     : normalFill;
            const QRectF bar = getBarRect(it->key, it->value).normalized();
            const int left = qRound(bar.left());
            const int top = qRound(bar.top());
            const int right = std::max(left, qRound(bar.right()) - 1);
            const int bottom = std::max(top, qRound(bar.bottom()) - 1);
            const QRect whole(QPoint(left, top), QPoint(right, bottom));
            // A bar below zero hangs from the axis (on an upright value axis).
            const bool hanging = (it->value < 0) != downwards;
            if (!outlined || right - left < 2 || bottom - top < 2) {
                const QColor& colour = outlined ? outline : fill;
                batches.startBar(whole, &colour);
                batches.add(whole, colour, hanging);
                continue;
            }
            batches.startBar(whole, nullptr);
            batches.add(QRect(QPoint(left, top), QPoint(right, top)), outline, hanging);
            batches.add(QRect(QPoint(left, top + 1), QPoint(left, bottom - 1)), outline, hanging);
            batches.add(whole.adjusted(1, 1, -1, -1), fill, hanging);
            batches.add(QRect(QPoint(right, top + 1), QPoint(right, bottom - 1)), outline, hanging);
            batches.add(QRect(QPoint(left, bottom), QPoint(right, bottom)), outline, hanging);
        }
    }

  private:
    const quorvat::ChannelLimits& limits_;
};

// A thick line drawn as separate segments with square caps, which close the
// corners: the stroker then builds no joins, each of which costs trigonometry.
class ThickLine : public QCPGraph {
  public:
    using QCPGraph::QCPGraph;

  protected:
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& points) const override {
        if (points.size() < 2 || mPen.widthF() <= 1.0) {
            QCPGraph::drawLinePlot(painter, points);
            return;
        }
        QVector<QLineF> segments;
        segments.reserve(points.size() - 1);
        for (qsizetype i = 1; i < points.size(); ++i)
            segments.append(QLineF(points[i - 1], points[i]));
        applyDefaultAntialiasingHint(painter);
        painter->setPen(mPen);
        painter->setBrush(Qt::NoBrush);
        painter->drawLines(segments);
    }
};

}  // namespace

QPixmap limitDisc(const QColor& fill, const QColor& outline, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    return pixmap;
}

ChartAdapter::ChartAdapter(QWidget* parent) : QWidget(parent), plot_(new QCustomPlot(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_);

    bars_ = new CategoryBars(plot_->xAxis, plot_->yAxis, limits_);
    graph_ = new ThickLine(plot_->xAxis, plot_->yAxis);
    // Limit lines over the bars and the line, the points beyond them over all.
    for (std::size_t i = 0; i < limitLines_.size(); ++i) {
        auto* line = new QCPItemStraightLine(plot_);
        line->setSelectable(false);
        line->setAntialiased(false);
        const bool red = i == 0 || i == 3;  // red low, yellow low, yellow high, red high
        QPen pen(red ? windowstyle::RedLimitLineColor : windowstyle::YellowLimitLineColor,
                 red ? 1.5 : 2.0, red ? Qt::SolidLine : Qt::DashLine);
        line->setPen(pen);
        line->setVisible(false);
        limitLines_[i] = line;
    }
    for (QCPGraph** points : {&yellowPoints_, &redPoints_}) {
        *points = new QCPGraph(plot_->xAxis, plot_->yAxis);
        (*points)->setLineStyle(QCPGraph::lsNone);
        (*points)->setSelectable(QCP::stNone);
    }
    ticker_ = QSharedPointer<QCPAxisTickerText>::create();
    ticker_->setSubTickCount(0);
    marker_ = new QCPItemStraightLine(plot_);
    marker_->setLayer(QStringLiteral("grid"));
    marker_->setSelectable(false);
    marker_->setAntialiased(false);
    marker_->setPen(QPen(windowstyle::ChartMarkerColor, 1));
    marker_->setVisible(false);
    // A small arrow in the margin above the plot points down at the marker, so
    // that it shows also above the tallest bars.
    markerHead_ = new QCPItemLine(plot_);
    markerHead_->setSelectable(false);
    markerHead_->setClipToAxisRect(false);
    markerHead_->setPen(QPen(windowstyle::ChartMarkerColor, 1));
    markerHead_->setHead(
        QCPLineEnding(QCPLineEnding::esSpikeArrow, MarkerHeadPixels, MarkerHeadPixels));
    for (QCPItemPosition* end : {markerHead_->start, markerHead_->end}) {
        end->setTypeX(QCPItemPosition::ptPlotCoords);
        end->setTypeY(QCPItemPosition::ptAbsolute);
    }
    markerHead_->setVisible(false);
    plot_->xAxis->setTicker(ticker_);
    applyStyle();

    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot_->axisRect()->setRangeDrag(Qt::Horizontal);
    plot_->axisRect()->setRangeZoom(Qt::Horizontal);

    connect(plot_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &ChartAdapter::keepRangeInside);
    connect(plot_, &QCustomPlot::beforeReplot, this, &ChartAdapter::updateCategoryTicks);
    connect(plot_, &QCustomPlot::afterLayout, this, [this] {
        if (markerHead_->visible()) placeMarkerHead();
    });
    connect(plot_, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent*) { showAll(); });
    connect(plot_, &QCustomPlot::mousePress, this, [this](QMouseEvent* event) {
        pressed_ = event->button() == Qt::LeftButton;
        pressPos_ = event->position();
    });
    connect(plot_, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* event) {
        if (!pressed_ || event->button() != Qt::LeftButton) return;
        pressed_ = false;
        if ((event->position() - pressPos_).manhattanLength() > ClickSlack) return;
        if (const int row = rowAt(event->position()); row > 0) emit rowClicked(row);
    });
    plot_->installEventFilter(this);

    refresh();
}

ChartAdapter::~ChartAdapter() = default;

void ChartAdapter::record(const char* operation, const QString& value) {
    if (recording_) log_.push_back({QString::fromLatin1(operation), value});
}

void ChartAdapter::setChartType(ChartType type) {
    record("chartType",
           type == ChartType::Bar2d ? QStringLiteral("bar2d") : QStringLiteral("line2d"));
    changed_ |= type != chartType_;
    chartType_ = type;
}

void ChartAdapter::setSeriesPenWidth(int series, int width) {
    record("seriesPenWidth", QStringLiteral("%1:%2").arg(series).arg(width));
    if (series != 1) return;
    width = std::max(0, width);
    changed_ |= width != penWidth_;
    penWidth_ = width;
}

int ChartAdapter::seriesPenWidth(int series) const {
    return series == 1 ? penWidth_ : 0;
}

void ChartAdapter::setRowCount(int rows) {
    record("rowCount", QString::number(rows));
    rows = std::max(0, rows);
    changed_ |= rows != rowCount();
    values_.resize(static_cast<std::size_t>(rows), 0.0);
    cells_.resize(static_cast<std::size_t>(rows), Cell::Value);
    labels_.resize(static_cast<std::size_t>(rows));
    row_ = rows == 0 ? 0 : std::clamp(row_, 1, rows);
}

void ChartAdapter::setRow(int row) {
    record("row", QString::number(row));
    if (row >= 1 && row <= rowCount()) row_ = row;
}

void ChartAdapter::setColumn(int column) {
    record("column", QString::number(column));
    if (column == 1) column_ = column;
}

void ChartAdapter::setData(QStringView text) {
    if (recording_) record("data", text.toString());
    if (row_ < 1 || column_ != 1) return;
    double value = 0.0;
    if (!parseDecimal(text, value)) value = 0.0;
    setCell(text.isEmpty() ? Cell::Gap : Cell::Value, value);
}

void ChartAdapter::setNoSample() {
    record("noSample", QString());
    if (row_ < 1 || column_ != 1) return;
    setCell(Cell::NoSample, 0.0);
}

void ChartAdapter::setCell(Cell cell, double value) {
    const auto i = static_cast<std::size_t>(row_ - 1);
    changed_ |= cells_[i] != cell || values_[i] != value;
    values_[i] = value;
    cells_[i] = cell;
}

bool ChartAdapter::hasValue(int row) const {
    return row >= 1 && row <= rowCount() &&
           cells_[static_cast<std::size_t>(row - 1)] == Cell::Value;
}

void ChartAdapter::setRowLabel(QStringView text) {
    if (recording_) record("rowLabel", text.toString());
    if (row_ < 1) return;
    // An unchanged label keeps its text: no copy is made.
    QString& label = labels_[static_cast<std::size_t>(row_ - 1)];
    if (label == text) return;
    label = text.toString();
    changed_ = true;
}

void ChartAdapter::setCategoryAuto(bool on) {
    record("categoryAuto", on ? QStringLiteral("true") : QStringLiteral("false"));
    changed_ |= on != categoryAuto_;
    categoryAuto_ = on;
}

void ChartAdapter::setDivisionsPerLabel(int divisions) {
    record("divisionsPerLabel", QString::number(divisions));
    divisions = std::max(1, divisions);
    changed_ |= divisions != divisionsPerLabel_;
    divisionsPerLabel_ = divisions;
}

void ChartAdapter::setDivisionsPerTick(int divisions) {
    record("divisionsPerTick", QString::number(divisions));
    divisions = std::max(1, divisions);
    changed_ |= divisions != divisionsPerTick_;
    divisionsPerTick_ = divisions;
}

QString ChartAdapter::rowLabel(int row) const {
    return row >= 1 && row <= rowCount() ? labels_[static_cast<std::size_t>(row - 1)] : QString();
}

double ChartAdapter::data(int row) const {
    return row >= 1 && row <= rowCount() ? values_[static_cast<std::size_t>(row - 1)] : 0.0;
}

double ChartAdapter::penPixels(int width) {
    return std::max(1.0, width / 12.5);
}

void ChartAdapter::setToolTipProvider(std::function<QString(int row)> provider) {
    toolTipProvider_ = std::move(provider);
}

void ChartAdapter::applyStyle() {
    plot_->setBackground(windowstyle::BackgroundColor);
    // Labels are drawn from a cache of ready-made pixmaps: shaping and laying
    // out some 50 texts would cost more than the bars. The cache keeps 16 labels
    // unless told otherwise, and the category axis shows up to 40.
    plot_->setPlottingHint(QCP::phCacheLabels, true);
    for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis}) AxisLabels::keep(axis, LabelsKept);
    plot_->axisRect()->setBackground(Qt::white);
    // Nothing is drawn on the overlay layer: in a buffer of its own it would
    // be cleared and blended over the chart, all of it, at every repaint.
    plot_->layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    // Room on the right and on top for the last label and the highest value.
    plot_->axisRect()->setAutoMargins(QCP::msLeft | QCP::msBottom);
    plot_->axisRect()->setMargins(QMargins(0, 10, 16, 0));

    QFont font = plot_->font();
    font.setPointSizeF(8);
    for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis}) {
        axis->setTickLabelFont(font);
        axis->setBasePen(QPen(windowstyle::ChartAxisColor));
        axis->setTickPen(QPen(windowstyle::ChartAxisColor));
        axis->setSubTickPen(QPen(windowstyle::ChartAxisColor));
        axis->setTickLabelColor(QColor(40, 40, 40));
        axis->grid()->setPen(QPen(windowstyle::ChartGridColor, 0, Qt::DotLine));
        axis->grid()->setZeroLinePen(QPen(windowstyle::ChartAxisColor, 0));
    }
    plot_->xAxis->setTickLengthOut(3);
    plot_->xAxis->setTickLengthIn(0);
    plot_->xAxis->grid()->setVisible(false);
    plot_->yAxis->setNumberFormat(QStringLiteral("gb"));

    bars_->setWidth(BarWidth);
    bars_->setWidthType(QCPBars::wtPlotCoords);
    bars_->setBrush(windowstyle::ChartBarFillColor);
    bars_->setAntialiased(false);
    bars_->setAntialiasedFill(false);

    graph_->setLineStyle(QCPGraph::lsLine);
    graph_->setAntialiased(false);
}

void ChartAdapter::refresh() {
    if (!changed_ && !zoomedIn()) return;
    changed_ = false;

    const int rows = rowCount();
    const bool barChart = chartType_ == ChartType::Bar2d;

    // Bars stand only where there is a value; a line breaks at a gap (a NaN
    // point) and passes over rows without a sample.
    QVector<double> keys;
    QVector<double> values;
    keys.reserve(rows);
    values.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        const Cell cell = cells_[static_cast<std::size_t>(i)];
        if (cell == Cell::NoSample || (cell == Cell::Gap && barChart)) continue;
        keys.append(i + 1);
        values.append(cell == Cell::Value ? values_[static_cast<std::size_t>(i)] : std::nan(""));
    }
    if (barChart) {
        bars_->setData(keys, values, true);
        graph_->data()->clear();
    } else {
        graph_->setData(keys, values, true);
        bars_->data()->clear();
    }
    bars_->setVisible(barChart);
    graph_->setVisible(!barChart);

    const double pixels = penPixels(penWidth_);
    bars_->setPen(QPen(windowstyle::ChartBarOutlineColor, pixels));
    QPen linePen(windowstyle::ChartLineColor, pixels);
    linePen.setCapStyle(Qt::SquareCap);
    graph_->setPen(linePen);

    // The longest label is measured once; labels are spaced by it.
    const QString* longest = nullptr;
    for (const QString& label : labels_)
        if (!longest || label.size() > longest->size()) longest = &label;
    widestLabelPixels_ =
        longest ? QFontMetrics(plot_->xAxis->tickLabelFont()).horizontalAdvance(*longest) : 0;
    ticksDirty_ = true;

    placeMarker();
    placeLimits();
    showAll();
}

void ChartAdapter::setLimits(const quorvat::ChannelLimits& limits) {
    changed_ |= limits.redLow != limits_.redLow || limits.yellowLow != limits_.yellowLow ||
                limits.yellowHigh != limits_.yellowHigh || limits.redHigh != limits_.redHigh;
    limits_ = limits;
}

void ChartAdapter::placeLimits() {
    const std::array<double, 4> limits = {limits_.redLow, limits_.yellowLow, limits_.yellowHigh,
                                          limits_.redHigh};
    for (std::size_t i = 0; i < limits.size(); ++i) {
        QCPItemStraightLine* line = limitLines_[i];
        line->setVisible(std::isfinite(limits[i]));
        line->point1->setCoords(0.0, limits[i]);
        line->point2->setCoords(1.0, limits[i]);
    }
    // The line chart marks its points beyond a limit; the bars colour themselves.
    QVector<double> yellowKeys, yellowValues, redKeys, redValues;
    if (chartType_ == ChartType::Line2d && limits_.any()) {
        for (std::size_t i = 0; i < values_.size(); ++i) {
            if (cells_[i] != Cell::Value) continue;
            const quorvat::LimitLevel level = limits_.check(values_[i]).level;
            if (level == quorvat::LimitLevel::Within) continue;
            const bool red = level == quorvat::LimitLevel::Red;
            (red ? redKeys : yellowKeys).append(static_cast<double>(i + 1));
            (red ? redValues : yellowValues).append(values_[i]);
        }
    }
    // The points are drawn as ready-made discs: hundreds of painted ellipses
    // would cost more than the rest of the chart.
    const int size = static_cast<int>(std::max(9.0, penPixels(penWidth_) + 5.0));
    if (size != pointSize_) {
        pointSize_ = size;
        yellowPoints_->setScatterStyle(QCPScatterStyle(limitDisc(
            windowstyle::YellowLimitFillColor, windowstyle::YellowLimitOutlineColor, size)));
        redPoints_->setScatterStyle(QCPScatterStyle(
            limitDisc(windowstyle::RedLimitFillColor, windowstyle::RedLimitOutlineColor, size)));
    }
    yellowPoints_->setData(yellowKeys, yellowValues, true);
    redPoints_->setData(redKeys, redValues, true);
}

bool ChartAdapter::limitLineShown(int index) const {
    if (index < 0 || index >= static_cast<int>(limitLines_.size())) return false;
    const QCPItemStraightLine* line = limitLines_[static_cast<std::size_t>(index)];
    const double y = line->point1->coords().y();
    return line->visible() && plot_->yAxis->range().contains(y);
}

void ChartAdapter::setMarkerRow(int row) {
    row = std::max(0, row);
    // The same row, drawn as it is now, needs no redraw.
    if (row == markerRow_ && marker_->visible() == (row >= 1 && row <= rowCount())) return;
    markerRow_ = row;
    placeMarker();
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

bool ChartAdapter::markerShown() const {
    return marker_->visible();
}

void ChartAdapter::placeMarker() {
    const bool shown = markerRow_ >= 1 && markerRow_ <= rowCount();
    marker_->setVisible(shown);
    markerHead_->setVisible(shown);
    if (!shown) return;
    marker_->point1->setCoords(markerRow_, 0.0);
    marker_->point2->setCoords(markerRow_, 1.0);
    placeMarkerHead();
}

void ChartAdapter::placeMarkerHead() {
    // In pixels above the plot's top edge, which is known only at a replot.
    const double top = plot_->axisRect()->top();
    markerHead_->start->setCoords(markerRow_, top - MarkerHeadPixels - 1);
    markerHead_->end->setCoords(markerRow_, top - 1);
}

void ChartAdapter::showAll() {
    const int rows = rowCount();
    adjustingRange_ = true;
    plot_->xAxis->setRange(0.5, std::max(rows, 1) + 0.5);
    adjustingRange_ = false;

    const bool barChart = chartType_ == ChartType::Bar2d;
    double low = barChart ? 0.0 : INFINITY;
    double high = barChart ? 0.0 : -INFINITY;
    for (std::size_t i = 0; i < values_.size(); ++i) {
        const double v = values_[i];
        if (cells_[i] != Cell::Value || !std::isfinite(v)) continue;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    if (!(low <= high)) low = high = 0.0;
    // A limit the data come near joins the axis; a far one would flatten the data.
    if (!values_.empty()) {
        const double dataLow = low;
        const double dataHigh = high;
        for (double limit :
             {limits_.redLow, limits_.yellowLow, limits_.yellowHigh, limits_.redHigh}) {
            if (!std::isfinite(limit)) continue;
            const double gap = limit < dataLow ? dataLow - limit : limit - dataHigh;
            if (gap <= LimitReach * std::max(std::abs(limit), dataHigh - dataLow)) {
                low = std::min(low, limit);
                high = std::max(high, limit);
            }
        }
    }
    const double span = high > low ? high - low : std::max(1.0, std::abs(high) * 0.2);
    const double pad = span * 0.06;
    // Bars stand on zero: no padding below a baseline at the bottom, or above one at the top.
    double lower = barChart && low == 0.0 && high > 0.0 ? 0.0 : low - pad;
    double upper = barChart && high == 0.0 && low < 0.0 ? 0.0 : high + pad;
    if (high == low) {
        lower = low - span / 2;
        upper = high + span / 2;
    }
    plot_->yAxis->setRange(lower, upper);

    plot_->replot(QCustomPlot::rpQueuedRefresh);
}

std::pair<double, double> ChartAdapter::visibleRows() const {
    const QCPRange range = plot_->xAxis->range();
    return {range.lower, range.upper};
}

bool ChartAdapter::zoomedIn() const {
    const double fullSize = std::max(rowCount(), 1);
    return plot_->xAxis->range().size() < fullSize - 1e-9;
}

void ChartAdapter::showRows(double lower, double upper) {
    plot_->xAxis->setRange(lower, upper);  // keepRangeInside keeps it within the history
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

void ChartAdapter::keepRangeInside(const QCPRange& range) {
    if (adjustingRange_) return;
    const double fullLow = 0.5;
    const double fullHigh = std::max(rowCount(), 1) + 0.5;
    const double fullSize = fullHigh - fullLow;
    QCPRange wanted = range;
    if (wanted.size() >= fullSize) {
        wanted = QCPRange(fullLow, fullHigh);
    } else {
        if (wanted.size() < std::min(MinVisibleRows, fullSize)) {
            const double centre = wanted.center();
            wanted = QCPRange(centre - MinVisibleRows / 2, centre + MinVisibleRows / 2);
        }
        if (wanted.lower < fullLow) wanted += fullLow - wanted.lower;
        if (wanted.upper > fullHigh) wanted -= wanted.upper - fullHigh;
    }
    if (wanted.lower == range.lower && wanted.upper == range.upper) return;
    adjustingRange_ = true;
    plot_->xAxis->setRange(wanted);
    adjustingRange_ = false;
}

double ChartAdapter::categoryPixelWidth() const {
    // Called before the layout of a replot: the axis rect may still have the old
    // size, so the width is taken from the viewport less the previous margins.
    const QCPAxisRect* rect = plot_->axisRect();
    const int margins = rect->outerRect().width() - rect->width();
    int width = plot_->viewport().width() - std::max(margins, 0);
    if (width <= 0) width = std::max(plot_->viewport().width() - 60, 1);
    const double rows = plot_->xAxis->range().size();
    return rows > 0 ? width / rows : width;
}

void ChartAdapter::updateCategoryTicks() {
    const int rows = rowCount();
    const double rowPixels = categoryPixelWidth();
    const double needed = widestLabelPixels_ + LabelGap;

    int labelStep = 1;
    int tickStep = 1;
    double rotation = 0.0;
    if (categoryAuto_) {
        // 1, 2, 5, 10, 20, 25, 50, 100, ... the first that leaves room between labels
        static constexpr int Steps[] = {1, 2, 5, 10, 20, 25, 50};
        int scale = 1;
        for (int k = 0;; k = (k + 1) % 7) {
            labelStep = Steps[k] * scale;
            if (labelStep * rowPixels >= needed || labelStep >= rows) break;
            if (k == 6) scale *= 100;
        }
        tickStep = labelStep;
    } else {
        labelStep = divisionsPerLabel_;
        tickStep = divisionsPerTick_;
        // Fixed spacing that leaves no room for the labels side by side: turn them upright.
        if (labelStep * rowPixels < needed) rotation = -90.0;
    }
    if (plot_->xAxis->tickLabelRotation() != rotation) plot_->xAxis->setTickLabelRotation(rotation);

    if (!ticksDirty_ && labelStep == shownLabelStep_ && tickStep == shownTickStep_) return;
    QMap<double, QString> ticks;
    for (int i = 1; i <= rows; i += tickStep) ticks.insert(i, QString());
    for (int i = 1; i <= rows; i += labelStep)
        ticks.insert(i, labels_[static_cast<std::size_t>(i - 1)]);
    ticker_->setTicks(ticks);
    shownLabelStep_ = labelStep;
    shownTickStep_ = tickStep;
    ticksDirty_ = false;
}

int ChartAdapter::rowAt(QPointF pixel) const {
    const int rows = rowCount();
    if (rows == 0 || !plot_->axisRect()->rect().contains(pixel.toPoint())) return 0;
    const QCPAxis* x = plot_->xAxis;
    const QCPAxis* y = plot_->yAxis;

    if (chartType_ == ChartType::Bar2d) {
        const int row = static_cast<int>(std::lround(x->pixelToCoord(pixel.x())));
        if (!hasValue(row)) return 0;
        // Narrow bars count across their whole category so they can still be hit.
        const double halfBar = std::abs(x->coordToPixel(row + BarWidth / 2) - x->coordToPixel(row));
        if (halfBar >= 3 && std::abs(pixel.x() - x->coordToPixel(row)) > halfBar + 1) return 0;
        const double base = y->coordToPixel(0.0);
        const double top = y->coordToPixel(values_[static_cast<std::size_t>(row - 1)]);
        const double upper = std::min(base, top) - BarHitSlack;
        const double lower = std::max(base, top) + BarHitSlack;
        return pixel.y() >= upper && pixel.y() <= lower ? row : 0;
    }

    const double radius = std::max<double>(PointHitRadius, penPixels(penWidth_) / 2 + 4);
    const double keyA = x->pixelToCoord(pixel.x() - radius);
    const double keyB = x->pixelToCoord(pixel.x() + radius);
    const int first = std::max(1, static_cast<int>(std::floor(std::min(keyA, keyB))));
    const int last = std::min(rows, static_cast<int>(std::ceil(std::max(keyA, keyB))));
    int best = 0;
    double bestDistance = radius;
    for (int row = first; row <= last; ++row) {
        if (!hasValue(row)) continue;
        const double dx = x->coordToPixel(row) - pixel.x();
        const double dy = y->coordToPixel(values_[static_cast<std::size_t>(row - 1)]) - pixel.y();
        const double distance = std::hypot(dx, dy);
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = row;
        }
    }
    return best;
}

QString ChartAdapter::toolTipAt(QPointF pixel) const {
    const int row = rowAt(pixel);
    if (row == 0) return {};
    if (toolTipProvider_) return toolTipProvider_(row);
    return QStringLiteral("%1: %2").arg(rowLabel(row), decimalText(data(row)));
}

bool ChartAdapter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == plot_ && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        if (!text.isEmpty()) {
            // The tip stays while the mouse is within this row's category.
            const QCPAxis* x = plot_->xAxis;
            const int row = rowAt(help->pos());
            const int left = static_cast<int>(x->coordToPixel(row - 0.5));
            const int right = static_cast<int>(x->coordToPixel(row + 0.5));
            const QRect area(QPoint(std::min(left, right), plot_->axisRect()->top()),
                             QPoint(std::max(left, right), plot_->axisRect()->bottom()));
            QToolTip::showText(help->globalPos(), text, plot_, area);
            return true;
        }
        // Elsewhere the tip of the chart itself shows, if it has one.
        QToolTip::hideText();
    }
    return QWidget::eventFilter(watched, event);
}

int categoryDivisions(int rows) {
    if (rows <= 0) return 0;
    int quotient = rows / 40;
    const int twiceRest = 2 * (rows % 40);
    if (twiceRest > 40 || (twiceRest == 40 && quotient % 2 == 1)) ++quotient;
    return quotient;
}

QString decimalText(double value) {
    std::array<char16_t, 32> buffer;
    return decimalText(value, buffer).toString();
}

QStringView decimalText(double value, std::array<char16_t, 32>& buffer) {
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const auto size = result.ptr - digits;
    std::copy(digits, result.ptr, buffer.begin());
    return QStringView(buffer.data(), size);
}

bool parseDecimal(QStringView text, double& value) {
    text = text.trimmed();
    if (!text.isEmpty() && text.front() == u'+') text = text.sliced(1);
    // Numbers are ASCII; the text is narrowed on the stack, a long one on the heap.
    char shortText[64] = {};
    QByteArray longText;
    const char* begin = shortText;
    if (text.size() <= qsizetype(sizeof shortText)) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c > 0x7F) return false;
            shortText[i] = static_cast<char>(c);
        }
    } else {
        longText = text.toLatin1();
        begin = longText.constData();
    }
    const char* end = begin + text.size();
    double parsed = 0.0;
    const auto result = std::from_chars(begin, end, parsed);
    if (result.ec != std::errc() || result.ptr != end || begin == end || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

namespace {

using LabelBuffer = std::array<char16_t, 32>;

// A frame's bus time as a row label in `buffer`: decimal seconds, "?" where
// its digits are bad.
QStringView frameTimeLabel(const quorvat::TelemetryState& state, int frame, std::int32_t fallback,
                           LabelBuffer& buffer) {
    const quorvat::FrameBusTime* record = state.frame(frame);
    if (record != nullptr && record->busTimeFault != quorvat::FieldFault::None) return u"?";
    char digits[24];
    const auto result = record == nullptr
                            ? std::to_chars(digits, digits + sizeof digits, fallback)
                            : std::to_chars(digits, digits + sizeof digits, record->busTime);
    std::copy(digits, result.ptr, buffer.begin());
    return QStringView(buffer.data(), result.ptr - digits);
}

}  // namespace

namespace {

// The chart's type, pen, row count and category scale for `rows` rows.
void prepareRows(ChartAdapter& chart, int rows, bool ticked, const quorvat::ChannelLimits& limits) {
    chart.setLimits(limits);
    chart.clearSettingLog();
    chart.setChartType(ticked ? ChartAdapter::ChartType::Bar2d : ChartAdapter::ChartType::Line2d);
    chart.setSeriesPenWidth(1, ticked ? 1 : 50);
    chart.setRowCount(static_cast<std::int16_t>(rows));
    rows = chart.rowCount();
    if (rows <= 40) {
        chart.setCategoryAuto(true);
    } else {
        const int n = categoryDivisions(rows);
        chart.setCategoryAuto(false);
        chart.setDivisionsPerLabel(n);
        chart.setDivisionsPerTick(n);
    }
}

}  // namespace

void plotChannelSeries(ChartAdapter& chart, const quorvat::TelemetryState& state, int ch,
                       bool ticked, const quorvat::ChannelLimits& limits,
                       quorvat::BrowseView view) {
    if (ch < 0 || ch >= quorvat::ChannelCount) return;
    const bool byFrame = view == quorvat::BrowseView::ByFrame;
    prepareRows(chart, quorvat::positionCount(state, view, ch), ticked, limits);
    const int rows = chart.rowCount();
    std::array<char16_t, 32> number;
    LabelBuffer label;
    const auto setSample = [&](int index) {
        chart.setData(state.isReading(ch, index) ? decimalText(state.value(ch, index), number)
                                                 : QStringView());
    };
    const int count = state.count(ch);
    int index = 1;  // by frame: the channel's next sample
    for (int i = 1; i <= rows; ++i) {
        chart.setRow(i);
        chart.setColumn(1);
        if (!byFrame) {
            setSample(i);
            chart.setRowLabel(
                frameTimeLabel(state, state.carrier(ch, i), state.time(ch, i), label));
            continue;
        }
        while (index <= count && state.carrier(ch, index) < i) ++index;
        if (index <= count && state.carrier(ch, index) == i)
            setSample(index);
        else
            chart.setNoSample();
        chart.setRowLabel(frameTimeLabel(state, i, 0, label));
    }
    chart.refresh();
}

void plotDerivedSeries(ChartAdapter& chart, const quorvat::TelemetryState& state,
                       const std::vector<std::optional<double>>& values, bool ticked,
                       const quorvat::ChannelLimits& limits) {
    prepareRows(chart, static_cast<int>(values.size()), ticked, limits);
    const int rows = chart.rowCount();
    std::array<char16_t, 32> number;
    LabelBuffer label;
    for (int i = 1; i <= rows; ++i) {
        chart.setRow(i);
        chart.setColumn(1);
        const std::optional<double>& value = values[static_cast<std::size_t>(i - 1)];
        chart.setData(value ? decimalText(*value, number) : QStringView());
        chart.setRowLabel(frameTimeLabel(state, i, 0, label));
    }
    chart.refresh();
}

}  // namespace quorvat

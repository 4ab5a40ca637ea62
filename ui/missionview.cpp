/*
 * Window that charts archived mission telemetry against a chosen time axis. A tree of stored and
 * derived channels with check boxes drives replot(), which asks the MissionFeed to read lines; the
 * feed answers through the function members set in the constructor (spans, series, updates,
 * summary, alarms), and those fill the MissionChart. Spans may come before their series, so
 * awaitingSeries_ lets showLines fill in the lines already on show rather than rebuild them. Later
 * changes to the archive extend or reload the series held, and derived lines are computed again on
 * a feed worker, guarded by a generation counter. Choices go to an INI file once rememberIn has
 * loaded them. A clicked sample or a typed time hands the frames around it to loadFrames and marks
 * the moment with a dashed line.
 */
#include "missionview.h"

#include <qcustomplot.h>

#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTimeZone>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "channeltable.h"
#include "missionderived.h"
#include "reception.h"
#include "valuetext.h"
#include "windowstyle.h"

namespace quorvat {

using windowstyle::counted;
using windowstyle::fromUtf8;

namespace {

// Number of frames goTo asks framesAround for.
constexpr int FramesToLoad = quorvat::HistorySize;
constexpr int SummaryStations = 6;  // stations named on the summary line
constexpr int FirstChannel = 16;    // Health 2: Battery Voltage

// A stored channel's name as the chart and assistive technology show it: its group, a colon, then
// its trimmed name.
QString channelName(int ch) {
    const quorvat::ChannelInfo& info = quorvat::ChannelTable[ch];
    return fromUtf8(info.group) + QStringLiteral(": ") + fromUtf8(quorvat::trimmedName(ch));
}

// The value in the channel's own format with the given decimal separator, then a space and the
// unit when the channel has one.
QString withUnit(double value, int ch, const std::string& separator) {
    const quorvat::ChannelInfo& info = quorvat::ChannelTable[ch];
    QString text = fromUtf8(quorvat::valueText(info.format, value, separator));
    if (!info.unit.empty()) text += QLatin1Char(' ') + fromUtf8(info.unit);
    return text;
}

// A line's value as the hover names it; a derived channel's in format F.
QString lineValueText(const MissionChart::Line& line, double value, const std::string& separator) {
    // A derived line's number is no ChannelTable index, so its unit comes from the line itself.
    if (!quorvat::isDerivedLine(line.channel)) return withUnit(value, line.channel, separator);
    QString text = fromUtf8(quorvat::valueText(quorvat::ValueFormat::Fixed, value, separator));
    if (!line.unit.isEmpty()) text += QLatin1Char(' ') + line.unit;
    return text;
}

}  // namespace

// Milliseconds show only when there are any: 1500 gives 1970-01-01 00:00:01.500, and 2000 gives
// 1970-01-01 00:00:02.
QString utcText(std::int64_t ms) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    return t.toString(ms % 1000 == 0 ? QStringLiteral("yyyy-MM-dd HH:mm:ss")
                                     : QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// derived_ starts as an empty definition file, so it is never null, even before setDerived.
MissionView::MissionView(std::shared_ptr<quorvat::MissionSource> source,
                         quorvat::LimitsTable limits, QWidget* parent)
    : QWidget(parent, Qt::Window),
      feed_(new quorvat::MissionFeed(std::move(source), this)),
      limits_(std::move(limits)),
      derived_(std::make_shared<const quorvat::derived::DerivedFile>()) {
    // These callbacks use chart and summaryLabel, which buildWindow makes below, so the feed is
    // started only after it.
    feed_->heldSeries = [this] { return heldSeries(); };
    feed_->applyToLines = [this](quorvat::MissionUpdate&& update) {
        applyToLines(std::move(update));
    };
    feed_->showSummary = [this](const quorvat::MissionSummary& summary) { showSummary(summary); };
    feed_->showAlarms = [this](std::vector<std::vector<quorvat::AlarmPeriod>>&& periods) {
        for (std::size_t i = 0; i < periods.size(); ++i)
            chart->setAlarmPeriods(static_cast<int>(i), std::move(periods[i]));
    };
    feed_->showLines = [this](quorvat::TimeAxis axis, const std::vector<int>& channels,
                              std::vector<quorvat::MissionSeries>&& series) {
        showLines(axis, channels, std::move(series));
    };
    feed_->showSpans = [this](quorvat::TimeAxis axis, const std::vector<int>& channels,
                              const std::vector<std::pair<double, double>>& spans) {
        showSpans(axis, channels, spans);
    };
    feed_->readingChanged = [this](bool reading) { chart->setBusy(reading); };
    // Shown only while the label is empty, so a summary already on show is not replaced.
    feed_->countingStarted = [this] {
        if (summaryLabel->text().isEmpty()) summaryLabel->setText(QStringLiteral("Counting\u2026"));
    };
    setWindowTitle(QStringLiteral("Mission History"));
    setAccessibleName(QStringLiteral("Mission History"));
    // exportCsv and savePng ask for a path only through these members; an empty string back
    // cancels the save.
    saveCsvFileNameProvider = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"),
                                            QStringLiteral("mission.csv"),
                                            QStringLiteral("CSV Files (*.csv);;All Files (*)"));
    };
    savePngFileNameProvider = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save Chart"),
                                            QStringLiteral("mission.png"),
                                            QStringLiteral("PNG Images (*.png);;All Files (*)"));
    };
    buildWindow();
    // The alarm worker reads the chart's series: it stops before they change.
    chart->seriesChanging = [this] { feed_->stopAlarms(); };
    // Series the chart lets go are handed back to the feed to be released.
    chart->seriesDropped = [this](std::vector<quorvat::MissionSeries>&& series) {
        feed_->release(std::move(series));
    };
    feed_->countSummary();
    // Ticking the first channel replots through itemChanged; remember() writes nothing yet, since
    // settingsPath_ is still empty.
    setChannelChosen(FirstChannel, true);
    // Only a source that reopens is looked at again each second.
    if (feed_->source().reopens()) {
        // Imports by other programs show within a second or so.
        auto* watch = new QTimer(this);
        connect(watch, &QTimer::timeout, feed_, &quorvat::MissionFeed::lookForChanges);
        watch->start(1000);
    }
}

MissionView::~MissionView() {
    // Before the chart and its series go.
    feed_->stopAlarms();
}

void MissionView::buildWindow() {
    // Within the screen's available area, whatever the screen.
    QSize size(1000, 620);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(16, 40));
    resize(size);
    auto* layout = new QVBoxLayout(this);

    auto* bar = new QHBoxLayout;
    auto* axisLabel = new QLabel(QStringLiteral("&Time axis:"), this);
    // The item order here must match the axes array in the handler below and the indices in
    // setTimeAxis: 0 satellite time, 1 receive time, 2 bus seconds. The index is also what the
    // settings store.
    timeAxisBox = new QComboBox(this);
    timeAxisBox->addItem(QStringLiteral("Satellite time (UTC)"));
    timeAxisBox->addItem(QStringLiteral("Receive time (UTC)"));
    timeAxisBox->addItem(QStringLiteral("Bus seconds"));
    timeAxisBox->setAccessibleName(QStringLiteral("Time axis"));
    axisLabel->setBuddy(timeAxisBox);
    wholeMissionButton = new QPushButton(QStringLiteral("&Whole Mission"), this);
    wholeMissionButton->setAccessibleName(QStringLiteral("Whole Mission"));
    auto* goToLabel = new QLabel(QStringLiteral("&Go to:"), this);
    goToBox = new QLineEdit(this);
    goToBox->setAccessibleName(QStringLiteral("Go to time"));
    goToBox->setPlaceholderText(QStringLiteral("2017-11-24 10:12:00"));
    goToBox->setToolTip(
        QStringLiteral("A UTC date and time (seconds may be left out), or a date alone for the "
                       "start of that day; Enter loads the frames around it in the main window"));
    goToLabel->setBuddy(goToBox);
    exportCsvButton = new QPushButton(QStringLiteral("Export &CSV\u2026"), this);
    exportCsvButton->setAccessibleName(QStringLiteral("Export CSV"));
    savePngButton = new QPushButton(QStringLiteral("Save C&hart\u2026"), this);
    savePngButton->setAccessibleName(QStringLiteral("Save Chart"));
    bar->addWidget(axisLabel);
    bar->addWidget(timeAxisBox);
    bar->addWidget(wholeMissionButton);
    bar->addSpacing(12);
    bar->addWidget(goToLabel);
    bar->addWidget(goToBox, 1);
    bar->addSpacing(12);
    bar->addWidget(exportCsvButton);
    bar->addWidget(savePngButton);
    layout->addLayout(bar);

    summaryLabel = new QLabel(this);
    summaryLabel->setAccessibleName(QStringLiteral("Summary"));
    summaryLabel->setWordWrap(true);
    // Ignored width lets the wrapped label shrink with the window rather than widen it.
    summaryLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    summaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Tab focus lets keyboard users reach the summary and select its text.
    summaryLabel->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(summaryLabel);

    auto* split = new QSplitter(this);
    channelList = new QTreeWidget(split);
    channelList->setAccessibleName(QStringLiteral("Channels"));
    channelList->setHeaderHidden(true);
    channelList->setColumnCount(1);
    for (const quorvat::GroupInfo& group : quorvat::ChannelGroups) {
        auto* groupItem = new QTreeWidgetItem(channelList, {fromUtf8(group.caption)});
        // Group rows are enabled only, neither checkable nor selectable, and carry no channel
        // number.
        groupItem->setFlags(Qt::ItemIsEnabled);
        for (int ch = group.firstChannel; ch < group.firstChannel + group.channelCount; ++ch) {
            const quorvat::ChannelInfo& info = quorvat::ChannelTable[ch];
            QString text = fromUtf8(quorvat::trimmedName(ch));
            if (!info.unit.empty()) text += QStringLiteral(" [") + fromUtf8(info.unit) + ']';
            auto* item = new QTreeWidgetItem(groupItem, {text});
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
            // setChannelChosen finds the item by its place in channelItems_, so these are pushed
            // in channel order.
            item->setData(0, Qt::UserRole, ch);
            item->setData(0, Qt::AccessibleTextRole, channelName(ch));
            channelItems_.push_back(item);
        }
    }
    channelList->expandAll();
    channelList->setMinimumWidth(200);
    chart = new MissionChart(split);
    chart->setAccessibleName(QStringLiteral("Mission chart"));
    split->addWidget(channelList);
    split->addWidget(chart);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);

    statusLine = new QLineEdit(this);
    statusLine->setReadOnly(true);
    statusLine->setAccessibleName(QStringLiteral("Status"));
    layout->addWidget(statusLine);

    setTabOrder(timeAxisBox, wholeMissionButton);
    setTabOrder(wholeMissionButton, goToBox);
    setTabOrder(goToBox, exportCsvButton);
    setTabOrder(exportCsvButton, savePngButton);
    setTabOrder(savePngButton, summaryLabel);
    setTabOrder(summaryLabel, channelList);
    setTabOrder(channelList, chart);
    setTabOrder(chart, statusLine);

    connect(channelList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        // Group rows carry no UserRole data, so their changes are ignored; each tick of a channel
        // replots and saves the choice.
        if (!item->data(0, Qt::UserRole).isValid()) return;
        replot();
        remember();
    });
    connect(timeAxisBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        constexpr quorvat::TimeAxis axes[] = {quorvat::TimeAxis::SatelliteTime,
                                              quorvat::TimeAxis::ReceiveUtc,
                                              quorvat::TimeAxis::BusSeconds};
        // index follows the box's item order, so it picks the matching axis.
        axis_ = axes[index];
        replot();
        remember();
    });
    connect(wholeMissionButton, &QPushButton::clicked, chart, &MissionChart::showWhole);
    connect(goToBox, &QLineEdit::returnPressed, this, &MissionView::goToBoxEntered);
    connect(exportCsvButton, &QPushButton::clicked, this, &MissionView::exportCsv);
    connect(savePngButton, &QPushButton::clicked, this, &MissionView::savePng);
    // The tooltip and the status line give the same text; the status line joins its lines with ";
    // ".
    chart->setToolTipProvider([this](MissionChart::Sample s) { return sampleText(s); });
    connect(chart, &MissionChart::cursorMoved, this,
            [this](MissionChart::Sample s) { showStatus(sampleText(s).replace('\n', "; ")); });
    connect(chart, &MissionChart::sampleActivated, this,
            [this](MissionChart::Sample s) { goTo(s); });
}

void MissionView::setChannelChosen(int channel, bool chosen) {
    // Fires itemChanged unless signals are blocked, which replots and saves.
    channelItems_.at(channel)->setCheckState(0, chosen ? Qt::Checked : Qt::Unchecked);
}

void MissionView::setDerived(quorvat::derived::DerivedFile file) {
    const auto same = [](const quorvat::derived::DerivedChannel& a,
                         const quorvat::derived::DerivedChannel& b) {
        return a.name == b.name && a.unit == b.unit && a.expression == b.expression &&
               a.maxAge == b.maxAge;
    };
    // Unchanged definitions, compared field by field, keep the tree and its ticks as they are.
    // With no Derived group yet, the tree is always built.
    if (derivedGroup_ != nullptr &&
        std::equal(file.channels.begin(), file.channels.end(), derived_->channels.begin(),
                   derived_->channels.end(), same))
        return;
    // Ticks stay with the names the new definitions still hold.
    std::vector<std::string> ticked;
    for (int index : chosenDerived()) ticked.push_back(derived_->channels[index].name);
    // Names read by rememberIn are used once here, so choices loaded before the definitions still
    // get their ticks.
    for (const QString& name : rememberedDerived_) ticked.push_back(name.toStdString());
    rememberedDerived_.clear();
    // A new shared file, so readers already running on workers keep the one they captured.
    derived_ = std::make_shared<const quorvat::derived::DerivedFile>(std::move(file));
    feed_->setLineReader([file = derived_](quorvat::MissionSource& source, quorvat::TimeAxis axis,
                                           const std::vector<int>& channels, std::int64_t end) {
        return quorvat::readLines(source, *file, axis, channels, end);
    });
    {
        // Building the items fires no itemChanged for each tick; one replot follows at the end
        // instead.
        const QSignalBlocker quiet(channelList);
        // Deleting the group item deletes its children too, so derivedItems_ is cleared with it.
        delete derivedGroup_;
        derivedGroup_ = nullptr;
        derivedItems_.clear();
        const std::vector<quorvat::derived::DerivedChannel>& channels = derived_->channels;
        if (!channels.empty()) {
            derivedGroup_ = new QTreeWidgetItem(channelList, {QStringLiteral("Derived")});
            derivedGroup_->setFlags(Qt::ItemIsEnabled);
            for (std::size_t i = 0; i < channels.size(); ++i) {
                const quorvat::derived::DerivedChannel& channel = channels[i];
                QString text = fromUtf8(channel.name);
                if (!channel.unit.empty())
                    text += QStringLiteral(" [") + fromUtf8(channel.unit) + QLatin1Char(']');
                auto* item = new QTreeWidgetItem(derivedGroup_, {text});
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                const bool wasTicked =
                    std::find(ticked.begin(), ticked.end(), channel.name) != ticked.end();
                item->setCheckState(0, wasTicked ? Qt::Checked : Qt::Unchecked);
                // The line number used everywhere for a derived channel; chosenDerived subtracts
                // FirstDerivedLine to get the index back.
                item->setData(0, Qt::UserRole, quorvat::FirstDerivedLine + static_cast<int>(i));
                item->setData(0, Qt::AccessibleTextRole, fromUtf8(channel.columnName()));
                item->setToolTip(0, fromUtf8(channel.expression));
                derivedItems_.push_back(item);
            }
            derivedGroup_->setExpanded(true);
        }
    }
    // Lines of the old definitions on show are computed again, or go.
    if (!ticked.empty()) replot();
}

void MissionView::setDerivedChosen(int index, bool chosen) {
    derivedItems_.at(static_cast<std::size_t>(index))
        ->setCheckState(0, chosen ? Qt::Checked : Qt::Unchecked);
}

std::vector<int> MissionView::chosenDerived() const {
    std::vector<int> chosen;
    for (QTreeWidgetItem* item : derivedItems_) {
        if (item->checkState(0) == Qt::Checked)
            chosen.push_back(item->data(0, Qt::UserRole).toInt() - quorvat::FirstDerivedLine);
    }
    return chosen;
}

std::vector<int> MissionView::chosenLines() const {
    std::vector<int> lines = chosenChannels();
    // Stored channels come first and derived ones after them; heldSeries relies on this order.
    for (int index : chosenDerived()) lines.push_back(quorvat::FirstDerivedLine + index);
    return lines;
}

std::vector<int> MissionView::chosenChannels() const {
    std::vector<int> chosen;
    for (QTreeWidgetItem* item : channelItems_) {
        if (item->checkState(0) == Qt::Checked)
            chosen.push_back(item->data(0, Qt::UserRole).toInt());
    }
    return chosen;
}

void MissionView::setTimeAxis(quorvat::TimeAxis axis) {
    const int index = axis == quorvat::TimeAxis::SatelliteTime ? 0
                      : axis == quorvat::TimeAxis::ReceiveUtc  ? 1
                                                               : 2;
    // The same index returns early with no replot; another index fires currentIndexChanged, which
    // replots and saves.
    if (timeAxisBox->currentIndex() == index) return;
    timeAxisBox->setCurrentIndex(index);
}

namespace {
constexpr char ChannelsKey[] = "MissionView/Channels";
constexpr char TimeAxisKey[] = "MissionView/TimeAxis";
constexpr char DerivedKey[] = "MissionView/Derived";
}  // namespace

void MissionView::rememberIn(const QString& settingsPath) {
    settingsPath_.clear();  // what is taken now is not written back
    // With settingsPath_ cleared above, each setCurrentIndex and setChannelChosen below replots
    // without writing back, so the stored keys are not overwritten halfway through.
    QSettings settings(settingsPath, QSettings::IniFormat);
    const QVariant axis = settings.value(QLatin1String(TimeAxisKey));
    if (axis.isValid()) {
        const int index = axis.toInt();
        // An index out of range is ignored, and the current axis stays.
        if (index >= 0 && index < timeAxisBox->count()) timeAxisBox->setCurrentIndex(index);
    }
    const QVariant channels = settings.value(QLatin1String(ChannelsKey));
    if (channels.isValid()) {
        // "16,3,x" ticks channels 16 and 3, skips x, and unticks every other channel; numbers out
        // of range are skipped too.
        std::vector<bool> chosen(quorvat::ChannelCount, false);
        for (const QString& number :
             channels.toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int ch = number.toInt(&ok);
            if (ok && ch >= 0 && ch < quorvat::ChannelCount) chosen[ch] = true;
        }
        for (int ch = 0; ch < quorvat::ChannelCount; ++ch) setChannelChosen(ch, chosen[ch]);
    }
    // Kept until setDerived ticks the derived channels with these names.
    rememberedDerived_ = settings.value(QLatin1String(DerivedKey)).toStringList();
    // Set only at the end, so changes from now on are saved.
    settingsPath_ = settingsPath;
}

void MissionView::remember() const {
    // Nothing is written until rememberIn has named a file.
    if (settingsPath_.isEmpty()) return;
    QStringList channels;
    for (int ch : chosenChannels()) channels << QString::number(ch);
    QSettings settings(settingsPath_, QSettings::IniFormat);
    settings.setValue(QLatin1String(ChannelsKey), channels.join(QLatin1Char(',')));
    QStringList derived;
    // Derived channels are saved by name, so a tick follows its channel when the definitions are
    // reordered.
    for (int index : chosenDerived()) derived << fromUtf8(derived_->channels[index].name);
    settings.setValue(QLatin1String(DerivedKey), derived);
    settings.setValue(QLatin1String(TimeAxisKey), timeAxisBox->currentIndex());
}

// A negative shownStations names every station. With 8 stations and 6 shown, six are named,
// followed by "and 2 more".
QString summaryText(const quorvat::MissionSummary& s, int shownStations) {
    if (s.frames == 0)
        return QStringLiteral(
            "The mission archive is empty: open or follow a receiver log to fill it");
    QStringList stations;
    for (const auto& [name, frames] : s.stations) {
        if (shownStations >= 0 && stations.size() == shownStations) {
            stations << QStringLiteral("and %1 more")
                            .arg(static_cast<qsizetype>(s.stations.size()) - shownStations);
            break;
        }
        stations << QStringLiteral("%1 (%2)").arg(fromUtf8(name)).arg(frames);
    }
    QString text = counted(s.frames, "frame", "frames");
    text += QStringLiteral(", ") +
            counted(static_cast<std::int64_t>(s.stations.size()), "station", "stations");
    if (!stations.isEmpty()) text += QStringLiteral(": ") + stations.join(QStringLiteral(", "));
    // The time range is given only when both its ends are known.
    if (s.firstMs && s.lastMs)
        text += QStringLiteral("; %1 to %2 UTC").arg(utcText(*s.firstMs), utcText(*s.lastMs));
    text += QStringLiteral("; ") + counted(s.epochs, "epoch", "epochs");
    text += QStringLiteral("; ") + counted(s.badFrames, "bad frame", "bad frames");
    return text;
}

void MissionView::showSummary(const quorvat::MissionSummary& s) {
    // The line wraps, and names the first stations only; the tooltip and
    // assistive technology get every one.
    const QString whole = summaryText(s);
    // Named once cut short for the label and once whole for the tooltip and assistive technology.
    summaryLabel->setText(summaryText(s, SummaryStations));
    summaryLabel->setToolTip(whole);
    summaryLabel->setAccessibleDescription(whole);
}

void MissionView::replot() {
    if (momentLine_) chart->plot()->removeItem(momentLine_);
    feed_->readLines(axis_, chosenLines());
}

std::optional<MissionChart::Line> MissionView::newLine(quorvat::TimeAxis axis, int ch) const {
    MissionChart::Line line;
    line.channel = ch;
    if (quorvat::isDerivedLine(ch)) {
        const int index = ch - quorvat::FirstDerivedLine;
        // A derived line beyond the current definitions, for example after setDerived shortened
        // the list, gives no line, and callers skip its channel.
        if (index >= static_cast<int>(derived_->channels.size())) return std::nullopt;
        const quorvat::derived::DerivedChannel& channel = derived_->channels[index];
        line.name = fromUtf8(channel.columnName());
        line.unit = fromUtf8(channel.unit);
        // Derived limits apply only where the limits table holds an entry for that index;
        // otherwise the line keeps its default limits.
        if (index < static_cast<int>(limits_.derived.size())) line.limits = limits_.derived[index];
        return line;
    }
    line.name = channelName(ch);
    line.unit = fromUtf8(quorvat::ChannelTable[ch].unit);
    // A stored channel on the satellite-time axis is drawn from the
    // archive's summaries where it keeps them, read on a worker.
    if (axis == quorvat::TimeAxis::SatelliteTime)
        line.columnSource = [this, ch](const quorvat::PixelScale& columns,
                                       MissionLine::PointsReady ready) {
            // The chart asks for points per pixel column; `ready` is called with them when the
            // worker is done.
            feed_->readColumns(ch, quorvat::TimeAxis::SatelliteTime, columns, std::move(ready));
        };
    line.limits = limits_.channels[ch];
    return line;
}

void MissionView::showSpans(quorvat::TimeAxis axis, const std::vector<int>& channels,
                            const std::vector<std::pair<double, double>>& spans) {
    std::vector<MissionChart::Line> lines;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        std::optional<MissionChart::Line> line = newLine(axis, channels[i]);
        if (!line) continue;
        // spans[i] belongs to channels[i], so a skipped channel skips its span too.
        line->span = spans[i];
        lines.push_back(std::move(*line));
    }
    chart->setLines(std::move(lines), axis);
    // Lines on show now have spans but no series; showLines fills them in when it sees this flag.
    awaitingSeries_ = true;
}

void MissionView::showLines(quorvat::TimeAxis axis, const std::vector<int>& channels,
                            std::vector<quorvat::MissionSeries>&& series) {
    // A refresh under way would show older values.
    ++derivedGeneration_;
    derivedRefreshing_ = false;
    // Lines drawn from their spans already keep the span on show.
    if (std::exchange(awaitingSeries_, false) && chart->timeAxis() == axis &&
        chart->lines().size() == channels.size() &&
        std::equal(channels.begin(), channels.end(), chart->lines().begin(),
                   [](int ch, const MissionChart::Line& line) { return line.channel == ch; })) {
        chart->setSeries(std::move(series));
        shadeAlarms();
        return;
    }
    std::vector<MissionChart::Line> lines;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        std::optional<MissionChart::Line> line = newLine(axis, channels[i]);
        if (!line) continue;
        line->series = std::move(series[i]);
        lines.push_back(std::move(*line));
    }
    chart->setLines(std::move(lines), axis);
    shadeAlarms();
}

void MissionView::shadeAlarms() {
    std::vector<quorvat::MissionFeed::AlarmLine> lines;
    for (const MissionChart::Line& line : chart->lines()) {
        // Change checking exists only for stored channels, and derived ones are never looked up in
        // limits_.change.
        const bool change = !quorvat::isDerivedLine(line.channel) && limits_.change[line.channel];
        const bool judged = change || line.limits.any();
        // Lines not judged still get an entry, with a null series, so the entries keep the chart's
        // line order.
        lines.push_back({judged ? &line.series : nullptr, line.limits, change});
    }
    feed_->computeAlarms(std::move(lines));
}

void MissionView::missionChanged() {
    feed_->missionChanged();
}

bool MissionView::updating() const {
    // A derived refresh counts as updating too, besides the feed's own update and read.
    return feed_->updating() || feed_->reading() || derivedRefreshing_;
}

std::vector<quorvat::HeldSeries> MissionView::heldSeries() const {
    std::vector<quorvat::HeldSeries> held;
    // Derived lines, after the stored ones, are computed again instead.
    for (const MissionChart::Line& line : chart->lines()) {
        // Derived lines come after the stored ones in chart order, so the first one ends the list.
        if (quorvat::isDerivedLine(line.channel)) break;
        quorvat::HeldSeries h;
        h.channel = line.channel;
        h.size = line.series.size();
        if (h.size > 0) {
            h.lastX = line.series.x.back();
            h.lastFrame = line.series.frame.back();
        }
        held.push_back(h);
    }
    return held;
}

void MissionView::applyToLines(quorvat::MissionUpdate&& update) {
    // A single reload changes the lines in place below; otherwise each change holds only new
    // samples, passed in line order to extendLines.
    const bool reload = std::any_of(update.series.begin(), update.series.end(),
                                    [](const quorvat::SeriesChange& c) { return c.reload; });
    if (!reload) {
        std::vector<quorvat::MissionSeries> more;
        for (quorvat::SeriesChange& change : update.series)
            more.push_back(std::move(change.series));
        chart->extendLines(more);
        shadeAlarms();
        refreshDerived();
        return;
    }
    const auto [lower, upper] = chart->shownSpan();
    const auto [wholeLower, wholeUpper] = chart->wholeSpan();
    // Shown 10 to 50 of a whole 0 to 100 is not whole, and that span is put back after the change;
    // shown -5 to 105 is whole, and the chart takes its new extent.
    const bool whole = lower <= wholeLower && upper >= wholeUpper;
    chart->changeLines(axis_, [&update](std::vector<MissionChart::Line>& lines) {
        for (std::size_t i = 0; i < lines.size() && i < update.series.size(); ++i) {
            quorvat::SeriesChange& change = update.series[i];
            if (change.reload)
                std::swap(lines[i].series, change.series);  // the old one is released below
            else
                quorvat::appendSamples(lines[i].series, change.series);
        }
    });
    std::vector<quorvat::MissionSeries> old;
    for (quorvat::SeriesChange& change : update.series)
        if (change.reload) old.push_back(std::move(change.series));
    feed_->release(std::move(old));
    if (!whole) chart->showSpan(lower, upper);
    shadeAlarms();
    refreshDerived();
}

void MissionView::refreshDerived() {
    std::vector<int> indices;
    for (const MissionChart::Line& line : chart->lines())
        if (quorvat::isDerivedLine(line.channel))
            indices.push_back(line.channel - quorvat::FirstDerivedLine);
    if (indices.empty()) return;
    // showLines and each refresh raise the generation, so a result whose generation is no longer
    // current is dropped: refresh 4 still running when showLines raises it to 5 gives nothing.
    const int generation = ++derivedGeneration_;
    derivedRefreshing_ = true;
    chart->setBusy(true);
    using Lines = std::vector<quorvat::MissionSeries>;
    feed_->run<Lines>(
        [file = derived_, indices, axis = axis_](quorvat::MissionSource& source) {
            source.catchUp();
            return quorvat::derivedSeries(source, *file, indices, axis);
        },
        [this, generation](Lines series) {
            if (generation != derivedGeneration_) return;
            derivedRefreshing_ = false;
            // Busy stays on while the feed is still reading.
            chart->setBusy(feed_->reading());
            const auto [lower, upper] = chart->shownSpan();
            const auto [wholeLower, wholeUpper] = chart->wholeSpan();
            const bool whole = lower <= wholeLower && upper >= wholeUpper;
            chart->changeLines(axis_, [&series](std::vector<MissionChart::Line>& lines) {
                std::size_t next = 0;
                // Results come in the order of indices, which were gathered in chart line order,
                // so the running count pairs each with its line.
                for (MissionChart::Line& line : lines)
                    if (quorvat::isDerivedLine(line.channel) && next < series.size())
                        std::swap(line.series, series[next++]);
            });
            // After the swaps, series holds the old ones.
            feed_->release(std::move(series));  // the old ones
            if (!whole) chart->showSpan(lower, upper);
            shadeAlarms();
        });
}

void MissionView::showStatus(const QString& text) {
    statusLine->setText(text);
    // Cursor at the start, so a long text shows its beginning.
    statusLine->setCursorPosition(0);
}

std::optional<std::int64_t> MissionView::timeOfSample(MissionChart::Sample sample) const {
    const auto& line = chart->lines().at(sample.line);
    const auto frame = feed_->source().frame(line.series.frame[sample.index]);
    if (!frame) return std::nullopt;
    // An optional: empty when the frame has no satellite time, as when the frame is not found.
    return frame->satelliteMs;
}

QString MissionView::sampleText(MissionChart::Sample sample) const {
    const MissionChart::Line& line = chart->lines().at(sample.line);
    const double value = line.series.y[sample.index];
    const auto frame = feed_->source().frame(line.series.frame[sample.index]);
    // A fixed decimal point, whatever the locale.
    const std::string separator = ".";
    QStringList text;
    text << line.name + QStringLiteral(": ") + lineValueText(line, value, separator);
    if (frame) {
        text << QStringLiteral("Received: ") +
                    (frame->receivedMs ? utcText(*frame->receivedMs) + QStringLiteral(" UTC")
                                       : QStringLiteral("no receive time"));
        text << QStringLiteral("Satellite time: ") +
                    (frame->satelliteMs ? utcText(*frame->satelliteMs) + QStringLiteral(" UTC")
                                        : QStringLiteral("unknown"));
        text << QStringLiteral("Bus time: %1 s [%2]")
                    .arg(frame->busTime)
                    .arg(fromUtf8(quorvat::FormatBusTime(frame->busTime)));
        text << QStringLiteral("Stations: ") +
                    fromUtf8(frame->stations).replace(QLatin1Char(';'), QStringLiteral(", "));
    }
    const quorvat::LimitCheck check = line.limits.check(value);
    // A limit description is added only when the value lies outside the line's limits.
    if (!check.within())
        text << fromUtf8(quorvat::isDerivedLine(line.channel)
                             ? quorvat::limitDescription(check, line.unit.toStdString(), separator)
                             : quorvat::limitDescription(line.channel, check, separator));
    return text.join(QLatin1Char('\n'));
}

void MissionView::goToBoxEntered() {
    const auto ms = quorvat::parseUtcMoment(goToBox->text().toStdString());
    if (!ms) {
        showStatus(QStringLiteral("\"%1\" is no UTC date and time like 2017-11-24 10:12:00, nor "
                                  "a date like 2017-11-24")
                       .arg(goToBox->text().trimmed()));
        return;
    }
    goTo(*ms);
}

// The sign is dropped, and only the largest unit goes: 5,430,000 ms gives 1 h 30 min, 45,000 ms
// gives 45 s, and 90,061,000 ms gives one day.
QString distanceText(std::int64_t ms) {
    const std::int64_t seconds = std::abs(ms) / 1000;
    if (seconds >= 86400) return counted(seconds / 86400, "day", "days");
    if (seconds >= 3600)
        return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60);
    if (seconds >= 60) return QStringLiteral("%1 min").arg(seconds / 60);
    return QStringLiteral("%1 s").arg(seconds);
}

void MissionView::goTo(std::int64_t ms) {
    goTo(ms, -1, std::nullopt);
}

void MissionView::goTo(MissionChart::Sample sample) {
    const MissionChart::Line& line = chart->lines().at(sample.line);
    const std::int64_t id = line.series.frame[sample.index];
    const auto ms = timeOfSample(sample);
    if (!ms) {
        showStatus(QStringLiteral("This frame has no satellite time; its epoch is unknown"));
        return;
    }
    // The main window shows a stored channel's sample; for a derived one,
    // the frame.
    goTo(*ms, quorvat::isDerivedLine(line.channel) ? -1 : line.channel, id);
}

void MissionView::goTo(std::int64_t ms, int channel, std::optional<std::int64_t> frameId) {
    quorvat::FramesAround around = feed_->source().framesAround(ms, FramesToLoad);
    // A negative nearest means no frame with a satellite time was found.
    if (around.nearest < 0) {
        showStatus(QStringLiteral("The mission holds no frame with a satellite time"));
        return;
    }
    // Frames of one moment are ordered by their digits: the one clicked may
    // stand beside the one taken as nearest.
    if (frameId && *frameId != around.nearestId) {
        if (const auto clicked = feed_->source().frame(*frameId)) {
            const auto at = std::find_if(
                around.frames.begin(), around.frames.end(),
                [&](const quorvat::ReceivedFrame& f) { return f.digits == clicked->digits; });
            if (at != around.frames.end()) {
                // The clicked frame becomes the nearest when a frame with its digits stands among
                // those loaded; otherwise the one found nearest stays.
                around.nearest = static_cast<int>(at - around.frames.begin());
                around.nearestId = *frameId;
            }
        }
    }
    MissionFrames frames;
    frames.archiveFile = QString::fromStdString(feed_->source().fileName());
    frames.frames = std::move(around.frames);
    frames.nearest = around.nearest;
    frames.moment = utcText(ms) + QStringLiteral(" UTC");
    frames.channel = channel;
    // An empty answer means the frames were loaded; with no loadFrames set, the refusal text is
    // given here.
    const QString refused = loadFrames ? loadFrames(frames) : QStringLiteral("no main window");
    if (!refused.isEmpty()) {
        showStatus(
            QStringLiteral("Could not load the frames around %1: %2").arg(frames.moment, refused));
        return;
    }
    const auto count = static_cast<std::int64_t>(frames.frames.size());
    // Without a nearest time this falls back to ms, so neither edge message below shows.
    const std::int64_t nearestMs = around.nearestMs.value_or(ms);
    const bool atEnd = frames.nearest == static_cast<int>(count) - 1;
    // The moment lies past the newest frame only when the nearest is the last one loaded and ms is
    // later.
    if (ms > nearestMs && atEnd) {
        showStatus(
            QStringLiteral("%1 lies %2 after the newest frame; showing the newest %3")
                .arg(utcText(ms), distanceText(ms - nearestMs), counted(count, "frame", "frames")));
    } else if (ms < nearestMs && frames.nearest == 0) {
        showStatus(
            QStringLiteral("%1 lies %2 before the oldest frame; showing the oldest %3")
                .arg(utcText(ms), distanceText(nearestMs - ms), counted(count, "frame", "frames")));
    } else {
        showStatus(QStringLiteral("Loaded %1 around %2 into the main window")
                       .arg(counted(count, "frame", "frames"), frames.moment));
    }
    markMoment(ms, around.nearestId);
}

void MissionView::markMoment(std::int64_t ms, std::int64_t nearestFrame) {
    // Satellite time as seconds is x on its own axis; the other axes shift by the nearest frame's
    // offset. On the bus axis, 5 s after a frame at bus time 1200 gives x = 1205.
    double x = ms / 1000.0;
    const auto frame = feed_->source().frame(nearestFrame);
    if (axis_ != quorvat::TimeAxis::SatelliteTime && frame && frame->satelliteMs) {
        const double from = (ms - *frame->satelliteMs) / 1000.0;
        if (axis_ == quorvat::TimeAxis::BusSeconds)
            x = frame->busTime + from;
        else if (frame->receivedMs)
            x = *frame->receivedMs / 1000.0 + from;
    }
    if (!momentLine_) {
        momentLine_ = new QCPItemStraightLine(chart->plot());
        momentLine_->setPen(QPen(QColor(0x6a, 0x1b, 0x9a), 1, Qt::DashLine));
    }
    // Both points share x, so the straight line is vertical.
    momentLine_->point1->setCoords(x, 0);
    momentLine_->point2->setCoords(x, 1);
    const auto [lower, upper] = chart->shownSpan();
    // A mark outside the span recentres it, keeping its width: shown 100 to 200 with x at 350
    // gives 300 to 400.
    if (x < lower || x > upper) {
        const double half = (upper - lower) / 2;
        chart->showSpan(x - half, x + half);
    }
    // Queued, so several changes in one pass draw once.
    chart->plot()->replot(QCustomPlot::rpQueuedReplot);
}

std::optional<double> MissionView::markedMoment() const {
    if (!momentLine_) return std::nullopt;
    // x on the axis that was shown when the moment was marked.
    return momentLine_->point1->coords().x();
}

void MissionView::exportCsv() {
    const std::vector<int> channels = chosenLines();
    if (channels.empty()) {
        showStatus(QStringLiteral("Choose a channel to export"));
        return;
    }
    const QString path = saveCsvFileNameProvider();
    if (path.isEmpty()) return;
    // The shown span: bus seconds, or milliseconds of UTC.
    const auto [lower, upper] = chart->shownSpan();
    const double scale = axis_ == quorvat::TimeAxis::BusSeconds ? 1 : 1000;
    // Bounds widen to whole units: on a UTC axis 12.3456 s gives 12345 ms and 20.0001 s gives
    // 20001 ms; on the bus axis 12.3 gives 12.
    const auto from = static_cast<std::int64_t>(std::floor(lower * scale));
    const auto to = static_cast<std::int64_t>(std::ceil(upper * scale));
    // Read and written on a worker: a whole mission takes seconds.
    exportCsvButton->setEnabled(false);
    showStatus(QStringLiteral("Exporting\u2026"));
    const quorvat::TimeAxis axis = axis_;
    feed_->run<QString>(
        [axis, from, to, channels, path, file = derived_](quorvat::MissionSource& source) {
            const quorvat::MissionSource::Csv csv =
                quorvat::exportLines(source, *file, axis, from, to, channels);
            if (!csv.error.empty()) return QStringLiteral("Export failed: ") + fromUtf8(csv.error);
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) ||
                file.write(csv.text.data(), static_cast<qint64>(csv.text.size())) !=
                    static_cast<qint64>(csv.text.size()) ||
                !file.commit()) {
                return QStringLiteral("Could not write %1: %2")
                    .arg(QDir::toNativeSeparators(path), file.errorString());
            }
            // One less than the number of line ends is reported as the frame count.
            const auto rows = std::count(csv.text.begin(), csv.text.end(), '\n') - 1;
            return QStringLiteral("Exported %1 to %2")
                .arg(counted(rows, "frame", "frames"), QDir::toNativeSeparators(path));
        },
        [this](QString status) {
            exportCsvButton->setEnabled(true);
            showStatus(status);
        });
}

QString MissionView::chartCaption() const {
    QStringList names;
    for (const MissionChart::Line& line : chart->lines()) names << line.title();
    const auto [lower, upper] = chart->shownSpan();
    QString span;
    // Bus seconds widen to whole numbers, 12.3 to 99.1 giving 12 to 100; the UTC axes widen to
    // whole seconds in the same way.
    if (axis_ == quorvat::TimeAxis::BusSeconds) {
        span = QStringLiteral("bus seconds %1 to %2")
                   .arg(static_cast<qint64>(std::floor(lower)))
                   .arg(static_cast<qint64>(std::ceil(upper)));
    } else {
        span = QStringLiteral("%1 %2 to %3 UTC")
                   .arg(axis_ == quorvat::TimeAxis::SatelliteTime ? QStringLiteral("satellite time")
                                                                  : QStringLiteral("receive time"),
                        utcText(static_cast<std::int64_t>(std::floor(lower)) * 1000),
                        utcText(static_cast<std::int64_t>(std::ceil(upper)) * 1000));
    }
    // With no lines on show the caption is the span alone.
    return names.isEmpty() ? span : names.join(QStringLiteral(", ")) + QStringLiteral("; ") + span;
}

void MissionView::savePng() {
    const QString path = savePngFileNameProvider();
    if (path.isEmpty()) return;
    // The shown channels and span as a caption above the chart and as the
    // image's title.
    const QString caption = chartCaption();
    const QImage plot = chart->plot()->toPixmap().toImage();
    const QFont font = chart->plot()->font();
    constexpr int Margin = 6;
    // Only the width limits the wrapping; it is kept at least 1 for a very narrow plot, and the
    // tall height keeps the caption from being cut.
    const QRect room(Margin, Margin, std::max(1, plot.width() - 2 * Margin), 100000);
    const int textHeight =
        QFontMetrics(font).boundingRect(room, Qt::TextWordWrap | Qt::AlignLeft, caption).height();
    // The caption's height plus a margin above and below is the band left over the plot.
    const int top = textHeight + 2 * Margin;
    // White background, caption at the top, the plot drawn under it.
    QImage image(plot.width(), plot.height() + top, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(Margin, Margin, room.width(), textHeight),
                         Qt::TextWordWrap | Qt::AlignLeft, caption);
        painter.drawImage(0, top, plot);
    }
    // The caption is also stored as the PNG's Title text.
    image.setText(QStringLiteral("Title"), caption);
    // Saved through a temporary file, so that a failed write leaves no half image.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        showStatus(QStringLiteral("Could not write %1: %2")
                       .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    showStatus(QStringLiteral("Saved the chart to %1").arg(QDir::toNativeSeparators(path)));
}

}  // namespace quorvat

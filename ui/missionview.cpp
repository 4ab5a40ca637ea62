#include "missionview.h"

#include <qcustomplot.h>

#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTimeZone>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <limits>

#include "channeltable.h"
#include "reception.h"
#include "valuetext.h"
#include "windowstyle.h"

using windowstyle::counted;
using windowstyle::fromUtf8;

namespace {

constexpr int FramesToLoad = quorvat::HistorySize;
constexpr int FirstChannel = 16;  // Health 2: Battery Voltage

QString channelName(int ch) {
    const quorvat::ChannelInfo& info = quorvat::ChannelTable[ch];
    return fromUtf8(info.group) + QStringLiteral(": ") + fromUtf8(quorvat::trimmedName(ch));
}

QString withUnit(double value, int ch, const std::string& separator) {
    const quorvat::ChannelInfo& info = quorvat::ChannelTable[ch];
    QString text = fromUtf8(quorvat::valueText(info.format, value, separator));
    if (!info.unit.empty()) text += QLatin1Char(' ') + fromUtf8(info.unit);
    return text;
}

}  // namespace

QString utcText(std::int64_t ms) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    return t.toString(ms % 1000 == 0 ? QStringLiteral("yyyy-MM-dd HH:mm:ss")
                                     : QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

MissionView::MissionView(std::shared_ptr<quorvat::MissionSource> source,
                         quorvat::LimitsTable limits, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(std::move(source)), limits_(std::move(limits)) {
    setWindowTitle(QStringLiteral("Mission History"));
    setAccessibleName(QStringLiteral("Mission History"));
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
    showSummary();
    setChannelChosen(FirstChannel, true);
}

void MissionView::buildWindow() {
    resize(1000, 620);
    auto* layout = new QVBoxLayout(this);

    auto* bar = new QHBoxLayout;
    auto* axisLabel = new QLabel(QStringLiteral("&Time axis:"), this);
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
        QStringLiteral("A UTC date and time; Enter loads the frames around it in the main window"));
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
    summaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    summaryLabel->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(summaryLabel);

    auto* split = new QSplitter(this);
    channelList = new QTreeWidget(split);
    channelList->setAccessibleName(QStringLiteral("Channels"));
    channelList->setHeaderHidden(true);
    channelList->setColumnCount(1);
    for (const quorvat::GroupInfo& group : quorvat::ChannelGroups) {
        auto* groupItem = new QTreeWidgetItem(channelList, {fromUtf8(group.caption)});
        groupItem->setFlags(Qt::ItemIsEnabled);
        for (int ch = group.firstChannel; ch < group.firstChannel + group.channelCount; ++ch) {
            const quorvat::ChannelInfo& info = quorvat::ChannelTable[ch];
            QString text = fromUtf8(quorvat::trimmedName(ch));
            if (!info.unit.empty()) text += QStringLiteral(" [") + fromUtf8(info.unit) + ']';
            auto* item = new QTreeWidgetItem(groupItem, {text});
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
            item->setData(0, Qt::UserRole, ch);
            item->setData(0, Qt::AccessibleTextRole, channelName(ch));
            channelItems_.push_back(item);
        }
    }
    channelList->expandAll();
    channelList->setMinimumWidth(200);
    chart = new MissionChart(split);
    chart->setAccessibleName(QStringLiteral("Mission chart"));
    chart->setAccessibleDescription(
        QStringLiteral("Wheel or + and - zoom, drag pans, Home shows the whole mission, the arrow "
                       "keys move the cursor from sample to sample, Enter loads its frames"));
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
        if (item->data(0, Qt::UserRole).isValid()) replot();
    });
    connect(timeAxisBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        constexpr quorvat::TimeAxis axes[] = {quorvat::TimeAxis::SatelliteTime,
                                              quorvat::TimeAxis::ReceiveUtc,
                                              quorvat::TimeAxis::BusSeconds};
        axis_ = axes[index];
        replot();
    });
    connect(wholeMissionButton, &QPushButton::clicked, chart, &MissionChart::showWhole);
    connect(goToBox, &QLineEdit::returnPressed, this, &MissionView::goToBoxEntered);
    connect(exportCsvButton, &QPushButton::clicked, this, &MissionView::exportCsv);
    connect(savePngButton, &QPushButton::clicked, this, &MissionView::savePng);
    chart->setToolTipProvider([this](MissionChart::Sample s) { return sampleText(s); });
    connect(chart, &MissionChart::cursorMoved, this,
            [this](MissionChart::Sample s) { showStatus(sampleText(s).replace('\n', "; ")); });
    connect(chart, &MissionChart::sampleActivated, this, [this](MissionChart::Sample s) {
        if (const auto ms = timeOfSample(s)) {
            goTo(*ms);
        } else {
            showStatus(QStringLiteral("This frame has no satellite time; its epoch is unknown"));
        }
    });
}

void MissionView::setChannelChosen(int channel, bool chosen) {
    channelItems_.at(channel)->setCheckState(0, chosen ? Qt::Checked : Qt::Unchecked);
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
    if (timeAxisBox->currentIndex() == index) return;
    timeAxisBox->setCurrentIndex(index);
}

void MissionView::showSummary() {
    // A mission of a million frames takes a second to count: that is done on
    // another connection off the window's thread, and shown when it is done.
    std::shared_ptr<quorvat::MissionSource> other = source_->reopen();
    if (!other) {
        showSummary(source_->summary());
        return;
    }
    if (summaryLabel->text().isEmpty()) summaryLabel->setText(QStringLiteral("Counting\u2026"));
    auto* watcher = new QFutureWatcher<quorvat::MissionSummary>(this);
    connect(watcher, &QFutureWatcher<quorvat::MissionSummary>::finished, this, [this, watcher] {
        showSummary(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([other] { return other->summary(); }));
}

void MissionView::showSummary(const quorvat::MissionSummary& s) {
    QStringList stations;
    for (const auto& [name, frames] : s.stations)
        stations << QStringLiteral("%1 (%2)").arg(fromUtf8(name)).arg(frames);
    QString text = counted(s.frames, "frame", "frames");
    text += QStringLiteral(", ") +
            counted(static_cast<std::int64_t>(s.stations.size()), "station", "stations");
    if (!stations.isEmpty()) text += QStringLiteral(": ") + stations.join(QStringLiteral(", "));
    if (s.firstMs && s.lastMs)
        text += QStringLiteral("; %1 to %2 UTC").arg(utcText(*s.firstMs), utcText(*s.lastMs));
    text += QStringLiteral("; ") + counted(s.epochs, "epoch", "epochs");
    text += QStringLiteral("; ") + counted(s.badFrames, "bad frame", "bad frames");
    summaryLabel->setText(text);
}

void MissionView::replot() {
    std::vector<MissionChart::Line> lines;
    for (int ch : chosenChannels()) {
        MissionChart::Line line;
        line.channel = ch;
        line.name = channelName(ch);
        line.unit = fromUtf8(quorvat::ChannelTable[ch].unit);
        line.series = source_->series(ch, axis_);
        line.limits = limits_.channels[ch];
        lines.push_back(std::move(line));
    }
    chart->setLines(std::move(lines), axis_);
}

void MissionView::refresh() {
    const auto [lower, upper] = chart->shownSpan();
    const auto [wholeLower, wholeUpper] = chart->wholeSpan();
    const bool whole = lower <= wholeLower && upper >= wholeUpper;
    showSummary();
    replot();
    if (!whole) chart->showSpan(lower, upper);
}

void MissionView::takeArrivals() {
    // Only what lies after the last sample of each line is read.
    showSummary();
    std::vector<quorvat::MissionSeries> more;
    for (const MissionChart::Line& line : chart->lines()) {
        const auto& x = line.series.x;
        more.push_back(source_->series(
            line.channel, axis_, x.empty() ? -std::numeric_limits<double>::infinity() : x.back()));
    }
    chart->extendLines(more);
}

void MissionView::showStatus(const QString& text) {
    statusLine->setText(text);
    statusLine->setCursorPosition(0);
}

std::optional<std::int64_t> MissionView::timeOfSample(MissionChart::Sample sample) const {
    const auto& line = chart->lines().at(sample.line);
    const auto frame = source_->frame(line.series.frame[sample.index]);
    if (!frame) return std::nullopt;
    return frame->satelliteMs;
}

QString MissionView::sampleText(MissionChart::Sample sample) const {
    const MissionChart::Line& line = chart->lines().at(sample.line);
    const double value = line.series.y[sample.index];
    const auto frame = source_->frame(line.series.frame[sample.index]);
    const std::string separator = ".";
    QStringList text;
    text << line.name + QStringLiteral(": ") + withUnit(value, line.channel, separator);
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
        text << QStringLiteral("Stations: ") + fromUtf8(frame->stations);
    }
    const quorvat::LimitCheck check = line.limits.check(value);
    if (!check.within())
        text << fromUtf8(quorvat::limitDescription(line.channel, check, separator));
    return text.join(QLatin1Char('\n'));
}

void MissionView::goToBoxEntered() {
    const auto ms = quorvat::parseUtcTime(goToBox->text().toStdString());
    if (!ms) {
        showStatus(QStringLiteral("\"%1\" is no UTC date and time like 2017-11-24 10:12:00")
                       .arg(goToBox->text().trimmed()));
        return;
    }
    goTo(*ms);
}

void MissionView::goTo(std::int64_t ms) {
    quorvat::FramesAround around = source_->framesAround(ms, FramesToLoad);
    if (around.nearest < 0) {
        showStatus(QStringLiteral("The mission holds no frame with a satellite time"));
        return;
    }
    MissionFrames frames;
    frames.archiveFile = QString::fromStdString(source_->fileName());
    frames.digits = std::move(around.digits);
    frames.nearest = around.nearest;
    frames.moment = utcText(ms) + QStringLiteral(" UTC");
    const QString refused = loadFrames ? loadFrames(frames) : QStringLiteral("no main window");
    if (!refused.isEmpty()) {
        showStatus(
            QStringLiteral("Could not load the frames around %1: %2").arg(frames.moment, refused));
        return;
    }
    showStatus(QStringLiteral("Loaded %1 around %2 into the main window")
                   .arg(counted(static_cast<std::int64_t>(frames.digits.size()), "frame", "frames"),
                        frames.moment));
}

void MissionView::exportCsv() {
    const std::vector<int> channels = chosenChannels();
    if (channels.empty()) {
        showStatus(QStringLiteral("Choose a channel to export"));
        return;
    }
    const QString path = saveCsvFileNameProvider();
    if (path.isEmpty()) return;
    std::optional<std::int64_t> from, to;
    if (axis_ != quorvat::TimeAxis::BusSeconds) {
        // The shown span; on the receive axis it is taken as satellite time,
        // which lies within seconds of it.
        const auto [lower, upper] = chart->shownSpan();
        from = static_cast<std::int64_t>(std::floor(lower * 1000));
        to = static_cast<std::int64_t>(std::ceil(upper * 1000));
    }
    const quorvat::MissionSource::Csv csv = source_->exportCsv(from, to, channels);
    if (!csv.error.empty()) {
        showStatus(QStringLiteral("Export failed: ") + fromUtf8(csv.error));
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(csv.text.data(), static_cast<qint64>(csv.text.size())) !=
            static_cast<qint64>(csv.text.size()) ||
        !file.commit()) {
        showStatus(QStringLiteral("Could not write %1: %2")
                       .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    const auto rows = std::count(csv.text.begin(), csv.text.end(), '\n') - 1;
    showStatus(QStringLiteral("Exported %1 to %2")
                   .arg(counted(rows, "frame", "frames"), QDir::toNativeSeparators(path)));
}

void MissionView::savePng() {
    const QString path = savePngFileNameProvider();
    if (path.isEmpty()) return;
    // Saved through a temporary file, so that a failed write leaves no half image.
    QSaveFile file(path);
    const QPixmap image = chart->plot()->toPixmap();
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        showStatus(QStringLiteral("Could not write %1: %2")
                       .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    showStatus(QStringLiteral("Saved the chart to %1").arg(QDir::toNativeSeparators(path)));
}

// The window's derived channels: derived.ini read at start-up and again
// whenever it changes while the window runs, the panel of
// their values at the frame shown (text in format F, limit colour, a tooltip
// naming the frames the inputs came from), and a derived channel's history in
// the chart, whose rows are then the frames held. The values come from
// HeldFramesDerived, computed whenever they are shown.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include "alarmmonitor.h"
#include "browsemodel.h"
#include "configfilewatcher.h"
#include "filepath.h"
#include "form1.h"
#include "heldframes.h"
#include "missionhub.h"
#include "missionview.h"
#include "statusline.h"
#include "valuetext.h"
#include "windowstyle.h"

namespace quorvat {

using namespace windowstyle;

namespace {

// Keeps the derived channels in step with derived.ini and draws them. readDerived parses the file
// into state_->derived, rebuilds the HeldFramesDerived values and the alarm monitor's derived set,
// and refills DerivedList with one row per channel. watchDerived watches both possible locations
// and calls reloadDerived, which rereads derived.ini and then the limits, passes both to the
// mission view and replots. The panel, the chart and its tooltip all judge values against
// state_->limits.derived by channel index through derivedCheck. plottedDerived_ records which
// derived channel the chart shows, and replotChart relies on it.
constexpr char DerivedFileName[] = "derived.ini";
// Gathers an editor's burst of writes and renames into one reading.
constexpr int DerivedPauseMs = 150;

// The 'g' format with 15 significant digits drops trailing zeros, so 2.5 gives "2.5 s" and 60
// gives "60 s".
QString secondsText(double seconds) {
    return QString::number(seconds, 'g', 15) + QStringLiteral(" s");
}

}  // namespace

QString Form1::derivedPath() const {
    return quorvat::configuredFilePath(configFolder_, programFolder_,
                                       QLatin1String(DerivedFileName));
}

// Returns an empty string when the file does not exist. Otherwise it returns the notice or the
// count of channels read. A read error takes precedence over ignored lines, and for ignored lines
// only the first one is named, along with the total.
QString Form1::readDerived() {
    const QString path = derivedPath();
    // Cleared first so that a missing or unreadable file leaves no channels from an earlier
    // reading.
    state_->derived = {};
    derivedNotice_.clear();
    QString text;
    if (QFileInfo::exists(path)) {
        state_->derived = quorvat::derived::readDerivedFile(quorvat::filesystemPath(path));
        const quorvat::derived::DerivedFile& file = state_->derived;
        const QString name = QLatin1String(DerivedFileName);
        if (!file.error.empty()) {
            derivedNotice_ = limitsNotReadText(name, fromUtf8(file.error));
        } else if (!file.ignored.empty()) {
            const quorvat::derived::IgnoredDerivedLine& first = file.ignored.front();
            derivedNotice_ =
                derivedLeftOutText(name, static_cast<std::int64_t>(file.ignored.size()), first.line,
                                   fromUtf8(first.reason));
        }
        text = derivedNotice_.isEmpty()
                   ? derivedReadText(name, static_cast<std::int64_t>(file.channels.size()))
                   : derivedNotice_;
    }
    // Rebuilt even when the file is missing, so the values and the alarm monitor both see the
    // empty set. plottedDerived_ is reset because old indexes may no longer match, and
    // reloadDerived restores the plot by name.
    derivedValues_ = std::make_unique<quorvat::derived::HeldFramesDerived>(state_->derived);
    alarms_->setDerived(state_->derived);
    plottedDerived_.reset();

    DerivedList->clear();
    const quorvat::derived::DerivedFile& file = state_->derived;
    for (int i = 0; i < static_cast<int>(file.channels.size()); ++i) {
        const quorvat::derived::DerivedChannel& channel = file.channels[i];
        auto* item = new QTreeWidgetItem(DerivedList);
        item->setText(0, fromUtf8(channel.name));
        item->setText(2, fromUtf8(channel.unit));
        // Rows are added in file.channels order, and showDerivedValues pairs row i with channel i,
        // so this order must stay the same.
        item->setData(0, Qt::UserRole, i);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    // The placeholder row is neither selectable nor enabled. showDerivedValues returns early when
    // there are no channels, so this row never receives a value.
    if (file.channels.empty()) {
        auto* item = new QTreeWidgetItem(DerivedList);
        item->setText(0, QStringLiteral("No derived channels: %1 defines none")
                             .arg(QDir::toNativeSeparators(path)));
        item->setToolTip(0, item->text(0));
        item->setFlags(Qt::NoItemFlags);
        item->setFirstColumnSpanned(true);
    }
    return text;
}

void Form1::watchDerived() {
    // Both places the file may be found: one made in the configuration
    // folder takes the place of the one beside the program.
    const QString name = QLatin1String(DerivedFileName);
    QStringList places{QDir(configFolder_).filePath(name)};
    // Comparing the QDir objects keeps the same file from being watched twice when both folders
    // are the same.
    if (QDir(programFolder_) != QDir(configFolder_)) places << QDir(programFolder_).filePath(name);
    derivedWatcher_ = new ConfigFileWatcher(places, DerivedPauseMs, this);
    connect(derivedWatcher_, &ConfigFileWatcher::changed, this, &Form1::reloadDerived);
}

void Form1::reloadDerived() {
    // A file being loaded shows its frames when done: read after it.
    if (load_) {
        // Retries after the same pause, again and again, until the load has finished.
        QTimer::singleShot(DerivedPauseMs, this, &Form1::reloadDerived);
        return;
    }
    std::optional<std::string> plotted;
    // Kept by name, not by index, because readDerived clears plottedDerived_ and a channel may
    // move if lines are added or removed above it.
    if (plottedDerived_ && derivedValues_) plotted = derivedValues_->channel(*plottedDerived_).name;
    QString derived = readDerived();
    // readDerived returns an empty string only when the file does not exist.
    if (derived.isEmpty())
        derived = derivedReadText(QLatin1String(DerivedFileName), 0);  // the file is gone
    // The limits may name derived channels that came or went; they also
    // judge the alarms again.
    const QString limits = readLimits();
    // readLimits runs after readDerived so that limits naming derived channels see the new set.
    showStatus(limits.isEmpty() ? derived : withNote(limits, derived));
    if (MissionView* view = mission_->view()) {
        view->setLimits(state_->limits);
        view->setDerived(state_->derived);
    }
    // An empty Text2 means no frame is shown yet, so there is nothing to replot.
    if (Text2->text().isEmpty()) return;  // nothing shown yet
    const std::vector<std::string> names = state_->derived.names();
    // If the plotted channel is gone from the new file, the chart falls back to the selected
    // telemetry channel.
    const auto again = plotted ? std::find(names.begin(), names.end(), *plotted) : names.end();
    if (again != names.end())
        PlotDerived(static_cast<int>(again - names.begin()));
    else
        PlotChannel(state_->telemetry.SelectedChannel);
    // The boxes with the new limits, the panel with the new values.
    HScroll1_Change();
}

quorvat::LimitCheck Form1::derivedCheck(int index, double value) const {
    const std::vector<quorvat::ChannelLimits>& limits = state_->limits.derived;
    // The limits may have fewer entries than there are channels. Out of range, a
    // default-constructed check is returned.
    if (index < 0 || index >= static_cast<int>(limits.size())) return {};
    return limits[static_cast<std::size_t>(index)].check(value);
}

void Form1::showDerivedValues(int frame) {
    // Skipped when the panel is hidden or there are no channels, so the placeholder row is never
    // written to.
    if (!derivedPanelShown() || !derivedValues_ || derivedValues_->size() == 0) return;
    const quorvat::TelemetryState& telemetry = state_->telemetry;
    const std::string separator = decimalSeparator();
    const std::vector<quorvat::derived::DerivedValue> values = derivedValues_->at(telemetry, frame);
    // Bounded by both the channel count and the row count, in case the two differ.
    for (int i = 0; i < derivedValues_->size() && i < DerivedList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = DerivedList->topLevelItem(i);
        const quorvat::derived::DerivedChannel& channel = derivedValues_->channel(i);
        const quorvat::derived::DerivedValue& at = values[static_cast<std::size_t>(i)];
        QString tip = fromUtf8(channel.name) + QStringLiteral(" = ") + fromUtf8(channel.expression);
        QString description;
        quorvat::LimitCheck check;
        // With no value, the value column is cleared and the tooltip explains why. Frame 0 means
        // no frame is shown.
        if (!at.value) {
            item->setText(1, QString());
            tip += frame == 0 ? QStringLiteral("\nNo frame shown")
                              : QStringLiteral(
                                    "\nNo value at frame %1: an input has no reading in the "
                                    "%2 before it, or the formula gives no number")
                                    .arg(frame)
                                    .arg(secondsText(channel.maxAge));
        } else {
            check = derivedCheck(i, *at.value);
            const QString text =
                fromUtf8(quorvat::valueText(quorvat::ValueFormat::Fixed, *at.value, separator));
            item->setText(1, text);
            tip += QStringLiteral("\n") + text;
            if (!channel.unit.empty()) tip += QLatin1Char(' ') + fromUtf8(channel.unit);
            description = fromUtf8(quorvat::limitDescription(check, channel.unit, separator));
            if (!description.isEmpty()) tip += QStringLiteral("; ") + description;
            tip += QStringLiteral(" at frame %1, from:").arg(frame);
            for (const quorvat::derived::InputSource& source : at.sources) {
                tip += QStringLiteral("\n  ") + fromUtf8(source.identifier) + QStringLiteral(": ");
                // An input read from the shown frame says "this frame". Any other input names the
                // frame that carried it, relative to the shown one.
                tip += source.frame == frame
                           ? QStringLiteral("this frame")
                           : fromUtf8(quorvat::carriedByText(
                                 telemetry, static_cast<int>(source.frame), frame));
            }
        }
        // When there is no value, check keeps its default-constructed level, and that level
        // decides the colour and the bold.
        const QColor& colour = check.level == quorvat::LimitLevel::Red      ? LimitRedTextColor
                               : check.level == quorvat::LimitLevel::Yellow ? LimitYellowTextColor
                                                                            : ValueTextColor;
        QFont font = item->font(1);
        font.setBold(check.level == quorvat::LimitLevel::Red);
        // The tooltip and accessible description go on all three columns, so hovering anywhere on
        // the row shows them.
        for (int column = 0; column < 3; ++column) {
            item->setToolTip(column, tip);
            item->setData(column, Qt::AccessibleDescriptionRole, description);
        }
        item->setForeground(1, colour);
        item->setFont(1, font);
    }
}

void Form1::PlotDerived(int index) {
    // An invalid index leaves plottedDerived_ unchanged. showAlarmFrame relies on this to detect
    // that the plot did not happen.
    if (!derivedValues_ || index < 0 || index >= derivedValues_->size()) return;
    plottedDerived_ = index;
    const quorvat::derived::DerivedChannel& channel = derivedValues_->channel(index);
    Frame1->setTitle(fromUtf8(channel.columnName()) + QLatin1Char('[') + fromUtf8(channel.unit) +
                     QLatin1Char(']'));
    const std::vector<quorvat::ChannelLimits>& limits = state_->limits.derived;
    plotDerivedSeries(
        *MSChart1, state_->telemetry, derivedValues_->history(state_->telemetry, index),
        Check1->isChecked(),
        index < static_cast<int>(limits.size()) ? limits[index] : quorvat::ChannelLimits{});
    // The rows of a derived chart are frames, so the marker goes at the shown frame.
    MSChart1->setMarkerRow(shownFrame_);
}

QString Form1::derivedChartTip(int row) const {
    // Returns empty when no derived channel is plotted or no values exist.
    if (!plottedDerived_ || !derivedValues_) return {};
    const quorvat::TelemetryState& telemetry = state_->telemetry;
    const int index = *plottedDerived_;
    const quorvat::derived::DerivedChannel& channel = derivedValues_->channel(index);
    const quorvat::FrameBusTime* frame = telemetry.frame(row);
    // When telemetry.frame gives null, the time line stays empty. A faulty bus time shows
    // UnknownBusTimeText instead of a formatted time.
    const std::string time = frame == nullptr ? std::string()
                             : frame->busTimeFault != quorvat::FieldFault::None
                                 ? std::string(quorvat::UnknownBusTimeText)
                                 : quorvat::FormatBusTime(frame->busTime);
    QString tip = QStringLiteral("Frame %1\n%2\n").arg(row).arg(fromUtf8(time));
    const double value = MSChart1->data(row);
    // The value is read before hasValue is checked, but it is used only when the row has one.
    // Otherwise the tip holds just the frame and time.
    if (!MSChart1->hasValue(row)) return tip + QStringLiteral("no value");
    const std::string separator = decimalSeparator();
    tip += fromUtf8(quorvat::valueText(quorvat::ValueFormat::Fixed, value, separator));
    if (!channel.unit.empty()) tip += QLatin1Char(' ') + fromUtf8(channel.unit);
    const std::string limit =
        quorvat::limitDescription(derivedCheck(index, value), channel.unit, separator);
    if (!limit.empty()) tip += QLatin1Char('\n') + fromUtf8(limit);
    return tip;
}

void Form1::replotChart() {
    // Redraws whichever chart is current. takeArrivals calls this after appending frames.
    if (plottedDerived_)
        PlotDerived(*plottedDerived_);
    else
        PlotChannel(state_->telemetry.SelectedChannel);
}

}  // namespace quorvat

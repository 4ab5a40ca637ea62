// The mission view: a second, non-modal window "Mission History" over a
// mission (the archive): the 30 channels grouped as in the main window, and
// the derived channels of the window's definitions under "Derived", to
// choose from, a time axis (receive UTC, satellite time, raw bus seconds), a
// summary line, the chart of the chosen channels' whole mission, "Go to" a
// moment, and exports of the chart (PNG) and of the chosen channels over the
// shown span (CSV). It reads the mission only through quorvat::MissionSource,
// and asks the main window to load the frames around a moment through one
// call, loadFrames.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "definitions.h"
#include "limitstable.h"
#include "missionchart.h"
#include "missionfeed.h"
#include "missionsource.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quorvat {

// Frames from the mission for the main window: their digits with their
// receive times and stations in satellite-time order, which of them lies
// nearest the moment asked for, the archive's file, and the moment as the
// status line names it.
struct MissionFrames {
    QString archiveFile;
    std::vector<quorvat::ReceivedFrame> frames;
    int nearest = 0;
    QString moment;  // "2017-11-24 10:12:00 UTC"
    // The channel of the sample Go to came from, whose sample at `nearest`
    // is to be shown; -1 for a typed moment.
    int channel = -1;
};

// How far a moment outside the mission lies from it: "92 days", "1 day",
// "3 h 12 min", "12 min", "40 s".
QString distanceText(std::int64_t ms);

// "2017-11-24 10:12:00.123" ("yyyy-MM-dd HH:mm:ss", the fraction only when not 0).
QString utcText(std::int64_t ms);

// The mission view's summary line, naming at most `shownStations` stations
// (and how many more), all of them when it is negative.
QString summaryText(const quorvat::MissionSummary& summary, int shownStations = -1);

class MissionView : public QWidget {
    Q_OBJECT
  public:
    // The view over `source`, judging values by `limits`.
    MissionView(std::shared_ptr<quorvat::MissionSource> source, quorvat::LimitsTable limits,
                QWidget* parent = nullptr);
    ~MissionView() override;

    quorvat::MissionSource& source() const { return feed_->source(); }
    // Chooses channel `channel` (or takes it away) as the channel list does.
    void setChannelChosen(int channel, bool chosen);
    std::vector<int> chosenChannels() const;
    // The derived channels to choose from under "Derived" (none: no group),
    // as the window read them; a change shows at once. Their lines are
    // computed from the mission's frames off the window's thread where the
    // source reopens, never stored. Limits of derived channels are those of
    // the view's limits table, in the definitions' order.
    void setDerived(quorvat::derived::DerivedFile file);
    // The window's limits read again: lines made from now on (those that
    // setDerived() makes again among them) are judged by `limits`.
    void setLimits(quorvat::LimitsTable limits) { limits_ = std::move(limits); }
    const quorvat::derived::DerivedFile& derivedChannels() const { return *derived_; }
    // Chooses derived channel `index` (or takes it away).
    void setDerivedChosen(int index, bool chosen);
    // The chosen derived channels, indices into the definitions.
    std::vector<int> chosenDerived() const;
    void setTimeAxis(quorvat::TimeAxis axis);
    // Remembers the ticked channels (derived ones by name) and the time axis
    // between runs in the settings file at `settingsPath`, and takes those it
    // remembers now (derived ones once setDerived() lists them).
    void rememberIn(const QString& settingsPath);
    // The mission changed (an import into it; the view also notices imports by
    // other programs by itself): the summary and the chosen
    // channels' series follow, read off the window's thread where the source
    // can be reopened (MissionSource::update: the frames added are appended
    // when that is all that changed, else the series are read again). The
    // chosen channels and the span on show stay, a view of the whole mission
    // shows the whole of it. Changes reported while an update is read are
    // taken up by one more update after it.
    void missionChanged();
    // Whether an update, or the chosen channels' lines, are being read.
    bool updating() const;

    // "Go to": asks the main window to load the frames around `ms`, then marks
    // the moment on the chart and brings it into view (centred on it when it
    // lay outside the span shown, at the same zoom).
    void goTo(std::int64_t ms);
    // Go to from a sample of the chart: the main window shows that sample of
    // its channel.
    void goTo(MissionChart::Sample sample);
    // Where the chart marks the moment of the last Go to, if it does: on the
    // satellite time the moment itself; on the other axes the frame nearest
    // to it, moved by as much as the moment lies from that frame.
    std::optional<double> markedMoment() const;
    // The text the hover shows for a sample of the chart.
    QString sampleText(MissionChart::Sample sample) const;

    // The main window's one call: load these frames; why it could not, empty
    // when it did.
    std::function<QString(const MissionFrames&)> loadFrames;
    // File names for the exports, empty on cancel. Replaceable for tests.
    std::function<QString()> saveCsvFileNameProvider;
    std::function<QString()> savePngFileNameProvider;
    // Exports on a worker where the source reopens; the status line tells
    // when it is done.
    void exportCsv();
    // Saves the chart as a PNG with chartCaption() above it and as its title.
    void savePng();
    // The channels and the span shown: "Health 2: Battery Voltage [V];
    // satellite time 2017-11-24 10:12:00 to 2017-11-24 13:41:59 UTC".
    QString chartCaption() const;

    QTreeWidget* channelList = nullptr;
    QComboBox* timeAxisBox = nullptr;
    QPushButton* wholeMissionButton = nullptr;
    QLineEdit* goToBox = nullptr;
    QPushButton* exportCsvButton = nullptr;
    QPushButton* savePngButton = nullptr;
    QLabel* summaryLabel = nullptr;
    MissionChart* chart = nullptr;
    QLineEdit* statusLine = nullptr;

  private:
    void buildWindow();
    void showSummary(const quorvat::MissionSummary& summary);
    // Reads the chosen channels' lines again (off the window's thread where
    // the source reopens: the chart shows it is busy meanwhile).
    void replot();
    // Lines drawn from their column points over their spans while their
    // series are read; showLines then brings the series.
    void showSpans(quorvat::TimeAxis axis, const std::vector<int>& channels,
                   const std::vector<std::pair<double, double>>& spans);
    void showLines(quorvat::TimeAxis axis, const std::vector<int>& channels,
                   std::vector<quorvat::MissionSeries>&& series);
    // A line of `channel` (a stored channel or a derived line) without its
    // series; nothing for a derived line no longer defined.
    std::optional<MissionChart::Line> newLine(quorvat::TimeAxis axis, int channel) const;
    std::vector<quorvat::HeldSeries> heldSeries() const;
    // The chosen lines: stored channels, then derived ones (see missionderived.h).
    std::vector<int> chosenLines() const;
    // Computes the derived lines on show again (the mission changed), keeping
    // the span on show.
    void refreshDerived();
    void applyToLines(quorvat::MissionUpdate&& update);
    // Has the feed compute the alarm periods of the lines on show.
    void shadeAlarms();
    void showStatus(const QString& text);
    void remember() const;
    void goToBoxEntered();
    void goTo(std::int64_t ms, int channel, std::optional<std::int64_t> frameId);
    void markMoment(std::int64_t ms, std::int64_t nearestFrame);
    std::optional<std::int64_t> timeOfSample(MissionChart::Sample sample) const;

    quorvat::MissionFeed* feed_;  // the mission read off the window's thread
    quorvat::LimitsTable limits_;
    QString settingsPath_;  // where the choices are remembered, empty when nowhere
    std::vector<QTreeWidgetItem*> channelItems_;
    std::shared_ptr<const quorvat::derived::DerivedFile> derived_;
    QTreeWidgetItem* derivedGroup_ = nullptr;
    std::vector<QTreeWidgetItem*> derivedItems_;
    int derivedGeneration_ = 0;  // drops refreshes that a later change made stale
    bool derivedRefreshing_ = false;
    QStringList rememberedDerived_;  // names ticked last run, until setDerived() lists them
    quorvat::TimeAxis axis_ = quorvat::TimeAxis::SatelliteTime;
    bool awaitingSeries_ = false;               // the lines on show have their spans only
    QPointer<QCPItemStraightLine> momentLine_;  // the mark of the last Go to
};

}  // namespace quorvat

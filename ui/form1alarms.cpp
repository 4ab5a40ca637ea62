// The window's alarms: the monitor fed with the frames held after every load
// and arrival, the Alarms window in the View menu, the status line's part
// (StatusLine's alarms, for a load's status as for a followed pass's),
// the desktop notification of a red alarm while following, and the link that
// keeps acknowledgements in the mission archive.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <algorithm>
#include <span>

#include "alarmarchive.h"
#include "alarmmonitor.h"
#include "alarmswindow.h"
#include "form1.h"
#include "statusline.h"

namespace quorvat {

void Form1::buildAlarms() {
    alarms_ = new AlarmMonitor([this] { return clock().toMSecsSinceEpoch(); }, this);
    alarms_->notifier = [this](const QString& title, const QString& text) {
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            if (!tray_) {
                tray_ = new QSystemTrayIcon(windowIcon(), this);
                tray_->setToolTip(windowTitle());
                tray_->show();
            }
            tray_->showMessage(title, text, QSystemTrayIcon::Critical);
            return;
        }
        AlarmsWindow* window = openAlarmsWindow();
        window->raise();
        window->activateWindow();
    };
    alarmLink_ = new AlarmArchiveLink(alarms_, this);
    connect(alarms_, &AlarmMonitor::changed, this, [this] {
        status_->setAlarms(alarms_->statusText());
        if (following() && status_->showsTicking()) showFollowStatus();
    });

    MnuView->addSeparator();
    MenuAlarms = MnuView->addAction(QStringLiteral("&Alarms"));
    MenuAlarms->setObjectName(QStringLiteral("MenuAlarms"));
    MenuAlarms->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    connect(MenuAlarms, &QAction::triggered, this, [this] {
        AlarmsWindow* window = openAlarmsWindow();
        window->show();
        window->raise();
        window->activateWindow();
    });
}

AlarmsWindow* Form1::openAlarmsWindow() {
    if (!alarmsWindow_) {
        alarmsWindow_ = new AlarmsWindow(alarms_, this);
        alarmsWindow_->showAlarm = [this](int channel, int frame) {
            showAlarmFrame(channel, frame);
        };
        alarmsWindow_->setNote(alarmLink_->note());
        connect(alarmLink_, &AlarmArchiveLink::noteChanged, alarmsWindow_,
                [this] { alarmsWindow_->setNote(alarmLink_->note()); });
    }
    alarmLink_->setArchive(missionArchive(), keepsFramesInArchive());
    return alarmsWindow_;
}

void Form1::updateAlarms(bool arrived) {
    alarms_->setRules(state_->limits);
    if (!state_->limits.empty() ||
        std::find(state_->limits.change.begin(), state_->limits.change.end(), true) !=
            state_->limits.change.end())
        alarmLink_->setArchive(missionArchive(), keepsFramesInArchive());
    const std::vector<std::string>& lines = state_->telemetry.FrameLines;
    alarms_->setFrames(std::span(lines).first(std::min<std::size_t>(
                           lines.size(), static_cast<std::size_t>(state_->telemetry.FrameCount))),
                       arrived);
}

void Form1::showAlarmFrame(int channel, int frame) {
    if (channel < 0) return;
    // A derived channel's history is plotted; the position is then found as
    // for the selected channel.
    const bool derived = quorvat::isDerivedAlarmChannel(channel);
    if (derived) {
        PlotDerived(channel - quorvat::ChannelCount);
        if (plottedDerived_ != channel - quorvat::ChannelCount) return;
    } else {
        Option1[channel]->setChecked(true);
        Option1_Click(channel);
    }
    if (frame > 0) {
        int position = frame;
        if (view_ == quorvat::BrowseView::BySamplePosition) {
            const quorvat::TelemetryState& telemetry = state_->telemetry;
            const int shown = derived ? telemetry.SelectedChannel : channel;
            for (int k = 1; k <= telemetry.count(shown); ++k)
                if (telemetry.carrier(shown, k) == frame) position = k;
        }
        HScroll1->setValue(position);
        HScroll1_Change();
    }
    raise();
    activateWindow();
}

}  // namespace quorvat

// Keeping the window's logs in the mission archive: "Keep Frames in Mission
// Archive" (remembered in the settings file) and the MissionKeeper that imports
// opened, dropped and followed logs off the window's thread, with the count of
// new frames it adds to the status line.
#include <QAction>
#include <QSettings>

#include "form1.h"
#include "missionkeeper.h"
#include "missionview.h"
#include "statusline.h"

namespace {
constexpr char KeepFramesKey[] = "MissionArchive/KeepFrames";
}

bool Form1::keepsFramesInArchive() const {
    if (MenuKeepFrames != nullptr) return MenuKeepFrames->isChecked();
    if (recentFiles_.settingsPath().isEmpty()) return true;
    return QSettings(recentFiles_.settingsPath(), QSettings::IniFormat)
        .value(QLatin1String(KeepFramesKey), true)
        .toBool();
}

void Form1::setKeepFramesInArchive(bool keep) {
    if (MenuKeepFrames->isChecked() != keep) MenuKeepFrames->setChecked(keep);  // toggles back here
    if (!recentFiles_.settingsPath().isEmpty()) {
        QSettings settings(recentFiles_.settingsPath(), QSettings::IniFormat);
        settings.setValue(QLatin1String(KeepFramesKey), keep);
    }
    if (!keep) stopKeepingFollowedLog();
}

void Form1::keepInMissionArchive(const QString& path, bool following) {
    if (!keepsFramesInArchive()) return;
    if (keeper_ == nullptr) {
        keeper_ = new MissionKeeper(missionArchive(), this);
        connect(keeper_, &MissionKeeper::imported, this, &Form1::missionImported);
        connect(keeper_, &MissionKeeper::arrived, this,
                [this](qint64 framesNew, const QString& /*error*/) {
                    if (framesNew > 0 && missionView_) missionView_->takeArrivals();
                });
    }
    keptStatus_ = following ? QString() : status_->text();
    if (following)
        keeper_->followLog(path);
    else
        keeper_->importLog(path);
}

void Form1::stopKeepingFollowedLog() {
    if (keeper_) keeper_->stopFollowing();
}

void Form1::missionImported(const QString& /*path*/, qint64 framesNew, const QString& error) {
    const QString note = error.isEmpty()
                             ? QStringLiteral("; %1 new in the mission archive").arg(framesNew)
                             : QStringLiteral("; not kept in the mission archive: ") + error;
    // Added to the load's status while it is on show (a followed log's status
    // line is the following status, which says nothing of the archive).
    if (!keptStatus_.isEmpty() && status_->text() == keptStatus_) showStatus(keptStatus_ + note);
    keptStatus_.clear();
    if (framesNew > 0 && missionView_) missionView_->refresh();
}

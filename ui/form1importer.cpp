// Keeping the window's logs in the mission archive: "Keep Frames in Mission
// Archive" (remembered in the settings file), handing opened, dropped and
// followed logs to the mission hub's importer, and the count of new frames
// it adds to the status line.
#include <QAction>
#include <QSettings>

#include "followsession.h"
#include "form1.h"
#include "missionhub.h"
#include "sidsfields.h"
#include "statusline.h"

namespace quorvat {

namespace {
// Settings keys in the INI file at recentFiles_.settingsPath(); an absent KeepFrames entry reads
// as true.
constexpr char KeepFramesKey[] = "MissionArchive/KeepFrames";
constexpr char ShareUrlKey[] = "Sharing/Url";
constexpr char ShareCallsignKey[] = "Sharing/Callsign";
constexpr char ShareLatitudeKey[] = "Sharing/Latitude";
constexpr char ShareLongitudeKey[] = "Sharing/Longitude";
}  // namespace

// With no settings path, the copy held in sharing_ is returned; otherwise each call reads the four
// values again from the file.
ShareSettings Form1::sharing() const {
    if (recentFiles_.settingsPath().isEmpty()) return sharing_;
    const QSettings settings(recentFiles_.settingsPath(), QSettings::IniFormat);
    return {settings.value(QLatin1String(ShareUrlKey)).toString(),
            settings.value(QLatin1String(ShareCallsignKey)).toString(),
            settings.value(QLatin1String(ShareLatitudeKey)).toString(),
            settings.value(QLatin1String(ShareLongitudeKey)).toString()};
}

// Keeps the settings in memory and, when there is a settings path, in the file, then hands the
// mission hub a target.
void Form1::setSharing(const ShareSettings& shared) {
    sharing_ = shared;
    if (!recentFiles_.settingsPath().isEmpty()) {
        QSettings settings(recentFiles_.settingsPath(), QSettings::IniFormat);
        settings.setValue(QLatin1String(ShareUrlKey), shared.url);
        settings.setValue(QLatin1String(ShareCallsignKey), shared.callsign);
        settings.setValue(QLatin1String(ShareLatitudeKey), shared.latitude);
        settings.setValue(QLatin1String(ShareLongitudeKey), shared.longitude);
    }
    // The target stays default-constructed unless ShareFramesDialog::problem reports nothing and a
    // URL is set, so blank or rejected settings pass an empty target.
    net::ShareTarget target;
    if (ShareFramesDialog::problem(shared).isEmpty() && !shared.url.isEmpty()) {
        target.url = shared.url.toStdString();
        target.station = shared.callsign.toStdString();
        target.latitude = *net::parseCoordinate(shared.latitude.toStdString(), true);
        target.longitude = *net::parseCoordinate(shared.longitude.toStdString(), false);
    }
    mission_->setSharing(target);
    // Old "shared, waiting" counts are dropped from the follow status until the next missionShared
    // report.
    followShared_.clear();
}

void Form1::MenuShareFrames_Click() {
    ShareFramesDialog dialog(sharing(), keepsFramesInArchive(), this);
    if (dialog.exec() == QDialog::Accepted) setSharing(dialog.settings());
}

// Reports are ignored unless a log is followed and the hub is following it; the status line is
// redrawn only while it shows the ticking follow status.
void Form1::missionShared(qint64 sent, qint64 waiting) {
    if (!follow_ || !mission_->following()) return;
    followShared_ = QStringLiteral("%1 shared, %2 waiting").arg(sent).arg(waiting);
    if (status_->showsTicking()) showFollowStatus();
}

// The menu item's check state wins; before the menus exist, the settings file decides, and true is
// returned when there is no settings path.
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
    // Turning keeping off also ends the hub's following and clears its archive and sharing counts.
    if (!keep) stopKeepingFollowedLog();
}

void Form1::keepInMissionArchive(const QString& path) {
    if (!keepsFramesInArchive()) return;
    // Remembered so that missionImported adds its note only while this same text is still on the
    // status line.
    keptStatus_ = status_->text();
    mission_->importLog(path);
}

void Form1::keepFollowedLog(const QString& path, std::uint64_t offset) {
    if (keepsFramesInArchive()) mission_->followLog(path, offset);
}

void Form1::keepArrivals(const std::shared_ptr<const FollowedLines>& lines) {
    mission_->takeArrivals(lines);
}

void Form1::stopKeepingFollowedLog() {
    mission_->stopFollowing();
    followArchived_.reset();
    followArchiveError_.clear();
    followArchiveRetrying_ = false;
    followShared_.clear();
}

void Form1::missionImported(const QString& path, qint64 framesNew, const QString& error,
                            bool followed) {
    // keptStatus_ is cleared whether or not the note was shown, so a later import cannot append to
    // an old message.
    if (!followed) {
        // Added to the load's status while it is on show.
        if (!keptStatus_.isEmpty() && status_->text() == keptStatus_)
            showStatus(withNote(keptStatus_, missionArchiveNote(framesNew, error)));
        keptStatus_.clear();
    } else if (follow_ && follow_->path() == path && mission_->following()) {
        // The followed log's status line counts from the start of following on,
        // over its fresh loads.
        followArchived_ = followArchived_.value_or(0) + framesNew;
        // A result for another path, or one arriving after following stopped, leaves these counts
        // as they were.
        followArchiveError_ = error;
        followArchiveRetrying_ = false;
        if (status_->showsTicking()) showFollowStatus();
    }
}

void Form1::missionArrivalsKept(qint64 framesNew, const QString& error, bool retrying) {
    // Results of an earlier following come before the first of this one.
    if (followArchived_ && follow_ && mission_->following()) {
        *followArchived_ += framesNew;
        // A retrying report sets the flag but keeps the last error; an error is recorded only once
        // retrying has ended. For example, with followArchived_ at 12 and framesNew 5, the count
        // becomes 17.
        followArchiveRetrying_ = retrying;
        if (!error.isEmpty() && !retrying) followArchiveError_ = error;
        if (status_->showsTicking()) showFollowStatus();
    }
}

}  // namespace quorvat

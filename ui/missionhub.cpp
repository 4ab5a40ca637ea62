/*
 * Opens the window's mission view and importer on first use, each once, and ties them together.
 * openView builds the view over the source from sourceProvider, or the archive at archivePath(),
 * and routes the view's frame loads to the hub's loadFrames. makeImporter relays the importer's
 * signals, and after each import or arrival tells an open view the mission changed. Sharing set
 * before the importer exists is kept and handed over when it is made.
 */
#include "missionhub.h"

#include <QFile>
#include <QScreen>
#include <QWidget>

#include "archive.h"
#include "missionarchive.h"
#include "missionimporter.h"
#include "missionview.h"

namespace quorvat {

MissionHub::MissionHub(QWidget* window) : QObject(window), window_(window) {}

// A path set by setArchivePath wins; otherwise the default archive path is turned into a QString
// with the local file-name encoding.
QString MissionHub::archivePath() const {
    if (!archivePath_.isEmpty()) return archivePath_;
    return QFile::decodeName(archive::defaultArchivePath().string().c_str());
}

MissionView* MissionHub::openView(const LimitsTable& limits, const QString& settingsPath,
                                  QString& reason) {
    // Only the first call, or one after the view is destroyed (view_ is a QPointer and goes null),
    // builds a view; later calls ignore `limits` and `settingsPath`.
    if (view_ == nullptr) {
        std::string why;
        std::shared_ptr<MissionSource> source =
            sourceProvider ? sourceProvider(why)
                           : openMission(QFile::encodeName(archivePath()).toStdString(), why);
        if (!source) {
            reason =
                why.empty() ? QStringLiteral("no mission archive") : QString::fromStdString(why);
            return nullptr;
        }
        view_ = new MissionView(std::move(source), limits, window_);
        // Opened in the middle of the screen's available area, which it fits.
        if (const QScreen* screen = window_->screen()) {
            const QRect area = screen->availableGeometry();
            // Moves the view so its centre lands on the area's centre: an 800x600 view in a
            // 1920x1040 area at (0,0) goes to (960-400, 520-300) = (560, 220).
            view_->move(area.center() - view_->rect().center());
        }
        if (!settingsPath.isEmpty()) view_->rememberIn(settingsPath);
        // loadFrames is looked up at each call, so the window may set it after the view exists.
        view_->loadFrames = [this](const MissionFrames& frames) {
            return loadFrames ? loadFrames(frames) : QStringLiteral("no window to load into");
        };
    }
    return view_;
}

MissionView* MissionHub::view() const {
    return view_;
}

MissionImporter* MissionHub::makeImporter() {
    if (importer_ == nullptr) {
        importer_ = new MissionImporter(archivePath(), this);
        connect(importer_, &MissionImporter::imported, this,
                [this](const QString& path, qint64 framesNew, const QString& error, bool followed) {
                    emit imported(path, framesNew, error, followed);
                    missionChanged();
                });
        connect(importer_, &MissionImporter::arrived, this,
                [this](qint64 framesNew, const QString& error, bool retrying) {
                    emit arrived(framesNew, error, retrying);
                    missionChanged();
                });
        connect(importer_, &MissionImporter::shared, this, &MissionHub::shared);
        // Hands over a target set before the importer existed.
        importer_->setSharing(sharing_);
    }
    return importer_;
}

void MissionHub::setSharing(const net::ShareTarget& target) {
    sharing_ = target;
    if (importer_ != nullptr) importer_->setSharing(target);
}

void MissionHub::missionChanged() {
    // Known frames heard again may change too (an earlier receive time).
    if (view_) view_->missionChanged();
}

void MissionHub::importLog(const QString& path) {
    makeImporter()->importLog(path);
}

void MissionHub::followLog(const QString& path, std::uint64_t offset) {
    makeImporter()->followLog(path, offset);
}

void MissionHub::takeArrivals(const std::shared_ptr<const FollowedLines>& lines) {
    // Before any import there is no importer, and the arrivals are dropped.
    if (importer_) importer_->takeArrivals(lines);
}

void MissionHub::stopFollowing() {
    if (importer_) importer_->stopFollowing();
}

bool MissionHub::following() const {
    return importer_ != nullptr && importer_->following();
}

}  // namespace quorvat

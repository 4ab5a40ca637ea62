// The main window's side of the mission view: the "Mission History…" item
// that opens it, and loadFrames, the one call by which the view hands the main
// window the frames around a moment. Those frames are loaded as a log is:
// following stops, the histories start at the oldest of them, channel 26 is
// selected, the archive becomes the input file (and so the screenshot's name),
// and the position is the frame nearest the moment.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>

#include "decoder.h"
#include "form1.h"
#include "missionarchive.h"
#include "missionkeeper.h"
#include "missionview.h"
#include "statusline.h"
#include "windowstyle.h"

QString Form1::missionArchive() const {
    if (!missionArchive_.isEmpty()) return missionArchive_;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Quorvat/mission.sqlite"));
}

void Form1::buildMissionMenu() {
    MenuMissionHistory = new QAction(QStringLiteral("&Mission History\u2026"), this);
    MenuMissionHistory->setObjectName(QStringLiteral("MenuMissionHistory"));
    MenuMissionHistory->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    MnuFile->insertAction(MenuFileExit, MenuMissionHistory);
    connect(MenuMissionHistory, &QAction::triggered, this, &Form1::MenuMissionHistory_Click);
    const bool keep = keepsFramesInArchive();
    MenuKeepFrames = new QAction(QStringLiteral("&Keep Frames in Mission Archive"), this);
    MenuKeepFrames->setObjectName(QStringLiteral("MenuKeepFrames"));
    MenuKeepFrames->setCheckable(true);
    MenuKeepFrames->setChecked(keep);
    MnuFile->insertAction(MenuFileExit, MenuKeepFrames);
    MnuFile->insertSeparator(MenuFileExit);
    connect(MenuKeepFrames, &QAction::toggled, this, &Form1::setKeepFramesInArchive);
}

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

void Form1::MenuMissionHistory_Click() {
    openMissionView();
}

MissionView* Form1::openMissionView() {
    if (missionView_ == nullptr) {
        std::string reason;
        std::shared_ptr<quorvat::MissionSource> source =
            missionSourceProvider ? missionSourceProvider(reason)
                                  : quorvat::ArchiveMission::open(
                                        QFile::encodeName(missionArchive()).toStdString(), reason);
        if (!source) {
            showStatus(QStringLiteral("Mission History: ") +
                       (reason.empty() ? QStringLiteral("no mission archive")
                                       : windowstyle::fromUtf8(reason)));
            return nullptr;
        }
        missionView_ = new MissionView(std::move(source), state_->limits, this);
        missionView_->loadFrames = [this](const MissionFrames& frames) { loadFrames(frames); };
    }
    missionView_->show();
    missionView_->raise();
    missionView_->activateWindow();
    return missionView_;
}

bool Form1::loadFrames(const MissionFrames& frames) {
    if (load_ || frames.digits.empty()) return false;
    stopFollowing();
    QByteArray text;
    text.reserve(static_cast<qsizetype>(frames.digits.size() * 66));
    for (const std::string& digits : frames.digits) {
        text.append(quorvat::FrameMarker.data(),
                    static_cast<qsizetype>(quorvat::FrameMarker.size()));
        text.append(digits.data(), static_cast<qsizetype>(digits.size()));
        text.append('\n');
    }
    state_->InputFileName = frames.archiveFile;
    InitChannelLabels();
    const quorvat::LoadResult result = quorvat::LoadTelemetryText(
        state_->telemetry, std::string_view(text.constData(), text.size()), this);
    endBusy();
    if (!result.ok()) {
        showStatus(QString::fromStdString(result.error));
        return false;
    }
    // An export decodes these frames again, as it does a pasted text.
    state_->LoadedFile.clear();
    state_->LoadedText = text;
    state_->loadedFromText = true;
    HScroll1->setValue(frames.nearest + 1);
    HScroll1_Change();
    showStatus(withLimitsStatus(
        QStringLiteral("Mission archive: %1 around %2")
            .arg(windowstyle::counted(result.framesDecoded, "frame", "frames"), frames.moment),
        result));
    return true;
}

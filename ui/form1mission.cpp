// The main window's side of the mission view: the "Mission History…" item
// that opens it, and loadFrames, the one call by which the view hands the main
// window the frames around a moment. Those frames are loaded as a log is:
// the histories start at the oldest of them, channel 26 is selected, the
// archive becomes the input file (and so the screenshot's name), and the
// position is the frame nearest the moment. A followed log goes on being
// followed and archived meanwhile: its frames wait aside for "Back to Followed
// Log".
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>
#include <algorithm>

#include "decoder.h"
#include "form1.h"
#include "missionhub.h"
#include "missionview.h"
#include "statusline.h"
#include "windowstyle.h"

namespace quorvat {

QString Form1::missionArchive() const {
    return mission_->archivePath();
}

void Form1::setMissionArchive(const QString& path) {
    mission_->setArchivePath(path);
}

MissionView* Form1::missionView() const {
    return mission_->view();
}

MissionImporter* Form1::missionImporter() const {
    return mission_->importer();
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
    MenuShareFrames = new QAction(QStringLiteral("S&hare Frames\u2026"), this);
    MenuShareFrames->setObjectName(QStringLiteral("MenuShareFrames"));
    MnuFile->insertAction(MenuKeepFrames, MenuShareFrames);
    connect(MenuShareFrames, &QAction::triggered, this, &Form1::MenuShareFrames_Click);
    // Shared as it was when the window was last closed.
    const ShareSettings shared = sharing();
    if (!shared.url.isEmpty()) setSharing(shared);
}

void Form1::MenuMissionHistory_Click() {
    openMissionView();
}

MissionView* Form1::openMissionView() {
    QString reason;
    MissionView* view = mission_->openView(state_->limits, settingsPath_, reason);
    if (view == nullptr) {
        showStatus(missionHistoryRefusedText(reason));
        return nullptr;
    }
    view->setDerived(state_->derived);
    view->show();
    view->raise();
    view->activateWindow();
    return view;
}

QString Form1::loadFrames(const MissionFrames& frames) {
    if (load_) return QStringLiteral("the main window is reading a file");
    if (frames.frames.empty()) return QStringLiteral("no frames");
    // Looking back during following: the followed log's frames are kept
    // aside, where its arrivals go on, until the way back.
    const bool startsLookBack = follow_ != nullptr && !lookBack_;
    if (startsLookBack) {
        LookBack saved;
        saved.followed = state_->telemetry;
        saved.inputFileName = state_->InputFileName;
        saved.loadedFile = state_->LoadedFile;
        saved.loadedText = state_->LoadedText;
        saved.loadedFromText = state_->loadedFromText;
        saved.before = lookedAt();
        lookBack_.emplace(std::move(saved));
    }
    const QString previous = state_->InputFileName;
    state_->InputFileName = frames.archiveFile;
    InitChannelLabels();
    std::string log;
    const quorvat::LoadResult result =
        quorvat::LoadTelemetryFrames(state_->telemetry, frames.frames, log, this);
    endBusy();
    if (!result.ok()) {
        state_->InputFileName = previous;
        if (startsLookBack) lookBack_.reset();
        showStatus(QString::fromStdString(result.error));
        return QString::fromStdString(result.error);
    }
    // An export decodes these frames again, as it does a pasted text.
    state_->LoadedFile.clear();
    state_->LoadedText = QByteArray::fromStdString(log);
    state_->loadedFromText = true;
    // From a sample of a channel: that channel and that very sample.
    const int frame = frames.nearest + 1;
    int position = frame;
    if (frames.channel >= 0 && frames.channel < quorvat::ChannelCount) {
        Option1[frames.channel]->setChecked(true);
        Option1_Click(frames.channel);
        if (view_ == quorvat::BrowseView::BySamplePosition)
            position = std::max(1, state_->telemetry.sampleAtFrame(frames.channel, frame));
    }
    HScroll1->setValue(position);
    HScroll1_Change();
    if (lookBack_) {
        lookBack_->frames = result.framesDecoded;
        lookBack_->moment = frames.moment;
        ViewBackToFollowed->setEnabled(true);
        showFollowStatus();
        return QString();
    }
    showStatus(withLimitsStatus(missionFramesText(frames.moment, result), result));
    return QString();
}

}  // namespace quorvat

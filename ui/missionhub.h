// The window's mission parts in one place: the archive's path, the importer
// that keeps the window's loads and followed arrivals in it, and the mission
// view over it, wired to each other directly (what the importer wrote reaches
// an open view). The window hands it its loads and arrivals and the one call
// by which the view loads frames into the window, and hears back the
// importer's counts for its status line.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "limitstable.h"
#include "sidsclient.h"

class QWidget;

namespace quorvat {

class MissionImporter;
class MissionSource;
class MissionView;
struct FollowedLines;
struct MissionFrames;

class MissionHub : public QObject {
    Q_OBJECT
  public:
    // `window` is the view's parent.
    explicit MissionHub(QWidget* window);

    // The mission archive the window keeps frames in and the view shows; the
    // default one until set.
    QString archivePath() const;
    void setArchivePath(const QString& path) { archivePath_ = path; }
    // Opens the mission the view shows, or says why it cannot in `reason`;
    // by default the archive at archivePath(). Replaceable for tests.
    std::function<std::shared_ptr<MissionSource>(std::string& reason)> sourceProvider;
    // The window's one call: load these frames; why it could not, empty when
    // it did.
    std::function<QString(const MissionFrames&)> loadFrames;

    // The view, made on first use over the mission sourceProvider opens,
    // judging values by `limits` and remembering its choices in the settings
    // file `settingsPath` (none when empty); nullptr, with the reason, when it
    // cannot be opened.
    MissionView* openView(const LimitsTable& limits, const QString& settingsPath, QString& reason);
    MissionView* view() const;
    // The importer, once there was something to import.
    MissionImporter* importer() const { return importer_; }

    // Imports a log the window loaded.
    void importLog(const QString& path);
    // Imports the followed log as far as the window's load read (`offset`
    // bytes), then the arrivals handed to takeArrivals.
    void followLog(const QString& path, std::uint64_t offset);
    void takeArrivals(const std::shared_ptr<const FollowedLines>& lines);
    void stopFollowing();
    // Whether the importer follows a log.
    bool following() const;
    // Shares the arrivals of followed logs with `target`'s server (an empty
    // URL: none); the importer sends them through the archive's outbox.
    void setSharing(const net::ShareTarget& target);

  signals:
    // The importer's counts, for the window's status line.
    void imported(const QString& path, qint64 framesNew, const QString& error, bool followed);
    // `retrying`: the batch failed and is tried again; an error without it
    // keeps the followed log out of the archive from now on.
    void arrived(qint64 framesNew, const QString& error, bool retrying);
    // While sharing, after each write: sent since following began, and waiting.
    void shared(qint64 sent, qint64 waiting);

  private:
    MissionImporter* makeImporter();
    void missionChanged();

    QWidget* window_;
    QString archivePath_;
    MissionImporter* importer_ = nullptr;
    QPointer<MissionView> view_;
    net::ShareTarget sharing_;
};

}  // namespace quorvat

#include "configfilewatcher.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <utility>

namespace quorvat {

ConfigFileWatcher::ConfigFileWatcher(const QStringList& paths, int pauseMs, QObject* parent)
    : QObject(parent), paths_(paths), watcher_(new QFileSystemWatcher(this)) {
    pause_.setSingleShot(true);
    pause_.setInterval(pauseMs);
    connect(&pause_, &QTimer::timeout, this, &ConfigFileWatcher::look);
    connect(watcher_, &QFileSystemWatcher::fileChanged, &pause_, qOverload<>(&QTimer::start));
    connect(watcher_, &QFileSystemWatcher::directoryChanged, &pause_, qOverload<>(&QTimer::start));
    arm();
    seen_ = contents();
}

namespace {

// The folder itself where it exists, else its nearest existing parent, whose
// change shows the folder's creation.
QString nearestExistingFolder(const QString& folder) {
    QString path = QFileInfo(folder).absoluteFilePath();
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path) return {};
        path = parent;
    }
    return path;
}

}  // namespace

void ConfigFileWatcher::arm() {
    // A watch follows the file it was set on: after a replacement by rename
    // it would watch the old file, or none. Each look sets them afresh.
    const QStringList files = watcher_->files();
    if (!files.isEmpty()) watcher_->removePaths(files);
    QStringList wantedFolders;
    QStringList wanted;
    for (const QString& path : paths_) {
        const QFileInfo file(path);
        if (file.isFile()) wanted << file.absoluteFilePath();
        const QString folder = nearestExistingFolder(file.absolutePath());
        if (!folder.isEmpty()) wantedFolders << folder;
    }
    // A parent watched until the folder was made is watched no longer.
    QStringList stale;
    for (const QString& folder : watcher_->directories())
        if (!wantedFolders.contains(folder)) stale << folder;
    if (!stale.isEmpty()) watcher_->removePaths(stale);
    const QStringList folders = watcher_->directories();
    for (const QString& folder : std::as_const(wantedFolders))
        if (!folders.contains(folder)) wanted << folder;
    wanted.removeDuplicates();
    if (!wanted.isEmpty()) watcher_->addPaths(wanted);
}

void ConfigFileWatcher::look() {
    arm();
    std::vector<std::optional<QByteArray>> now = contents();
    if (now == seen_) return;
    seen_ = std::move(now);
    emit changed();
}

std::vector<std::optional<QByteArray>> ConfigFileWatcher::contents() const {
    std::vector<std::optional<QByteArray>> all;
    for (const QString& path : paths_) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            all.emplace_back(file.readAll());
        else
            all.emplace_back();
    }
    return all;
}

}  // namespace quorvat

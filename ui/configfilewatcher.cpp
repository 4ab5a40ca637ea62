#include "configfilewatcher.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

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

void ConfigFileWatcher::arm() {
    // A watch follows the file it was set on: after a replacement by rename
    // it would watch the old file, or none. Each look sets them afresh.
    const QStringList files = watcher_->files();
    if (!files.isEmpty()) watcher_->removePaths(files);
    const QStringList folders = watcher_->directories();
    QStringList wanted;
    for (const QString& path : paths_) {
        const QFileInfo file(path);
        if (file.isFile()) wanted << file.absoluteFilePath();
        const QString folder = file.absolutePath();
        if (!folders.contains(folder) && QFileInfo(folder).isDir()) wanted << folder;
    }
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

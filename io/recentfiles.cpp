/*
 * Keeps the recent-files list in an INI file through QSettings or, with an empty settings path, in
 * memory. Every add or remove first reads the current list, then edits it and stores it back
 * whole, so entries another window wrote in the meantime are kept. Paths are compared after
 * cleaning and conversion to native separators, ignoring case only on Windows.
 */
#include "recentfiles.h"

#include <QDir>
#include <QSettings>

namespace quorvat {

namespace {

constexpr char FilesKey[] = "RecentFiles/files";

Qt::CaseSensitivity pathCase() {
#ifdef Q_OS_WIN
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

QString normalized(const QString& path) {
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

void removeEntries(QStringList& files, const QString& path) {
    files.removeIf([&path](const QString& entry) { return entry.compare(path, pathCase()) == 0; });
}

}  // namespace

RecentFiles::RecentFiles(QString settingsPath) : settingsPath_(std::move(settingsPath)) {}

// Entries read from the file are cleaned, empty ones and duplicates are dropped, and the list is
// cut at MaxCount, so a hand-edited file cannot make it grow.
QStringList RecentFiles::files() const {
    if (settingsPath_.isEmpty()) return memory_;
    const QSettings settings(settingsPath_, QSettings::IniFormat);
    QStringList files;
    for (const QString& entry : settings.value(QLatin1String(FilesKey)).toStringList()) {
        const QString path = normalized(entry);
        if (entry.isEmpty() || files.contains(path, pathCase())) continue;
        files << path;
        if (files.size() == MaxCount) break;
    }
    return files;
}

void RecentFiles::add(const QString& path) {
    const QString entry = normalized(path);
    QStringList list = files();
    removeEntries(list, entry);
    list.prepend(entry);
    while (list.size() > MaxCount) list.removeLast();
    store(list);
}

void RecentFiles::remove(const QString& path) {
    QStringList list = files();
    removeEntries(list, normalized(path));
    store(list);
}

void RecentFiles::store(const QStringList& files) {
    if (settingsPath_.isEmpty()) {
        memory_ = files;
        return;
    }
    QSettings settings(settingsPath_, QSettings::IniFormat);
    settings.setValue(QLatin1String(FilesKey), files);
    settings.sync();
}

}  // namespace quorvat

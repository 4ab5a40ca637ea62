// The "Recent Files" list: the logs opened last, newest first, at most eight,
// kept with QSettings in a settings file of the user's configuration folder
// so that every start of the program sees them. Each change reads the file
// again first, so two windows open at once both leave their files in it.
#pragma once

#include <QString>
#include <QStringList>

namespace quorvat {

inline constexpr char SettingsFileName[] = "settings.ini";

class RecentFiles {
  public:
    static constexpr int MaxCount = 8;

    // Keeps the list in `settingsPath` (an INI file); an empty path keeps it
    // in memory only.
    explicit RecentFiles(QString settingsPath);

    QStringList files() const;
    // Puts `path` first, dropping an earlier entry for it and the ninth.
    void add(const QString& path);
    void remove(const QString& path);
    // The settings file, empty when the list is kept in memory only.
    const QString& settingsPath() const { return settingsPath_; }

  private:
    void store(const QStringList& files);

    QString settingsPath_;
    QStringList memory_;
};

}  // namespace quorvat

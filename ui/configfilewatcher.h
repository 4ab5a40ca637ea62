// Tells when a configuration file the window read at start-up changed on
// disk: written in place, replaced by a rename (as editors save), created or
// removed. It watches each place the file may be found and the folders
// holding them (for a folder not made yet, its nearest existing parent, so
// that its making is seen), re-arms a file watch that a replacement dropped,
// gathers a burst of events into one look after a short pause, and speaks
// only when what the places hold differs from what it last saw (a folder also
// changes when another file in it does). No widget.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <optional>
#include <vector>

class QFileSystemWatcher;

namespace quorvat {

class ConfigFileWatcher : public QObject {
    Q_OBJECT

  public:
    // Watches the files at `paths` (the places one file may be found, the
    // first that exists being the one read); `pauseMs` gathers the events.
    explicit ConfigFileWatcher(const QStringList& paths, int pauseMs = 150,
                               QObject* parent = nullptr);

  signals:
    // The files differ from when this was made or last said so.
    void changed();

  private:
    void arm();
    void look();
    // Each place's bytes, none where there is no file.
    std::vector<std::optional<QByteArray>> contents() const;

    QStringList paths_;
    QFileSystemWatcher* watcher_;
    QTimer pause_;
    std::vector<std::optional<QByteArray>> seen_;
};

}  // namespace quorvat

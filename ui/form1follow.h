// The window's state while it follows a log: the core's follower, the frame
// lines that arrived and are not yet in the store, the file watcher that wakes
// the window when the file changes and the one-second timer that keeps the
// status line's age current (and looks at files the watcher misses).
#pragma once

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <string>
#include <vector>

#include "follower.h"
#include "form1.h"

struct Form1::Following {
    // The watcher and the timer are children of `owner`, so that they go with it.
    Following(const QString& filePath, const std::string& encodedPath, QObject* owner);
    ~Following();
    Following(const Following&) = delete;
    Following& operator=(const Following&) = delete;

    // Watches the file, and its folder so that a file that was deleted or
    // replaced is noticed when it appears again.
    void watch();

    QString path;
    QString fileName;
    std::vector<std::string> arrived;  // complete frame lines not yet in the store
    std::int64_t skipped = 0;          // arrived lines given up before reaching the store
    quorvat::LogFollower follower;
    // Deleted later: either may be the sender of the signal that ends following.
    QFileSystemWatcher* watcher;
    QTimer* clock;
    QElapsedTimer sinceArrival;
    std::int64_t framesDropped = 0;
    QString restart;  // why the file was last read from its beginning, until the next change
    QString error;
};

// Waiting for a followed file to change. On Linux an inotify watch on the
// file's folder wakes the waiter when the file is written, created, deleted or
// renamed under its name, so that a follower costs nothing while the file
// rests; elsewhere, or when the watch cannot be set, the waiter sleeps a short
// while and the follower looks again.
#pragma once

#include <chrono>
#include <string>

class FileWaker {
  public:
    explicit FileWaker(const std::string& path);
    ~FileWaker();
    FileWaker(const FileWaker&) = delete;
    FileWaker& operator=(const FileWaker&) = delete;

    // Returns when the file may have changed, when a signal arrived, or after
    // `longest`; without a watch, after a short sleep.
    void wait(std::chrono::milliseconds longest);
    bool watching() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    std::string name_;
};

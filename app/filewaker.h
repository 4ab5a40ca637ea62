// Waiting for a followed file to change. A watch on the file's folder (inotify
// on Linux, ReadDirectoryChangesW on Windows) wakes the waiter when the file
// is written, created, deleted or renamed under its name, so that a follower
// costs nothing while the file rests; elsewhere, or when the watch cannot be
// set, the waiter sleeps the longest wait it was given and the follower looks
// again.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

class FileWaker {
  public:
    explicit FileWaker(const std::filesystem::path& path);
    ~FileWaker();
    FileWaker(const FileWaker&) = delete;
    FileWaker& operator=(const FileWaker&) = delete;

    // Returns when the file may have changed, when a signal arrived, or after
    // `longest`; without a watch, after `longest`.
    void wait(std::chrono::milliseconds longest);
    bool watching() const { return watch_ != nullptr; }

  private:
    struct Watch;
    std::unique_ptr<Watch> watch_;
};

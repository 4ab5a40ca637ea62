// Opening an input for reading: a log to load, export, decode or follow, a
// limits file. One function opens every input the same way and says in one
// wording why it could not. On Windows the name is opened with the wide calls,
// so that any name the file system holds can be opened, and with every
// sharing mode, so that a receiver can go on writing, renaming and deleting
// the file while it is read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quorvat {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct OpenedInput {
    FilePtr file;        // open for reading bytes; null when the open failed
    std::string reason;  // why it failed: "the file does not exist", "it is a folder, not a file"
    explicit operator bool() const { return file != nullptr; }
};

// Opens `path` for reading. A folder is refused.
OpenedInput openInput(const std::filesystem::path& path);

// A small input read whole, such as a settings file: its bytes, or why it
// could not be opened or read (then `text` is empty).
struct WholeInput {
    std::string text;
    std::string error;
    bool ok() const { return error.empty(); }
};
WholeInput readWholeInput(const std::filesystem::path& path);

// The reason text for an errno value of a failed open or read, as openInput
// words it.
std::string inputErrorReason(int error);

// The path as UTF-8 text, for messages (also on Windows, where the native
// form is UTF-16).
std::string pathText(const std::filesystem::path& path);

// Whether an open file is a regular file (not a pipe, a terminal or a device).
bool isRegularFile(std::FILE* file);

// The size of an open file, when the system knows it (0 for some that still
// have bytes, e.g. proc files).
std::optional<std::uint64_t> openFileSize(std::FILE* file);

}  // namespace quorvat

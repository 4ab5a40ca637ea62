// Which file a path or an open file is, so that a follower can tell a file
// that grew from a new file put in its place under the same name, and the
// mark a reader leaves where it stopped reading a file. The platform answer
// (device and inode, or volume and file index) sits behind one function;
// where the platform offers none the answer is "unknown".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvat {

struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file `path` names now; empty when it cannot be examined
// or the platform has no such notion.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);
// The identity of an open file.
std::optional<FileIdentity> openFileIdentity(std::FILE* file);

// Bytes kept of a file's beginning and of the bytes before a read offset.
inline constexpr std::size_t MarkBytes = 64;

// Where a reader of a file stopped and what it saw: which file it was, its
// first bytes and the bytes just before the offset. A reader that goes on from
// the offset later compares them, to tell a file that only grew from one that
// was replaced or rewritten meanwhile.
struct FileMark {
    std::uint64_t offset = 0;
    std::optional<FileIdentity> identity;
    std::string head;    // up to MarkBytes from the file's beginning
    std::string before;  // up to MarkBytes ending at `offset`
};

// The mark of the open `file` at `offset`, read from the file itself (its
// position moves); the bytes are shorter where the file is.
FileMark markFile(std::FILE* file, std::uint64_t offset);

// Moves the position of the open `file` to `offset`, also beyond 2 GiB.
bool seekFile(std::FILE* file, std::uint64_t offset);
// Reads up to `size` bytes at `offset` of the open `file`.
std::string readAt(std::FILE* file, std::uint64_t offset, std::size_t size);

}  // namespace quorvat

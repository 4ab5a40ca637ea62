// Which file a path names at this moment, so that a follower can tell a file
// that grew from a new file put in its place under the same name. The platform
// answer (device and inode, or volume and file index) sits behind one
// function; where the platform offers none the answer is "unknown".
#pragma once

#include <cstdint>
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
std::optional<FileIdentity> fileIdentity(const std::string& path);

}  // namespace quorvat

// What the archive keeps of one frame line: the frame digits as its key, the
// decoded bus time and page, the 30 channel values where they are readings,
// and the frame's quality.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "channeltable.h"
#include "decoder.h"

namespace quorvat::archive {

struct StoredFrame {
    // The digits as stored: the 26 bytes of a complete frame of hex digits
    // (keyIsBlob), else up to 52 characters with hex letters in upper case.
    std::string key;
    bool keyIsBlob = false;
    FrameQuality quality = FrameQuality::Good;  // stored as NULL, 'short' or 'not hex'
    std::optional<std::int64_t> busTime;
    std::optional<int> page;
    std::array<std::optional<double>, ChannelCount> values{};
    std::int64_t hash = 0;  // keyHash of the key
};

// The digits' hash the archive finds frames by: FNV-1a over the stored key,
// with a TEXT key's hash set apart from a BLOB's.
std::int64_t keyHash(std::string_view key, bool keyIsBlob);

// The record of a line that begins with the frame marker.
StoredFrame recordFrame(std::string_view frameLine);

// The record of stored digits (a key as recordFrame makes it).
StoredFrame recordFromKey(std::string_view key, bool keyIsBlob);

// The digits as text: upper-case hex for a 26-byte key, the text otherwise.
std::string digitsText(std::string_view key, bool keyIsBlob);
// The same into `text`, whose room is kept.
void digitsText(std::string_view key, bool keyIsBlob, std::string& text);

}  // namespace quorvat::archive

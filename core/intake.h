// The two roads by which beacon text reaches the decoder: a file read from disk
// in blocks, and a whole text held in memory (the paste box). Both scan for
// lines holding the frame marker and decode them into a fresh store; the window
// is told through LoadFeedback, which does nothing when there is no window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "telemetry.h"

namespace quorvat {

struct LoadResult {
    int framesDecoded = 0;
    std::int64_t framesPassedOver = 0;  // marker lines beyond the 1000 a load keeps
    std::int64_t shortFrameLines = 0;   // marker lines shorter than a full frame
    std::string error;                  // empty on success; the store is unchanged otherwise
    bool ok() const { return error.empty(); }
};

// What a load tells the window. Every hook defaults to doing nothing.
class LoadFeedback {
public:
    virtual ~LoadFeedback() = default;
    virtual void loadStarted(std::string_view /*path*/) {}  // busy pointer, path display
    virtual void loadFinished() {}                          // pointer back to normal
    virtual void afterLoad(const LoadResult& /*result*/) {} // select 26, show position
    // Called now and then during a long file read with bytes read so far and
    // the file size (0 when unknown).
    virtual void progress(std::uint64_t /*bytesRead*/, std::uint64_t /*bytesTotal*/) {}
};

// Splits a byte stream into lines (ended by CR LF, CR or LF) and hands every
// line that holds the frame marker to the sink, cut so that it begins at the
// first marker. Lines without the marker cost nothing but the search.
class FrameLineScanner {
public:
    using Sink = std::function<void(std::string_view frameLine)>;

    explicit FrameLineScanner(Sink sink, bool countLines = false);
    void feed(const char* data, std::size_t size);
    void finish();

    std::uint64_t linesRead() const { return lines_; }  // only when counting lines
    std::uint64_t frameLines() const { return frames_; }

private:
    void emitPending();
    void countLineEnds(const char* data, std::size_t size);

    Sink sink_;
    bool countLines_;
    bool inFrameLine_ = false;  // the current line held a marker: collect it to its end
    bool lastWasCr_ = false;
    bool lineOpen_ = false;  // bytes seen since the last line end (for counting)
    std::string pending_;    // frame line collected across blocks
    std::string carry_;      // tail of the last block that may begin a marker
    std::uint64_t lines_ = 0;
    std::uint64_t frames_ = 0;
};

// Reads a whole file; on failure the store is left as it was and the result
// says why. A file without marker lines sets FrameCount to 0 and keeps the
// histories.
LoadResult LoadTelemetryFile(TelemetryState& state, const std::string& path,
                             LoadFeedback* feedback = nullptr);

// Decodes a whole text, as the paste box does on every change.
LoadResult LoadTelemetryText(TelemetryState& state, std::string_view text,
                             LoadFeedback* feedback = nullptr);

}  // namespace quorvat

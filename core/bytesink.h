// Where written bytes go: standard output, a file being saved, a string. A
// sink takes every byte it is given or says why it could not; a writer that
// buffers hands it large pieces. Standard output is handled here only, so that
// every program that writes to it waits on a full pipe and reports a failed
// write the same way.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace quorvat {

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Writes all of `bytes`; false when they could not all be written, and
    // error() says why. After a failure every later write fails too.
    virtual bool write(std::string_view bytes) = 0;
    // Hands on what the sink itself still holds, for a reader waiting on it.
    virtual bool flush() { return error_.empty(); }
    // Why a write or flush failed ("No space left on device"); empty when none did.
    const std::string& error() const { return error_; }

  protected:
    bool fail(std::string why) {
        if (error_.empty()) error_ = why.empty() ? std::string("write failed") : std::move(why);
        return false;
    }

  private:
    std::string error_;
};

// Collects the bytes in `text`.
class StringSink final : public ByteSink {
  public:
    bool write(std::string_view bytes) override {
        text.append(bytes);
        return true;
    }
    std::string text;
};

// The program's standard output. A write that would block (a full pipe that
// its reader made non-blocking) waits until the pipe can take more and goes
// on; any other failed write is final. flush() also flushes the C library's
// stdout and checks its error flag, so that success means every byte went out.
class StandardOutputSink final : public ByteSink {
  public:
    bool write(std::string_view bytes) override;
    bool flush() override;
};

}  // namespace quorvat

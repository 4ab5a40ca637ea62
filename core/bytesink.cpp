// Standard output written with the system's write call, waiting in poll() when
// the pipe is full, so that no byte is dropped on a non-blocking pipe.
#include "bytesink.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#if defined(_WIN32)
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace quorvat {

namespace {

std::string errnoText(int error) {
    return std::generic_category().message(error != 0 ? error : EIO);
}

}  // namespace

bool StandardOutputSink::write(std::string_view bytes) {
    if (!error().empty()) return false;
    // Whatever went out through the C library first keeps its place.
    if (std::fflush(stdout) != 0) return fail(errnoText(errno));
#if defined(_WIN32)
    while (!bytes.empty()) {
        const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
        const int wrote = _write(_fileno(stdout), bytes.data(), piece);
        if (wrote <= 0) return fail(errnoText(errno));
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
#else
    const int fd = fileno(stdout);
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(wrote));
            continue;
        }
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return fail(errnoText(errno));
            continue;
        }
        return fail(errnoText(wrote < 0 ? errno : EIO));
    }
#endif
    return true;
}

bool StandardOutputSink::flush() {
    if (!error().empty()) return false;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return fail(errnoText(errno));
    return true;
}

}  // namespace quorvat

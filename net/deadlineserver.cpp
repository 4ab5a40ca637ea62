// The requests of a connection read through a stream that refuses to wait
// past the request's deadline, however the bytes trickle in.
#include "deadlineserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quorvat::net {

namespace {

using Clock = std::chrono::steady_clock;

// Polls `sock` for `events` for at most `timeout`; true when it is ready (or
// hung up on, which the next read or write then tells).
bool ready(int sock, short events, std::chrono::milliseconds timeout) {
    // The end time is fixed once, before the loop, so a poll interrupted by a signal resumes with
    // only what is left of the timeout instead of starting it afresh.
    const Clock::time_point until = Clock::now() + timeout;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        pollfd p{sock, events, 0};
        // A remainder that has gone negative is clamped to zero, so poll then only checks
        // readiness without blocking.
        const int n = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (n > 0) return true;
        if (n == 0) return false;
        // EINTR polls again with the shrunk timeout; any other poll failure counts as not ready.
        if (errno != EINTR) return false;
    }
}

// Families other than IPv4 and IPv6 leave port untouched and set ip to an empty string.
void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        // sockaddr_storage is large and aligned enough for either family, so once ss_family is
        // checked the reference reads that family's own layout.
        const auto& a = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        port = ntohs(a.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        port = ntohs(a.sin6_port);
    }
    ip = text;
}

// A connection's socket, read through a buffer (the library reads request
// lines a byte at a time) and never past the current request's deadline.
class DeadlineStream final : public httplib::Stream {
  public:
    // The deadline starts at the clock's epoch, which has already passed, so setDeadline must come
    // before the first read or every read fails.
    DeadlineStream(int sock, std::chrono::milliseconds writeTimeout)
        : sock_(sock), writeTimeout_(writeTimeout) {}

    void setDeadline(Clock::time_point deadline) { deadline_ = deadline; }
    // Bytes already received for a next, pipelined request stay buffered across setDeadline, which
    // is why the keep-alive loop checks this before waiting on the socket.
    bool holdsBytes() const { return offset_ < filled_; }

    // Buffered bytes count as readable without polling, because poll cannot see data already taken
    // off the socket.
    bool is_readable() const override { return holdsBytes() || waitToRead(); }
    bool is_writable() const override { return ready(sock_, POLLOUT, writeTimeout_); }

    // Serves from the buffer first, and only when it is empty waits up to the request's remaining
    // deadline and refills with one recv. Returns -1 when the deadline runs out, 0 when the peer
    // closed. For example, a one-byte read with 100 bytes buffered copies one byte and moves
    // offset_ to 1 with no system call.
    ssize_t read(char* ptr, size_t size) override {
        if (!holdsBytes()) {
            if (!waitToRead()) return -1;
            const ssize_t n = receive(buffer_, sizeof buffer_);
            // On 0 or an error the indices still mark the buffer empty, so the next read goes to
            // the socket again.
            if (n <= 0) return n;
            offset_ = 0;
            filled_ = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min(size, filled_ - offset_);
        std::memcpy(ptr, buffer_ + offset_, n);
        offset_ += n;
        return static_cast<ssize_t>(n);
    }

    // A write waits for room only up to the write timeout, per call, not the request deadline;
    // send may take fewer bytes than asked, and that count goes back to the library.
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        while (true) {
            // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
            // signal.
            const ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
            if (n >= 0 || errno != EINTR) return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        // When getpeername fails, ip and port keep what the caller passed in.
        if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            addressOf(address, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            addressOf(address, ip, port);
    }
    socket_t socket() const override { return sock_; }

  private:
    // A deadline that has passed, or is under a millisecond away, fails without polling: the cast
    // truncates, so 0.9 ms left counts as 0.
    bool waitToRead() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        return left.count() > 0 && ready(sock_, POLLIN, left);
    }
    ssize_t receive(char* into, std::size_t size) {
        while (true) {
            const ssize_t n = ::recv(sock_, into, size, 0);
            if (n >= 0 || errno != EINTR) return n;
        }
    }

    // Not owned here: process_and_close_socket closes it once the stream is done with it.
    int sock_;
    std::chrono::milliseconds writeTimeout_;
    Clock::time_point deadline_;
    // One recv fills up to 4096 bytes, where the library asks for a single byte at a time.
    char buffer_[4096];
    std::size_t offset_ = 0;
    std::size_t filled_ = 0;
};

}  // namespace

DeadlineServer::DeadlineServer(std::chrono::milliseconds requestDeadline)
    : deadline_(requestDeadline) {}

// Readiness and hang-up both give true; a hang-up then shows up as a read of 0 bytes in the next
// request. With a 5 s keep-alive timeout this makes up to about 100 polls of 50 ms.
bool DeadlineServer::waitForNextRequest(socket_t sock) const {
    // In short steps, so that a stopping server does not wait on idle clients.
    const Clock::time_point until = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET && Clock::now() < until)
        if (ready(sock, POLLIN, std::chrono::milliseconds(50))) return true;
    return false;
}

bool DeadlineServer::process_and_close_socket(socket_t sock) {
    // The library's seconds and microseconds settings are added and truncated to whole
    // milliseconds: 1 s and 500000 µs give 1500 ms, while 999 µs alone gives 0.
    const auto writeTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_));
    DeadlineStream stream(sock, writeTimeout);
    bool ok = false;
    // At most keep_alive_max_count_ requests per connection, and each pass sets its own deadline,
    // so the requests of a kept-alive connection do not share one.
    for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET;
         --left) {
        const bool first = left == keep_alive_max_count_;
        // The first request is read at once, its deadline starting now. A later one first waits
        // for a byte, unless bytes are already buffered, so its deadline starts only once that
        // byte is there.
        if (!first && !stream.holdsBytes() && !waitForNextRequest(sock)) break;
        stream.setDeadline(Clock::now() + deadline_);
        bool closed = false;
        // left == 1 tells the library this is the last request the loop allows; closed comes back
        // set when the library ends the connection itself.
        ok = process_request(stream, left == 1, closed, {});
        if (!ok || closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    // When the connection ends while waiting for a next request, the result is still the previous
    // request's success.
    return ok;
}

}  // namespace quorvat::net

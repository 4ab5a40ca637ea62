// An HTTP server whose clients have a whole deadline for each request: the
// library's own read timeout counts only the silence before each read, so a
// client sending a byte now and then could hold a worker for ever. Here the
// connection's reads share one deadline per request, from the moment a
// worker takes the connection (or, for a later request on a kept-alive
// connection, from that request's first byte) to the last byte of its body;
// a request not whole by then is hung up on. Answers are written under the
// library's write timeout.
#pragma once

#include <httplib.h>

#include <chrono>

namespace quorvat::net {

class DeadlineServer : public httplib::Server {
  public:
    explicit DeadlineServer(std::chrono::milliseconds requestDeadline);

    void setRequestDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }

  private:
    bool process_and_close_socket(socket_t sock) override;
    // Waits for the first byte of a next request on a kept-alive
    // connection; false when none came in time or the server stops.
    bool waitForNextRequest(socket_t sock) const;

    std::chrono::milliseconds deadline_;
};

}  // namespace quorvat::net

// The network tests' clients and test servers talk to peers that hang up on
// purpose (a body over the limit, a server killed mid-load): a write to such
// a peer must fail, not end the test program by SIGPIPE.
#include <csignal>

namespace {

const bool brokenPipesIgnored = [] {
#if defined(SIGPIPE)
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return true;
}();

}  // namespace

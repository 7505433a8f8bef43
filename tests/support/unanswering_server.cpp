/*
 * Builds a loopback port where connecting hangs, by listening without ever accepting and filling
 * the queue with connections of its own. The constructor does all the work, and the effect lasts
 * as long as the object keeps its sockets.
 */
#include "tests/support/unanswering_server.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <stdexcept>
#include <thread>

namespace kelvra::testing {

namespace {

constexpr int kQueued = 4;  // beyond a backlog of 0, which admits one

}  // namespace

UnansweringServer::UnansweringServer()
    : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!listener_ || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::listen(listener_.get(), 0) != 0) {
    throw std::runtime_error("no loopback port to leave unanswered");
  }
  port_ = ntohs(address.sin_port);
  for (int n = 0; n < kQueued; ++n) {
    // Non-blocking, so that connect returns at once even where the queue is full; its result is
    // not looked at, since attempts left pending are expected. The sockets stay in queued_, as
    // closing them would end the attempts.
    queued_.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ::connect(queued_.back().get(), reinterpret_cast<sockaddr*>(&address), length);
  }
  // The handshakes of the queued ones finish on the kernel's own time.
  std::this_thread::sleep_for(std::chrono::milliseconds{100});
}

}  // namespace kelvra::testing

#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "posix/file_descriptor.hpp"
#include "protocol/frame.hpp"
#include "server/change_source.hpp"
#include "server/client_framer.hpp"
#include "server/event_loop.hpp"
#include "server/listeners.hpp"

namespace kelvra::server {

class Server;

// The front end of the socket clients. A client writes raw command frames (kelvrad(8)); each one
// goes into the server's queue, and the module's reply, as it came, goes back to that client and to
// no other. The listeners are open only while the server holds the port, so that a client never
// finds a socket with no module behind it. Each listener's limits (ClientLimits) hold for the
// clients it took.
class SocketClients {
 public:
  // The socket buffer for replies to one client: a client that leaves this much unread is taken to
  // have stopped reading (a reply takes far more of it than its 14 bytes).
  static constexpr int kClientSendBuffer = 4096;

  SocketClients(EventLoop& loop, Server& server, bool verbose, std::ostream& log);
  SocketClients(const SocketClients&) = delete;
  SocketClients& operator=(const SocketClients&) = delete;
  ~SocketClients();

  void add_listener(std::unique_ptr<Listener> listener);
  // Listens on every listener; false, with the reason, when one cannot, and then none listens.
  bool open(std::string& failure);
  // Closes every client and every listener; gives how many clients were closed.
  std::size_t close();

  std::size_t client_count() const { return clients_.size(); }

 private:
  using ClientId = std::uint64_t;

  struct Client {
    posix::FileDescriptor socket;
    ClientFramer framer;
    const Listener* listener;            // the one it came through
    EventLoop::Clock::time_point heard;  // when it last sent something
    bool input_ended = false;  // it will send no more; it goes once its frames are answered
    ChangeSource source;
  };

  void close_listeners();
  void accept_clients(Listener& listener);
  std::size_t clients_of(const Listener& listener) const;
  // Closes the clients quiet for longer than their listener allows; looks again while any client
  // has such a limit.
  void close_idle_clients();
  void arm_idle_check();
  void read_client(ClientId id);
  void answer(ClientId id, const std::optional<Frame>& reply);
  void drop_client(ClientId id, const std::string& reason, bool always_log);
  void say(const std::string& message);

  EventLoop& loop_;
  Server& server_;
  const bool verbose_;
  std::ostream& log_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::map<ClientId, Client> clients_;
  ClientId next_client_ = 1;
  std::optional<EventLoop::TimerId> idle_check_;
};

}  // namespace kelvra::server

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "posix/file_descriptor.hpp"
#include "protocol/frame.hpp"
#include "protocol/module_command.hpp"
#include "protocol/status_frame.hpp"
#include "serial/port_layer.hpp"
#include "server/client_framer.hpp"
#include "server/event_loop.hpp"
#include "server/listeners.hpp"
#include "server/module_line.hpp"
#include "server/state_hub.hpp"

namespace kelvra::server {

struct ServerSettings {
  std::string port;                     // the port's name, by the panel's rules
  std::chrono::milliseconds poll{250};  // a status request after this long without one
  std::chrono::milliseconds reopen_every{500};
  bool verbose = false;  // log every exchange
};

// The one owner of the module's line. Clients on its listeners write command frames; each frame
// goes into one queue and onto the line when its turn comes, and the module's reply goes back to
// the client that sent it, and to no other. See kelvrad(8) for the rules a client lives by. Other
// front ends submit typed commands to the same queue and follow the module through the hub, which
// every good reply updates, whoever asked for it.
//
// Everything runs on the event loop's thread; an exchange holds the loop for as long as the line
// takes (a reply at 9600 baud takes about 15 ms), and clients are served between exchanges.
class Server {
 public:
  static constexpr std::size_t kMostClients = 64;
  // The socket buffer for replies to one client: a client that leaves this much unread is taken to
  // have stopped reading (a reply takes far more of it than its 14 bytes).
  static constexpr int kClientSendBuffer = 4096;

  // The status the reply to a submitted command gave; nothing when no good reply came in time or
  // the link failed.
  using ReplyHandler = std::function<void(const std::optional<Retorno_Modulo>& status)>;

  Server(EventLoop& loop, serial::PortLayer& ports, ServerSettings settings, std::ostream& log);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // A place to take clients; the server listens on it while the link is up.
  void add_listener(std::unique_ptr<Listener> listener);
  // The module's state and the link's, for front ends to subscribe to.
  StateHub& hub() { return hub_; }

  // Opens the port and every listener and starts the status polls. False, with the reason in
  // `failure`, when the port cannot be opened or a listener cannot listen.
  bool start(std::string& failure);

  // Queues a command as a client's frame is queued; its frame is made when its turn comes, from the
  // outputs as last reported then. False, and `done` never called, when the module cannot do it
  // or the link is down.
  bool submit(const ModuleCommand& command, ReplyHandler done);

  bool link_up() const { return line_.is_open(); }
  std::size_t client_count() const { return clients_.size(); }

 private:
  using ClientId = std::uint64_t;

  struct Client {
    posix::FileDescriptor socket;
    ClientFramer framer;
    bool input_ended = false;  // it will send no more; it goes once its frames are answered
  };
  struct Request {
    std::variant<Frame, ModuleCommand> command;  // a client's frame, or one made at its turn
    std::optional<ClientId> client;              // nothing for the server's own polls and submit()
    ReplyHandler done;
    std::string asker;  // for the log
  };

  bool open_listeners(std::string& failure);
  void close_listeners();
  void accept_clients(Listener& listener);
  void read_client(ClientId id);
  void drop_client(ClientId id, const std::string& reason, bool always_log);
  void answer(const Request& request, const LineResult& result);
  void log_exchange(const Request& request, const Frame& command, const LineResult& result);

  void enqueue(Request request);
  void schedule_exchange();
  void run_exchange();
  void arm_poll();
  void poll_module();

  void link_failed(const std::error_code& error);
  void try_reopen();

  void cancel(std::optional<EventLoop::TimerId>& timer);
  void say(const std::string& message);

  EventLoop& loop_;
  ServerSettings settings_;
  std::ostream& log_;
  ModuleLine line_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  StateHub hub_;
  std::map<ClientId, Client> clients_;
  ClientId next_client_ = 1;
  std::deque<Request> queue_;
  std::optional<EventLoop::TimerId> exchange_timer_;
  std::optional<EventLoop::TimerId> poll_timer_;
  std::optional<EventLoop::TimerId> reopen_timer_;
  bool waiting_for_port_logged_ = false;
};

// What failed in an opening, in a line: "GetCommState: Inappropriate ioctl for device".
std::string open_failure_text(const serial::OpenResult& result);

}  // namespace kelvra::server

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "notation/plant_config.hpp"
#include "protocol/frame.hpp"
#include "protocol/module_command.hpp"
#include "protocol/status_frame.hpp"
#include "serial/port_layer.hpp"
#include "server/change_source.hpp"
#include "server/control_channel.hpp"
#include "server/event_loop.hpp"
#include "server/line_counters.hpp"
#include "server/listeners.hpp"
#include "server/module_line.hpp"
#include "server/point_names.hpp"
#include "server/socket_clients.hpp"
#include "server/state_hub.hpp"
#include "server/turn_queue.hpp"

namespace kelvra::server {

struct ServerSettings {
  std::string port;                    // the port's name, by the panel's rules
  std::chrono::milliseconds poll{40};  // a status request after this long without one; 0: at once
  std::chrono::milliseconds reopen_every{500};
  bool verbose = false;  // log every exchange
};

// The one owner of the module's line: one queue, whose commands go onto the line one at a time
// with each client taking its turn beside the server's own front (TurnQueue), the status polls
// while nobody asks, and the reopening of the port after a link failure. Every good
// reply goes to the hub, whoever asked for it. The socket clients (see SocketClients) queue raw
// frames and get their own replies back; other front ends submit typed commands and follow the
// module through the hub.
//
// Everything runs on the event loop's thread; an exchange holds the loop for as long as the line
// takes (a reply at 9600 baud takes about 15 ms), and clients are served between exchanges.
class Server {
 public:
  using ClientId = std::uint64_t;

  // The status the reply to a submitted command gave; nothing when no good reply came in time or
  // the link failed.
  using ReplyHandler = std::function<void(const std::optional<Retorno_Modulo>& status)>;
  // The 14 bytes that came back for a client's frame, whatever they hold; nothing when none came.
  using FrameHandler = std::function<void(const std::optional<Frame>& reply)>;

  Server(EventLoop& loop, serial::PortLayer& ports, ServerSettings settings, std::ostream& log);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // A place to take socket clients; the server listens on it while the link is up.
  void add_listener(std::unique_ptr<Listener> listener) {
    sockets_.add_listener(std::move(listener));
  }
  // The module's state and the link's, for front ends to subscribe to.
  StateHub& hub() { return hub_; }
  // Where requests that are no frames are answered; front ends add their handlers before start().
  ControlChannel& control() { return control_; }
  // The control channel's socket, opened by start() once the frame socket's lock is held; none is
  // opened when this is not called.
  void set_control_socket(std::string path, std::optional<gid_t> group) {
    control_path_ = std::move(path);
    control_group_ = group;
  }

  // Opens the port and every listener and starts the status polls. False, with the reason in
  // `failure`, when the port cannot be opened or a listener cannot listen.
  bool start(std::string& failure);

  // The plant's points: their names, for every front end, and the interlocks (groups of outputs
  // of which at most one may be on: no frame that would put a second one on goes on the line,
  // whoever asked for it). Before start().
  void set_plant(const PlantConfig& plant) {
    names_ = PointNames(plant);
    interlocks_ = plant.interlocks;
  }
  const PointNames& names() const { return names_; }
  // Why the interlocks forbid `command` as the outputs stand now, logged as refused to `source`;
  // nothing when it may go. A front end asks before it submits, to give the asker its own refusal;
  // submit() refuses the command too, and the frame is checked again when its turn comes.
  std::optional<std::string> interlock_refusal(const ModuleCommand& command,
                                               const ChangeSource& source);

  // Queues a command as a client's frame is queued; its frame is made when its turn comes, from the
  // outputs as last reported then. False, and `done` never called, when the module cannot do it,
  // an interlock forbids it or the link is down. `source` is who asked. A frame that an interlock
  // forbids when its turn comes goes as a status request instead, and `done` gets that status.
  bool submit(const ModuleCommand& command, ChangeSource source, ReplyHandler done);

  // For the socket clients, whose wire protocol is raw frames: queues a client's frame as it came
  // (its check value holds) and hands the reply to `reply_to` alone, unless the link fails first.
  // A frame that an interlock forbids goes as a status request, so the client gets the module's
  // status as it stands, and kelvra-ctl may ask the control channel why ("refusal").
  // `asker` names the client in the log.
  void submit_frame(const Frame& frame, ClientId client, ChangeSource source, std::string asker,
                    FrameHandler reply_to);
  // The client's frames still waiting are taken out of the queue.
  void withdraw(ClientId client);

  const std::string& port() const { return settings_.port; }
  bool link_up() const { return line_.is_open(); }
  std::size_t client_count() const { return sockets_.client_count(); }
  // The line's work so far; a front end counts there the commands its bounds dropped.
  const LineCounters& counters() const { return counters_; }
  void count_dropped(const std::string& front) { ++counters_.dropped[front]; }

 private:
  // The front of the server's own polls and of submit(); socket clients' ids start above it.
  static constexpr ClientId kOwnFront = 0;

  struct Request {
    std::variant<Frame, ModuleCommand> command;  // a client's frame, or one made at its turn
    std::optional<ClientId> client;              // nothing for the server's own polls and submit()
    ReplyHandler done;
    FrameHandler reply_to;  // for a client's frame
    ChangeSource source;
    std::string asker;  // for the log
  };

  void answer(const Request& request, const Frame& command, const LineResult& result);
  void log_exchange(const Request& request, const Frame& command, const LineResult& result);

  void enqueue(Request request);
  void schedule_exchange();
  void run_exchange();
  void arm_poll();
  void poll_module();

  void link_failed(const std::error_code& error);
  void try_reopen();

  // The frame that goes on the line for `request`: its own, or a status request when an interlock
  // forbids it.
  Frame guarded(const Request& request, const Frame& command);
  void note_refusal(const ChangeSource& source, const std::string& why);

  void cancel(std::optional<EventLoop::TimerId>& timer);
  void say(const std::string& message);

  EventLoop& loop_;
  ServerSettings settings_;
  std::ostream& log_;
  ModuleLine line_;
  StateHub hub_;
  SocketClients sockets_;
  ControlChannel control_;
  std::optional<std::string> control_path_;
  std::optional<gid_t> control_group_;
  TurnQueue<Request> queue_;
  std::optional<EventLoop::TimerId> exchange_timer_;
  std::optional<EventLoop::TimerId> poll_timer_;
  std::optional<EventLoop::TimerId> reopen_timer_;
  PointNames names_;
  std::vector<Interlock> interlocks_;
  std::map<pid_t, std::string> refused_;  // the last refusal of each local client, until it asks
  bool waiting_for_port_logged_ = false;
  std::string listen_failure_logged_;  // since the link failed; again only when it changes
  LineCounters counters_;
};

// What failed in an opening, in a line: "GetCommState: Inappropriate ioctl for device".
std::string open_failure_text(const serial::OpenResult& result);

}  // namespace kelvra::server

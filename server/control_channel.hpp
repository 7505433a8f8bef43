#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "posix/file_descriptor.hpp"
#include "server/change_source.hpp"
#include "server/event_loop.hpp"

namespace kelvra::server {

// Requests that are no frames for the module (kelvra-ctl's questions about what kelvrad keeps), on
// a local socket of their own beside the frame socket, so that the frame socket stays the plain
// stream of frames that any program may speak. One JSON object a line each way: {"request":
// "NAME", ...} in, the handler's reply out, in the order the requests came. The socket is open for
// as long as kelvrad runs, the module's link up or not.
class ControlChannel {
 public:
  // Answers one request from `peer` (a kelvra-ctl, known by its pid where the socket gives it) on
  // the loop's thread, at once. A request it cannot serve gets {"error": "..."}. A long answer is
  // paged by its handler: a page and what to ask for the next.
  using Handler =
      std::function<nlohmann::json(const nlohmann::json& request, const ChangeSource& peer)>;

  // Clients at once; each one asks and goes, so a few suffice.
  static constexpr std::size_t kMostClients = 16;
  // The longest request line; longer ones close that client.
  static constexpr std::size_t kLongestRequest = 16 * 1024;
  // Replies a client leaves unread beyond this are not sent: it is closed instead.
  static constexpr std::size_t kMostUnsent = 8 * 1024 * 1024;

  ControlChannel(EventLoop& loop, std::ostream& log) : loop_(loop), log_(log) {}
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;
  ~ControlChannel();

  // A handler for requests named `name`; a second one for the same name replaces the first.
  void handle(const std::string& name, Handler handler);

  // Listens at `path` (mode 0660, `group`'s), replacing a socket a server that has ended left
  // there: the caller holds the server's lock. False, with the reason, when it cannot.
  bool open(const std::string& path, std::optional<gid_t> group, std::string& failure);
  const std::string& path() const { return path_; }

  // The reply to one request line; what a client gets for it.
  nlohmann::json answer(const std::string& line, const ChangeSource& peer) const;

 private:
  using ClientId = std::uint64_t;
  struct Client {
    posix::FileDescriptor socket;
    ChangeSource peer;
    std::string received;  // of a request line not yet ended
    std::string unsent;
    bool input_ended = false;  // it asks no more; it goes once its replies are out
  };

  void accept_clients();
  void read_client(ClientId id);
  void send(ClientId id);
  void drop(ClientId id);

  EventLoop& loop_;
  std::ostream& log_;
  std::map<std::string, Handler> handlers_;
  posix::FileDescriptor listening_;
  std::string path_;
  std::map<ClientId, Client> clients_;
  ClientId next_client_ = 1;
};

}  // namespace kelvra::server

#include "server/socket_clients.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "server/server.hpp"

namespace kelvra::server {

namespace {

using Clock = EventLoop::Clock;

// Reads of one client per turn of the loop, so that one client's flood cannot starve the others.
constexpr std::size_t kReadChunk = 4096;

// When the process has no descriptor left for a new client, the listener rests this long instead
// of waking the loop again at once.
constexpr std::chrono::milliseconds kAcceptRest{100};

// Connections taken from one listener per turn of the loop.
constexpr std::size_t kAcceptsPerTurn = 64;

// How often quiet clients are looked for: an idle client goes within this long after its time.
constexpr std::chrono::milliseconds kIdleCheck{250};

std::string duration_text(std::chrono::milliseconds length) {
  return length.count() % 1000 == 0 ? std::to_string(length.count() / 1000) + " s"
                                    : std::to_string(length.count()) + " ms";
}

}  // namespace

SocketClients::SocketClients(EventLoop& loop, Server& server, bool verbose, std::ostream& log)
    : loop_(loop), server_(server), verbose_(verbose), log_(log) {}

SocketClients::~SocketClients() {
  if (idle_check_) loop_.cancel(*idle_check_);
  for (const auto& [id, client] : clients_) loop_.unwatch(client.socket.get());
  close_listeners();
}

void SocketClients::add_listener(std::unique_ptr<Listener> listener) {
  listeners_.push_back(std::move(listener));
}

bool SocketClients::open(std::string& failure) {
  for (const auto& listener : listeners_) {
    std::error_code error;
    if (!listener->open(error)) {
      failure = listener->name() + ": cannot listen: " + error.message();
      close_listeners();
      return false;
    }
    Listener* taken = listener.get();
    loop_.watch(taken->fd(), POLLIN, [this, taken](short) { accept_clients(*taken); });
  }
  return true;
}

void SocketClients::close_listeners() {
  for (const auto& listener : listeners_) {
    if (listener->fd() >= 0) loop_.unwatch(listener->fd());
    listener->close();
  }
}

std::size_t SocketClients::close() {
  const std::size_t closing = clients_.size();
  if (idle_check_) loop_.cancel(*idle_check_);
  idle_check_.reset();
  close_listeners();
  for (const auto& [id, client] : clients_) loop_.unwatch(client.socket.get());
  clients_.clear();
  return closing;
}

void SocketClients::accept_clients(Listener& listener) {
  const ClientLimits limits = listener.limits();
  for (std::size_t round = 0; round < kAcceptsPerTurn; ++round) {
    posix::FileDescriptor socket(
        ::accept4(listener.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!socket) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        say("no descriptor left for a new client on " + listener.name() + ": " +
            std::error_code(errno, std::generic_category()).message());
        const int fd = listener.fd();
        loop_.unwatch(fd);
        loop_.at(Clock::now() + kAcceptRest, [this, &listener, fd] {
          if (listener.fd() == fd) {
            loop_.watch(fd, POLLIN, [this, &listener](short) { accept_clients(listener); });
          }
        });
      }
      return;
    }
    if (clients_of(listener) >= limits.most_clients) {
      say("refused a client on " + listener.name() + ": " + std::to_string(limits.most_clients) +
          " clients are connected there");
      continue;
    }
    const int buffer = kClientSendBuffer;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
    const ClientId id = next_client_++;
    const int fd = socket.get();
    clients_.emplace(id, Client{std::move(socket),
                                {},
                                &listener,
                                Clock::now(),
                                false,
                                ChangeSource(ChangeSource::Kind::socket_client, peer_pid(fd))});
    loop_.watch(fd, POLLIN, [this, id](short) { read_client(id); });
    if (limits.idle) arm_idle_check();
    if (verbose_) {
      say("client " + std::to_string(id) + " connected on " + listener.name());
    }
  }
}

std::size_t SocketClients::clients_of(const Listener& listener) const {
  return static_cast<std::size_t>(std::ranges::count_if(
      clients_, [&listener](const auto& entry) { return entry.second.listener == &listener; }));
}

void SocketClients::arm_idle_check() {
  if (idle_check_) return;
  idle_check_ = loop_.at(Clock::now() + kIdleCheck, [this] {
    idle_check_.reset();
    close_idle_clients();
  });
}

void SocketClients::close_idle_clients() {
  const auto now = Clock::now();
  std::vector<std::pair<ClientId, std::chrono::milliseconds>> idle;
  bool limited_left = false;
  for (const auto& [id, client] : clients_) {
    const std::optional<std::chrono::milliseconds> allowed = client.listener->limits().idle;
    if (!allowed) continue;
    if (now - client.heard >= *allowed && client.framer.waiting_frames() == 0) {
      idle.emplace_back(id, *allowed);
    } else {
      limited_left = true;
    }
  }
  for (const auto& [id, allowed] : idle) {
    drop_client(id, "sent nothing for " + duration_text(allowed), true);
  }
  if (limited_left) arm_idle_check();
}

void SocketClients::read_client(ClientId id) {
  const auto found = clients_.find(id);
  if (found == clients_.end()) return;
  Client& client = found->second;
  std::array<std::uint8_t, kReadChunk> buffer;
  const ssize_t count = ::read(client.socket.get(), buffer.data(), buffer.size());
  if (count < 0) {
    if (errno == EAGAIN || errno == EINTR) return;
    return drop_client(id, std::error_code(errno, std::generic_category()).message(), false);
  }
  if (count == 0) {
    client.input_ended = true;
    loop_.unwatch(client.socket.get());
    if (client.framer.waiting_frames() == 0) drop_client(id, "closed the connection", false);
    return;
  }

  client.heard = Clock::now();
  ClientFramer::Taken taken =
      client.framer.push(std::span(buffer).first(static_cast<std::size_t>(count)), client.heard);
  if (taken.over_limit) {
    return drop_client(
        id,
        "more than " + std::to_string(ClientFramer::kMostWaiting) + " frames waiting for the line",
        true);
  }
  for (const Frame& frame : taken.frames) {
    server_.submit_frame(frame, id, client.source, "client " + std::to_string(id),
                         [this, id](const std::optional<Frame>& reply) { answer(id, reply); });
  }
}

void SocketClients::answer(ClientId id, const std::optional<Frame>& reply) {
  const auto found = clients_.find(id);
  if (found == clients_.end()) return;
  Client& client = found->second;
  client.framer.done();
  if (reply) {
    const ssize_t sent =
        ::send(client.socket.get(), reply->data(), reply->size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent != static_cast<ssize_t>(reply->size())) {
      const bool full = sent >= 0 || errno == EAGAIN;
      return drop_client(id,
                         full ? "does not read its replies"
                              : std::error_code(errno, std::generic_category()).message(),
                         full);
    }
  }
  if (client.input_ended && client.framer.waiting_frames() == 0) {
    drop_client(id, "closed the connection", false);
  }
}

void SocketClients::drop_client(ClientId id, const std::string& reason, bool always_log) {
  const auto found = clients_.find(id);
  if (found == clients_.end()) return;
  if (always_log || verbose_) {
    say("client " + std::to_string(id) + " disconnected: " + reason);
  }
  loop_.unwatch(found->second.socket.get());
  clients_.erase(found);
  server_.withdraw(id);
}

void SocketClients::say(const std::string& message) {
  log_ << "kelvrad: " << message << '\n' << std::flush;
}

}  // namespace kelvra::server

#include "server/server.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "protocol/command_frame.hpp"
#include "protocol/status_frame.hpp"
#include "serial/port_names.hpp"

namespace kelvra::server {

namespace {

using Clock = EventLoop::Clock;

// A status request carries the outputs as last reported and the panel's default pulse time; the
// module changes nothing for it.
constexpr std::int32_t kPollPulseTime = 10;

// Reads of one client per turn of the loop, so that one client's flood cannot starve the others.
constexpr std::size_t kReadChunk = 4096;

// When the process has no descriptor left for a new client, the listener rests this long instead
// of waking the loop again at once.
constexpr std::chrono::milliseconds kAcceptRest{100};

// The port as given and, when that is another name, the device it opens: "COM6 (/dev/COM6)".
std::string port_and_device(const std::string& port) {
  const std::string device = serial::device_path(port);
  return device == port ? port : port + " (" + device + ")";
}

}  // namespace

std::string open_failure_text(const serial::OpenResult& result) {
  if (!result.failed) return {};
  std::string text;
  if (*result.failed == serial::OpenStep::CreateFile) {
    text = "cannot open the port";
  } else if (*result.failed == serial::OpenStep::GetCommState &&
             result.error == std::errc::inappropriate_io_control_operation) {
    text = "not a serial port";
  } else {
    text = std::string(serial::step_text(*result.failed)) + " failed";
  }
  if (result.error) text += ": " + result.error.message();
  return text;
}

Server::Server(EventLoop& loop, serial::PortLayer& ports, ServerSettings settings,
               std::ostream& log)
    : loop_(loop), settings_(std::move(settings)), log_(log), line_(ports) {}

Server::~Server() {
  cancel(exchange_timer_);
  cancel(poll_timer_);
  cancel(reopen_timer_);
  for (const auto& [id, client] : clients_) loop_.unwatch(client.socket.get());
  close_listeners();
}

void Server::add_listener(std::unique_ptr<Listener> listener) {
  listeners_.push_back(std::move(listener));
}

void Server::add_status_listener(StatusListener& listener) {
  status_listeners_.push_back(&listener);
}

bool Server::start(std::string& failure) {
  const serial::OpenResult opened = line_.open(settings_.port);
  if (!opened) {
    failure = port_and_device(settings_.port) + ": " + open_failure_text(opened);
    return false;
  }
  if (!open_listeners(failure)) {
    line_.close();
    return false;
  }
  for (StatusListener* listener : status_listeners_) listener->on_link_up();
  poll_module();
  return true;
}

bool Server::submit(const Frame& command, ReplyHandler done) {
  if (!check_holds(command) || !line_.is_open()) return false;
  enqueue({command, std::nullopt, std::move(done), "submitted"});
  return true;
}

bool Server::open_listeners(std::string& failure) {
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

void Server::close_listeners() {
  for (const auto& listener : listeners_) {
    if (listener->fd() >= 0) loop_.unwatch(listener->fd());
    listener->close();
  }
}

void Server::accept_clients(Listener& listener) {
  for (std::size_t round = 0; round < kMostClients; ++round) {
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
    if (clients_.size() >= kMostClients) {
      say("refused a client on " + listener.name() + ": " + std::to_string(kMostClients) +
          " clients are connected");
      continue;
    }
    const int buffer = kClientSendBuffer;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
    const ClientId id = next_client_++;
    const int fd = socket.get();
    clients_.emplace(id, Client{std::move(socket), {}, false});
    loop_.watch(fd, POLLIN, [this, id](short) { read_client(id); });
    if (settings_.verbose) {
      say("client " + std::to_string(id) + " connected on " + listener.name());
    }
  }
}

void Server::read_client(ClientId id) {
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

  ClientFramer::Taken taken =
      client.framer.push(std::span(buffer).first(static_cast<std::size_t>(count)), Clock::now());
  if (taken.over_limit) {
    return drop_client(
        id,
        "more than " + std::to_string(ClientFramer::kMostWaiting) + " frames waiting for the line",
        true);
  }
  for (const Frame& frame : taken.frames) {
    enqueue({frame, id, {}, "client " + std::to_string(id)});
  }
}

void Server::drop_client(ClientId id, const std::string& reason, bool always_log) {
  const auto found = clients_.find(id);
  if (found == clients_.end()) return;
  if (always_log || settings_.verbose) {
    say("client " + std::to_string(id) + " disconnected: " + reason);
  }
  loop_.unwatch(found->second.socket.get());
  clients_.erase(found);
  std::erase_if(queue_, [id](const Request& request) { return request.client == id; });
}

void Server::enqueue(Request request) {
  queue_.push_back(std::move(request));
  schedule_exchange();
}

void Server::schedule_exchange() {
  if (exchange_timer_ || queue_.empty() || !line_.is_open()) return;
  // Through the loop, so that clients ready now are served before the line is taken again.
  exchange_timer_ = loop_.at(Clock::now(), [this] {
    exchange_timer_.reset();
    run_exchange();
  });
}

void Server::run_exchange() {
  if (queue_.empty() || !line_.is_open()) return;
  const Request request = std::move(queue_.front());
  queue_.pop_front();
  cancel(poll_timer_);
  const LineResult result = line_.exchange(request.command);

  if (settings_.verbose) {
    std::string text = request.asker + ": " + decimal_text(request.command) + " -> ";
    if (result.outcome == LineOutcome::Reply) {
      text += decimal_text(result.reply);
      if (!check_holds(result.reply)) text += "  (check value wrong)";
    } else if (result.outcome == LineOutcome::NoReply) {
      text += "no reply";
      if (result.count > 0) text += " (" + std::to_string(result.count) + " bytes)";
    } else {
      text += "link failed";
    }
    if (result.unasked > 0) {
      text += "  (" + std::to_string(result.unasked) + " unasked bytes thrown away)";
    }
    say(text);
  }

  if (result.outcome == LineOutcome::Failed) {
    if (request.done) request.done(std::nullopt);
    return link_failed(result.error);
  }
  answer(request, result);
  arm_poll();
  schedule_exchange();
}

void Server::answer(const Request& request, const LineResult& result) {
  const bool replied = result.outcome == LineOutcome::Reply;
  if (replied) {
    std::uint32_t crc = 0;
    if (const auto status = Decodifica_Retorno(result.reply, crc)) {
      reported_outputs_ = status->Bytes_Saidas;
    }
    for (StatusListener* listener : status_listeners_) {
      listener->on_reply(request.command, result.reply);
    }
  }

  if (!request.client) {
    if (request.done) request.done(replied ? std::optional<Frame>(result.reply) : std::nullopt);
    return;
  }
  const auto found = clients_.find(*request.client);
  if (found == clients_.end()) return;
  Client& client = found->second;
  client.framer.done();
  if (replied) {
    const ssize_t sent = ::send(client.socket.get(), result.reply.data(), result.reply.size(),
                                MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent != static_cast<ssize_t>(result.reply.size())) {
      const bool full = sent >= 0 || errno == EAGAIN;
      return drop_client(*request.client,
                         full ? "does not read its replies"
                              : std::error_code(errno, std::generic_category()).message(),
                         full);
    }
  }
  if (client.input_ended && client.framer.waiting_frames() == 0) {
    drop_client(*request.client, "closed the connection", false);
  }
}

void Server::arm_poll() {
  cancel(poll_timer_);
  poll_timer_ = loop_.at(Clock::now() + settings_.poll, [this] {
    poll_timer_.reset();
    if (queue_.empty()) poll_module();
  });
}

void Server::poll_module() {
  std::uint32_t crc = 0;
  enqueue({Monta_Comando(Cmd_Atualizar, 0, reported_outputs_, kPollPulseTime, crc),
           std::nullopt,
           {},
           "poll"});
}

void Server::link_failed(const std::error_code& error) {
  const std::size_t closing = clients_.size();
  line_.close();
  close_listeners();
  for (const auto& [id, client] : clients_) loop_.unwatch(client.socket.get());
  clients_.clear();
  std::deque<Request> abandoned;
  abandoned.swap(queue_);
  for (const Request& request : abandoned) {
    if (request.done) request.done(std::nullopt);
  }
  cancel(exchange_timer_);
  cancel(poll_timer_);
  say(settings_.port + ": the link failed" + (error ? ": " + error.message() : std::string()) +
      "; closed " + std::to_string(closing) + " client(s); opening the port again every " +
      std::to_string(settings_.reopen_every.count()) + " ms");
  for (StatusListener* listener : status_listeners_) listener->on_link_down();
  waiting_for_port_logged_ = false;
  reopen_timer_ = loop_.at(Clock::now() + settings_.reopen_every, [this] {
    reopen_timer_.reset();
    try_reopen();
  });
}

void Server::try_reopen() {
  const auto again = [this] {
    reopen_timer_ = loop_.at(Clock::now() + settings_.reopen_every, [this] {
      reopen_timer_.reset();
      try_reopen();
    });
  };
  const serial::OpenResult opened = line_.open(settings_.port);
  if (!opened) {
    if (!waiting_for_port_logged_ || settings_.verbose) {
      say(port_and_device(settings_.port) + ": " + open_failure_text(opened) + "; trying again");
      waiting_for_port_logged_ = true;
    }
    return again();
  }
  // Clients are taken only while the port is held, so the two come back together or not at all.
  std::string failure;
  if (!open_listeners(failure)) {
    say(failure + "; trying again");
    line_.close();
    return again();
  }
  say(settings_.port + ": the port is open again");
  for (StatusListener* listener : status_listeners_) listener->on_link_up();
  poll_module();
}

void Server::cancel(std::optional<EventLoop::TimerId>& timer) {
  if (timer) loop_.cancel(*timer);
  timer.reset();
}

void Server::say(const std::string& message) {
  log_ << "kelvrad: " << message << '\n' << std::flush;
}

}  // namespace kelvra::server

#include "server/modbus/modbus_front.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace kelvra::server {

namespace {

using Clock = EventLoop::Clock;
using modbus::Exception;

// When the process has no descriptor left for a new client, the listener rests this long instead
// of waking the loop again at once.
constexpr std::chrono::milliseconds kAcceptRest{100};

// A client keeps its place against newcomers for this long after it connected or asked, so that
// clients reconnecting in a crowd cannot take every place in turn and leave none served.
constexpr std::chrono::seconds kPlaceHeld{1};

// The age register's value for a state older than it can say, or none at all.
constexpr int kMostAgeMs = 0xFFFF;

std::string errno_text() {
  return std::error_code(errno, std::generic_category()).message();
}

}  // namespace

ModbusFront::ModbusFront(EventLoop& loop, Server& server, ModbusSettings settings,
                         std::ostream& log)
    : loop_(loop),
      server_(server),
      settings_(settings),
      log_(log),
      // The context only frames answers onto whichever client's socket it is given; it never
      // connects or listens itself.
      context_(modbus_new_tcp("127.0.0.1", MODBUS_TCP_DEFAULT_PORT)),
      mapping_(modbus_mapping_new_start_address(0, modbus::kCoils, 0, modbus::kDiscreteInputs, 0,
                                                modbus::kHoldingRegisters, 0,
                                                modbus::kInputRegisters)) {
  if (!context_ || !mapping_) throw std::system_error(errno, std::generic_category(), "libmodbus");
}

ModbusFront::~ModbusFront() {
  for (const auto& [id, client] : clients_) {
    loop_.unwatch(client.socket.get());
    if (client.idle) loop_.cancel(*client.idle);
  }
  for (const auto& listener : listeners_) loop_.unwatch(listener->fd());
}

bool ModbusFront::add_listener(std::unique_ptr<TcpListener> listener, std::string& failure) {
  std::error_code error;
  if (!listener->open(error)) {
    failure = "Modbus TCP on " + listener->name() + ": cannot listen: " + error.message();
    return false;
  }
  TcpListener* taken = listener.get();
  listeners_.push_back(std::move(listener));
  loop_.watch(taken->fd(), POLLIN, [this, taken](short) { accept_clients(*taken); });
  return true;
}

void ModbusFront::accept_clients(TcpListener& listener) {
  for (std::size_t round = 0; round < kMostClients; ++round) {
    posix::FileDescriptor socket(
        ::accept4(listener.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!socket) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        say("no descriptor left for a new Modbus client on " + listener.name() + ": " +
            errno_text());
        const int fd = listener.fd();
        loop_.unwatch(fd);
        loop_.at(Clock::now() + kAcceptRest, [this, &listener, fd] {
          loop_.watch(fd, POLLIN, [this, &listener](short) { accept_clients(listener); });
        });
      }
      return;
    }
    if (clients_.size() >= kMostClients && !make_room()) {
      if (settings_.verbose) {
        say("refused a Modbus client on " + listener.name() + ": " + std::to_string(kMostClients) +
            " clients wait for the module");
      }
      continue;
    }
    const int buffer = kClientSendBuffer;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
    const ClientId id = next_client_++;
    const int fd = socket.get();
    Client client;
    client.socket = std::move(socket);
    client.quiet_since = Clock::now();
    clients_.emplace(id, std::move(client));
    loop_.watch(fd, POLLIN, [this, id](short) { read_client(id); });
    arm_idle(id);
    if (settings_.verbose) say("Modbus client " + std::to_string(id) + " connected");
  }
}

bool ModbusFront::make_room() {
  // A client at work has been served, or has a request coming: in part read already, or waiting
  // in its socket, as a client that connected behind a crowd and asked at once has.
  const auto rank = [](const Client& client) {
    std::uint8_t byte = 0;
    const bool at_work = client.served || client.have > 0 ||
                         ::recv(client.socket.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    return std::pair(at_work, client.quiet_since);
  };
  std::optional<std::pair<ClientId, std::pair<bool, Clock::time_point>>> leaving;
  for (const auto& [id, client] : clients_) {
    if (client.busy) continue;
    const auto place = rank(client);
    if (!leaving || place < leaving->second) leaving = std::pair(id, place);
  }
  // The one to leave has only just come or asked: the places are all in use.
  if (!leaving || leaving->second.second > Clock::now() - kPlaceHeld) return false;
  drop_client(leaving->first, "gave its place to a new client", settings_.verbose);
  return true;
}

// One request at a time: only what the request coming still lacks is read, so that a client's
// next requests wait in its socket while this one is served, and each turn of the loop serves
// every ready client once.
void ModbusFront::read_client(ClientId id) {
  const auto found = clients_.find(id);
  if (found == clients_.end()) return;
  Client& client = found->second;
  while (client.have < client.length) {
    const ssize_t count = ::read(client.socket.get(), client.request.data() + client.have,
                                 client.length - client.have);
    if (count < 0) {
      if (errno == EAGAIN || errno == EINTR) return;
      return drop_client(id, errno_text(), false);
    }
    if (count == 0) return drop_client(id, "closed the connection", false);
    client.have += static_cast<std::size_t>(count);
    if (client.have == modbus::kHeaderBytes && client.length == modbus::kHeaderBytes) {
      const auto length = modbus::request_length(std::span(client.request).first(client.have));
      if (!length) return drop_client(id, "sent a header that is no Modbus TCP request", true);
      client.length = *length;
    }
  }
  serve(id);
}

void ModbusFront::serve(ClientId id) {
  Client& client = clients_.at(id);
  client.served = true;
  client.quiet_since = Clock::now();
  arm_idle(id);
  const modbus::Decision decision = modbus::decide(std::span(client.request).first(client.have),
                                                   server_.hub().state(), settings_.unit);
  if (std::holds_alternative<modbus::Malformed>(decision)) {
    return drop_client(id, "sent a malformed request", true);
  }
  if (const auto* write = std::get_if<modbus::Forward>(&decision);
      write && !write->commands.empty()) {
    return forward(id, *write);
  }
  const auto* refusal = std::get_if<modbus::Refuse>(&decision);
  if (!send_answer(client, refusal ? std::optional(refusal->code) : std::nullopt)) {
    return drop_client(id, "does not read its answers", true);
  }
  client.have = 0;
  client.length = modbus::kHeaderBytes;
}

void ModbusFront::forward(ClientId id, const modbus::Forward& write) {
  Client& client = clients_.at(id);
  client.busy = true;
  client.write = write;
  client.failed.reset();
  client.replies_due = 0;
  loop_.unwatch(client.socket.get());
  if (client.idle) loop_.cancel(*client.idle);
  client.idle.reset();
  const ChangeSource source(ChangeSource::Kind::modbus);
  // A write that an interlock forbids in part is refused whole, before any of it goes.
  for (const ModuleCommand& command : write.commands) {
    if (server_.interlock_refusal(command, source)) {
      client.failed = Exception::IllegalValue;
      return take_reply(id, std::nullopt);
    }
  }
  for (const ModuleCommand& command : write.commands) {
    if (server_.submit(command, source,
                       [this, id](const auto& status) { take_reply(id, status); })) {
      ++client.replies_due;
    } else if (!client.failed) {
      client.failed = Exception::PathUnavailable;
    }
  }
  if (client.replies_due == 0) take_reply(id, std::nullopt);
}

void ModbusFront::take_reply(ClientId id, const std::optional<Retorno_Modulo>& status) {
  const auto found = clients_.find(id);
  if (found == clients_.end()) return;
  Client& client = found->second;
  if (!client.failed) {
    if (!status) {
      client.failed = Exception::TargetFailed;
    } else if (!modbus::confirms(client.write, status->Bytes_Saidas)) {
      client.failed = Exception::DeviceFailure;
    }
  }
  if (client.replies_due > 0 && --client.replies_due > 0) return;
  client.busy = false;
  if (!send_answer(client, client.failed))
    return drop_client(id, "does not read its answers", true);
  client.have = 0;
  client.length = modbus::kHeaderBytes;
  loop_.watch(client.socket.get(), POLLIN, [this, id](short) { read_client(id); });
  arm_idle(id);
}

void ModbusFront::fill_mapping() {
  const ModuleSnapshot& state = server_.hub().state();
  for (int n = 1; n <= kPoints; ++n) {
    const auto at = static_cast<std::size_t>(n - 1);
    mapping_->tab_bits[at] = state.status && state.status->Saidas[n] != 0;
    mapping_->tab_input_bits[at] = state.status && state.status->Entradas[n] != 0;
    mapping_->tab_registers[at] = 0;
  }
  const auto confirmed = server_.hub().confirmed_at();
  long long age = kMostAgeMs;
  if (confirmed) {
    age = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *confirmed).count();
  }
  // The hub forgets the status while the module is silent, so a status held means it answers.
  mapping_->tab_input_registers[0] = state.link_up && state.status && !state.silent ? 1 : 0;
  mapping_->tab_input_registers[1] = static_cast<std::uint16_t>(std::clamp(age, 0LL, 0xFFFFLL));
}

bool ModbusFront::send_answer(Client& client, std::optional<Exception> failure) {
  modbus_set_socket(context_.get(), client.socket.get());
  const int request_length = static_cast<int>(client.have);
  int sent = 0;
  if (failure) {
    sent = modbus_reply_exception(context_.get(), client.request.data(),
                                  static_cast<unsigned int>(*failure));
  } else {
    // The mapping is filled afresh for every answer, so that it is never a second copy of the
    // module's state; an answer to a write echoes the request, whatever it leaves in the mapping.
    fill_mapping();
    sent = modbus_reply(context_.get(), client.request.data(), request_length, mapping_.get());
  }
  modbus_set_socket(context_.get(), -1);
  return sent > 0;
}

void ModbusFront::arm_idle(ClientId id) {
  Client& client = clients_.at(id);
  if (client.idle) loop_.cancel(*client.idle);
  client.idle = loop_.at(Clock::now() + settings_.idle, [this, id] {
    const auto found = clients_.find(id);
    if (found == clients_.end()) return;
    found->second.idle.reset();
    drop_client(id, "idle for " + std::to_string(settings_.idle.count()) + " ms", false);
  });
}

void ModbusFront::drop_client(ClientId id, const std::string& reason, bool always_log) {
  const auto found = clients_.find(id);
  if (found == clients_.end()) return;
  if (always_log || settings_.verbose) {
    say("Modbus client " + std::to_string(id) + " disconnected: " + reason);
  }
  // A write in the module's queue still gets its reply; it then finds no client.
  loop_.unwatch(found->second.socket.get());
  if (found->second.idle) loop_.cancel(*found->second.idle);
  clients_.erase(found);
}

void ModbusFront::say(const std::string& message) {
  log_ << "kelvrad: " << message << '\n' << std::flush;
}

}  // namespace kelvra::server

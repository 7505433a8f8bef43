#include "server/control_channel.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "server/listeners.hpp"

namespace kelvra::server {

namespace {

nlohmann::json error_reply(const std::string& message) {
  return {{"error", message}};
}

}  // namespace

ControlChannel::~ControlChannel() {
  for (const auto& [id, client] : clients_) loop_.unwatch(client.socket.get());
  if (listening_) {
    loop_.unwatch(listening_.get());
    ::unlink(path_.c_str());
  }
}

void ControlChannel::handle(const std::string& name, Handler handler) {
  handlers_[name] = std::move(handler);
}

bool ControlChannel::open(const std::string& path, std::optional<gid_t> group,
                          std::string& failure) {
  struct stat found {};
  if (::lstat(path.c_str(), &found) == 0) {
    if (!S_ISSOCK(found.st_mode)) {
      failure = path + ": " + std::make_error_code(std::errc::file_exists).message();
      return false;
    }
    ::unlink(path.c_str());
  }
  std::error_code error;
  listening_ = listen_local(path, group, error);
  if (!listening_) {
    failure = path + ": " + error.message();
    return false;
  }
  path_ = path;
  loop_.watch(listening_.get(), POLLIN, [this](short) { accept_clients(); });
  return true;
}

nlohmann::json ControlChannel::answer(const std::string& line, const ChangeSource& peer) const {
  const nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
  if (request.is_discarded() || !request.is_object()) {
    return error_reply("a request is one JSON object on a line");
  }
  const auto name = request.find("request");
  if (name == request.end() || !name->is_string()) {
    return error_reply("a request names what it asks in \"request\"");
  }
  const auto handler = handlers_.find(name->get<std::string>());
  if (handler == handlers_.end()) {
    return error_reply("this kelvrad does not know the request '" + name->get<std::string>() + "'");
  }
  try {
    return handler->second(request, peer);
  } catch (const std::exception& failure) {
    return error_reply(failure.what());
  }
}

void ControlChannel::accept_clients() {
  for (;;) {
    posix::FileDescriptor socket(
        ::accept4(listening_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!socket) return;
    if (clients_.size() >= kMostClients) {
      log_ << "kelvrad: refused a client on " << path_ << ": " << kMostClients
           << " clients are connected there\n";
      continue;
    }
    const ClientId id = next_client_++;
    const int fd = socket.get();
    clients_.emplace(
        id,
        Client{
            std::move(socket), ChangeSource(ChangeSource::Kind::ctl, peer_pid(fd)), {}, {}, false});
    loop_.watch(fd, POLLIN, [this, id](short) { read_client(id); });
  }
}

void ControlChannel::read_client(ClientId id) {
  const auto found = clients_.find(id);
  if (found == clients_.end()) return;
  Client& client = found->second;
  std::array<char, 4096> buffer;
  const ssize_t count = ::read(client.socket.get(), buffer.data(), buffer.size());
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (count <= 0) {
    client.input_ended = true;
    return send(id);
  }
  client.received.append(buffer.data(), static_cast<std::size_t>(count));
  std::size_t end;
  while ((end = client.received.find('\n')) != std::string::npos) {
    const std::string line = client.received.substr(0, end);
    client.received.erase(0, end + 1);
    client.unsent += answer(line, client.peer).dump() + "\n";
  }
  if (client.received.size() > kLongestRequest || client.unsent.size() > kMostUnsent) {
    return drop(id);
  }
  send(id);
}

void ControlChannel::send(ClientId id) {
  const auto found = clients_.find(id);
  if (found == clients_.end()) return;
  Client& client = found->second;
  while (!client.unsent.empty()) {
    const ssize_t sent =
        ::send(client.socket.get(), client.unsent.data(), client.unsent.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno == EAGAIN) {
      // Nothing more is read from it until its replies are out.
      loop_.watch(client.socket.get(), POLLOUT, [this, id](short) { send(id); });
      return;
    }
    if (sent < 0) return drop(id);
    client.unsent.erase(0, static_cast<std::size_t>(sent));
  }
  if (client.input_ended) return drop(id);
  loop_.watch(client.socket.get(), POLLIN, [this, id](short) { read_client(id); });
}

void ControlChannel::drop(ClientId id) {
  const auto found = clients_.find(id);
  if (found == clients_.end()) return;
  loop_.unwatch(found->second.socket.get());
  clients_.erase(found);
}

}  // namespace kelvra::server

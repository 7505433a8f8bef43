#include "ctl/control_request.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "posix/file_descriptor.hpp"
#include "posix/wait_fd.hpp"
#include "serial/server_socket.hpp"
#include "serial/unix_port.hpp"

namespace kelvra::ctl {

namespace {

std::string errno_text() {
  return std::error_code(errno, std::generic_category()).message();
}

posix::FileDescriptor connect_local(const std::string& path, std::string& failure) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    failure = path + ": " + std::make_error_code(std::errc::filename_too_long).message();
    return {};
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  posix::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket ||
      ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    failure = path + ": " + errno_text();
    return {};
  }
  return socket;
}

}  // namespace

std::optional<nlohmann::json> control_request(const std::string& port_name,
                                              const nlohmann::json& request, std::string& failure) {
  const std::string served = serial::served_name(port_name);
  if (!serial::is_unix_name(served)) {
    failure = "no server (kelvrad) serves " + port_name;
    return std::nullopt;
  }
  const std::string path =
      serial::control_socket_for(std::string_view(served).substr(serial::kUnixPrefix.size()));
  const posix::FileDescriptor socket = connect_local(path, failure);
  if (!socket) return std::nullopt;

  const std::string line = request.dump() + "\n";
  for (std::size_t sent = 0; sent < line.size();) {
    const ssize_t count =
        ::send(socket.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      failure = path + ": " + errno_text();
      return std::nullopt;
    }
    sent += static_cast<std::size_t>(count);
  }
  ::shutdown(socket.get(), SHUT_WR);

  const auto deadline = std::chrono::steady_clock::now() + kControlReplyWait;
  std::string received;
  std::array<char, 65536> buffer;
  while (received.find('\n') == std::string::npos) {
    std::error_code error;
    if (posix::wait_fd(socket.get(), POLLIN, deadline, error) == 0) {
      failure = path + ": " + (error ? error.message() : "the server did not answer in time");
      return std::nullopt;
    }
    const ssize_t count = ::read(socket.get(), buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      failure = path + ": " + (count < 0 ? errno_text() : "the server closed without an answer");
      return std::nullopt;
    }
    received.append(buffer.data(), static_cast<std::size_t>(count));
  }
  nlohmann::json reply =
      nlohmann::json::parse(received.substr(0, received.find('\n')), nullptr, false);
  if (reply.is_discarded() || !reply.is_object()) {
    failure = path + ": the server's answer is no JSON object";
    return std::nullopt;
  }
  return reply;
}

}  // namespace kelvra::ctl

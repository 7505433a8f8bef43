/*
 * Gives the tests a blocking client that speaks raw frames over a local or TCP socket, with
 * deadlines on reading only. local and tcp return a client either way: the socket is handed over
 * only after connect succeeds, otherwise the error is kept. receive and closed_by_server share one
 * wait helper and both consume bytes, so closed_by_server discards replies not yet read.
 */
#include "tests/server/frame_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "protocol/bit_packing.hpp"
#include "protocol/command_frame.hpp"

namespace kelvra::server::testing {

namespace {

using Clock = std::chrono::steady_clock;

// True means that recv will not block, which includes end of stream and socket errors as well as
// data.
bool wait_readable(int fd, Clock::time_point deadline) {
  while (true) {
    // Worked out afresh each round, so that a signal interrupting poll does not stretch the total
    // wait.
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
    // A negative time-out would make poll wait for ever.
    if (left < 0) return false;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

FrameClient FrameClient::local(const std::string& path) {
  FrameClient client;
  posix::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // errno is saved before the local descriptor is closed on return, which could overwrite it.
    client.error_ = {errno, std::generic_category()};
    return client;
  }
  client.socket_ = std::move(socket);
  return client;
}

FrameClient FrameClient::tcp(const std::string& host, std::uint16_t port) {
  FrameClient client;
  posix::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    client.error_ = {errno, std::generic_category()};
    return client;
  }
  client.socket_ = std::move(socket);
  return client;
}

bool FrameClient::send(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and
    // end the test process.
    const ssize_t sent = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The kernel may take only part: if 8000 of 20000 bytes go out, the next round sends the other
    // 12000.
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<Frame> FrameClient::receive(Millis wait) {
  // One deadline covers the whole frame, so bytes trickling in do not extend it.
  const auto deadline = Clock::now() + wait;
  Frame frame{};
  std::size_t got = 0;
  while (got < frame.size()) {
    if (!wait_readable(socket_.get(), deadline)) return std::nullopt;
    const ssize_t count = ::recv(socket_.get(), frame.data() + got, frame.size() - got, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return std::nullopt;
    got += static_cast<std::size_t>(count);
  }
  return frame;
}

bool FrameClient::closed_by_server(Millis wait) {
  const auto deadline = Clock::now() + wait;
  while (wait_readable(socket_.get(), deadline)) {
    std::uint8_t scrap[256];
    const ssize_t count = ::recv(socket_.get(), scrap, sizeof(scrap), 0);
    // Zero is an orderly close, and an error such as a reset counts as closed too; an interrupted
    // or empty read goes back to waiting.
    if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) return true;
  }
  return false;
}

Frame command(std::uint8_t code, int output, std::uint8_t pulse) {
  std::uint32_t crc = 0;
  return Monta_Comando(static_cast<Comando>(code), output, PackedBits{}, pulse, crc);
}

std::uint16_t free_tcp_port() {
  // The port is left at 0, so bind lets the kernel pick a free one and getsockname reads it back.
  // Closing the socket on return releases the port without reserving it.
  const posix::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

std::size_t open_descriptors(int pid) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    ++count;
  }
  return count;
}

}  // namespace kelvra::server::testing

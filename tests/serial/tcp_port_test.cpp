#include "serial/tcp_port.hpp"

#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <numeric>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "posix/file_descriptor.hpp"
#include "serial/tcp_error.hpp"
#include "tests/serial/line_settings.hpp"
#include "tests/support/ser2net_process.hpp"
#include "tests/support/unanswering_server.hpp"

namespace kelvra::serial {
namespace {

using testing::k9600_8N1;
using testing::kCalibrated;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using posix::FileDescriptor;

Bytes counting(std::size_t count, std::uint8_t first = 1) {
  Bytes bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// A TCP server on the loopback interface, standing in for the far end, with one accepted client.
class LoopbackServer {
 public:
  LoopbackServer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::listen(listener_.get(), 4) != 0) {
      throw std::runtime_error("no loopback server");
    }
    port_ = ntohs(address.sin_port);
  }

  std::string name() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

  bool accept(std::chrono::milliseconds wait = 2s) {
    pollfd entry{listener_.get(), POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(wait.count())) != 1) return false;
    client_ = FileDescriptor(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return static_cast<bool>(client_);
  }
  void send(std::string_view bytes) { ::send(client_.get(), bytes.data(), bytes.size(), 0); }
  void send(const Bytes& bytes) { ::send(client_.get(), bytes.data(), bytes.size(), 0); }
  Bytes receive(std::size_t count) {
    Bytes bytes(count);
    std::size_t got = 0;
    while (got < count) {
      pollfd entry{client_.get(), POLLIN, 0};
      if (::poll(&entry, 1, 2000) != 1) break;
      const ssize_t n = ::recv(client_.get(), bytes.data() + got, count - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  }
  void close() { client_ = FileDescriptor(); }
  // Closes with a reset rather than an orderly end.
  void reset() {
    const linger abort{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(client_.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close();
  }

 private:
  FileDescriptor listener_;
  FileDescriptor client_;
  std::uint16_t port_ = 0;
};

std::unique_ptr<Connection> open_configured(const std::string& name, std::error_code& error) {
  std::unique_ptr<Connection> connection = open_tcp_port(name, error);
  if (connection) {
    Dcb dcb;
    EXPECT_TRUE(connection->GetCommState(dcb));
    EXPECT_TRUE(connection->SetCommState(k9600_8N1));
    EXPECT_TRUE(connection->SetupComm(14, 14));
    EXPECT_TRUE(connection->SetCommTimeouts(kCalibrated));
    EXPECT_TRUE(connection->EscapeCommFunction(Escape::SETDTR));
    EXPECT_TRUE(connection->EscapeCommFunction(Escape::CLRRTS));
  }
  return connection;
}

TEST(TcpPort, EveryLineStepSucceedsAndTheFrameGoesBothWays) {
  LoopbackServer server;
  std::error_code error;
  const auto connection = open_configured(server.name(), error);
  ASSERT_NE(connection, nullptr) << error.message();
  ASSERT_TRUE(server.accept());
  Dcb dcb;
  EXPECT_TRUE(connection->GetCommState(dcb));
  EXPECT_EQ(dcb, k9600_8N1);

  std::size_t count = 0;
  EXPECT_TRUE(connection->WriteFile(counting(14), count));
  EXPECT_EQ(count, 14u);
  EXPECT_EQ(server.receive(14), counting(14));

  server.send(counting(14, 100));
  std::this_thread::sleep_for(20ms);
  std::array<std::uint8_t, 14> frame{};
  EXPECT_TRUE(connection->ReadFile(frame, count));
  EXPECT_EQ(count, 14u);
  EXPECT_EQ(Bytes(frame.begin(), frame.end()), counting(14, 100));
}

TEST(TcpPort, ReadsKeepTheTimeOutsOfASerialPort) {
  LoopbackServer server;
  std::error_code error;
  const auto connection = open_configured(server.name(), error);
  ASSERT_NE(connection, nullptr) << error.message();
  ASSERT_TRUE(server.accept());
  std::array<std::uint8_t, 14> frame{};
  std::size_t count = 99;

  // Silence is no failure, and the read gives up at about 15 ms.
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(connection->ReadFile(frame, count));
  EXPECT_EQ(count, 0u);
  EXPECT_LT(Clock::now() - start, 200ms);

  // Never more than asked: what is beyond the frame stays for the next read.
  server.send(counting(20));
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(connection->ReadFile(frame, count));
  EXPECT_EQ(count, 14u);
  EXPECT_TRUE(connection->ReadFile(frame, count));
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(frame[0], 15);

  // A pause longer than the read's limits ends it with the bytes that came: the rest of the frame
  // is sent only once that read is over, however late the machine lets it end.
  server.send(counting(5));
  EXPECT_TRUE(connection->ReadFile(frame, count));
  EXPECT_EQ(count, 5u);
  server.send(counting(9, 6));
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(connection->ReadFile(frame, count));
  EXPECT_EQ(count, 9u);
  EXPECT_EQ(frame[0], 6);
}

// A connection that ends, in an orderly way or by a reset, is what an unplugged module is to a
// serial port: every read fails, and writes fail without ending the program (no SIGPIPE).
TEST(TcpPort, AConnectionTheFarSideEndsFailsEveryRead) {
  for (const bool by_reset : {false, true}) {
    SCOPED_TRACE(by_reset ? "reset" : "closed");
    LoopbackServer server;
    std::error_code error;
    const auto connection = open_configured(server.name(), error);
    ASSERT_NE(connection, nullptr) << error.message();
    ASSERT_TRUE(server.accept());
    server.send(counting(3));
    std::this_thread::sleep_for(20ms);
    by_reset ? server.reset() : server.close();
    std::this_thread::sleep_for(20ms);

    std::array<std::uint8_t, 14> frame{};
    std::size_t count = 0;
    // The bytes sent before the end may still be handed over, but the read fails all the same.
    EXPECT_FALSE(connection->ReadFile(frame, count));
    EXPECT_LE(count, 3u);
    EXPECT_EQ(connection->last_error(), by_reset ? std::make_error_code(std::errc::connection_reset)
                                                 : make_error_code(TcpError::ClosedByFarSide));
    for (int n = 0; n < 3; ++n) {
      EXPECT_FALSE(connection->ReadFile(frame, count));
      EXPECT_EQ(count, 0u);
    }
    bool any_write_failed = false;
    for (int n = 0; n < 3; ++n) {
      any_write_failed = !connection->WriteFile(counting(14), count) || any_write_failed;
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(any_write_failed);
  }
}

// A server that is gone fails every write, while bytes it sent before may still be waiting: a
// write that fails for good ends the connection, and the next read fails at once with the write's
// reason instead of handing those bytes over as if the line were still there.
TEST(TcpPort, AWriteThatFailsForGoodFailsTheNextRead) {
  LoopbackServer server;
  std::error_code error;
  const auto connection = open_configured(server.name(), error);
  ASSERT_NE(connection, nullptr) << error.message();
  ASSERT_TRUE(server.accept());
  server.send(counting(3));
  server.close();

  // The first write after the end may still be taken; the reset it brings back fails a later one.
  std::size_t count = 0;
  bool write_failed = false;
  const Clock::time_point deadline = Clock::now() + 2s;
  while (!write_failed && Clock::now() < deadline) {
    write_failed = !connection->WriteFile(counting(14), count);
    if (!write_failed) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(write_failed);
  const std::error_code reason = connection->last_error();
  EXPECT_TRUE(reason == std::errc::broken_pipe || reason == std::errc::connection_reset)
      << reason.message();

  std::array<std::uint8_t, 14> frame{};
  for (int n = 0; n < 2; ++n) {
    EXPECT_FALSE(connection->ReadFile(frame, count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(connection->last_error(), reason);
  }
}

TEST(TcpPort, AClosedPortIsRefusedAtOnce) {
  const std::uint16_t port = testing::free_loopback_port();
  for (const std::string host : {"127.0.0.1", "[::1]", "localhost"}) {
    SCOPED_TRACE(host);
    std::error_code error;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(open_tcp_port("tcp://" + host + ":" + std::to_string(port), error), nullptr);
    EXPECT_EQ(error, std::errc::connection_refused);
    EXPECT_LT(Clock::now() - start, 1s);
  }
}

TEST(TcpPort, LocalhostReachesAServerOnTheIpv4LoopbackAddress) {
  LoopbackServer server;
  const std::string name = server.name();
  std::error_code error;
  EXPECT_NE(open_tcp_port("tcp://localhost" + name.substr(name.rfind(':')), error), nullptr)
      << error.message();
}

TEST(TcpPort, AServerThatDoesNotAnswerIsGivenUpAfterTwoSeconds) {
  const testing::UnansweringServer server;
  std::error_code error;
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(open_tcp_port(server.port_name(), error), nullptr);
  const auto took = Clock::now() - start;
  EXPECT_EQ(error, std::errc::timed_out);
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 3s);
}

// ser2net's answers when it cannot serve a connection, word for word.
TEST(TcpPort, AServerThatClosesAtOnceRefusesTheOpening) {
  struct Row {
    const char* said;
    std::error_code error;
  };
  const Row rows[] = {
      {"Port already in use\r\n", std::make_error_code(std::errc::device_or_resource_busy)},
      {"Device open failure: Value or file not found\r\n", make_error_code(TcpError::ClosedAtOnce)},
      {"", make_error_code(TcpError::ClosedAtOnce)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.said);
    LoopbackServer server;
    std::thread refusing([&] {
      if (!server.accept()) return;
      server.send(std::string_view(row.said));
      server.close();
    });
    std::error_code error;
    EXPECT_EQ(open_tcp_port(server.name(), error), nullptr);
    EXPECT_EQ(error, row.error);
    refusing.join();
  }
}

// Bytes alone are no refusal: a module's stray bytes stay for the first read.
TEST(TcpPort, BytesWithoutAnEndAreKeptForTheFirstRead) {
  LoopbackServer server;
  std::thread talking([&] {
    if (server.accept()) server.send(counting(2, 7));
  });
  std::error_code error;
  const auto connection = open_configured(server.name(), error);
  talking.join();
  ASSERT_NE(connection, nullptr) << error.message();
  std::array<std::uint8_t, 14> frame{};
  std::size_t count = 0;
  EXPECT_TRUE(connection->ReadFile(frame, count));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(frame[0], 7);
}

TEST(TcpPort, ABadNameOrAnUnknownHostOpensNothing) {
  struct Row {
    const char* name;
    std::error_code error;
  };
  const Row rows[] = {
      {"tcp://127.0.0.1", make_error_code(TcpError::MissingPort)},
      {"tcp://127.0.0.1:0", make_error_code(TcpError::PortOutOfRange)},
      {"tcp://127.0.0.1:70000", make_error_code(TcpError::PortOutOfRange)},
      {"tcp://plant-pc-3.invalid:3001", std::error_code(EAI_NONAME, resolver_category())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::error_code error;
    EXPECT_EQ(open_tcp_port(row.name, error), nullptr);
    EXPECT_EQ(error, row.error);
  }
}

}  // namespace
}  // namespace kelvra::serial

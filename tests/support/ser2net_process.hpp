#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "posix/child_process.hpp"

namespace kelvra::testing {

// A real ser2net serving one serial device on a free TCP port of the loopback interface, in raw
// mode, with its configuration in a scratch folder of its own. The constructor returns once the
// port accepts connections (ready() says whether it came up). Whatever happens in a test, the
// destructor stops it: SIGTERM, then SIGKILL if it has not ended within a second; should the test
// die without its destructors, ser2net ends with it (posix::ChildProcess).
class Ser2netProcess {
 public:
  // `device` may be a symbolic link (ser2net is given the path it points to); `line` is ser2net's
  // line setting, such as "9600n81".
  explicit Ser2netProcess(const std::string& device, const std::string& line = "9600n81");
  Ser2netProcess(const Ser2netProcess&) = delete;
  Ser2netProcess& operator=(const Ser2netProcess&) = delete;
  ~Ser2netProcess();

  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  // The port name to type: "tcp://127.0.0.1:PORT".
  std::string port_name() const;
  // Its configuration file, as written.
  std::string configuration() const;
  // What it wrote on its standard output and error so far.
  std::string log() const;

  // Stops it (SIGTERM) and waits for it to end; true when it has.
  bool stop(std::chrono::milliseconds timeout = std::chrono::milliseconds{2000});

 private:
  bool start(const std::string& device, const std::string& line);

  std::filesystem::path folder_;
  std::unique_ptr<posix::ChildProcess> process_;
  std::uint16_t port_ = 0;
  bool ready_ = false;
};

// A TCP port of the loopback interface on which nothing listens now.
std::uint16_t free_loopback_port();

// Whether something listens on `port` of the loopback interface, from the kernel's table of
// sockets (no connection is made, which ser2net would answer by opening its device).
bool listening_on_loopback(std::uint16_t port);

}  // namespace kelvra::testing

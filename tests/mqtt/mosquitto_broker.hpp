#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "posix/child_process.hpp"
#include "posix/scratch_folder.hpp"

namespace kelvra::mqtt::testing {

// A real mosquitto on a free port of the loopback interface, with its configuration in a scratch
// folder of its own and nothing kept between runs. The constructor returns once it listens
// (ready() says whether it came up); the destructor stops it by its pid.
class MosquittoBroker {
 public:
  // `extra` goes into the configuration after the listener line (TLS files, password file).
  explicit MosquittoBroker(std::string extra = "allow_anonymous true\n");
  MosquittoBroker(const MosquittoBroker&) = delete;
  MosquittoBroker& operator=(const MosquittoBroker&) = delete;

  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
  const posix::ScratchFolder& folder() const { return folder_; }

  // Stops it and waits for it to end.
  void stop();
  // Starts it again on the same port; true once it listens.
  bool start();

 private:
  posix::ScratchFolder folder_{"kelvra-mosquitto-"};
  std::uint16_t port_ = 0;
  std::unique_ptr<posix::ChildProcess> process_;
  bool ready_ = false;
};

}  // namespace kelvra::mqtt::testing

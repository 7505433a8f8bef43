/*
 * Runs mosquitto as a child process that listens on loopback only. The constructor picks the port
 * and writes the configuration once, and later calls of stop() and start() use both again, so a
 * client can reconnect to the same address. ready_ holds only the result of the first start.
 */
#include "tests/mqtt/mosquitto_broker.hpp"

#include <csignal>
#include <fstream>
#include <thread>

#include "tests/support/ser2net_process.hpp"

namespace kelvra::mqtt::testing {

namespace {

constexpr auto kStartTime = std::chrono::seconds(10);

}  // namespace

MosquittoBroker::MosquittoBroker(std::string extra) {
  port_ = kelvra::testing::free_loopback_port();
  std::ofstream(folder_ / "mosquitto.conf") << "listener " << port_ << " 127.0.0.1\n"
                                            << "persistence false\n"
                                            << "log_dest none\n"
                                            << extra;
  ready_ = start();
}

void MosquittoBroker::stop() {
  if (!process_) return;
  process_->signal(SIGTERM);
  process_->wait(std::chrono::seconds(5));
  process_.reset();
}

bool MosquittoBroker::start() {
  // A child still running would hold the port, so it is ended first.
  stop();
  posix::ChildProcess::Options options;
  options.keep_output = false;
  options.keep_errors = false;
  process_ = std::make_unique<posix::ChildProcess>(
      std::vector<std::string>{"mosquitto", "-c", (folder_ / "mosquitto.conf").string()}, options);
  if (!process_->started()) return false;
  const auto deadline = std::chrono::steady_clock::now() + kStartTime;
  while (std::chrono::steady_clock::now() < deadline) {
    if (kelvra::testing::listening_on_loopback(port_)) return true;
    // The short wait is also the pause between two tries, and it ends the loop early when
    // mosquitto exits, for example over a bad configuration.
    if (process_->wait(std::chrono::milliseconds(20))) return false;
  }
  return false;
}

}  // namespace kelvra::mqtt::testing

#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sim_process.hpp"

namespace kelvra::ctl::testing {

// The simulated module, pacing its replies as a 9600-baud line, and the port it serves.
struct Module {
  explicit Module(std::vector<std::string> args = {})
      : sim(args), port(sim.read_line().value_or("")) {}

  // The simulator's own view of its outputs, "1000 00000000 00000000" (outputs 1 to 20).
  std::string outputs() {
    sim.write_input("out?\n");
    const std::string line = sim.read_line().value_or("");
    return line.rfind("out: ", 0) == 0 ? line.substr(5) : line;
  }
  // Waits (loosely) until its outputs are `expected`, as when a pulse ends by itself.
  bool await_outputs(const std::string& expected) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (outputs() != expected) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  void command(const std::string& line) {
    sim.write_input(line + "\n");
    sim.write_input("in?\n");  // answered once the line before it has been taken
    sim.read_line();
  }
  // The commands it received with the given code, from its log.
  int received(int code) {
    const std::string log = sim.error_text();
    int count = 0;
    const std::string head = "rx " + std::to_string(code) + " ";
    for (std::size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
      if (at == 0 || log[at - 1] == '\n') ++count;
    }
    return count;
  }
  // Waits (loosely) until it has received `count` commands with the given code; its log needs -v.
  bool await_received(int code, int count) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received(code) < count) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  sim::testing::SimProcess sim;
  std::string port;
};

inline std::vector<std::string> with_port(const Module& module, std::vector<std::string> args) {
  args.insert(args.end(), {"-p", module.port});
  return args;
}

}  // namespace kelvra::ctl::testing

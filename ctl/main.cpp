#include <fcntl.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "ctl/exit_status.hpp"
#include "ctl/messages.hpp"
#include "ctl/program.hpp"
#include "ctl/signal_stop.hpp"
#include "ctl/system_ports.hpp"

namespace {

// Started with a standard stream closed, the port would take its number and results would be
// written to the module; /dev/null takes the place instead.
void fill_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0) ::open("/dev/null", O_RDWR);
  }
}

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
  fill_standard_streams();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    kelvra::ctl::ProgramEnvironment environment;
    environment.port_variable = variable("KELVRA_PORT");
    // Where /sys, /dev and /proc are looked up by ports, udev-rule and the choice of a port; tests
    // point it at a made-up tree.
    if (const auto root = variable("KELVRA_CTL_SYSTEM_ROOT"); root && !root->empty()) {
      environment.system.root = *root;
    }
    const auto ports = kelvra::ctl::make_port_layer();
    kelvra::ctl::SignalStop stop;
    return kelvra::ctl::run_program(args, environment, *ports, stop, std::cout, std::cerr);
  } catch (const std::exception& error) {
    kelvra::ctl::say(std::cerr, error.what());
    return kelvra::ctl::kNoAnswer;
  }
}

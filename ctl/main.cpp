#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "ctl/exit_status.hpp"
#include "ctl/messages.hpp"
#include "ctl/program.hpp"
#include "ctl/signal_stop.hpp"
#include "posix/standard_streams.hpp"
#include "serial/system_port.hpp"

namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The port has been given back: the program ends by the signal that stopped it, as if it had
// not been caught, so that the shell sees what happened.
[[noreturn]] void end_by(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace

int main(int argc, char** argv) {
  // With a standard stream closed, the port would take its number and results would go to the
  // module.
  kelvra::posix::fill_standard_streams();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    kelvra::ctl::ProgramEnvironment environment;
    environment.port_variable = variable("KELVRA_PORT");
    // Where /sys, /dev and /proc are looked up by ports, udev-rule and the choice of a port; tests
    // point it at a made-up tree.
    if (const auto root = variable("KELVRA_CTL_SYSTEM_ROOT"); root && !root->empty()) {
      environment.system.root = *root;
    }
    environment.input = &std::cin;
    const auto ports = kelvra::serial::make_port_layer();
    kelvra::ctl::SignalStop stop(STDOUT_FILENO);
    stop.arm();
    const kelvra::ctl::ExitStatus status =
        kelvra::ctl::run_program(args, environment, *ports, stop, std::cout, std::cerr);
    if (status == kelvra::ctl::kStoppedBySignal) end_by(stop.caught());
    return status;
  } catch (const std::exception& error) {
    kelvra::ctl::say(std::cerr, error.what());
    return kelvra::ctl::kNoAnswer;
  }
}

#include <signal.h>

#include <csignal>
#include <exception>
#include <iostream>
#include <string_view>
#include <variant>
#include <vector>

#include "posix/standard_streams.hpp"
#include "sim/options.hpp"
#include "sim/simulator.hpp"

namespace {

volatile std::sig_atomic_t stop_requested = 0;

extern "C" void request_stop(int) {
  stop_requested = 1;
}

// The stop signals stay blocked except inside the simulator's wait, so none slips in between its
// check of the flag and the wait. Gives the mask to wait with.
sigset_t catch_stop_signals() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&stop_signals, signal);
    sigaction(signal, &action, nullptr);
  }
  sigset_t wait_mask;
  sigprocmask(SIG_BLOCK, &stop_signals, &wait_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&wait_mask, signal);
  std::signal(SIGPIPE, SIG_IGN);
  // Started in the background of an interactive shell, reading the terminal must give an error
  // (taken as the end of input) rather than stop the simulator.
  std::signal(SIGTTIN, SIG_IGN);
  std::signal(SIGTTOU, SIG_IGN);
  return wait_mask;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto parsed = kelvra::sim::parse_options(args);
  if (const auto* error = std::get_if<kelvra::sim::OptionError>(&parsed)) {
    std::cerr << "kelvra-module-sim: " << error->message << '\n';
    return 2;
  }
  const auto& options = std::get<kelvra::sim::Options>(parsed);
  if (options.help) {
    std::cout << kelvra::sim::usage_text();
    return 0;
  }

  // With a standard stream closed, the port would take its number and be read as the console.
  kelvra::posix::fill_standard_streams();
  const sigset_t wait_mask = catch_stop_signals();
  try {
    kelvra::sim::Simulator simulator(options, std::cout, std::cerr);
    simulator.run(stop_requested, wait_mask);
  } catch (const std::exception& error) {
    std::cerr << "kelvra-module-sim: " << error.what() << '\n';
    return 1;
  }
  return 0;
}

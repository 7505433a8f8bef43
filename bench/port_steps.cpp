// How long the port steps hold the window's thread on a pseudo-terminal, where the far end is this
// program itself: a silent module, a whole frame waiting, a frame in two parts and a lone byte.
//
//   kelvra_bench_port_steps [calls]      (1000 calls per case unless told)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "panel/poll_exchange.hpp"
#include "posix/pseudo_terminal.hpp"
#include "serial/serial_link.hpp"
#include "serial/termios_port.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
using kelvra::Frame;
using kelvra::kFrameSize;
using kelvra::panel::ReadOutcome;

class Module {
 public:
  const std::string& port() const { return pty_.slave_path; }
  void send(const Bytes& bytes) {
    if (::write(pty_.master.get(), bytes.data(), bytes.size()) !=
        static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("write to the pseudo-terminal failed");
    }
  }

 private:
  kelvra::posix::PseudoTerminal pty_ = kelvra::posix::open_pseudo_terminal();
};

// What the panel writes into its count display for this read: the first read's count when a
// completing read followed, nothing otherwise.
std::string label15(const kelvra::panel::ReadResult& result) {
  if (result.outcome != ReadOutcome::Frame || result.first_count >= kFrameSize) return "";
  return std::to_string(result.first_count);
}

Bytes counting(std::size_t count, std::uint8_t first) {
  Bytes bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

struct Case {
  const char* name;
  double bound_ms;
  ReadOutcome expected;
  const char* label15;           // the count shown for a short first read; empty when none
  std::function<void()> before;  // the far end's part, started just before each call
};

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(const std::vector<double>& sorted, double p) {
  const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[index];
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (calls <= 0) {
    std::fprintf(stderr, "usage: %s [calls]\n", argv[0]);
    return 2;
  }
  Module module;
  kelvra::serial::TermiosPortLayer ports;
  kelvra::serial::SerialLink link(ports);
  if (const kelvra::serial::OpenResult opened = link.Abre_Porta(module.port()); !opened) {
    std::fprintf(stderr, "%s: %s\n", module.port().c_str(), opened.error.message().c_str());
    return 1;
  }

  constexpr auto kGap = 8ms;
  // A read that times out cannot end before its deadline; the scheduler adds its wake-up latency.
  constexpr double kWakeUpSlack = 1.0;
  std::thread late;
  const Case cases[] = {
      {"silent module", 15, ReadOutcome::Nothing, "", [] {}},
      {"whole frame waiting", 15, ReadOutcome::Frame, "", [&] { module.send(counting(14, 1)); }},
      {"5 bytes, 8 ms gap, 9 bytes", 29, ReadOutcome::Frame, "5",
       [&] {
         module.send(counting(5, 1));
         late = std::thread([&module, due = Clock::now() + kGap] {
           std::this_thread::sleep_until(due);
           module.send(counting(9, 6));
         });
       }},
      {"1 byte, then silence", 29, ReadOutcome::Frame, "1", [&] { module.send(counting(1, 1)); }},
  };

  std::printf("Le_Retorno on %s, %d calls per case (times in ms)\n", module.port().c_str(), calls);
  std::printf("%-28s %9s %9s %9s %7s %6s %s\n", "case", "median", "p99", "max", "bound", "late",
              "as expected");
  for (const Case& c : cases) {
    std::vector<double> took;
    int expected = 0;
    for (int call = 0; call < calls; ++call) {
      Frame buffer;
      c.before();
      const auto start = Clock::now();
      const kelvra::panel::ReadResult result = kelvra::panel::Le_Retorno(link, buffer);
      took.push_back(milliseconds(Clock::now() - start));
      if (late.joinable()) late.join();
      expected += result.outcome == c.expected && label15(result) == c.label15;
    }
    std::sort(took.begin(), took.end());
    const auto late_calls = std::count_if(took.begin(), took.end(),
                                          [&](double t) { return t > c.bound_ms + kWakeUpSlack; });
    std::printf("%-28s %9.4f %9.4f %9.4f %7.1f %6td %d/%d\n", c.name, percentile(took, 0.5),
                percentile(took, 0.99), took.back(), c.bound_ms, late_calls, expected, calls);
  }
  std::printf("late: calls over the bound by more than %.1f ms\n", kWakeUpSlack);
  return 0;
}

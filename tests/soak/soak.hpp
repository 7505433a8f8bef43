#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>

namespace kelvra::soak {

struct SoakSettings {
  long exchanges = 2000;  // commands the module is to take
  std::uint32_t seed = 20240611;
  int hangup_after = 250;  // replies on one port before it hangs up
  int replug_after_ms = 200;
  double crc_probability = 0.01;      // of a reply's check value being spoilt
  double split_probability = 0.10;    // of a reply going out in two parts
  double stray_probability = 0.05;    // of stray bytes behind a reply
  double silence_probability = 0.02;  // of a silence of a few actions starting

  // KELVRA_SOAK_EXCHANGES and KELVRA_SOAK_SEED, when set, take the place of the first two.
  static SoakSettings from_environment();
};

struct SoakFigures {
  long exchanges = 0;  // commands the module took
  long replies = 0;    // replies it sent
  long damaged = 0;    // of those, with a spoilt check value
  long split = 0;      // sent in two parts
  long stray = 0;      // with stray bytes behind them
  long withheld = 0;   // commands met with silence
  long applied = 0;    // replies the panel applied
  long refused = 0;    // frames the panel showed and refused ("Erro de CRC")
  long short_reads = 0;
  long misaligned = 0;     // whole 14-byte frames read that did not start at a reply
  long chance_passes = 0;  // of those, frames whose check value held all the same
  long idle_ticks = 0;     // poll ticks that found nothing
  long hangups = 0;
  long resets = 0;         // communication-failure resets
  long refused_opens = 0;  // openings tried while the module was unplugged
  long pulse_text_errors = 0;
  std::chrono::steady_clock::duration longest_handler{};
  std::chrono::steady_clock::duration elapsed{};
};

std::ostream& operator<<(std::ostream& out, const SoakFigures& figures);

// What went wrong, with the last events before it.
class SoakFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs the panel against the simulated module over a pseudo-terminal, with faults on the line,
// until the module has taken `settings.exchanges` commands. Throws SoakFailure.
SoakFigures run_soak(const SoakSettings& settings);

// This process's open file descriptors and what each refers to.
std::map<int, std::string> open_descriptors();

}  // namespace kelvra::soak

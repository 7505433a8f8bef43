#pragma once

#include <signal.h>

#include <csignal>
#include <optional>
#include <ostream>
#include <random>

#include "protocol/frame_scanner.hpp"
#include "sim/clock.hpp"
#include "sim/console.hpp"
#include "sim/faults.hpp"
#include "sim/line_queue.hpp"
#include "sim/module.hpp"
#include "sim/options.hpp"
#include "sim/port.hpp"

namespace kelvra::sim {

// The simulator's event loop on one thread: it serves the port (commands in, paced and faulted
// replies out), the standard-input language and its own timers, waiting in ppoll between them.
class Simulator {
 public:
  // Port names go to `out` (and the answers to "in?" and "out?"); errors and logs go to `err`.
  Simulator(const Options& options, std::ostream& out, std::ostream& err);

  // Opens the port and serves until `stop` is set. The signals that set it must be blocked by the
  // caller; they are let through only while waiting, with `wait_mask`. Throws when the port fails.
  void run(const volatile std::sig_atomic_t& stop, const sigset_t& wait_mask);

 private:
  // The panel writes each frame in one go: bytes of it still waiting after this much silence are
  // the head of a frame that will not be completed.
  static constexpr Millis kStaleAfter{100};

  struct Wait {
    std::optional<TimePoint> until;
    bool port_out = false;  // the port's queue is full: wait until it takes bytes again
  };

  void open_port();
  void hang_up(TimePoint now);
  void serve_port_input(TimePoint now);
  void answer(const Frame& command, TimePoint now);
  void write_due(TimePoint now);
  void serve_console();
  void apply(const console::Line& line, TimePoint now);
  void run_timers(TimePoint now);
  bool silent(TimePoint now) const;
  void start_silence_after_replies(TimePoint now);
  void start_silence(TimePoint now, Millis length);
  void lose_power(TimePoint now, Millis length);
  Wait next_wait(TimePoint now) const;

  Options options_;
  std::ostream& out_;
  std::ostream& err_;
  Faults faults_;
  std::mt19937 rng_;
  Module module_;
  FrameScanner scanner_{kStaleAfter};
  LineQueue line_;
  std::optional<Port> port_;
  std::optional<PortLink> link_;
  console::LineBuffer console_;
  bool console_open_ = true;
  int console_lines_ = 0;
  bool port_blocked_ = false;

  int replies_sent_ = 0;
  int replies_on_port_ = 0;
  std::optional<int> hangup_at_reply_;
  bool draining_ = false;
  TimePoint last_write_{};
  std::optional<TimePoint> replug_at_;

  bool silence_after_done_ = false;
  std::optional<TimePoint> silent_until_;
  std::optional<TimePoint> powered_off_until_;
  bool power_cycle_done_ = false;

  std::optional<TimePoint> demo_next_;
  int demo_input_ = 1;
};

}  // namespace kelvra::sim

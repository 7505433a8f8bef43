#include "sim/simulator.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kelvra::sim {
namespace {

constexpr Millis kDemoStep{500};
// A byte written to the master reaches the slave's queue a moment later, so the queue is trusted
// to be empty only this long after the last write.
constexpr Millis kDrainSettle{20};
constexpr Millis kDrainPoll{10};
// A panel that never reads does not hold the hang-up back for longer than this.
constexpr Millis kDrainLimit{2000};

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// C++20 deduces an aggregate's arguments from its initialisers, but clang 14 does not yet.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// A deadline already past becomes zero, because ppoll refuses a negative time. 1.5 s gives 1
// second and 500,000,000 ns.
timespec to_timespec(Duration duration) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(duration, Duration::zero()))
          .count();
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

Simulator::Simulator(const Options& options, std::ostream& out, std::ostream& err)
    : options_(options),
      out_(out),
      err_(err),
      faults_(options.faults),
      rng_(options.seed),
      line_(options.pacing ? kByteTime9600 : Duration::zero()) {
  if (!options_.link.empty()) link_.emplace(options_.link);
}

void Simulator::run(const volatile std::sig_atomic_t& stop, const sigset_t& wait_mask) {
  open_port();
  const TimePoint start = Clock::now();
  start_silence_after_replies(start);
  if (options_.demo) demo_next_ = start;

  while (stop == 0) {
    const TimePoint now = Clock::now();
    run_timers(now);
    write_due(now);

    const Wait wait = next_wait(now);
    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    const int port_fd = port_ ? port_->fd() : -1;
    const int close_fd = port_ ? port_->close_watch() : -1;
    if (port_) {
      fds[count++] = {port_fd, static_cast<short>(POLLIN | (wait.port_out ? POLLOUT : 0)), 0};
    }
    if (close_fd >= 0) fds[count++] = {close_fd, POLLIN, 0};
    if (console_open_) fds[count++] = {STDIN_FILENO, POLLIN, 0};
    timespec timeout{};
    if (wait.until) timeout = to_timespec(*wait.until - Clock::now());

    if (::ppoll(fds.data(), count, wait.until ? &timeout : nullptr, &wait_mask) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "ppoll");
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == port_fd) {
        if ((fds[i].revents & POLLOUT) != 0) port_blocked_ = false;
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
          serve_port_input(Clock::now());
        }
      } else if (fds[i].fd == close_fd) {
        port_->after_close();
      } else {
        serve_console();
      }
    }
  }
}

void Simulator::open_port() {
  port_ = options_.device.empty() ? Port::pseudo_terminal() : Port::device(options_.device);
  // The link is in place before the name is printed, so whoever reads the name can use it.
  if (link_) link_->point_at(port_->name());
  out_ << port_->name() << std::endl;
  // Counted afresh for each port, and the hang-up is armed again from the option. The total in
  // replies_sent_ runs on across ports.
  replies_on_port_ = 0;
  hangup_at_reply_ = faults_.hangup_after;
  draining_ = false;
}

void Simulator::hang_up(TimePoint now) {
  // Copied because the port, which owns the name, is gone by the time it is printed.
  const std::string name = port_->name();
  // The link goes first, so that whoever sees the line hang up no longer finds it.
  if (link_) link_->point_at_nothing();
  port_.reset();
  // Unsent bytes are lost with the port, and the line's busy time goes too, so that it does not
  // delay replies on the next one.
  line_.clear();
  // A fresh scanner keeps half a frame from the old port from joining the bytes of the new one.
  scanner_ = FrameScanner{kStaleAfter};
  port_blocked_ = false;
  draining_ = false;
  hangup_at_reply_.reset();
  err_ << "kelvra-module-sim: hung up " << name << std::endl;
  if (faults_.replug_after) replug_at_ = now + *faults_.replug_after;
}

void Simulator::serve_port_input(TimePoint now) {
  std::array<std::uint8_t, 256> buffer;
  ssize_t count = 0;
  do {
    // One read a pass is enough: bytes beyond the buffer make the next ppoll return at once.
    count = ::read(port_->fd(), buffer.data(), buffer.size());
  } while (count < 0 && errno == EINTR);
  if (count < 0 && errno == EAGAIN) return;
  if (count <= 0) {
    throw std::runtime_error(
        port_->name() + " failed: " + (count == 0 ? std::string("hung up") : std::strerror(errno)));
  }

  // The scanner's count is a total, so the difference shows what this read caused to be dropped.
  const std::size_t dropped_before = scanner_.dropped();
  scanner_.push(std::span(buffer).first(static_cast<std::size_t>(count)), now);
  while (const auto frame = scanner_.next()) answer(*frame, now);
  if (options_.verbose && scanner_.dropped() != dropped_before) {
    err_ << "dropped " << scanner_.dropped() - dropped_before << " bytes" << std::endl;
  }
}

void Simulator::answer(const Frame& command, TimePoint now) {
  if (powered_off_until_ && now < *powered_off_until_) {
    if (options_.verbose) err_ << "rx " << decimal_text(command) << "  (no power)" << std::endl;
    return;
  }
  const auto status = module_.obey(command, now);
  if (options_.verbose) {
    err_ << "rx " << decimal_text(command) << (status ? "" : "  (unknown code, ignored)")
         << std::endl;
  }
  if (!status) return;
  if (draining_ || silent(now)) {
    if (options_.verbose) err_ << "   reply withheld" << std::endl;
    return;
  }

  ++replies_sent_;
  ++replies_on_port_;
  const ShapedReply reply = shape_reply(*status, replies_sent_, faults_, rng_);
  line_.push(reply.first, now + options_.turnaround);
  if (!reply.second.empty()) line_.push(reply.second, line_.free_at() + reply.gap);
  if (options_.verbose) {
    err_ << "tx " << decimal_text(reply.first);
    if (!reply.second.empty())
      err_ << " | " << reply.gap.count() << " ms | " << decimal_text(reply.second);
    err_ << (reply.damaged ? "  (check value damaged)" : "") << std::endl;
  }

  start_silence_after_replies(now);
  if (faults_.power_cycle_after && !power_cycle_done_ &&
      replies_sent_ >= *faults_.power_cycle_after) {
    power_cycle_done_ = true;
    lose_power(now, kPowerOffDefault);
  }
  if (hangup_at_reply_ && replies_on_port_ >= *hangup_at_reply_) draining_ = true;
}

void Simulator::write_due(TimePoint now) {
  if (!port_ || port_blocked_) return;
  const std::vector<std::uint8_t> bytes = line_.due(now);
  if (bytes.empty()) return;
  const ssize_t written = ::write(port_->fd(), bytes.data(), bytes.size());
  if (written < 0) {
    // A full port is left alone until ppoll reports room. An interrupted write is simply tried
    // again in the next pass.
    if (errno == EAGAIN) port_blocked_ = true;
    if (errno == EAGAIN || errno == EINTR) return;
    throw std::system_error(errno, std::generic_category(), port_->name() + " failed");
  }
  // Only what was taken leaves the queue; the rest stays at the front in order.
  line_.pop(static_cast<std::size_t>(written));
  last_write_ = now;
  if (static_cast<std::size_t>(written) < bytes.size()) port_blocked_ = true;
}

void Simulator::serve_console() {
  std::array<char, 512> buffer;
  const ssize_t count = ::read(STDIN_FILENO, buffer.data(), buffer.size());
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
  const TimePoint now = Clock::now();
  if (count <= 0) {
    // The console is no longer polled after its end, which would otherwise wake the loop without
    // pause. The simulator itself goes on.
    console_open_ = false;
    if (const auto rest = console_.rest()) apply(console::parse(*rest), now);
    return;
  }
  console_.push(std::span(buffer).first(static_cast<std::size_t>(count)));
  while (const auto line = console_.next()) apply(console::parse(*line), now);
}

void Simulator::apply(const console::Line& line, TimePoint now) {
  ++console_lines_;
  const auto complain = [&](const std::string& message) {
    err_ << "kelvra-module-sim: input line " << console_lines_ << ": " << message << std::endl;
  };
  const auto need_pseudo_terminal = [&] {
    if (!options_.device.empty()) complain("the port is a device; only a pseudo-terminal hangs up");
    return options_.device.empty();
  };
  std::visit(Overloaded{
                 [](const console::Nothing&) {},
                 [&](const console::SetInput& set) {
                   if (set.n == 0) {
                     module_.set_all_inputs(set.active);
                   } else {
                     module_.set_input(set.n, set.active);
                   }
                 },
                 [&](const console::SetOutput& set) { module_.set_output(set.n, set.on); },
                 [&](const console::ShowInputs&) {
                   out_ << "in: " << console::format_points(module_.inputs()) << std::endl;
                 },
                 [&](const console::ShowOutputs&) {
                   module_.advance(now);
                   out_ << "out: " << console::format_points(module_.outputs()) << std::endl;
                 },
                 [&](const console::ShowHelp&) { out_ << console::help_text() << std::flush; },
                 [&](const console::SetDemo& set) {
                   demo_next_ = set.on ? std::optional(now) : std::nullopt;
                 },
                 [&](const console::SetCrc& set) {
                   if (set.every) faults_.crc_every = *set.every;
                   if (set.probability) faults_.crc_probability = *set.probability;
                 },
                 [&](const console::SetSplit& set) {
                   faults_.split_at = set.at;
                   faults_.split_gap = set.gap;
                 },
                 [&](const console::SetStray& set) { faults_.stray = set.count; },
                 [&](const console::SetSilence& set) {
                   if (set.on) {
                     start_silence(now, set.length);
                   } else {
                     silent_until_.reset();
                   }
                 },
                 [&](const console::HangUp& hangup) {
                   if (!need_pseudo_terminal()) return;
                   if (!port_) return complain("the port is already hung up");
                   if (hangup.after) {
                     hangup_at_reply_ = replies_on_port_ + *hangup.after;
                   } else {
                     hang_up(now);
                   }
                 },
                 [&](const console::Replug&) {
                   if (!need_pseudo_terminal()) return;
                   if (port_) hang_up(now);
                   replug_at_.reset();
                   open_port();
                 },
                 [&](const console::PowerCycle& cycle) { lose_power(now, cycle.off); },
                 [&](const console::SetPacing& set) {
                   line_.set_byte_time(set.on ? kByteTime9600 : Duration::zero());
                 },
                 [&](const console::Error& error) { complain(error.message); },
             },
             line);
}

void Simulator::run_timers(TimePoint now) {
  if (demo_next_ && now >= *demo_next_) {
    module_.set_all_inputs(false);
    module_.set_input(demo_input_, true);
    // Goes round from the last input to the first: 19 gives 20, and 20 gives 1.
    demo_input_ = demo_input_ % kPoints + 1;
    // Steps are counted from the planned time so that delays do not add up. When the loop is more
    // than a step late, the next one is due now and the missed ones are not made up.
    demo_next_ = std::max(*demo_next_ + kDemoStep, now);
  }
  // The last reply must have left (or be stuck behind a panel that does not read) before the
  // time since the last write says anything.
  if (draining_ && port_ && (line_.empty() || port_blocked_)) {
    const Duration since_write = now - last_write_;
    // An unread count that could not be had is not equal to 0, so it does not pass for a queue
    // that was read.
    const bool read = line_.empty() && since_write >= kDrainSettle && port_->unread() == 0;
    if (read || since_write >= kDrainLimit) hang_up(now);
  }
  // Comes after the drain check, so with a replug time of 0 the new port opens in the same pass.
  if (!port_ && replug_at_ && now >= *replug_at_) {
    replug_at_.reset();
    open_port();
  }
}

bool Simulator::silent(TimePoint now) const {
  return silent_until_ && now < *silent_until_;
}

void Simulator::start_silence_after_replies(TimePoint now) {
  // Done once per run; otherwise each later reply would start the silence again after it had
  // ended.
  if (!faults_.silence_after || silence_after_done_ || replies_sent_ < *faults_.silence_after)
    return;
  silence_after_done_ = true;
  start_silence(now, faults_.silence_for);
}

void Simulator::lose_power(TimePoint now, Millis length) {
  // The outputs drop with the power and come back off; the inputs are the plant's, not the
  // module's.
  module_.set_output(0, false);
  powered_off_until_ = now + length;
  err_ << "kelvra-module-sim: power lost for " << length.count() << " ms" << std::endl;
}

void Simulator::start_silence(TimePoint now, Millis length) {
  // A length of zero means no end, and the farthest time stands for that.
  silent_until_ = length > Millis::zero() ? now + length : TimePoint::max();
}

// Finds the earliest deadline that needs the loop awake. The ends of pulses and of a silence are
// left out, since both are looked at only when a command or a console line asks.
Simulator::Wait Simulator::next_wait(TimePoint now) const {
  Wait wait;
  const auto consider = [&](std::optional<TimePoint> at) {
    if (at && (!wait.until || *at < *wait.until)) wait.until = at;
  };
  if (port_ && port_blocked_) wait.port_out = true;
  // A blocked port waits for room instead; its overdue bytes would make each wait zero and the
  // loop spin.
  if (port_ && !port_blocked_) consider(line_.next_due());
  // The panel's reading gives no event to wait for, so the queue is looked at again at short
  // intervals.
  if (draining_) consider(now + kDrainPoll);
  consider(demo_next_);
  if (!port_) consider(replug_at_);
  return wait;
}

}  // namespace kelvra::sim

#include "server/output_policies.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "server/kept_outputs.hpp"

namespace kelvra::server {

namespace {

using Clock = EventLoop::Clock;

// The twenty outputs alone, without the bits the first byte carries beside them.
PackedBits outputs_of(const PackedBits& bytes) {
  PackedBits outputs{};
  for (int n = 1; n <= kPoints; ++n) set_packed_bit(outputs, n, packed_bit(bytes, n));
  return outputs;
}

PackedBits packed(const Flags20& flags) {
  PackedBits bytes{};
  for (int n = 1; n <= kPoints; ++n) set_packed_bit(bytes, n, flags[n] != 0);
  return bytes;
}

bool any(const Flags20& flags) {
  for (int n = 1; n <= kPoints; ++n) {
    if (flags[n] != 0) return true;
  }
  return false;
}

std::string outputs_text(const PackedBits& wanted, const Flags20& which) {
  std::string text;
  for (int n = 1; n <= kPoints; ++n) {
    if (which[n] == 0) continue;
    text += (text.empty() ? "" : ", ") + point_name({Point::Kind::Output, n}) +
            (packed_bit(wanted, n) ? " on" : " off");
  }
  return text;
}

}  // namespace

OutputPolicies::OutputPolicies(EventLoop& loop, Server& server, Settings settings,
                               std::ostream& log)
    : loop_(loop), server_(server), settings_(std::move(settings)), log_(log) {
  if (settings_.forget) {
    forget("--forget");
  } else {
    KeptRead read = read_kept_outputs(settings_.state_file);
    if (read.outputs) {
      kept_ = read.outputs;
    } else {
      say(read.problem + "; nothing is kept");
    }
  }
  server_.hub().subscribe(*this);
}

OutputPolicies::~OutputPolicies() {
  server_.hub().unsubscribe(*this);
  if (loss_timer_) loop_.cancel(*loss_timer_);
  if (write_timer_) loop_.cancel(*write_timer_);
  if (write_due_) write_now();
}

void OutputPolicies::on_state(const ModuleSnapshot& state, const StateChanges&) {
  if (!state.link_up || state.silent) {
    if (started_) away_ = true;
    return;
  }
  if (!state.status) return;
  const PackedBits outputs = outputs_of(state.status->Bytes_Saidas);
  if (!started_) {
    started_ = true;
    act_on_start(outputs);
  } else if (away_) {
    away_ = false;
    act_on_return(outputs);
  }
  keep(outputs);
}

void OutputPolicies::act_on_start(const PackedBits& outputs) {
  PackedBits wanted = outputs;
  Flags20 changing;
  bool nothing_kept_logged = false;
  for (int n = 1; n <= kPoints; ++n) {
    const StartPolicy policy = settings_.outputs[static_cast<std::size_t>(n - 1)].start;
    if (policy == StartPolicy::keep) continue;
    if (policy == StartPolicy::restore && !kept_) {
      if (!nothing_kept_logged)
        say("start: nothing is kept, so 'start = restore' restores nothing");
      nothing_kept_logged = true;
      continue;
    }
    const bool on =
        policy == StartPolicy::restore ? packed_bit(*kept_, n) : policy == StartPolicy::on;
    set_packed_bit(wanted, n, on);
    if (on != packed_bit(outputs, n)) changing[n] = 1;
  }
  act(Moment::start, wanted, changing);
}

void OutputPolicies::act_on_return(const PackedBits& outputs) {
  PackedBits wanted = outputs;
  Flags20 changing;
  for (int n = 1; n <= kPoints; ++n) {
    const ReturnPolicy policy = settings_.outputs[static_cast<std::size_t>(n - 1)].back;
    if (policy == ReturnPolicy::keep || (policy == ReturnPolicy::restore && !kept_)) continue;
    const bool on = policy == ReturnPolicy::restore && packed_bit(*kept_, n);
    set_packed_bit(wanted, n, on);
    if (on != packed_bit(outputs, n)) changing[n] = 1;
  }
  act(Moment::back, wanted, changing);
}

void OutputPolicies::act_on_loss() {
  const ModuleSnapshot& state = server_.hub().state();
  if (!state.status) {
    say("automation-lost: the module's outputs are not known now; nothing sent");
    return;
  }
  const PackedBits outputs = outputs_of(state.status->Bytes_Saidas);
  PackedBits wanted = outputs;
  Flags20 changing;
  for (int n = 1; n <= kPoints; ++n) {
    const LostPolicy policy = settings_.outputs[static_cast<std::size_t>(n - 1)].lost;
    if (policy == LostPolicy::keep) continue;
    const bool on = policy == LostPolicy::on;
    set_packed_bit(wanted, n, on);
    if (on != packed_bit(outputs, n)) changing[n] = 1;
  }
  act(Moment::lost, wanted, changing);
}

void OutputPolicies::act(Moment moment, const PackedBits& wanted, const Flags20& changing) {
  if (!any(changing)) return;
  const std::string what = moment == Moment::start  ? "start"
                           : moment == Moment::back ? "return"
                                                    : "automation-lost";
  const std::string change = outputs_text(wanted, changing);
  // Until the module confirms them, the outputs put right keep their kept state.
  if (moment != Moment::lost) {
    for (int n = 1; n <= kPoints; ++n) {
      if (changing[n] != 0) retry_[n] = 1;
    }
  }
  const bool sent = server_.submit(
      SetOutputs{wanted, packed(changing)}, ChangeSource(ChangeSource::Kind::policy),
      [this, what, wanted, changing](const std::optional<Retorno_Modulo>& status) {
        Flags20 failed;
        for (int n = 1; n <= kPoints; ++n) {
          if (changing[n] == 0) continue;
          if (status && packed_bit(status->Bytes_Saidas, n) == packed_bit(wanted, n)) {
            retry_[n] = 0;
          } else {
            failed[n] = 1;
          }
        }
        if (any(failed)) {
          say(what + ": the module did not confirm " + outputs_text(wanted, failed) +
              "; tried again when the module next comes back");
        }
      });
  say(what + " policy: " + change + (sent ? "" : ": not sent (refused or the link is down)"));
}

void OutputPolicies::automation(bool reachable) {
  if (reachable == automation_reachable_) return;
  automation_reachable_ = reachable;
  if (loss_timer_) loop_.cancel(*loss_timer_);
  loss_timer_.reset();
  if (reachable) return;
  loss_timer_ =
      loop_.at(Clock::now() + std::chrono::milliseconds(settings_.automation_grace_ms), [this] {
        loss_timer_.reset();
        act_on_loss();
      });
}

void OutputPolicies::forget(const std::string& who) {
  kept_.reset();
  retry_ = Flags20{};
  write_due_ = false;
  if (::unlink(settings_.state_file.c_str()) != 0 && errno != ENOENT) {
    say("cold start (" + who + "): cannot remove " + settings_.state_file + ": " +
        std::generic_category().message(errno));
    return;
  }
  say("cold start (" + who + "): the kept state in " + settings_.state_file +
      " is discarded; nothing is kept until the module next reports its outputs");
}

void OutputPolicies::keep(const PackedBits& outputs) {
  PackedBits next = outputs;
  if (kept_) {
    for (int n = 1; n <= kPoints; ++n) {
      if (retry_[n] != 0) set_packed_bit(next, n, packed_bit(*kept_, n));
    }
  }
  if (kept_ == next) return;
  kept_ = next;
  write_due_ = true;
  if (write_timer_) return;
  write_now();
  arm_write_timer();
}

void OutputPolicies::arm_write_timer() {
  // Changes within a second of a write wait for the timer, so a flood is one write a second.
  write_timer_ = loop_.at(Clock::now() + kWriteEvery, [this] {
    write_timer_.reset();
    if (!write_due_) return;
    write_now();
    arm_write_timer();
  });
}

void OutputPolicies::write_now() {
  write_due_ = false;
  if (!kept_) return;
  std::string failure;
  if (write_kept_outputs(settings_.state_file, *kept_, failure)) {
    write_failure_logged_.clear();
  } else if (failure != write_failure_logged_) {
    say(failure + "; the outputs are not kept");
    write_failure_logged_ = failure;
  }
}

void OutputPolicies::say(const std::string& line) {
  log_ << "kelvrad: " << line << '\n' << std::flush;
}

}  // namespace kelvra::server

#include "ctl/state_polling.hpp"

#include <signal.h>

#include "ctl/messages.hpp"
#include "protocol/module_command.hpp"

namespace kelvra::ctl {

using serial::ExchangeEnd;
using serial::ExchangeResult;

ExitStatus StatePolling::run(const Seen& seen) {
  const auto interval = std::chrono::milliseconds(call_.interval_ms);
  PackedBits standing{};
  bool silent = false;
  Clock::time_point next = Clock::now();
  while (true) {
    const ExchangeResult result =
        exchanger_.exchange(command_frame(StatusRequest{}, standing), true);
    if (result.end == ExchangeEnd::Stopped) return stopped();
    if (result.end == ExchangeEnd::LinkLost || result.end == ExchangeEnd::NotTaken) {
      std::string message = result.end == ExchangeEnd::NotTaken
                                ? "the port " + port_name_ + " did not take the status request"
                                : "the link to the module on " + port_name_ + " was lost";
      if (result.error) message += " (" + result.error.message() + ")";
      context_.messages.failure(FailureKind::LinkLost, message);
      return kLinkLost;
    }
    if (result.end == ExchangeEnd::NoAnswer) {
      if (!silent) {
        context_.messages.note("the module on " + port_name_ + " does not answer; still asking");
      }
      silent = true;
    } else {
      if (silent) context_.messages.note("the module answers again");
      silent = false;
      standing = result.reply->Bytes_Saidas;
      if (const std::optional<ExitStatus> end = seen(state_of(*result.reply))) return *end;
    }
    next += interval;
    const Clock::time_point now = Clock::now();
    if (next < now) next = now;
    if (!context_.stop.wait_until(std::min(next, limit_))) return stopped();
    if (Clock::now() >= limit_) return kTimedOut;
  }
}

// A reader of the results that has gone ends the polling as a failed write, or by SIGPIPE where
// that is in force.
ExitStatus StatePolling::stopped() {
  if (context_.stop.output_gone()) {
    context_.results.fail(std::make_error_code(std::errc::broken_pipe));
    return kDone;
  }
  const bool normal_end = on_signal_ == OnSignal::Done && context_.stop.caught() != SIGPIPE;
  return normal_end ? kDone : kStoppedBySignal;
}

}  // namespace kelvra::ctl

/*
 * Polls the module at a fixed interval and prints its state when it differs from the last one
 * shown. The loop tests for a stop at its end, so the module is asked at least once.
 */
#include "ctl/watch.hpp"

#include <optional>

#include "ctl/exit_status.hpp"
#include "ctl/state_output.hpp"
#include "protocol/command_frame.hpp"

namespace kelvra::ctl {

int watch(const Invocation& call, Exchanger& exchanger, StopSignal& stop, std::ostream& out,
          std::ostream& err, const std::string& port_name) {
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::milliseconds(call.interval_ms);
  std::optional<ModuleState> shown;
  PackedBits standing{};
  bool silent = false;
  // Comes before the first exchange, so that a signal during it is noted rather than ending the
  // process by default.
  stop.arm();
  Clock::time_point next = Clock::now();
  do {
    std::uint32_t crc = 0;
    const Frame request = Monta_Comando(Cmd_Atualizar, 0, standing, 10, crc);
    const ExchangeResult result = exchanger.exchange(request, true);
    if (result.end == ExchangeEnd::LinkLost) {
      err << "kelvra-ctl: the link to the module on " << port_name << " was lost";
      if (result.error) err << " (" << result.error.message() << ")";
      err << '\n' << std::flush;
      return kLinkLost;
    }
    if (result.end == ExchangeEnd::NoAnswer) {
      if (!silent) {
        err << "kelvra-ctl: the module on " << port_name << " does not answer; still asking\n"
            << std::flush;
      }
      silent = true;
    } else {
      if (silent) err << "kelvra-ctl: the module answers again\n" << std::flush;
      silent = false;
      standing = result.reply->Bytes_Saidas;
      const ModuleState state = state_of(*result.reply);
      // An empty `shown` makes the first good reply count as a change.
      if (!shown || *shown != state) {
        const auto now = std::chrono::system_clock::now();
        if (!call.quiet) {
          out << (call.json ? watch_json(now, state)
                            : watch_text(now, state, shown ? &*shown : nullptr))
              << std::flush;
        }
        // Set after the printing, which still needs the old state to name the changes, and set in
        // quiet mode too.
        shown = state;
      }
    }
    next += interval;
    const Clock::time_point now = Clock::now();
    // After an overrun the schedule restarts from now, so missed rounds are not made up in a
    // burst.
    if (next < now) next = now;
  } while (stop.wait_until(next));
  return kDone;
}

}  // namespace kelvra::ctl

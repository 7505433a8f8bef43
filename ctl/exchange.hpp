#pragma once

#include <functional>
#include <optional>
#include <system_error>
#include <utility>

#include "protocol/frame.hpp"
#include "protocol/status_frame.hpp"
#include "serial/port_layer.hpp"

namespace kelvra::ctl {

struct ExchangeSettings {
  int timeout_ms = 200;  // for each reply, from the end of the write
  int retries = 2;       // further sends of a command that may be repeated
};

enum class ExchangeEnd {
  Reply,
  NoAnswer,
  LinkLost,
  NotTaken,  // the line did not take the whole command within the write bound
  Stopped,   // a stop was asked for
};

struct ExchangeResult {
  ExchangeEnd end = ExchangeEnd::NoAnswer;
  std::optional<Retorno_Modulo> reply;  // when Reply
  int attempts = 0;                     // commands written
  int damaged = 0;                      // replies that came short or failed their check
  std::error_code error;                // the reason when LinkLost, if the system gave one
};

// Command and reply on one connection, each command after the bytes an earlier exchange left on
// the line are drained, so that a late reply is never taken for the answer to this one.
class Exchanger {
 public:
  // `stop_requested`, when given, is asked between short slices of every wait: true ends the
  // exchange at once.
  Exchanger(serial::Connection& connection, ExchangeSettings settings,
            std::function<bool()> stop_requested = {})
      : connection_(connection), settings_(settings), stop_requested_(std::move(stop_requested)) {}

  // Writes the command and waits for one good status frame. A command that `may_repeat` is sent
  // again, up to the retries, while its reply is missing or damaged; any other is sent once.
  ExchangeResult exchange(const Frame& command, bool may_repeat);

 private:
  enum class Attempt { Good, Missing, Damaged, LinkLost, NotTaken, Stopped };
  bool stop_requested() const;
  // The longest wait in one call to the port: all of it without a stop to ask, else a slice.
  std::uint32_t slice(std::uint32_t left) const;
  Attempt drain();
  Attempt write(const Frame& command);
  Attempt attempt(const Frame& command, Retorno_Modulo& reply);
  std::error_code link_error() const;

  serial::Connection& connection_;
  ExchangeSettings settings_;
  std::function<bool()> stop_requested_;
};

}  // namespace kelvra::ctl

#pragma once

#include <optional>
#include <system_error>

#include "protocol/frame.hpp"
#include "protocol/status_frame.hpp"
#include "serial/port_layer.hpp"

namespace kelvra::ctl {

struct ExchangeSettings {
  int timeout_ms = 200;  // for each reply, from the end of the write
  int retries = 2;       // further sends of a command that may be repeated
};

enum class ExchangeEnd { Reply, NoAnswer, LinkLost };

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
  Exchanger(serial::Connection& connection, ExchangeSettings settings)
      : connection_(connection), settings_(settings) {}

  // Writes the command and waits for one good status frame. A command that `may_repeat` is sent
  // again, up to the retries, while its reply is missing or damaged; any other is sent once.
  ExchangeResult exchange(const Frame& command, bool may_repeat);

 private:
  enum class Attempt { Good, Missing, Damaged, LinkLost };
  bool drain();
  Attempt attempt(const Frame& command, Retorno_Modulo& reply);
  std::error_code link_error() const;

  serial::Connection& connection_;
  ExchangeSettings settings_;
};

}  // namespace kelvra::ctl

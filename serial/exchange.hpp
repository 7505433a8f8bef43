#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>

#include "protocol/frame.hpp"
#include "protocol/status_frame.hpp"
#include "serial/port_layer.hpp"

namespace kelvra::serial {

// The write bound of every program: 300 ms a byte, then 1 ms, as the opening sets it.
inline constexpr std::uint32_t kWritePerByteMs = 300;
inline constexpr std::uint32_t kWriteConstantMs = 1;
// The longest wait for a reply, from the end of the write: the module's turnaround and 14 bytes at
// 9600 baud (14.6 ms) fit many times over.
inline constexpr std::chrono::milliseconds kReplyWait{200};
// Further sends of a command that may be repeated, while its reply is missing or damaged.
inline constexpr int kRetries = 2;
// A line that has carried nothing for this long has finished whatever it was sending: four
// character times at 9600 baud, rounded up to the millisecond.
inline constexpr std::chrono::milliseconds kQuietTime{5};

struct ExchangeSettings {
  int timeout_ms =
      static_cast<int>(kReplyWait.count());  // for each reply, from the end of the write
  int retries = kRetries;
  // How long the line must stay quiet before a command goes out; 0 takes only what is waiting.
  std::chrono::milliseconds quiet = kQuietTime;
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
  // When Reply, the reply's bytes; otherwise the first bytes that came after the last command,
  // `received` of them at most, zero beyond.
  Frame frame{};
  std::size_t received = 0;  // bytes that came after the last command
  std::size_t drained = 0;   // bytes taken off the line before the commands, thrown away
  int attempts = 0;          // commands written
  int damaged = 0;           // replies that came short or failed their check
  std::error_code error;     // the reason when LinkLost, if the system gave one
};

// Command and reply on one connection, as kelvra-ctl and kelvrad talk to the module: each command
// goes out after the bytes an earlier exchange left on the line are drained, so that a late reply
// is never taken for the answer to this one, and its reply is the first frame among what comes
// whose check value holds.
class Exchanger {
 public:
  // `stop_requested`, when given, is asked between short slices of every wait: true ends the
  // exchange at once.
  Exchanger(Connection& connection, ExchangeSettings settings,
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
  Attempt drain(std::size_t& drained);
  Attempt write(const Frame& command);
  Attempt attempt(const Frame& command, ExchangeResult& result);

  Connection& connection_;
  ExchangeSettings settings_;
  std::function<bool()> stop_requested_;
};

}  // namespace kelvra::serial

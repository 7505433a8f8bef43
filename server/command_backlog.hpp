#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "protocol/module_command.hpp"

namespace kelvra::server {

// The MQTT front end's commands waiting for their turn on the line, bounded by what they ask and
// by their age. A command replaces every waiting one whose outputs it sets too (output 9's "OFF"
// replaces its waiting "ON" or pulse; a pattern or all-outputs command replaces everything), so at
// most one command per output and one for all of them wait: 21. One older than kMostAge when its
// turn comes is dropped, since whoever sent it has long seen nothing happen.
class CommandBacklog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kMostAge{3};

  struct Waiting {
    ModuleCommand command;
    std::string topic;  // the message's, for the log
    Clock::time_point since;
  };

  void push(const ModuleCommand& command, std::string topic, Clock::time_point now);
  // The oldest waiting command not older than kMostAge; those older than it go into `expired`.
  std::optional<Waiting> take(Clock::time_point now, std::vector<Waiting>& expired);

  std::size_t size() const { return waiting_.size(); }

 private:
  std::deque<Waiting> waiting_;
};

}  // namespace kelvra::server

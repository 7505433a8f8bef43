#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kelvra::server {

// One thing that happened, as kelvrad keeps it: a point that changed ("in3", "out12"), the link
// ("link": 1 up, 0 down), the module's silence ("silent": 1 when it stopped answering, 0 when it
// answers again) or kelvrad itself ("kelvrad": 1 at its start, 0 at its end).
struct HistoryEvent {
  std::int64_t time_ms = 0;  // since the epoch, by the system clock
  std::string point;
  std::optional<int> old_value;  // nothing where it was not known, as for the first status
  int value = 0;
  std::string source;  // ChangeSource::kind_text
  std::optional<pid_t> pid;

  friend bool operator==(const HistoryEvent&, const HistoryEvent&) = default;
};

// "client (pid 4711)", "mqtt": the source as people read it.
std::string source_text(const HistoryEvent& event);

}  // namespace kelvra::server

#include "server/history/history_event.hpp"

namespace kelvra::server {

std::string source_text(const HistoryEvent& event) {
  return event.pid ? event.source + " (pid " + std::to_string(*event.pid) + ")" : event.source;
}

}  // namespace kelvra::server

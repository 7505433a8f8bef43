#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/module_snapshot.hpp"
#include "server/line_counters.hpp"

namespace kelvra::server::http {

// kelvrad's own figures in Prometheus's text format (version 0.0.4), each with its HELP and TYPE:
// the line's counters, the link's state and the state's age, and the clients of each front end.
std::string metrics_text(const LineCounters& counters, const ModuleSnapshot& state,
                         std::optional<std::chrono::steady_clock::time_point> confirmed_at,
                         const std::vector<std::pair<std::string, std::size_t>>& clients);

}  // namespace kelvra::server::http

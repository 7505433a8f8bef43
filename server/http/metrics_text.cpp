#include "server/http/metrics_text.hpp"

#include <cstdio>

namespace kelvra::server::http {

namespace {

// A figure as Prometheus reads it: whole numbers as they are, others with enough digits.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

void family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void sample(std::string& out, std::string_view name, std::string_view labels, double value) {
  out.append(name);
  if (!labels.empty()) out.append("{").append(labels).append("}");
  out.append(" ").append(number(value)).append("\n");
}

}  // namespace

std::string metrics_text(const LineCounters& counters, const ModuleSnapshot& state,
                         std::optional<std::chrono::steady_clock::time_point> confirmed_at,
                         const std::vector<std::pair<std::string, std::size_t>>& clients) {
  std::string out;
  family(out, "kelvra_exchanges_total", "counter", "Commands written to the module.");
  sample(out, "kelvra_exchanges_total", "", static_cast<double>(counters.exchanges));
  family(out, "kelvra_exchanges_failed_total", "counter",
         "Commands written to the module that got no good reply.");
  sample(out, "kelvra_exchanges_failed_total", "", static_cast<double>(counters.failed));
  family(out, "kelvra_link_up", "gauge", "1 while kelvrad holds the module's line.");
  sample(out, "kelvra_link_up", "", state.link_up ? 1 : 0);
  family(out, "kelvra_module_answering", "gauge",
         "1 while the module gives good replies on the line.");
  sample(out, "kelvra_module_answering", "", state.link_up && state.status && !state.silent);
  family(out, "kelvra_link_changes_total", "counter", "Times the link went down or came up again.");
  sample(out, "kelvra_link_changes_total", "", static_cast<double>(counters.link_changes));
  family(out, "kelvra_state_age_seconds", "gauge",
         "Time since the module's last good reply; absent while no state is known.");
  if (confirmed_at) {
    sample(out, "kelvra_state_age_seconds", "",
           std::chrono::duration<double>(std::chrono::steady_clock::now() - *confirmed_at).count());
  }

  family(out, "kelvra_reply_seconds", "histogram",
         "Time from a command's write to the end of its good reply.");
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < LineCounters::kReplyBuckets.size(); ++i) {
    cumulative += counters.reply_buckets[i];
    sample(out, "kelvra_reply_seconds_bucket",
           "le=\"" + number(LineCounters::kReplyBuckets[i]) + "\"",
           static_cast<double>(cumulative));
  }
  sample(out, "kelvra_reply_seconds_bucket", "le=\"+Inf\"", static_cast<double>(counters.replies));
  sample(out, "kelvra_reply_seconds_sum", "", counters.reply_seconds);
  sample(out, "kelvra_reply_seconds_count", "", static_cast<double>(counters.replies));

  family(out, "kelvra_clients", "gauge", "Clients connected, by front end.");
  for (const auto& [front, count] : clients) {
    sample(out, "kelvra_clients", "front=\"" + front + "\"", static_cast<double>(count));
  }
  family(out, "kelvra_commands_dropped_total", "counter",
         "Commands a front end dropped at its bounds (a full backlog, too long a wait).");
  for (const char* front : {"http", "mqtt"}) {
    const auto found = counters.dropped.find(front);
    sample(out, "kelvra_commands_dropped_total", std::string("front=\"") + front + "\"",
           found == counters.dropped.end() ? 0.0 : static_cast<double>(found->second));
  }
  return out;
}

}  // namespace kelvra::server::http

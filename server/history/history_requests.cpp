#include "server/history/history_requests.hpp"

#include "notation/point_text.hpp"
#include "notation/time_text.hpp"

namespace kelvra::server {

namespace {

// The member `name` as a whole number, when it is one; `failure` says what it is otherwise.
std::optional<std::int64_t> whole_member(const nlohmann::json& request, const char* name,
                                         std::string& failure) {
  const auto found = request.find(name);
  if (found == request.end()) return std::nullopt;
  if (!found->is_number_integer()) {
    failure = std::string("'") + name + "' wants a whole number of ms since the epoch";
    return std::nullopt;
  }
  return found->get<std::int64_t>();
}

}  // namespace

nlohmann::ordered_json event_json(const HistoryEvent& event) {
  nlohmann::ordered_json object{{"time", utc_time_text(event.time_ms)},
                                {"time_ms", event.time_ms},
                                {"point", event.point},
                                {"value", event.value}};
  if (event.old_value) object["old"] = *event.old_value;
  object["source"] = event.source;
  if (event.pid) object["pid"] = *event.pid;
  return object;
}

std::optional<HistoryQuery> history_query(const nlohmann::json& request, std::string& failure) {
  HistoryQuery query;
  if (const auto since = whole_member(request, "since", failure)) query.since_ms = *since;
  if (const auto until = whole_member(request, "until", failure)) query.until_ms = *until;
  if (const auto limit = whole_member(request, "limit", failure)) {
    if (*limit < 1) failure = "'limit' wants a whole number from 1";
    query.limit = std::min<std::size_t>(static_cast<std::size_t>(*limit), kMostEventsInPage);
  }
  if (!failure.empty()) return std::nullopt;
  if (const auto point = request.find("point"); point != request.end()) {
    if (!point->is_string() || !is_history_point(point->get<std::string>())) {
      failure = "'point' wants " + std::string(kHistoryPoints);
      return std::nullopt;
    }
    query.point = point->get<std::string>();
  }
  if (const auto after = request.find("after"); after != request.end()) {
    if (!after->is_string() || !is_page_cursor(after->get<std::string>())) {
      failure = "'after' wants the 'next' of the page before";
      return std::nullopt;
    }
    query.after = after->get<std::string>();
  }
  return query;
}

nlohmann::json history_reply(HistoryRecorder& recorder, const nlohmann::json& request) {
  std::string failure;
  const std::optional<HistoryQuery> query = history_query(request, failure);
  if (!query) return {{"error", failure}, {"kind", "usage"}};
  const std::optional<HistoryPage> page = recorder.read(*query, failure);
  if (!page) return {{"error", failure}, {"kind", "no-history"}};
  nlohmann::json events = nlohmann::json::array();
  for (const HistoryEvent& event : page->events)
    events.push_back(nlohmann::json(event_json(event)));
  nlohmann::json reply{{"events", std::move(events)}};
  if (page->next) reply["next"] = *page->next;
  return reply;
}

void serve_history(ControlChannel& control, HistoryRecorder& recorder) {
  control.handle("history", [&recorder](const nlohmann::json& request, const ChangeSource&) {
    return history_reply(recorder, request);
  });
}

}  // namespace kelvra::server

#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "server/control_channel.hpp"
#include "server/history/history_recorder.hpp"

namespace kelvra::server {

// The most events in one page, whatever a reader asks: a year of a chattering input comes a page
// at a time, never as one answer.
inline constexpr std::size_t kMostEventsInPage = 5000;

// {"time": "2027-01-02T13:05:30.250Z", "time_ms": ..., "point": "in3", "value": 1, "old": 0,
// "source": "mqtt", "pid": 4711}, in that order, "old" and "pid" only where known.
nlohmann::ordered_json event_json(const HistoryEvent& event);

// What a request asks of the history (see history_reply), or nothing with what it asks wrongly.
std::optional<HistoryQuery> history_query(const nlohmann::json& request, std::string& failure);

// The reply to {"request": "history", "since": MS, "until": MS, "point": "in3", "after": CURSOR,
// "limit": N}, each member but the request's name optional (times in ms since the epoch):
// {"events": [...], "next": CURSOR}, "next" only when another page follows; {"error": "...",
// "kind": "usage"} for a request that asks wrongly, "kind": "no-history" when no history is kept
// or it cannot be read.
nlohmann::json history_reply(HistoryRecorder& recorder, const nlohmann::json& request);

// Serves "history" on the control channel.
void serve_history(ControlChannel& control, HistoryRecorder& recorder);

}  // namespace kelvra::server

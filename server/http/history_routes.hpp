#pragma once

#include <string>

#include "server/history/history_recorder.hpp"
#include "server/http/route_table.hpp"

namespace kelvra::server::http {

// The most events in one page of GET /api/history unless `limit` asks for fewer.
inline constexpr std::size_t kHistoryPage = 1000;

// GET /api/history?since=&until=&point=&after=&limit=&format=: the history's events a page at a
// time (kHistoryPage unless `limit` says otherwise, kMostEventsInPage at most), as JSON ({"port",
// "time", "events": [...], "next"}) or, with format=csv, as CSV with a header line; the next
// page's address in a Link header (rel="next") either way. Times as kelvra-ctl takes them (ISO
// 8601 or relative, -1h) or in ms since the epoch. And the page's Chart.js, read once from
// `chart_js` (the file of libjs-chart.js), at GET /javascript/chart.js/chart.min.js.
void add_history_routes(RouteTable& routes, HistoryRecorder& recorder, const std::string& port,
                        const std::string& chart_js);

}  // namespace kelvra::server::http

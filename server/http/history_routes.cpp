#include "server/http/history_routes.hpp"

#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>

#include "notation/time_text.hpp"
#include "server/history/history_requests.hpp"
#include "server/http/api_json.hpp"

namespace kelvra::server::http {

namespace {

// A time of the query: ms since the epoch, or as kelvra-ctl takes it.
Parsed<std::int64_t> query_time(const std::string& text, std::string_view name) {
  const bool digits = !text.empty() && text.size() <= 15 &&
                      text.find_first_not_of("0123456789") == std::string::npos;
  if (digits) return std::stoll(text);
  return parse_time(text, now_ms(), name);
}

// A query value as the next page's address carries it.
std::string escaped(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string csv_line(const HistoryEvent& event) {
  return utc_time_text(event.time_ms) + "," + event.point + "," + std::to_string(event.value) +
         "," + (event.old_value ? std::to_string(*event.old_value) : "") + "," + event.source +
         "," + (event.pid ? std::to_string(*event.pid) : "") + "\n";
}

std::string file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

class HistoryRoute {
 public:
  HistoryRoute(HistoryRecorder& recorder, std::string port)
      : recorder_(recorder), port_(std::move(port)) {}

  void operator()(const Request& request, const Respond& respond) const {
    const auto argument = [&](std::string_view name) {
      return request.argument ? request.argument(name) : std::nullopt;
    };
    // The members of the control channel's request, and the next page's address, which asks for
    // the same moments rather than for times counted again from then.
    nlohmann::json asked = nlohmann::json::object();
    std::string next = "api/history?";
    for (const char* name : {"since", "until"}) {
      const auto text = argument(name);
      if (!text) continue;
      const Parsed<std::int64_t> time = query_time(*text, name);
      if (const auto* error = std::get_if<ParseError>(&time)) return usage(respond, error->message);
      asked[name] = std::get<std::int64_t>(time);
      next += std::string(name) + "=" + std::to_string(std::get<std::int64_t>(time)) + "&";
    }
    if (const auto point = argument("point")) {
      asked["point"] = *point;
      next += "point=" + escaped(*point) + "&";
    }
    if (const auto after = argument("after")) asked["after"] = *after;
    asked["limit"] = kHistoryPage;
    if (const auto text = argument("limit")) {
      const Parsed<long> limit =
          parse_whole_number(*text, 1, static_cast<long>(kMostEventsInPage), "limit");
      if (const auto* error = std::get_if<ParseError>(&limit))
        return usage(respond, error->message);
      asked["limit"] = std::get<long>(limit);
      next += "limit=" + *text + "&";
    }
    const std::string format = argument("format").value_or("json");
    if (format != "json" && format != "csv") {
      return usage(respond, "format is json or csv, not '" + format + "'");
    }
    if (format == "csv") next += "format=csv&";

    std::string failure;
    const std::optional<HistoryQuery> query = history_query(asked, failure);
    if (!query) return usage(respond, failure);
    const std::optional<HistoryPage> page = recorder_.read(*query, failure);
    if (!page) return respond(error_response(503, port_, "no-device", failure));

    Response response;
    if (page->next) {
      response.headers.emplace_back("Link",
                                    "<" + next + "after=" + *page->next + ">; rel=\"next\"");
    }
    if (format == "csv") {
      response.content_type = "text/csv; charset=utf-8";
      response.body = "time,point,value,old,source,pid\n";
      for (const HistoryEvent& event : page->events) response.body += csv_line(event);
    } else {
      JsonObject events = JsonObject::array();
      for (const HistoryEvent& event : page->events) events.push_back(event_json(event));
      JsonObject fields{{"events", std::move(events)}};
      if (page->next) fields["next"] = *page->next;
      response.body = json_text(port_, fields);
    }
    respond(std::move(response));
  }

 private:
  void usage(const Respond& respond, const std::string& message) const {
    respond(error_response(400, port_, "usage", message));
  }

  HistoryRecorder& recorder_;
  std::string port_;
};

}  // namespace

void add_history_routes(RouteTable& routes, HistoryRecorder& recorder, const std::string& port,
                        const std::string& chart_js) {
  routes.add({"GET", "/api/history", Access::read, HistoryRoute(recorder, port)});

  // The system's Chart.js, read once: the page needs it for the timeline alone, and a system
  // without it still serves the rest of the page.
  const std::string chart = file_text(chart_js);
  routes.add({"GET", "/javascript/chart.js/chart.min.js", Access::read,
              [chart, port, chart_js](const Request&, Respond respond) {
                if (chart.empty()) {
                  return respond(error_response(
                      404, port, "usage", chart_js + " cannot be read: install libjs-chart.js"));
                }
                Response response;
                response.content_type = "text/javascript; charset=utf-8";
                response.body = chart;
                respond(std::move(response));
              }});
}

}  // namespace kelvra::server::http

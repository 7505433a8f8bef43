#include "server/http/web_api.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "notation/point_text.hpp"
#include "server/http/api_json.hpp"
#include "server/http/metrics_text.hpp"

namespace kelvra::server::http {

namespace {

using Json = nlohmann::json;

std::string_view content_type(const std::filesystem::path& file) {
  const std::string extension = file.extension().string();
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".js") return "text/javascript; charset=utf-8";
  if (extension == ".css") return "text/css; charset=utf-8";
  if (extension == ".svg") return "image/svg+xml";
  if (extension == ".png") return "image/png";
  if (extension == ".ico") return "image/x-icon";
  return "application/octet-stream";
}

// The body as a JSON object; nothing, with the answer in `refusal`, when it is none.
std::optional<Json> json_object(const Request& request, const std::string& port,
                                std::optional<Response>& refusal) {
  Json body = Json::parse(request.body, nullptr, false);
  if (body.is_discarded()) {
    refusal = error_response(400, port, "usage", "the body is no JSON");
  } else if (!body.is_object()) {
    refusal = error_response(400, port, "usage", "the body is no JSON object");
  } else {
    return body;
  }
  return std::nullopt;
}

}  // namespace

WebApi::WebApi(EventLoop& loop, Server& server, const std::string& web_root)
    : server_(server), streams_(loop, server.hub(), [this] { return current_state().body; }) {
  const auto route = [this](void (WebApi::*serve)(const Request&, Respond)) {
    return [this, serve](const Request& request, Respond respond) {
      (this->*serve)(request, std::move(respond));
    };
  };
  // Every route of the API, and only here.
  const Route api[] = {
      {"GET", "/api/state", Access::read, route(&WebApi::state)},
      {"GET", "/api/events", Access::read, route(&WebApi::events)},
      {"POST", "/api/outputs/*", Access::change, route(&WebApi::switch_output)},
      {"PUT", "/api/outputs", Access::change, route(&WebApi::set_outputs)},
      {"GET", "/metrics", Access::read, route(&WebApi::metrics)},
  };
  for (const Route& each : api) routes_.add(each);
  if (!web_root.empty()) add_page(web_root);
}

void WebApi::count_clients(std::string front, std::function<std::size_t()> count) {
  client_counts_.emplace_back(std::move(front), std::move(count));
}

Response WebApi::current_state() const {
  return state_response(server_.port(), server_.hub().state(), server_.hub().confirmed_at(),
                        server_.names());
}

void WebApi::state(const Request&, Respond respond) {
  respond(current_state());
}

void WebApi::events(const Request&, Respond respond) {
  auto source = streams_.open();
  if (!source) {
    return respond(error_response(
        503, server_.port(), "busy",
        std::to_string(EventStreams::kMostStreams) + " event streams are open already"));
  }
  Response response;
  response.content_type = "text/event-stream";
  response.events = std::move(source);
  respond(std::move(response));
}

void WebApi::switch_output(const Request& request, Respond respond) {
  const std::string& port = server_.port();
  // An output by its number, or by its name in the plant file.
  const std::string& asked = request.captured.at(0);
  const auto named = server_.names().point_named(asked);
  const Parsed<long> number = named && named->kind == Point::Kind::Output
                                  ? Parsed<long>(static_cast<long>(named->number))
                                  : parse_whole_number(asked, 1, kPoints, "the output");
  if (const auto* error = std::get_if<ParseError>(&number)) {
    return respond(error_response(404, port, "usage", error->message));
  }
  const int output = static_cast<int>(std::get<long>(number));
  std::optional<Response> refusal;
  const auto body = json_object(request, port, refusal);
  if (!body) return respond(std::move(*refusal));
  const bool has_on = body->contains("on");
  const bool has_pulse = body->contains("pulse_ms");
  if (has_on == has_pulse || body->size() != 1) {
    return respond(error_response(400, port, "usage",
                                  "the body is {\"on\": true or false} or {\"pulse_ms\": MS}"));
  }
  if (has_on) {
    if (!body->at("on").is_boolean()) {
      return respond(error_response(400, port, "usage", "\"on\" is true or false"));
    }
    const bool on = body->at("on").get<bool>();
    return write(
        SwitchOutput{output, on},
        [output, on](const Retorno_Modulo& status) { return (status.Saidas[output] != 0) == on; },
        std::move(respond));
  }
  const Json& ms = body->at("pulse_ms");
  const Parsed<PulseTime> pulse =
      ms.is_number_integer() ? parse_pulse_time(std::to_string(ms.get<long long>()), "pulse_ms")
                             : Parsed<PulseTime>(ParseError{"pulse_ms is a whole number of ms"});
  if (const auto* error = std::get_if<ParseError>(&pulse)) {
    return respond(error_response(400, port, "usage", error->message));
  }
  write(
      PulseOutput{output, std::get<PulseTime>(pulse).units},
      [](const Retorno_Modulo&) { return true; }, std::move(respond));
}

void WebApi::set_outputs(const Request& request, Respond respond) {
  const std::string& port = server_.port();
  std::optional<Response> refusal;
  const auto body = json_object(request, port, refusal);
  if (!body) return respond(std::move(*refusal));
  const auto usage = [&] {
    respond(error_response(400, port, "usage",
                           "the body is {\"outputs\": [twenty booleans]} or {\"outputs\": "
                           "{\"N\": true or false, ...}}"));
  };
  if (body->size() != 1 || !body->contains("outputs")) return usage();
  const Json& outputs = body->at("outputs");
  PackedBits wanted{};
  PackedBits named{};
  if (outputs.is_array() && outputs.size() == kPoints) {
    for (int n = 1; n <= kPoints; ++n) {
      const Json& value = outputs.at(static_cast<std::size_t>(n - 1));
      if (!value.is_boolean()) return usage();
      set_packed_bit(wanted, n, value.get<bool>());
      set_packed_bit(named, n, true);
    }
  } else if (outputs.is_object() && !outputs.empty()) {
    for (const auto& [key, value] : outputs.items()) {
      const Parsed<long> number = parse_whole_number(key, 1, kPoints, "an output");
      if (const auto* error = std::get_if<ParseError>(&number)) {
        return respond(error_response(400, port, "usage", error->message));
      }
      if (!value.is_boolean()) return usage();
      const int n = static_cast<int>(std::get<long>(number));
      set_packed_bit(wanted, n, value.get<bool>());
      set_packed_bit(named, n, true);
    }
  } else {
    return usage();
  }
  SetOutputs command{wanted};
  if (outputs.is_object()) command.only = named;
  write(
      command,
      [wanted, named](const Retorno_Modulo& status) {
        for (int n = 1; n <= kPoints; ++n) {
          if (packed_bit(named, n) && (status.Saidas[n] != 0) != packed_bit(wanted, n)) {
            return false;
          }
        }
        return true;
      },
      std::move(respond));
}

void WebApi::write(const ModuleCommand& command,
                   std::function<bool(const Retorno_Modulo&)> confirms, Respond respond) {
  const std::string& port = server_.port();
  if (waiting_writes_ >= kMostWaitingWrites) {
    server_.count_dropped("http");
    return respond(
        error_response(429, port, "busy",
                       std::to_string(kMostWaitingWrites) + " writes wait for the module already"));
  }
  const ChangeSource web(ChangeSource::Kind::web);
  if (const auto why = server_.interlock_refusal(command, web)) {
    return respond(error_response(409, port, "refused", *why));
  }
  // Nothing is sent on a guess: every frame carries the outputs, known only once the module has
  // answered since its link came up.
  const bool sent =
      server_.hub().state().status &&
      server_.submit(
          command, ChangeSource(ChangeSource::Kind::web),
          [this, confirms, respond](const std::optional<Retorno_Modulo>& status) {
            --waiting_writes_;
            const std::string& module_port = server_.port();
            if (!status) {
              if (!server_.link_up()) {
                return respond(error_response(503, module_port, "link-lost",
                                              "the module's link failed before it answered"));
              }
              return respond(
                  error_response(502, module_port, "no-answer", "the module did not answer"));
            }
            if (!confirms(*status)) {
              return respond(error_response(502, module_port, "no-answer",
                                            "the module's reply does not show the change"));
            }
            respond(current_state());
          });
  if (!sent) {
    const ModuleSnapshot& state = server_.hub().state();
    return respond(!state.link_up
                       ? error_response(503, port, "link-lost", "the module's link is down")
                       : error_response(503, port, "no-answer",
                                        "the module does not answer; nothing was sent"));
  }
  ++waiting_writes_;
}

void WebApi::metrics(const Request&, Respond respond) {
  std::vector<std::pair<std::string, std::size_t>> clients;
  for (const auto& [front, count] : client_counts_) clients.emplace_back(front, count());
  clients.emplace_back("events", streams_.stream_count());
  Response response;
  response.content_type = "text/plain; version=0.0.4; charset=utf-8";
  response.body = metrics_text(server_.counters(), server_.hub().state(),
                               server_.hub().confirmed_at(), clients);
  respond(std::move(response));
}

void WebApi::add_page(const std::string& web_root) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(web_root, error)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    Response page;
    page.content_type = content_type(entry.path());
    page.body = bytes.str();
    const std::string name = entry.path().filename().string();
    const auto serve = [page](const Request&, Respond respond) { respond(page); };
    routes_.add({"GET", "/" + name, Access::read, serve});
    if (name == "index.html") routes_.add({"GET", "/", Access::read, serve});
  }
}

}  // namespace kelvra::server::http

#include "server/http/api_json.hpp"

#include "notation/point_text.hpp"
#include "notation/time_text.hpp"

namespace kelvra::server::http {

namespace {

JsonObject json_array(const Flags20& flags) {
  JsonObject array = JsonObject::array();
  for (int n = 1; n <= kPoints; ++n) array.push_back(flags[n] != 0);
  return array;
}

JsonObject error_fields(std::string_view kind, std::string_view message) {
  return {{"error", {{"kind", kind}, {"message", message}}}};
}

// Each named point by its name as kelvra-ctl writes it; nothing when none has a name.
std::optional<JsonObject> names_of(const PointNames& names) {
  JsonObject named = JsonObject::object();
  for (const auto kind : {Point::Kind::Input, Point::Kind::Output}) {
    for (int n = 1; n <= kPoints; ++n) {
      const Point point{kind, n};
      if (const auto name = names.name_of(point)) named[point_name(point)] = *name;
    }
  }
  if (named.empty()) return std::nullopt;
  return named;
}

}  // namespace

std::string json_text(const std::string& port, const JsonObject& fields) {
  JsonObject object;
  object["port"] = port;
  object["time"] = timestamp(std::chrono::system_clock::now());
  for (const auto& field : fields.items()) object[field.key()] = field.value();
  return object.dump(-1, ' ', false, JsonObject::error_handler_t::replace) + "\n";
}

Response error_response(unsigned status, const std::string& port, std::string_view kind,
                        std::string_view message) {
  Response response;
  response.status = status;
  response.body = json_text(port, error_fields(kind, message));
  return response;
}

std::string_view link_word(const ModuleSnapshot& state) {
  if (!state.link_up) return "down";
  if (state.silent) return "silent";
  return state.status ? "up" : "opening";
}

Response state_response(const std::string& port, const ModuleSnapshot& state,
                        std::optional<std::chrono::steady_clock::time_point> confirmed_at,
                        const PointNames& names) {
  const auto named = names_of(names);
  if (!state.status) {
    JsonObject fields =
        !state.link_up
            ? error_fields("link-lost", "the module's link is down")
            : error_fields("no-answer", state.silent ? "the module does not answer"
                                                     : "the module has not answered yet");
    fields["link"] = link_word(state);
    if (named) fields["names"] = *named;
    Response response;
    response.status = 503;
    response.body = json_text(port, fields);
    return response;
  }
  long long age_ms = 0;
  if (confirmed_at) {
    age_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now() - *confirmed_at)
                 .count();
  }
  JsonObject fields{{"inputs", json_array(state.status->Entradas)},
                    {"outputs", json_array(state.status->Saidas)},
                    {"link", link_word(state)},
                    {"age_ms", age_ms}};
  if (named) fields["names"] = *named;
  Response response;
  response.body = json_text(port, fields);
  return response;
}

}  // namespace kelvra::server::http

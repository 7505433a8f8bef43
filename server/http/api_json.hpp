#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/module_snapshot.hpp"
#include "server/http/route_table.hpp"
#include "server/point_names.hpp"

namespace kelvra::server::http {

// The fields of an object, in the order they are sent.
using JsonObject = nlohmann::ordered_json;

// Every object the API sends, as kelvra-ctl prints its --json objects: "port" and "time" first,
// then `fields`.
std::string json_text(const std::string& port, const JsonObject& fields);

// {"port", "time", "error": {"kind", "message"}}, the kinds those of kelvra-ctl.
Response error_response(unsigned status, const std::string& port, std::string_view kind,
                        std::string_view message);

// What the module's state is as a whole: the link and whether the module answers on it.
std::string_view link_word(const ModuleSnapshot& state);

// The module's state as `kelvra-ctl status --json` has it ("inputs", "outputs", twenty booleans
// each) with the link's and the state's age ("link", "age_ms") and, when the plant file names
// points, "names" ({"in3": "Porta", "out5": "Bomba"}); while no status is known, a 503 error
// object saying why, with "link" and "names" beside it.
Response state_response(const std::string& port, const ModuleSnapshot& state,
                        std::optional<std::chrono::steady_clock::time_point> confirmed_at,
                        const PointNames& names);

}  // namespace kelvra::server::http

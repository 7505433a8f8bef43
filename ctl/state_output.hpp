#pragma once

#include <chrono>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notation/point_text.hpp"
#include "notation/time_text.hpp"
#include "protocol/bit_packing.hpp"
#include "protocol/status_frame.hpp"

namespace kelvra::ctl {

// The module's state as one good status frame reported it.
struct ModuleState {
  Flags20 inputs;
  Flags20 outputs;
  friend bool operator==(const ModuleState&, const ModuleState&) = default;
};

ModuleState state_of(const Retorno_Modulo& reply);

// Two lines: the inputs and the outputs as twenty 0/1 digits in groups of five, point 1 first,
// followed by the points that are active or on ("inputs:  00100 00000 00000 00000  active: 3").
std::string state_text(const ModuleState& state);

// One line of `watch`: the time, the state and, after the first, the points that changed.
std::string watch_text(std::chrono::system_clock::time_point time, const ModuleState& state,
                       const ModuleState* before);

// Points as a compact list, "1-4,7", or "none".
std::string point_list(const Flags20& flags);

// Text from the system (a USB product string, a device or program name) made safe to show on a
// terminal: control characters and bytes that are no UTF-8 are written as escapes (\e, \x07,
// \xff), so that no text can move the cursor, retitle the window or ring the bell. Newlines stay
// when `keep_newlines`, for messages of several lines.
std::string terminal_text(std::string_view text, bool keep_newlines = false);

// The fields of a JSON object, in the order they are printed.
using JsonObject = nlohmann::ordered_json;

// Whom and when a JSON object speaks of, and how it is laid out.
struct JsonStamp {
  std::optional<std::string> port;  // the port as the user knows it; null before one is chosen
  std::chrono::system_clock::time_point time = std::chrono::system_clock::now();
  bool pretty = false;  // indented over several lines rather than one
};

// Every JSON object the program prints is made here: "port" and "time" first, then `fields`;
// one line, or indented with `pretty`, ended by a newline. Text that is no valid UTF-8 has its
// bad bytes replaced (U+FFFD), so the output is always valid UTF-8.
std::string json_text(const JsonStamp& stamp, const JsonObject& fields);

// "inputs" and "outputs", each twenty booleans, point 1 first; after a failure part way,
// "failed" names the step that got no good reply.
JsonObject state_fields(const ModuleState& state, std::string_view failed_step = {});
std::string state_json(const JsonStamp& stamp, const ModuleState& state,
                       std::string_view failed_step = {});

// Whether an input is active or an output on in `state`.
bool point_active(const ModuleState& state, const Point& point);
// `get`: the points asked for, "1" or "0" a line, in the order asked.
std::string points_text(const ModuleState& state, const std::vector<Point>& points);
// `get --json`: "points": {"in3": true, "out5": false}, each point once, in the order asked.
std::string points_json(const JsonStamp& stamp, const ModuleState& state,
                        const std::vector<Point>& points);
// One event of `wait`, such as "rising" or "high": its time, the point and the event.
std::string event_text(std::chrono::system_clock::time_point time, const Point& point,
                       std::string_view event);
std::string event_json(const JsonStamp& stamp, const Point& point, std::string_view event);

}  // namespace kelvra::ctl

#include "ctl/state_output.hpp"

#include <cstdio>
#include <ctime>
#include <set>

namespace kelvra::ctl {

namespace {

std::string digits(const Flags20& flags) {
  std::string text;
  for (int n = 1; n <= kPoints; ++n) {
    if (n > 1 && (n - 1) % 5 == 0) text += ' ';
    text += flags[n] != 0 ? '1' : '0';
  }
  return text;
}

std::string json_array(const Flags20& flags) {
  std::string text = "[";
  for (int n = 1; n <= kPoints; ++n) {
    if (n > 1) text += ',';
    text += flags[n] != 0 ? "true" : "false";
  }
  return text + "]";
}

std::string state_fields_json(const ModuleState& state) {
  return "\"inputs\":" + json_array(state.inputs) + ",\"outputs\":" + json_array(state.outputs);
}

std::string changes(const char* what, const Flags20& now, const Flags20& before) {
  std::string text;
  for (int n = 1; n <= kPoints; ++n) {
    if (now[n] == before[n]) continue;
    if (!text.empty()) text += ", ";
    text += what + std::to_string(n) + (now[n] != 0 ? " on" : " off");
  }
  return text;
}

}  // namespace

ModuleState state_of(const Retorno_Modulo& reply) {
  return {reply.Entradas, reply.Saidas};
}

std::string point_list(const Flags20& flags) {
  std::string text;
  for (int n = 1; n <= kPoints; ++n) {
    if (flags[n] == 0) continue;
    int last = n;
    while (last < kPoints && flags[last + 1] != 0) ++last;
    if (!text.empty()) text += ',';
    text += std::to_string(n);
    if (last > n) text += '-' + std::to_string(last);
    n = last;
  }
  return text.empty() ? "none" : text;
}

std::string state_text(const ModuleState& state) {
  return "inputs:  " + digits(state.inputs) + "  active: " + point_list(state.inputs) + "\n" +
         "outputs: " + digits(state.outputs) + "  on: " + point_list(state.outputs) + "\n";
}

std::string state_json(const ModuleState& state, std::string_view failed_step) {
  std::string text = "{" + state_fields_json(state);
  if (!failed_step.empty()) text += ",\"failed\":" + json_string(failed_step);
  return text + "}\n";
}

std::string watch_text(std::chrono::system_clock::time_point time, const ModuleState& state,
                       const ModuleState* before) {
  std::string line =
      timestamp(time) + "  inputs: " + digits(state.inputs) + "  outputs: " + digits(state.outputs);
  if (before != nullptr) {
    std::string changed = changes("input ", state.inputs, before->inputs);
    const std::string outputs = changes("output ", state.outputs, before->outputs);
    if (!changed.empty() && !outputs.empty()) changed += ", ";
    changed += outputs;
    line += "  (" + changed + ")";
  }
  return line + "\n";
}

std::string watch_json(std::chrono::system_clock::time_point time, const ModuleState& state) {
  return "{\"time\":" + json_string(timestamp(time)) + "," + state_fields_json(state) + "}\n";
}

std::string timestamp(std::chrono::system_clock::time_point time) {
  const auto since_epoch = time.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds).count();
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm local{};
  ::localtime_r(&whole, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  char offset[8];
  std::strftime(offset, sizeof offset, "%z", &local);  // +0100
  char text[64];
  std::snprintf(text, sizeof text, "%s.%03lld%.3s:%.2s", date, static_cast<long long>(millis),
                offset, offset + 3);
  return text;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

bool point_active(const ModuleState& state, const Point& point) {
  const Flags20& flags = point.kind == Point::Kind::Input ? state.inputs : state.outputs;
  return flags[point.number] != 0;
}

std::string points_text(const ModuleState& state, const std::vector<Point>& points) {
  std::string text;
  for (const Point& point : points) text += point_active(state, point) ? "1\n" : "0\n";
  return text;
}

std::string points_json(const ModuleState& state, const std::vector<Point>& points) {
  std::string text = "{\"points\":{";
  std::set<std::string> named;
  for (const Point& point : points) {
    const std::string name = point_name(point);
    if (!named.insert(name).second) continue;
    if (named.size() > 1) text += ',';
    text += json_string(name) + ":" + (point_active(state, point) ? "true" : "false");
  }
  return text + "}}\n";
}

std::string event_text(std::chrono::system_clock::time_point time, const Point& point,
                       std::string_view event) {
  return timestamp(time) + "  " + point_name(point) + " " + std::string(event) + "\n";
}

std::string event_json(std::chrono::system_clock::time_point time, const Point& point,
                       std::string_view event) {
  return "{\"time\":" + json_string(timestamp(time)) +
         ",\"point\":" + json_string(point_name(point)) + ",\"event\":" + json_string(event) +
         "}\n";
}

}  // namespace kelvra::ctl

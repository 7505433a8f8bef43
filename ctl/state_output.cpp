#include "ctl/state_output.hpp"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace kelvra::ctl {

namespace {

std::string digits(const Flags20& flags) {
  std::string text;
  for (int n = 1; n <= kPoints; ++n) {
    // The space goes in before points 6, 11 and 16; without the test for n > 1 the text would
    // start with one, as 0 % 5 is 0 too.
    if (n > 1 && (n - 1) % 5 == 0) text += ' ';
    text += flags[n] != 0 ? '1' : '0';
  }
  return text;
}

JsonObject json_array(const Flags20& flags) {
  JsonObject array = JsonObject::array();
  for (int n = 1; n <= kPoints; ++n) array.push_back(flags[n] != 0);
  return array;
}

// A character of UTF-8 text: its code point and how many bytes it takes; `length` 0 where the
// bytes are no valid UTF-8 (a stray continuation byte, an overlong form, a surrogate, a cut-off
// sequence).
struct Utf8Character {
  char32_t code = 0;
  std::size_t length = 0;
};

// `text` must not be empty, since its first byte is read unchecked; terminal_text tests that
// before each call.
Utf8Character next_character(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could start only overlong forms, and 0xF5
  // upwards would pass U+10FFFF, so none of them may lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u, least = 0x10000;
  } else {
    return {};
  }
  // Must come before the loop, which reads up to byte `length` - 1.
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return {};
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below its least 0x800, ED
  // A0 80 to the surrogate 0xD800, and F4 90 80 80 to 0x110000.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

void append_escape(std::string& out, unsigned char byte) {
  if (byte == 0x1B) {
    out += "\\e";
    return;
  }
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
  out += escaped;
}

// `what` brings its own trailing space, giving "input 3 on, input 7 off"; the text is empty where
// the two sets agree.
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
    // Stretches a run as far as it goes: with 1, 2, 3, 4 and 7 set, `last` moves from 1 to 4,
    // giving "1-4", and the next run starts at 7. The bound on `last` keeps the look ahead from
    // passing kPoints.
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

std::string watch_text(std::chrono::system_clock::time_point time, const ModuleState& state,
                       const ModuleState* before) {
  std::string line =
      timestamp(time) + "  inputs: " + digits(state.inputs) + "  outputs: " + digits(state.outputs);
  // A null `before` marks the first line, which has nothing to be compared with.
  if (before != nullptr) {
    std::string changed = changes("input ", state.inputs, before->inputs);
    const std::string outputs = changes("output ", state.outputs, before->outputs);
    // Either list may be empty, so the comma is added only between two that are not.
    if (!changed.empty() && !outputs.empty()) changed += ", ";
    changed += outputs;
    line += "  (" + changed + ")";
  }
  return line + "\n";
}

std::string terminal_text(std::string_view text, bool keep_newlines) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8Character character = next_character(text);
    // A bad byte has length 0 but must still be consumed, or the loop would never end; decoding
    // resumes at the byte after it.
    const std::size_t taken = std::max<std::size_t>(character.length, 1);
    // The controls of the second set (U+0080 to U+009F) count too: some terminals act on them as
    // they act on ESC and a letter.
    const bool control = character.code < 0x20 || (character.code >= 0x7F && character.code < 0xA0);
    // The length is tested first because a bad byte also has code 0. A control of several bytes is
    // escaped byte by byte: U+009B, stored as C2 9B, becomes \xc2\x9b.
    if (character.length == 0 || (control && !(keep_newlines && character.code == '\n'))) {
      for (std::size_t i = 0; i < taken; ++i) {
        append_escape(out, static_cast<unsigned char>(text[i]));
      }
    } else {
      out.append(text.substr(0, taken));
    }
    text.remove_prefix(taken);
  }
  return out;
}

std::string json_text(const JsonStamp& stamp, const JsonObject& fields) {
  JsonObject object;
  object["port"] = stamp.port ? JsonObject(*stamp.port) : JsonObject(nullptr);
  object["time"] = timestamp(stamp.time);
  // JsonObject keeps the order of insertion, so these follow the stamp; a field called "port" or
  // "time" would replace the stamp's value in its place.
  for (const auto& field : fields.items()) object[field.key()] = field.value();
  // An indent of -1 means one line, and `false` leaves characters beyond ASCII unescaped. Without
  // the replace handler, dump would throw on bad UTF-8.
  return object.dump(stamp.pretty ? 2 : -1, ' ', false, JsonObject::error_handler_t::replace) +
         "\n";
}

JsonObject state_fields(const ModuleState& state, std::string_view failed_step) {
  JsonObject fields{{"inputs", json_array(state.inputs)}, {"outputs", json_array(state.outputs)}};
  if (!failed_step.empty()) fields["failed"] = failed_step;
  return fields;
}

std::string state_json(const JsonStamp& stamp, const ModuleState& state,
                       std::string_view failed_step) {
  return json_text(stamp, state_fields(state, failed_step));
}

// The point's number is used as the index without a check, so it must lie from 1 to kPoints.
bool point_active(const ModuleState& state, const Point& point) {
  const Flags20& flags = point.kind == Point::Kind::Input ? state.inputs : state.outputs;
  return flags[point.number] != 0;
}

std::string points_text(const ModuleState& state, const std::vector<Point>& points) {
  std::string text;
  for (const Point& point : points) text += point_active(state, point) ? "1\n" : "0\n";
  return text;
}

std::string points_json(const JsonStamp& stamp, const ModuleState& state,
                        const std::vector<Point>& points) {
  // Made an object at once, so that an empty list of points prints {} and not null.
  JsonObject named = JsonObject::object();
  for (const Point& point : points) {
    const std::string name = point_name(point);
    // A repeated point can be skipped because its value comes from the same state.
    if (!named.contains(name)) named[name] = point_active(state, point);
  }
  return json_text(stamp, {{"points", named}});
}

std::string event_text(std::chrono::system_clock::time_point time, const Point& point,
                       std::string_view event) {
  return timestamp(time) + "  " + point_name(point) + " " + std::string(event) + "\n";
}

std::string event_json(const JsonStamp& stamp, const Point& point, std::string_view event) {
  // Pairs that start with a string make nlohmann::json build an object here, not an array of
  // arrays.
  return json_text(stamp, {{"point", point_name(point)}, {"event", event}});
}

}  // namespace kelvra::ctl

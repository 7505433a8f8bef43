#include "notation/plant_config.hpp"

#include <ini.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>

namespace kelvra {

namespace {

template <typename Policy>
struct Word {
  std::string_view text;
  Policy policy;
};

constexpr Word<StartPolicy> kStartWords[] = {{"keep", StartPolicy::keep},
                                             {"off", StartPolicy::off},
                                             {"on", StartPolicy::on},
                                             {"restore", StartPolicy::restore}};
constexpr Word<ReturnPolicy> kReturnWords[] = {
    {"keep", ReturnPolicy::keep}, {"restore", ReturnPolicy::restore}, {"off", ReturnPolicy::off}};
constexpr Word<LostPolicy> kLostWords[] = {
    {"keep", LostPolicy::keep}, {"off", LostPolicy::off}, {"on", LostPolicy::on}};

template <typename Policy, std::size_t N>
std::string_view word_of(const Word<Policy> (&words)[N], Policy policy) {
  for (const auto& word : words) {
    if (word.policy == policy) return word.text;
  }
  return {};
}

// A setting given in a section, with the line it is on.
template <typename T>
struct Given {
  T value{};
  int line = 0;
};

// What one section ([all] or [outN]) says; nothing for what it leaves alone.
struct SectionPolicies {
  std::optional<Given<StartPolicy>> start;
  std::optional<Given<ReturnPolicy>> back;
  std::optional<Given<LostPolicy>> lost;
};

struct Reading {
  std::string_view text;
  std::size_t at = 0;
  int line = 0;          // of the line the parser has just read
  int section_line = 0;  // of the last section's head, which the parser reports to nobody
  int fault_line = 0;    // where a fault lies when not on the line just read
  PlantConfig config;
  SectionPolicies all;
  std::array<SectionPolicies, kPoints> own;
  std::string error;  // the first fault, without its place
  int error_line = 0;
};

// The parser's line reader over the text in memory, counting lines as it hands them over.
char* next_line(char* into, int size, void* stream) {
  auto& reading = *static_cast<Reading*>(stream);
  if (reading.at >= reading.text.size() || size < 2) return nullptr;
  const std::size_t end = reading.text.find('\n', reading.at);
  const std::size_t stop = end == std::string_view::npos ? reading.text.size() : end + 1;
  const std::size_t whole = stop - reading.at;
  const std::size_t count = std::min(whole, static_cast<std::size_t>(size - 1));
  std::memcpy(into, reading.text.data() + reading.at, count);
  into[count] = '\0';
  reading.at += count;
  if (count == whole) ++reading.line;  // a line longer than the buffer comes in parts
  const std::string_view got(into, count);
  if (const auto first = got.find_first_not_of(" \t"); first != got.npos && got[first] == '[') {
    reading.section_line = reading.line;
  }
  return into;
}

template <typename Policy, std::size_t N>
std::string take_word(const Word<Policy> (&words)[N], std::string_view key, std::string_view value,
                      int line, std::optional<Given<Policy>>& into) {
  for (const auto& word : words) {
    if (word.text == value) {
      into = Given<Policy>{word.policy, line};
      return {};
    }
  }
  std::string known;
  for (const auto& word : words) known += (known.empty() ? "" : ", ") + std::string(word.text);
  return "'" + std::string(key) + "' takes " + known + ", not '" + std::string(value) + "'";
}

std::string take_policy(SectionPolicies& into, std::string_view key, std::string_view value,
                        int line) {
  if (key == "start") return take_word(kStartWords, key, value, line, into.start);
  if (key == "return") return take_word(kReturnWords, key, value, line, into.back);
  if (key == "automation-lost") return take_word(kLostWords, key, value, line, into.lost);
  return "unknown key '" + std::string(key) + "'";
}

bool is_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string take_name(Reading& reading, const Point& point, std::string_view name) {
  if (name.empty()) return "an empty name";
  if (is_digits(name) || std::holds_alternative<Point>(parse_point(name))) {
    return "the name '" + std::string(name) + "' is a point's number";
  }
  if (const auto other = reading.config.point_named(name); other && *other != point) {
    return "the name '" + std::string(name) + "' is " + point_name(*other) + "'s already";
  }
  auto& names =
      point.kind == Point::Kind::Output ? reading.config.output_names : reading.config.input_names;
  names[static_cast<std::size_t>(point.number - 1)] = name;
  return {};
}

std::string take_interlock(Reading& reading, std::string_view name, std::string_view value) {
  Interlock group{std::string(name), {}, reading.line};
  int count = 0;
  std::istringstream words{std::string(value)};
  for (std::string word; words >> word;) {
    const Parsed<Point> point = parse_point(word);
    if (!std::holds_alternative<Point>(point) ||
        std::get<Point>(point).kind != Point::Kind::Output) {
      return "interlock '" + group.name + "': '" + word + "' is no output (out1 to out20)";
    }
    const int n = std::get<Point>(point).number;
    if (group.members[n] == 0) ++count;
    group.members[n] = 1;
  }
  if (count < 2) return "interlock '" + group.name + "' needs two outputs or more";
  reading.config.interlocks.push_back(std::move(group));
  return {};
}

std::string take_all(Reading& reading, std::string_view key, std::string_view value) {
  if (key == "automation-grace") {
    const Parsed<long> ms = parse_duration(value, "automation-grace");
    if (const auto* error = std::get_if<ParseError>(&ms)) return error->message;
    reading.config.automation_grace_ms = std::get<long>(ms);
    return {};
  }
  if (key == "automation-home-assistant") {
    if (value != "yes" && value != "no") {
      return "'automation-home-assistant' takes yes or no, not '" + std::string(value) + "'";
    }
    reading.config.automation_home_assistant = value == "yes";
    return {};
  }
  return take_policy(reading.all, key, value, reading.line);
}

std::string take_setting(Reading& reading, std::string_view section, std::string_view key,
                         std::string_view value) {
  if (section.empty()) return "'" + std::string(key) + "' is outside any section";
  if (section == "all") return take_all(reading, key, value);
  if (section == "interlocks") return take_interlock(reading, key, value);
  const Parsed<Point> point = parse_point(section);
  if (!std::holds_alternative<Point>(point)) {
    reading.fault_line = reading.section_line;
    return "unknown section [" + std::string(section) +
           "] (sections: all, interlocks, out1 to out20, in1 to in20)";
  }
  const Point& at = std::get<Point>(point);
  if (key == "name") return take_name(reading, at, value);
  if (at.kind == Point::Kind::Input) {
    return "unknown key '" + std::string(key) + "' for an input (it takes a name alone)";
  }
  return take_policy(reading.own[static_cast<std::size_t>(at.number - 1)], key, value,
                     reading.line);
}

int take_line(void* user, const char* section, const char* name, const char* value) {
  auto& reading = *static_cast<Reading*>(user);
  std::string error = take_setting(reading, section, name, value);
  if (error.empty()) return 1;
  if (reading.error.empty()) {
    reading.error = std::move(error);
    reading.error_line = reading.fault_line != 0 ? reading.fault_line : reading.line;
  }
  return 0;
}

template <typename T>
const std::optional<Given<T>>& chosen(const std::optional<Given<T>>& own,
                                      const std::optional<Given<T>>& all) {
  return own ? own : all;
}

// Two outputs of one interlock that a policy would put on together: the line of the later one.
template <typename T>
std::string check_together(const PlantConfig& config, std::string_view key, T on,
                           const std::array<std::optional<Given<T>>, kPoints>& settings,
                           int& line) {
  for (const Interlock& group : config.interlocks) {
    int count = 0;
    for (int n = 1; n <= kPoints; ++n) {
      const auto& given = settings[static_cast<std::size_t>(n - 1)];
      if (group.members[n] == 0 || !given || given->value != on) continue;
      line = std::max(line, given->line);
      if (++count == 2) {
        return "'" + std::string(key) + " = on' would put two outputs of interlock '" + group.name +
               "' on together";
      }
    }
    line = 0;
  }
  return {};
}

}  // namespace

const std::string& PlantConfig::name_of(const Point& point) const {
  const auto& names = point.kind == Point::Kind::Output ? output_names : input_names;
  return names[static_cast<std::size_t>(point.number - 1)];
}

std::optional<Point> PlantConfig::point_named(std::string_view text) const {
  if (const Parsed<Point> point = parse_point(text); std::holds_alternative<Point>(point)) {
    return std::get<Point>(point);
  }
  for (int n = 1; n <= kPoints; ++n) {
    if (output_names[static_cast<std::size_t>(n - 1)] == text) return Point{Point::Kind::Output, n};
    if (input_names[static_cast<std::size_t>(n - 1)] == text) return Point{Point::Kind::Input, n};
  }
  return std::nullopt;
}

const Interlock* PlantConfig::broken_by(const PackedBits& pattern) const {
  for (const Interlock& group : interlocks) {
    int on = 0;
    for (int n = 1; n <= kPoints; ++n) {
      if (group.members[n] != 0 && packed_bit(pattern, n)) ++on;
    }
    if (on > 1) return &group;
  }
  return nullptr;
}

Parsed<PlantConfig> parse_plant_config(std::string_view text, const std::string& origin) {
  Reading reading;
  reading.text = text;
  const int outcome = ini_parse_stream(next_line, &reading, take_line, &reading);
  if (outcome != 0) {
    if (reading.error.empty()) {
      return ParseError{origin + " line " + std::to_string(outcome) +
                        ": not a '[section]' or 'key = value' line"};
    }
    return ParseError{origin + " line " + std::to_string(reading.error_line) + ": " +
                      reading.error};
  }
  PlantConfig& config = reading.config;
  std::array<std::optional<Given<StartPolicy>>, kPoints> starts;
  std::array<std::optional<Given<LostPolicy>>, kPoints> losses;
  for (std::size_t at = 0; at < kPoints; ++at) {
    const SectionPolicies& own = reading.own[at];
    starts[at] = chosen(own.start, reading.all.start);
    losses[at] = chosen(own.lost, reading.all.lost);
    const auto& back = chosen(own.back, reading.all.back);
    if (starts[at]) config.outputs[at].start = starts[at]->value;
    if (back) config.outputs[at].back = back->value;
    if (losses[at]) config.outputs[at].lost = losses[at]->value;
  }
  int line = 0;
  std::string error = check_together(config, "start", StartPolicy::on, starts, line);
  if (error.empty())
    error = check_together(config, "automation-lost", LostPolicy::on, losses, line);
  if (!error.empty()) return ParseError{origin + " line " + std::to_string(line) + ": " + error};
  return config;
}

Parsed<PlantConfig> read_plant_config(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return ParseError{"cannot read '" + path +
                      "': " + std::generic_category().message(errno ? errno : ENOENT)};
  }
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return parse_plant_config(text, path);
}

std::string default_plant_file(std::string_view port_name) {
  const std::size_t slash = port_name.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? port_name : port_name.substr(slash + 1);
  const char* folder = std::getenv("KELVRA_CONFIG_DIR");
  return std::string(folder != nullptr && *folder != '\0' ? folder : "/etc/kelvra") + "/" +
         std::string(name) + ".conf";
}

std::string_view policy_word(StartPolicy policy) {
  return word_of(kStartWords, policy);
}
std::string_view policy_word(ReturnPolicy policy) {
  return word_of(kReturnWords, policy);
}
std::string_view policy_word(LostPolicy policy) {
  return word_of(kLostWords, policy);
}

}  // namespace kelvra

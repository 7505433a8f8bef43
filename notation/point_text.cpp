#include "notation/point_text.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "posix/whole_number.hpp"

namespace kelvra {

namespace {

std::string quoted(std::string_view text) {
  std::string out = "'";
  out += text;
  out += "'";
  return out;
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<long> number_within(std::string_view text, long low, long high) {
  if (const std::optional<long long> value = whole_number(text, low, high)) {
    return static_cast<long>(*value);
  }
  return std::nullopt;
}

Parsed<int> parse_output(std::string_view text, std::string_view item) {
  if (!all_digits(text)) {
    return ParseError{quoted(item) + " is not an output: outputs are numbers from 1 to 20"};
  }
  const std::optional<long> value = number_within(text, 1, kPoints);
  if (!value)
    return ParseError{"there is no output " + std::string(text) + ": outputs are 1 to 20"};
  return static_cast<int>(*value);
}

// One comma-separated list into `points`.
std::optional<ParseError> add_list(std::string_view list, std::set<int>& points) {
  if (list.empty()) return ParseError{"an empty output list: name outputs such as 3 or 1,3,5-8"};
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    const std::string_view item = list.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (item.empty()) return ParseError{"an empty item in the output list " + quoted(list)};
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos) {
      const Parsed<int> n = parse_output(item, item);
      if (const auto* error = std::get_if<ParseError>(&n)) return *error;
      points.insert(std::get<int>(n));
    } else {
      const Parsed<int> first = parse_output(item.substr(0, dash), item);
      if (const auto* error = std::get_if<ParseError>(&first)) return *error;
      const Parsed<int> last = parse_output(item.substr(dash + 1), item);
      if (const auto* error = std::get_if<ParseError>(&last)) return *error;
      if (std::get<int>(last) < std::get<int>(first)) {
        return ParseError{"the range " + quoted(item) + " runs backwards"};
      }
      for (int n = std::get<int>(first); n <= std::get<int>(last); ++n) points.insert(n);
    }
    if (comma == std::string_view::npos) return std::nullopt;
    start = comma + 1;
  }
}

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '_';
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// "1 3, 5" as "1,3,5": a run of blanks separates items unless a comma already does.
std::string blanks_to_commas(std::string_view text) {
  std::string list;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_blank(text[i])) {
      list += text[i];
      continue;
    }
    std::size_t next = i;
    while (next < text.size() && is_blank(text[next])) ++next;
    const bool comma_before = !list.empty() && list.back() == ',';
    const bool comma_after = next < text.size() && text[next] == ',';
    if (!comma_before && !comma_after) list += ',';
    i = next - 1;
  }
  return list;
}

// The length of the longest run of characters between blanks.
std::size_t longest_word(std::string_view text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (const char c : text) {
    run = is_blank(c) ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  return longest;
}

constexpr std::string_view kInputPrefix = "in";
constexpr std::string_view kOutputPrefix = "out";

struct TimeUnit {
  std::string_view suffix;
  long milliseconds;
};
// "ms" before "s", so that it is not taken for seconds.
constexpr TimeUnit kTimeUnits[] = {{"ms", 1}, {"s", 1000}, {"m", 60'000}, {"h", 3'600'000}};
constexpr long kLongestDurationMs = 86'400'000;

}  // namespace

Parsed<long> parse_whole_number(std::string_view text, long low, long high, std::string_view what) {
  if (const std::optional<long> value = number_within(text, low, high)) return *value;
  return ParseError{std::string(what) + " wants a whole number from " + std::to_string(low) +
                    " to " + std::to_string(high) + ", not " + quoted(text)};
}

std::optional<std::string> take_whole_number(std::string_view text, long low, long high,
                                             std::string_view what, int& into) {
  const Parsed<long> parsed = parse_whole_number(text, low, high, what);
  if (const auto* error = std::get_if<ParseError>(&parsed)) return error->message;
  into = static_cast<int>(std::get<long>(parsed));
  return std::nullopt;
}

Parsed<std::vector<int>> parse_outputs(const std::vector<std::string>& args) {
  if (args.empty()) return ParseError{"no output named: give one or more, such as 3 or 1,3,5-8"};
  std::set<int> points;
  for (const std::string& arg : args) {
    if (auto error = add_list(arg, points)) return *error;
  }
  return std::vector<int>(points.begin(), points.end());
}

Parsed<PackedBits> parse_pattern(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) {
    if (!text.empty()) text += ' ';
    text += arg;
  }
  const auto first = text.find_first_not_of(" \t");
  const auto last = text.find_last_not_of(" \t");
  const std::string trimmed =
      first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  if (trimmed.empty()) {
    return ParseError{"no pattern: give twenty 0/1 digits, a list such as 1,3,5-8, or none"};
  }

  PackedBits bits{};
  if (trimmed == "none") return bits;

  std::string digits;
  bool only_bits = true;
  for (const char c : trimmed) {
    if (c == '0' || c == '1') {
      digits += c;
    } else if (!is_separator(c)) {
      only_bits = false;
    }
  }
  // Words of two digits or fewer read as output numbers: "1" and "1 10" are outputs, not patterns.
  if (only_bits && (digits.size() == static_cast<std::size_t>(kPoints) ||
                    trimmed.find('_') != std::string::npos || longest_word(trimmed) > 2)) {
    if (digits.size() != static_cast<std::size_t>(kPoints)) {
      return ParseError{"the pattern " + quoted(trimmed) + " has " + std::to_string(digits.size()) +
                        " digits; it needs 20, one per output, output 1 first"};
    }
    for (int n = 1; n <= kPoints; ++n) {
      set_packed_bit(bits, n, digits[static_cast<std::size_t>(n - 1)] == '1');
    }
    return bits;
  }

  std::set<int> points;
  if (trimmed.find('_') != std::string::npos) {
    return ParseError{quoted(trimmed) + " is neither twenty 0/1 digits nor a list of outputs"};
  }
  if (auto error = add_list(blanks_to_commas(trimmed), points)) return *error;
  for (const int n : points) set_packed_bit(bits, n, true);
  return bits;
}

Parsed<PulseTime> parse_pulse_time(std::string_view text, std::string_view what) {
  const Parsed<long> ms = parse_whole_number(text, kShortestPulseMs, kLongestPulseMs, what);
  if (const auto* error = std::get_if<ParseError>(&ms)) return *error;
  const long asked = std::get<long>(ms);
  return PulseTime{static_cast<int>((asked + kPulseUnitMs / 2) / kPulseUnitMs),
                   static_cast<int>(asked)};
}

Parsed<Point> parse_point(std::string_view text) {
  Point point;
  std::string_view number = text;
  if (text.starts_with(kOutputPrefix)) {
    point.kind = Point::Kind::Output;
    number.remove_prefix(kOutputPrefix.size());
  } else if (text.starts_with(kInputPrefix)) {
    number.remove_prefix(kInputPrefix.size());
  } else {
    return ParseError{quoted(text) +
                      " is not a point: name inputs in1 to in20, outputs out1 to out20"};
  }
  if (const std::optional<long> value = number_within(number, 1, kPoints)) {
    point.number = static_cast<int>(*value);
    return point;
  }
  return ParseError{"there is no point " + quoted(text) +
                    ": inputs are in1 to in20, outputs out1 to out20"};
}

std::string point_name(const Point& point) {
  return std::string(point.kind == Point::Kind::Input ? kInputPrefix : kOutputPrefix) +
         std::to_string(point.number);
}

Parsed<long> parse_duration(std::string_view text, std::string_view what) {
  std::string_view number = text;
  long scale = 1000;
  for (const TimeUnit& unit : kTimeUnits) {
    if (text.ends_with(unit.suffix)) {
      number.remove_suffix(unit.suffix.size());
      scale = unit.milliseconds;
      break;
    }
  }
  if (const std::optional<long> value = number_within(number, 1, kLongestDurationMs / scale)) {
    return *value * scale;
  }
  return ParseError{std::string(what) +
                    " wants a time such as 500ms, 30s, 5m or 2h (a plain number is seconds), "
                    "from 1ms to 24h, not " +
                    quoted(text)};
}

std::string duration_text(long milliseconds) {
  const TimeUnit* fitting = &kTimeUnits[0];
  for (const TimeUnit& unit : kTimeUnits) {
    if (milliseconds % unit.milliseconds == 0) fitting = &unit;
  }
  return std::to_string(milliseconds / fitting->milliseconds) + std::string(fitting->suffix);
}

bool is_history_point(std::string_view name) {
  return name == "link" || name == "silent" || name == "kelvrad" ||
         std::holds_alternative<Point>(parse_point(name));
}

}  // namespace kelvra

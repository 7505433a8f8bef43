#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace kelvra::sim {

// The whole text as a probability from 0 to 1, such as "0.25" or "1".
inline std::optional<double> parse_probability(std::string_view text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (text.empty() || error != std::errc{} || stop != end || !(value >= 0.0 && value <= 1.0)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace kelvra::sim

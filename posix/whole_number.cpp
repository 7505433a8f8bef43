#include "posix/whole_number.hpp"

#include <algorithm>
#include <charconv>

namespace kelvra {

std::optional<long long> whole_number(std::string_view text, long long low, long long high) {
  // from_chars alone would take a leading minus sign.
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

}  // namespace kelvra

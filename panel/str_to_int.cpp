#include "panel/str_to_int.hpp"

#include <cstddef>
#include <limits>

namespace kelvra::panel {

namespace {

int digit_value(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  // In base 10 an 'a' has value 10, which is not below the base, so it becomes -1.
  return value < base ? value : -1;
}

}  // namespace

std::optional<std::int32_t> TryStrToInt(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    i += 1;
  } else if (text.compare(i, 2, "0x") == 0) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return std::nullopt;

  // The magnitude of the lowest int32 is one more than that of the highest.
  const std::int64_t limit =
      static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0);
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = digit_value(text[i], base);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int32_t StrToInt(const std::string& text) {
  const std::optional<std::int32_t> value = TryStrToInt(text);
  if (!value) throw ConversionError("'" + text + "' is not a valid integer value");
  return *value;
}

}  // namespace kelvra::panel

// The conversion of a field's text agrees with a plain reference built on std::from_chars over
// every form it accepts, and refuses everything else with the conversion error.
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>

#include "panel/str_to_int.hpp"

namespace {

std::optional<std::int32_t> reference(const std::string& text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return std::nullopt;
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
  int base = 10;
  if (text.compare(i, 2, "0x") == 0) {
    base = 16;
    i += 2;
  } else if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    i += 1;
  }
  const std::string digits = text.substr(i);
  // from_chars would take a sign of its own.
  if (digits.empty() || digits[0] == '-' || digits[0] == '+') return std::nullopt;
  std::int64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = reference(text);
  try {
    const std::int32_t value = kelvra::panel::StrToInt(text);
    if (!expected || *expected != value) std::abort();
  } catch (const kelvra::panel::ConversionError& error) {
    if (expected) std::abort();
    // what() ends at a NUL that the text may hold.
    const std::string message = "'" + text + "' is not a valid integer value";
    if (std::string(error.what()) != message.c_str()) std::abort();
  }
  return 0;
}

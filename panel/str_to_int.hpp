#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace kelvra::panel {

// A field's text that is not a whole number.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Converts a field's whole text to a signed 32-bit integer: leading blanks, an optional "-" or "+",
// then decimal digits, or hexadecimal digits after "$", "x", "X" or "0x". Anything else, the empty
// text included, throws ConversionError "'<text>' is not a valid integer value".
std::int32_t StrToInt(const std::string& text);

// The same conversion without the error: nothing when the text is not a whole number.
std::optional<std::int32_t> TryStrToInt(const std::string& text);

}  // namespace kelvra::panel

#include "serial/mode_text.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <string>

#include "posix/whole_number.hpp"

namespace kelvra::serial {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes an unsigned char because tolower is undefined for negative values other than
  // EOF.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<std::uint32_t> parse_baud(std::string_view value) {
  const auto baud = whole_number(value, 1, std::numeric_limits<std::uint32_t>::max());
  if (!baud) return std::nullopt;
  return static_cast<std::uint32_t>(*baud);
}

std::optional<Parity> parse_parity(std::string_view value) {
  if (value == "n") return Parity::None;
  if (value == "o") return Parity::Odd;
  if (value == "e") return Parity::Even;
  if (value == "m") return Parity::Mark;
  if (value == "s") return Parity::Space;
  return std::nullopt;
}

std::optional<std::uint8_t> parse_data_bits(std::string_view value) {
  // The size is tested first, so value[0] is not read from an empty value.
  if (value.size() != 1 || value[0] < '5' || value[0] > '8') return std::nullopt;
  return static_cast<std::uint8_t>(value[0] - '0');
}

std::optional<StopBits> parse_stop_bits(std::string_view value) {
  if (value == "1") return StopBits::One;
  if (value == "1.5") return StopBits::OneAndHalf;
  if (value == "2") return StopBits::Two;
  return std::nullopt;
}

struct Settings {
  std::optional<std::uint32_t> baud;
  std::optional<Parity> parity;
  std::optional<std::uint8_t> data_bits;
  std::optional<StopBits> stop_bits;
};

template <typename T>
bool set_once(std::optional<T>& field, const std::optional<T>& value) {
  // False covers both a repeated key, even with the same value, and a value its parser refused.
  if (field || !value) return false;
  field = value;
  return true;
}

bool apply_pair(std::string_view pair, Settings& settings) {
  // Only the first '=' splits, so "parity=n=o" has the value "n=o", which parse_parity refuses.
  const std::size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string key = lower(pair.substr(0, equals));
  const std::string value = lower(pair.substr(equals + 1));
  if (key == "baud") return set_once(settings.baud, parse_baud(value));
  if (key == "parity") return set_once(settings.parity, parse_parity(value));
  if (key == "data") return set_once(settings.data_bits, parse_data_bits(value));
  if (key == "stop") return set_once(settings.stop_bits, parse_stop_bits(value));
  return false;
}

}  // namespace

bool apply_mode_text(std::string_view mode, Dcb& dcb) {
  const std::size_t colon = mode.rfind(':');
  std::string_view rest = colon == std::string_view::npos ? mode : mode.substr(colon + 1);

  Settings settings;
  bool any = false;
  while (true) {
    const auto start = std::find_if_not(rest.begin(), rest.end(), is_blank);
    rest.remove_prefix(static_cast<std::size_t>(start - rest.begin()));
    if (rest.empty()) break;
    // Without a further blank `end` is the end of the text, so the last word needs no blank after
    // it.
    const auto end = std::find_if(rest.begin(), rest.end(), is_blank);
    const auto length = static_cast<std::size_t>(end - rest.begin());
    if (!apply_pair(rest.substr(0, length), settings)) return false;
    rest.remove_prefix(length);
    any = true;
  }
  // Nothing but blanks after the colon, as in "COM6: ", is refused.
  if (!any) return false;

  // From here on nothing can fail, so a bad later word cannot leave `dcb` half changed.
  if (settings.baud) dcb.BaudRate = *settings.baud;
  if (settings.parity) dcb.parity = *settings.parity;
  if (settings.data_bits) dcb.ByteSize = *settings.data_bits;
  if (settings.stop_bits) dcb.stop_bits = *settings.stop_bits;
  return true;
}

}  // namespace kelvra::serial

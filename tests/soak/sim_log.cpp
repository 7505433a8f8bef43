/*
 * Turns one line of the simulator's log into a typed record. parse_log_line picks the kind by the
 * line's prefix, and the helpers cut the rest into suffixes, numbers and byte lists. A line that
 * starts like a known kind but does not parse to its end becomes Other, so a change of the log's
 * format is noticed instead of half read.
 */
#include "tests/soak/sim_log.hpp"

#include <charconv>
#include <optional>

namespace kelvra::soak {
namespace {

constexpr std::string_view kReceived = "rx ";
constexpr std::string_view kSent = "tx ";
constexpr std::string_view kWithheld = "   reply withheld";
constexpr std::string_view kHungUp = "kelvra-module-sim: hung up ";
constexpr std::string_view kDropped = "dropped ";
constexpr std::string_view kIgnored = "  (unknown code, ignored)";
constexpr std::string_view kDamaged = "  (check value damaged)";
constexpr std::string_view kGapSeparator = " | ";

bool strip_suffix(std::string_view& text, std::string_view suffix) {
  if (!text.ends_with(suffix)) return false;
  text.remove_suffix(suffix.size());
  return true;
}

// The whole text must be digits: an empty text, a sign, a blank or a trailing letter as in "12a"
// gives nothing.
std::optional<unsigned> number(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Decimal bytes separated by single blanks.
std::optional<Bytes> bytes_of(std::string_view text) {
  Bytes bytes;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const auto value = number(text.substr(0, blank));
    if (!value || *value > 255) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*value));
    text = blank == std::string_view::npos ? std::string_view{} : text.substr(blank + 1);
  }
  return bytes;
}

// The suffix comes off first, since the byte list before it must consist of numbers alone. "1 2 3
// 4 5 | 30 ms | 6 7" gives five bytes in first, gap_ms 30 and two bytes in second.
std::optional<Sent> sent_of(std::string_view text) {
  Sent sent;
  sent.damaged = strip_suffix(text, kDamaged);
  const std::size_t first_end = text.find(kGapSeparator);
  const auto first = bytes_of(text.substr(0, first_end));
  if (!first || first->empty()) return std::nullopt;
  sent.first = *first;
  if (first_end == std::string_view::npos) return sent;

  // "<first> | <gap> ms | <second>"
  text.remove_prefix(first_end + kGapSeparator.size());
  const std::size_t gap_end = text.find(" ms" + std::string(kGapSeparator));
  if (gap_end == std::string_view::npos) return std::nullopt;
  const auto gap = number(text.substr(0, gap_end));
  // The 3 is the length of " ms"; the separator found together with it is skipped as well.
  const auto second = bytes_of(text.substr(gap_end + 3 + kGapSeparator.size()));
  if (!gap || !second || second->empty()) return std::nullopt;
  sent.gap_ms = static_cast<int>(*gap);
  sent.second = *second;
  return sent;
}

}  // namespace

LogLine parse_log_line(std::string_view line) {
  // Keeps the full line, because text is cut down below before it is known whether it parses.
  const Other other{std::string(line)};
  if (line.starts_with(kReceived)) {
    std::string_view text = line.substr(kReceived.size());
    Received received;
    received.ignored = strip_suffix(text, kIgnored);
    const auto command = bytes_of(text);
    if (!command) return other;
    received.command = *command;
    return received;
  }
  if (line.starts_with(kSent)) {
    if (auto sent = sent_of(line.substr(kSent.size()))) return *sent;
    return other;
  }
  // Compared whole, not as a prefix: this line carries no data.
  if (line == kWithheld) return Withheld{};
  if (line.starts_with(kHungUp)) return HungUp{std::string(line.substr(kHungUp.size()))};
  if (line.starts_with(kDropped)) {
    std::string_view text = line.substr(kDropped.size());
    if (!strip_suffix(text, " bytes")) return other;
    if (const auto count = number(text)) return Dropped{*count};
  }
  return other;
}

}  // namespace kelvra::soak

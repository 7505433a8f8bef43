#include "notation/time_text.hpp"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

namespace kelvra {

namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// Reads exactly `digits` digits at `at`, moving past them.
std::optional<int> fixed_digits(std::string_view text, std::size_t& at, std::size_t digits) {
  if (at + digits > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  at += digits;
  return value;
}

std::optional<std::int64_t> relative(std::string_view text, std::int64_t now_ms) {
  if (text == "now") return now_ms;
  if (text.size() < 3 || text[0] != '-') return std::nullopt;
  std::size_t digits_end = 1;
  while (digits_end < text.size() && std::isdigit(static_cast<unsigned char>(text[digits_end]))) {
    ++digits_end;
  }
  std::int64_t amount = 0;
  const auto read = std::from_chars(text.data() + 1, text.data() + digits_end, amount);
  if (read.ec != std::errc() || digits_end == 1) return std::nullopt;
  const std::string_view unit = text.substr(digits_end);
  std::int64_t scale = 0;
  if (unit == "ms") scale = 1;
  if (unit == "s") scale = kSecond;
  if (unit == "m") scale = kMinute;
  if (unit == "h") scale = kHour;
  if (unit == "d") scale = kDay;
  if (unit == "w") scale = 7 * kDay;
  // A century back is as far as anyone asks; beyond it the product could overflow.
  if (scale == 0 || amount > 100 * 366 * kDay / scale) return std::nullopt;
  return now_ms - amount * scale;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(int year, int month, int day) {
  using namespace std::chrono;
  return sys_days(std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) /
                  std::chrono::day(static_cast<unsigned>(day)))
      .time_since_epoch()
      .count();
}

std::optional<std::int64_t> iso(std::string_view text) {
  std::size_t at = 0;
  const auto year = fixed_digits(text, at, 4);
  if (!year || at >= text.size() || text[at++] != '-') return std::nullopt;
  const auto month = fixed_digits(text, at, 2);
  if (!month || at >= text.size() || text[at++] != '-') return std::nullopt;
  const auto day = fixed_digits(text, at, 2);
  if (!day || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(*year),
                            std::chrono::month(static_cast<unsigned>(*month)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok()) return std::nullopt;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millis = 0;
  if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
    ++at;
    const auto h = fixed_digits(text, at, 2);
    if (!h || at >= text.size() || text[at++] != ':') return std::nullopt;
    const auto m = fixed_digits(text, at, 2);
    if (!m) return std::nullopt;
    hour = *h;
    minute = *m;
    if (at < text.size() && text[at] == ':') {
      ++at;
      const auto s = fixed_digits(text, at, 2);
      if (!s) return std::nullopt;
      second = *s;
      if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        int scale = 100;
        const std::size_t start = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
          millis += (text[at] - '0') * scale;
          scale /= 10;
          ++at;
        }
        if (at == start) return std::nullopt;
      }
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  }
  const std::int64_t wall = days_from_civil(*year, *month, *day) * kDay + hour * kHour +
                            minute * kMinute + second * kSecond + millis;
  if (at == text.size()) {
    // Local time: the zone's offset at that moment, summer time as it was then.
    std::tm local{};
    local.tm_year = *year - 1900;
    local.tm_mon = *month - 1;
    local.tm_mday = *day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return std::int64_t{seconds} * kSecond + millis;
  }
  if (text[at] == 'Z' && at + 1 == text.size()) return wall;
  if (text[at] != '+' && text[at] != '-') return std::nullopt;
  const int sign = text[at++] == '+' ? 1 : -1;
  const auto offset_hours = fixed_digits(text, at, 2);
  if (!offset_hours) return std::nullopt;
  int offset_minutes = 0;
  if (at < text.size()) {
    if (text[at] == ':') ++at;
    const auto m = fixed_digits(text, at, 2);
    if (!m) return std::nullopt;
    offset_minutes = *m;
  }
  if (at != text.size() || *offset_hours > 23 || offset_minutes > 59) return std::nullopt;
  return wall - sign * (*offset_hours * kHour + offset_minutes * kMinute);
}

}  // namespace

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string timestamp(std::chrono::system_clock::time_point time) {
  const auto since_epoch = time.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds).count();
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm local{};
  ::localtime_r(&whole, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  char offset[8];
  std::strftime(offset, sizeof offset, "%z", &local);  // +0100
  char text[64];
  std::snprintf(text, sizeof text, "%s.%03lld%.3s:%.2s", date, static_cast<long long>(millis),
                offset, offset + 3);
  return text;
}

Parsed<std::int64_t> parse_time(std::string_view text, std::int64_t now_ms, std::string_view what) {
  if (const auto moment = relative(text, now_ms)) return *moment;
  if (const auto moment = iso(text)) return *moment;
  return ParseError{std::string(what) +
                    " wants a time such as 2027-01-02T13:05:00, 2027-01-02 13:05+01:00, -10m, "
                    "-1h or -2d, not '" +
                    std::string(text) + "'"};
}

std::string utc_time_text(std::int64_t time_ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> moment{milliseconds(time_ms)};
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss clock{moment - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long long>(clock.hours().count()),
                static_cast<long long>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()),
                static_cast<long long>(clock.subseconds().count()));
  return text;
}

}  // namespace kelvra

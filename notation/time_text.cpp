#include "notation/time_text.hpp"

#include <cstdio>
#include <ctime>

namespace kelvra {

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

}  // namespace kelvra

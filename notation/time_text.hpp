#pragma once

#include <chrono>
#include <string>

namespace kelvra {

// Local time to the millisecond with its offset from UTC: 2026-12-15T10:55:01.123+01:00, as every
// JSON object of kelvra-ctl and kelvrad stamps its time.
std::string timestamp(std::chrono::system_clock::time_point time);

}  // namespace kelvra

#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "notation/point_text.hpp"

namespace kelvra {

// Local time to the millisecond with its offset from UTC: 2026-12-15T10:55:01.123+01:00, as every
// JSON object of kelvra-ctl and kelvrad stamps its time.
std::string timestamp(std::chrono::system_clock::time_point time);

// Now by the system clock, in milliseconds since the epoch, as the history keeps its times.
std::int64_t now_ms();

// A moment as a person writes it, in milliseconds since the epoch:
//  - ISO 8601: 2027-01-02, 2027-01-02T13:05, 2027-01-02T13:05:30.250 (a blank may stand for the
//    T), in local time, or with Z or an offset (+01:00, +0100, -05) for another zone;
//  - relative to `now_ms`: -90s, -10m, -1h, -2d, -1w (ms, s, m, h, d, w), or "now".
// `what` names the value in the message, as parse_whole_number's does.
Parsed<std::int64_t> parse_time(std::string_view text, std::int64_t now_ms, std::string_view what);

// ISO 8601 in UTC to the millisecond, as parse_time reads it back: "2027-01-02T13:05:30.250Z".
std::string utc_time_text(std::int64_t time_ms);

}  // namespace kelvra

#pragma once

#include <chrono>

namespace kelvra::sim {

// Everything the module times (pulses, pacing, faults) runs on the monotonic clock; the pure parts
// take the time as an argument so tests can set it.
using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;
using Millis = std::chrono::milliseconds;

}  // namespace kelvra::sim

#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <vector>

namespace kelvra::bench {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration);

// The middle, the 99th percentile and the largest of a set of times.
struct Spread {
  double median = 0;
  double p99 = 0;
  double max = 0;
};
Spread spread(std::vector<double> samples);

// The resident size of a process, from VmRSS in /proc/<pid>/status (the calling process for 0).
std::optional<long> resident_kib(pid_t pid = 0);

// The processor time a process has used so far, user and system, from /proc/<pid>/stat.
std::optional<double> cpu_seconds(pid_t pid);

// The processor time of all of a process's threads, in nanoseconds from the scheduler's own
// account: the clock ticks of /proc/<pid>/stat count in 10 ms steps, too coarse for a program that
// uses tens of milliseconds in ten seconds.
std::optional<double> run_time_seconds(pid_t pid);

}  // namespace kelvra::bench

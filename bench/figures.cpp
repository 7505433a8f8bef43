#include "bench/figures.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kelvra::bench {

namespace {

std::string proc_file(pid_t pid, const char* name) {
  return "/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/" + name;
}

double at_percentile(const std::vector<double>& sorted, double p) {
  // Rounds to the nearest rank without interpolating: for 200 samples, 0.99 gives 197.51, so index
  // 197, and 0.5 gives index 100, the upper of the two middle ones. An empty vector would wrap
  // `size() - 1`, hence the caller's check.
  const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[index];
}

}  // namespace

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

Spread spread(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  return {at_percentile(samples, 0.5), at_percentile(samples, 0.99), samples.back()};
}

std::optional<long> resident_kib(pid_t pid) {
  std::ifstream status(proc_file(pid, "status"));
  std::string line;
  while (std::getline(status, line)) {
    // stol skips the blanks before the number and stops at the unit after it.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

// The command name in field 2 may hold blanks and parentheses, so the fields are counted from the
// last ')'; utime and stime are fields 14 and 15.
std::optional<double> cpu_seconds(pid_t pid) {
  std::ifstream stat(proc_file(pid, "stat"));
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(name_end + 1));
  std::string field;
  // Eleven reads pass fields 3 to 13, leaving utime next.
  for (int number = 3; number <= 13; ++number) fields >> field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  if (!(fields >> utime >> stime)) return std::nullopt;
  // The kernel counts in clock ticks: at 100 a second, 250 ticks are 2.5 s.
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::optional<double> run_time_seconds(pid_t pid) {
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  double total = 0;
  bool any = false;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    unsigned long long on_cpu_ns = 0;
    if (schedstat >> on_cpu_ns) {
      total += static_cast<double>(on_cpu_ns) / 1e9;
      any = true;
    }
  }
  if (!any) return cpu_seconds(pid);
  return total;
}

}  // namespace kelvra::bench

// kelvra-ctl from exec to exit: `kelvra-ctl on 3` against the simulated module, which paces its
// replies as a 9600-baud line, beside the floor of the line itself: a 14-byte command and a
// 14-byte reply at 1.04 ms a byte (29.2 ms) plus the module's turnaround.
//
// Usage: kelvra_bench_ctl [runs]   (default 200)

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/figures.hpp"
#include "posix/child_process.hpp"

extern char** environ;

namespace {

using kelvra::bench::Clock;

constexpr double kLineFloorMs = 2 * 14 * 10 * 1000.0 / 9600.0;  // 29.17 ms
constexpr int kTurnaroundMs = 3;

// One run from the spawn to the exit, waited for without polling; nothing on failure.
std::optional<double> timed_run(const std::vector<std::string>& args) {
  std::vector<std::string> texts = args;
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return {};
  const Clock::time_point end = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return kelvra::bench::milliseconds(end - start);
}

// The floor is left out (0) where the line has none to speak of.
bool measure(const char* title, const std::vector<std::string>& sim_args, int runs,
             double floor_ms) {
  std::vector<std::string> args{KELVRA_MODULE_PROGRAM};
  args.insert(args.end(), sim_args.begin(), sim_args.end());
  kelvra::posix::ChildProcess sim(args, {.keep_errors = false});
  const std::optional<std::string> port = sim.output_line(std::chrono::seconds(5));
  if (!port) {
    std::fprintf(stderr, "the simulated module did not start\n");
    return false;
  }
  const std::vector<std::string> call{KELVRA_CTL_PROGRAM, "on", "3", "-p", *port, "-q"};
  for (int i = 0; i < 5; ++i) timed_run(call);  // caches warm
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const std::optional<double> ms = timed_run(call);
    if (!ms) {
      std::fprintf(stderr, "run %d failed\n", i + 1);
      return false;
    }
    times.push_back(*ms);
  }
  const kelvra::bench::Spread figures = kelvra::bench::spread(times);
  if (floor_ms > 0) {
    std::printf("| %-36s | %6.1f | %6.1f | %6.1f | %6.1f | %5.2f |\n", title, figures.median,
                figures.p99, figures.max, floor_ms, figures.median / floor_ms);
  } else {
    std::printf("| %-36s | %6.1f | %6.1f | %6.1f |      - |     - |\n", title, figures.median,
                figures.p99, figures.max);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  if (runs <= 0) {
    std::fprintf(stderr, "usage: %s [runs]\n", argv[0]);
    return 2;
  }
  std::printf("kelvra-ctl on 3, exec to exit, %d runs (ms)\n\n", runs);
  std::printf("| %-36s | median |    p99 |    max |  floor | ratio |\n", "module");
  std::printf("|%s|--------|--------|--------|--------|-------|\n", std::string(38, '-').c_str());
  const bool paced =
      measure("paced at 9600 baud, turnaround 3 ms", {}, runs, kLineFloorMs + kTurnaroundMs);
  const bool instant =
      measure("no pacing, no turnaround", {"--no-pacing", "--turnaround", "0"}, runs, 0);
  return paced && instant ? 0 : 1;
}

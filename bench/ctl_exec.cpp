// kelvra-ctl from exec to exit against the simulated module, which paces its replies as a
// 9600-baud line, beside the floor of the line itself: for each exchange a 14-byte command and a
// 14-byte reply at 1.04 ms a byte (29.2 ms) plus the module's turnaround. `on 3` is one exchange;
// `on 1-20` two (the status request, then one frame setting all 20 outputs); `status` on a line
// that carries stray bytes after every reply beside the same on a clean line.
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

struct Row {
  const char* call_title;
  std::vector<std::string> call;  // kelvra-ctl's arguments but for the port
  const char* module_title;
  std::vector<std::string> sim_args;
  int exchanges;  // for the floor; 0 where the line has none to speak of
};

bool measure(const Row& row, int runs) {
  std::vector<std::string> args{KELVRA_MODULE_PROGRAM};
  args.insert(args.end(), row.sim_args.begin(), row.sim_args.end());
  kelvra::posix::ChildProcess sim(args, {.keep_errors = false});
  const std::optional<std::string> port = sim.output_line(std::chrono::seconds(5));
  if (!port) {
    std::fprintf(stderr, "the simulated module did not start\n");
    return false;
  }
  std::vector<std::string> call{KELVRA_CTL_PROGRAM};
  call.insert(call.end(), row.call.begin(), row.call.end());
  call.insert(call.end(), {"-p", *port, "-q"});
  for (int i = 0; i < 5; ++i) timed_run(call);  // caches warm
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const std::optional<double> ms = timed_run(call);
    if (!ms) {
      std::fprintf(stderr, "%s: run %d failed\n", row.call_title, i + 1);
      return false;
    }
    times.push_back(*ms);
  }
  const kelvra::bench::Spread figures = kelvra::bench::spread(times);
  std::printf("| %-9s | %-38s | %6.1f | %6.1f | %6.1f |", row.call_title, row.module_title,
              figures.median, figures.p99, figures.max);
  if (row.exchanges > 0) {
    const double floor_ms = row.exchanges * (kLineFloorMs + kTurnaroundMs);
    std::printf(" %6.1f | %5.2f |\n", floor_ms, figures.median / floor_ms);
  } else {
    std::printf("      - |     - |\n");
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
  const std::vector<std::string> paced{};
  const std::vector<std::string> instant{"--no-pacing", "--turnaround", "0"};
  const std::vector<Row> rows{
      {"on 3", {"on", "3"}, "paced at 9600 baud, turnaround 3 ms", paced, 1},
      {"on 3", {"on", "3"}, "no pacing, no turnaround", instant, 0},
      {"on 1-20", {"on", "1-20"}, "paced at 9600 baud, turnaround 3 ms", paced, 2},
      {"status", {"status"}, "paced, a clean line", paced, 1},
      {"status", {"status"}, "paced, 3 stray bytes after each reply", {"--stray", "3"}, 1},
  };
  std::printf("kelvra-ctl from exec to exit, %d runs each (ms)\n\n", runs);
  std::printf("| %-9s | %-38s | median |    p99 |    max |  floor | ratio |\n", "call", "module");
  std::printf("|%s|%s|--------|--------|--------|--------|-------|\n", std::string(11, '-').c_str(),
              std::string(40, '-').c_str());
  bool all = true;
  for (const Row& row : rows) all = measure(row, runs) && all;
  return all ? 0 : 1;
}

// What kelvrad's own status polls cost while nobody asks: the processor time of kelvrad and of the
// simulated module (paced as at 9600 baud, 3 ms turnaround) at each poll interval. The settings
// run side by side, each kelvrad with its own module, so that each round sees one load for all.
//
//   kelvra_bench_poll_cost [seconds] [rounds] [poll ms ...]   (60 s, 1 round, 0 10 25 50 100 250)

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.hpp"
#include "posix/scratch_folder.hpp"
#include "tests/server/server_process.hpp"
#include "tests/support/sim_process.hpp"

namespace {

using namespace std::chrono_literals;

int fail(const std::string& message) {
  std::fprintf(stderr, "kelvra_bench_poll_cost: %s\n", message.c_str());
  return 1;
}

struct Setting {
  int poll_ms;
  std::vector<double> server_percent;
  std::vector<double> module_percent;
};

struct Running {
  kelvra::posix::ScratchFolder folder{"kelvra-bench-poll-"};
  std::unique_ptr<kelvra::sim::testing::SimProcess> module;
  std::unique_ptr<kelvra::server::testing::ServerProcess> server;
  double server_before = 0;
  double module_before = 0;
};

double median(std::vector<double> values) {
  return kelvra::bench::spread(std::move(values)).median;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvra;
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
  std::vector<Setting> settings;
  for (int i = 3; i < argc; ++i) settings.push_back({std::atoi(argv[i]), {}, {}});
  if (settings.empty()) {
    for (const int ms : {0, 10, 25, 50, 100, 250}) settings.push_back({ms, {}, {}});
  }
  if (seconds < 1 || rounds < 1) {
    return fail("usage: kelvra_bench_poll_cost [seconds] [rounds] [poll ms ...]");
  }

  for (int round = 0; round < rounds; ++round) {
    std::vector<std::unique_ptr<Running>> running;
    for (const Setting& setting : settings) {
      auto run = std::make_unique<Running>();
      const std::string link = run->folder / "COM6";
      run->module =
          std::make_unique<sim::testing::SimProcess>(std::vector<std::string>{"--link", link});
      if (!run->module->read_line(5s)) return fail("the simulator did not start");
      run->server = std::make_unique<server::testing::ServerProcess>(
          std::vector<std::string>{"--poll", std::to_string(setting.poll_ms), link},
          run->folder.path().string());
      if (!run->server->wait_serving()) {
        return fail("kelvrad did not start: " + run->server->error_text());
      }
      running.push_back(std::move(run));
    }
    // Past the start-up, so that only the polls are counted.
    std::this_thread::sleep_for(1s);
    for (auto& run : running) {
      run->server_before = bench::run_time_seconds(run->server->pid()).value_or(0);
      run->module_before = bench::run_time_seconds(run->module->pid()).value_or(0);
    }
    const auto start = bench::Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::vector<double> used_server;
    std::vector<double> used_module;
    for (auto& run : running) {
      used_server.push_back(bench::run_time_seconds(run->server->pid()).value_or(0) -
                            run->server_before);
      used_module.push_back(bench::run_time_seconds(run->module->pid()).value_or(0) -
                            run->module_before);
    }
    const double wall = bench::milliseconds(bench::Clock::now() - start) / 1000.0;
    for (std::size_t i = 0; i < settings.size(); ++i) {
      settings[i].server_percent.push_back(100.0 * used_server[i] / wall);
      settings[i].module_percent.push_back(100.0 * used_module[i] / wall);
    }
    std::printf("round %d of %d done (%d s)\n", round + 1, rounds, seconds);
  }

  std::printf("idle, %d s a round, %d round(s), %% of one core (median of the rounds):\n", seconds,
              rounds);
  std::printf("  %-8s %10s %10s %12s\n", "poll", "kelvrad", "simulator", "kelvrad ms/s");
  for (const Setting& setting : settings) {
    const double server = median(setting.server_percent);
    std::printf("  %-8s %9.3f%% %9.3f%% %12.2f\n",
                (std::to_string(setting.poll_ms) + " ms").c_str(), server,
                median(setting.module_percent), server * 10);
  }
  return 0;
}

// kelvrad's Modbus TCP front end as a client sees it, over loopback, with the simulated module
// paced as at 9600 baud (3 ms turnaround), clients speaking through libmodbus:
//
// 1. A read of the 20 discrete inputs: median and p99 (answered from kelvrad's state).
// 2. A coil write until the module's reply confirms it, against the line's floor for one exchange:
//    the simulator paces its 14-byte reply as at 9600 baud after its turnaround (a pseudo-terminal
//    hands the command over at once).
// 3. Reads per second and kelvrad's processor time with 1, 10, 16 and 100 clients reading as fast
//    as they can (beyond 16, clients take the places in turn and reconnect), and the exchanges on
//    the line meanwhile, which reads must not add to.
//
//   kelvra_bench_modbus [reads] [seconds per load]      (2000 reads, 3 s unless told)

#include <modbus/modbus.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.hpp"
#include "posix/scratch_folder.hpp"
#include "tests/server/frame_client.hpp"
#include "tests/server/server_process.hpp"
#include "tests/support/sim_process.hpp"

namespace {

using namespace std::chrono_literals;
using kelvra::bench::Clock;

constexpr double kFloorMs = 14 * (10.0 / 9600.0) * 1000.0 + 3.0;

int fail(const std::string& message) {
  std::fprintf(stderr, "kelvra_bench_modbus: %s\n", message.c_str());
  return 1;
}

struct Free {
  void operator()(modbus_t* context) const {
    modbus_close(context);
    modbus_free(context);
  }
};
using Context = std::unique_ptr<modbus_t, Free>;

Context connected(int port) {
  Context context(modbus_new_tcp("127.0.0.1", port));
  if (!context || modbus_connect(context.get()) != 0) return nullptr;
  return context;
}

// The module's exchanges that the simulator has logged since the last call.
std::size_t exchanges(kelvra::sim::testing::SimProcess& sim) {
  std::size_t count = 0;
  while (const auto line = sim.read_error_line(std::chrono::milliseconds(50))) {
    if (line->rfind("rx ", 0) == 0) ++count;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvra;
  const int reads = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (reads < 1 || seconds < 1) return fail("usage: kelvra_bench_modbus [reads] [seconds]");

  posix::ScratchFolder folder("kelvra-bench-modbus-");
  const std::string link = folder / "COM6";
  sim::testing::SimProcess sim({"--link", link, "--verbose"});
  if (!sim.read_line(5s)) return fail("the simulator did not start");
  const int port = server::testing::free_tcp_port();
  server::testing::ServerProcess server({"--modbus", "127.0.0.1:" + std::to_string(port), link},
                                        folder.path().string());
  if (!server.wait_serving()) return fail("kelvrad did not start: " + server.error_text());
  const Context client = connected(port);
  if (!client) return fail("cannot connect to kelvrad's Modbus TCP port");

  std::uint8_t bits[20];
  std::vector<double> read_ms;
  for (int i = 0; i < reads; ++i) {
    const auto start = Clock::now();
    if (modbus_read_input_bits(client.get(), 0, 20, bits) != 20) return fail("a read failed");
    read_ms.push_back(bench::milliseconds(Clock::now() - start));
  }
  const bench::Spread read = bench::spread(read_ms);
  std::printf(
      "discrete-input read, %d reads: median %.3f ms, p99 %.3f ms, max %.3f ms "
      "(goal: median <= 1 ms)\n",
      reads, read.median, read.p99, read.max);

  std::vector<double> write_ms;
  for (int i = 0; i < 200; ++i) {
    const auto start = Clock::now();
    if (modbus_write_bit(client.get(), 0, i % 2 == 0) != 1) return fail("a write failed");
    write_ms.push_back(bench::milliseconds(Clock::now() - start));
  }
  const bench::Spread write = bench::spread(write_ms);
  std::printf(
      "coil write to the module's confirmation, 200 writes: median %.1f ms, p99 %.1f ms, "
      "max %.1f ms; the line's floor %.1f ms (goal: median <= floor + 5 = %.1f ms)\n",
      write.median, write.p99, write.max, kFloorMs, kFloorMs + 5);

  exchanges(sim);
  const auto idle_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double idle_rate = static_cast<double>(exchanges(sim)) /
                           (bench::milliseconds(Clock::now() - idle_start) / 1000.0);
  std::printf("no client: %.1f exchanges a second on the line\n", idle_rate);

  for (const int clients : {1, 10, 16, 100}) {
    std::atomic<bool> stopping = false;
    std::atomic<long> answered = 0;
    std::atomic<long> reconnects = 0;
    std::vector<std::thread> threads;
    const double cpu_before = bench::cpu_seconds(server.pid()).value_or(0);
    exchanges(sim);
    const auto start = Clock::now();
    for (int n = 0; n < clients; ++n) {
      threads.emplace_back([&] {
        std::uint8_t seen[20];
        Context context = connected(port);
        while (!stopping) {
          if (context && modbus_read_input_bits(context.get(), 0, 20, seen) == 20) {
            ++answered;
            continue;
          }
          ++reconnects;
          context = connected(port);
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stopping = true;
    for (std::thread& thread : threads) thread.join();
    const double elapsed = bench::milliseconds(Clock::now() - start) / 1000.0;
    const double cpu = bench::cpu_seconds(server.pid()).value_or(0) - cpu_before;
    const double rate = static_cast<double>(answered) / elapsed;
    std::printf(
        "%3d clients: %8.0f reads a second, kelvrad %.0f%% of a core, %.2f us of its "
        "processor a read, %ld reconnects, %.1f exchanges a second on the line\n",
        clients, rate, 100 * cpu / elapsed, 1e6 * cpu / static_cast<double>(answered),
        reconnects.load(), static_cast<double>(exchanges(sim)) / elapsed);
  }
  return 0;
}

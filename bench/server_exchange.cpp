// A status request and its reply through kelvrad, beside the same exchange direct on the
// pseudo-terminal that kelvrad serves, with the simulated module at the far end; then the exchanges
// per second that 1, 4 and 16 clients get through kelvrad together, beside the line's ceiling.
// Latencies are timed from the write of the request to the read of the reply's last byte; the two
// ways take turns in blocks of 100 (the server holds the port, so it is started for each of its
// blocks), so that a busy moment of the machine touches both.
//
//   kelvra_bench_server [exchanges]      (1000 each way unless told)

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.hpp"
#include "bench/round_trip.hpp"
#include "posix/child_process.hpp"
#include "posix/scratch_folder.hpp"
#include "protocol/command_frame.hpp"
#include "serial/serial_link.hpp"
#include "serial/system_port.hpp"
#include "tests/server/frame_client.hpp"
#include "tests/server/server_process.hpp"

namespace {

using namespace std::chrono_literals;
using kelvra::bench::Clock;
using kelvra::server::testing::FrameClient;
using kelvra::server::testing::ServerProcess;

constexpr int kBlock = 100;
constexpr auto kThroughputRun = 3s;

kelvra::Frame status_request() {
  std::uint32_t crc = 0;
  return kelvra::Monta_Comando(kelvra::Cmd_Atualizar, 0, {}, 0, crc);
}

bool direct_block(const std::string& pty, kelvra::bench::Way& way) {
  kelvra::serial::SystemPortLayer ports;
  kelvra::serial::SerialLink link(ports);
  if (!link.Abre_Porta(pty)) {
    std::fprintf(stderr, "cannot open %s\n", pty.c_str());
    return false;
  }
  for (int n = 0; n < kBlock; ++n) {
    way.count(kelvra::bench::exchange(*link.connection(), status_request()));
  }
  return true;
}

bool server_block(const std::string& pty, const kelvra::posix::ScratchFolder& folder,
                  kelvra::bench::Way& way) {
  const std::string socket = (folder / "bench.sock").string();
  ServerProcess server({"--socket", socket, pty}, folder.path().string());
  if (!server.wait_serving()) {
    std::fprintf(stderr, "kelvrad did not start: %s\n", server.error_text().c_str());
    return false;
  }
  FrameClient client = FrameClient::local(socket);
  for (int n = 0; n < kBlock; ++n) {
    const Clock::time_point start = Clock::now();
    way.count(client.exchange(status_request(), 1s)
                  ? std::optional(kelvra::bench::milliseconds(Clock::now() - start))
                  : std::nullopt);
  }
  return true;
}

// Exchanges per second that `clients` clients, each asking as soon as its last reply came, get
// through one server in kThroughputRun.
double throughput(const std::string& socket, int clients) {
  std::atomic<bool> stop{false};
  std::atomic<long> done{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      FrameClient client = FrameClient::local(socket);
      while (!stop) {
        if (client.exchange(status_request(), 2s)) ++done;
      }
    });
  }
  std::this_thread::sleep_for(kThroughputRun);
  stop = true;
  for (std::thread& thread : threads) thread.join();
  return static_cast<double>(done) / std::chrono::duration<double>(kThroughputRun).count();
}

bool measure(const char* module_kind, const std::vector<std::string>& module_options, int exchanges,
             double turnaround_ms, bool paced) {
  std::vector<std::string> args{KELVRA_MODULE_PROGRAM};
  args.insert(args.end(), module_options.begin(), module_options.end());
  kelvra::posix::ChildProcess module(args, {.keep_errors = false});
  const std::optional<std::string> pty = module.output_line(5s);
  if (!pty) {
    std::fprintf(stderr, "the simulated module did not start\n");
    return false;
  }
  const kelvra::posix::ScratchFolder folder("kelvra-bench-server-");

  std::array<kelvra::bench::Way, 2> ways{kelvra::bench::Way{"direct"},
                                         kelvra::bench::Way{"through kelvrad"}};
  for (int done = 0; done < exchanges; done += kBlock) {
    if (!direct_block(*pty, ways[0]) || !server_block(*pty, folder, ways[1])) return false;
  }
  kelvra::bench::print_ways(module_kind, ways);
  const double added =
      kelvra::bench::spread(ways[1].took_ms).median - kelvra::bench::spread(ways[0].took_ms).median;
  std::printf("added by kelvrad at the median: %.3f ms (goal: at most 1 ms)\n", added);

  const std::string socket = (folder / "bench.sock").string();
  ServerProcess server({"--socket", socket, *pty}, folder.path().string());
  if (!server.wait_serving()) return false;
  // A real line carries the command and the reply, 14 bytes each at 1.04 ms a byte; the simulated
  // one paces the reply only.
  const double line_ms = 29.2 + turnaround_ms;
  const double simulated_ms = (paced ? 14.6 : 0.0) + turnaround_ms;
  std::printf("%-10s %14s\n", "clients", "exchanges/s");
  for (const int clients : {1, 4, 16}) {
    std::printf("%-10d %14.1f\n", clients, throughput(socket, clients));
  }
  std::printf("ceiling of a real 9600-baud line: %.1f/s; of this simulated line: %s\n",
              1000.0 / line_ms,
              simulated_ms > 0 ? std::to_string(1000.0 / simulated_ms).c_str() : "none");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<int> exchanges = kelvra::bench::exchanges_argument(argc, argv, kBlock);
  if (!exchanges) return 2;
  const bool ok =
      measure("Module answering at once (--turnaround 0 --no-pacing): the server's own cost",
              {"--turnaround", "0", "--no-pacing"}, *exchanges, 0.0, false) &&
      measure("Module as a 9600-baud line (turnaround 3 ms, 1.04 ms a reply byte)", {}, *exchanges,
              3.0, true);
  return ok ? 0 : 1;
}

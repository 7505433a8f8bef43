// A status request and its reply through ser2net on the loopback interface, beside the same
// exchange on the pseudo-terminal that ser2net serves, with the simulated module at the far end.
// Each exchange is timed from the write of the request to the read of the reply's last byte; the
// two ways take turns in blocks of 100, so that a busy moment of the machine touches both.
//
//   kelvra_bench_network_round_trip [exchanges]      (1000 each way unless told)

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.hpp"
#include "bench/round_trip.hpp"
#include "posix/child_process.hpp"
#include "protocol/command_frame.hpp"
#include "serial/system_port.hpp"
#include "tests/support/ser2net_process.hpp"

namespace {

using namespace std::chrono_literals;
using kelvra::bench::Clock;
using kelvra::serial::Connection;

constexpr int kBlock = 100;
constexpr auto kHandOver = 200ms;

// A way to the module and the port it is reached by.
struct Way {
  kelvra::bench::Way times;
  std::string port;
};

std::unique_ptr<Connection> open_configured(kelvra::serial::PortLayer& ports,
                                            const std::string& name) {
  std::error_code error;
  std::unique_ptr<Connection> connection = ports.CreateFile(name, error);
  kelvra::serial::Dcb dcb;
  if (!connection || !connection->GetCommState(dcb) ||
      !ports.BuildCommDCB(name + ": baud=9600 parity=n data=8 stop=1", dcb) ||
      !connection->SetCommState(dcb) || !connection->SetupComm(14, 14) ||
      !connection->SetCommTimeouts({1, 1, 1, 300, 1})) {
    return nullptr;
  }
  return connection;
}

bool run_block(kelvra::serial::PortLayer& ports, Way& way, const kelvra::Frame& request) {
  const std::unique_ptr<Connection> connection = open_configured(ports, way.port);
  if (!connection) {
    std::fprintf(stderr, "cannot open %s\n", way.port.c_str());
    return false;
  }
  // ser2net lets its device go a moment after the connection ends; the other way's block must not
  // start while it still reads replies there.
  std::this_thread::sleep_for(kHandOver);
  for (int n = 0; n < kBlock; ++n) way.times.count(kelvra::bench::exchange(*connection, request));
  return true;
}

bool measure(const char* module_kind, const std::vector<std::string>& module_options,
             int exchanges) {
  std::vector<std::string> args{KELVRA_MODULE_PROGRAM};
  args.insert(args.end(), module_options.begin(), module_options.end());
  kelvra::posix::ChildProcess module(args, {.keep_errors = false});
  const std::optional<std::string> pty = module.output_line(5s);
  if (!pty) {
    std::fprintf(stderr, "the simulated module did not start\n");
    return false;
  }
  const kelvra::testing::Ser2netProcess server(*pty);
  if (!server.ready()) {
    std::fprintf(stderr, "ser2net did not start:\n%s\n", server.log().c_str());
    return false;
  }

  std::uint32_t crc = 0;
  const kelvra::Frame request = kelvra::Monta_Comando(kelvra::Cmd_Atualizar, 0, {}, 0, crc);
  kelvra::serial::SystemPortLayer ports;
  std::array<Way, 2> ways{Way{kelvra::bench::Way("pseudo-terminal"), *pty},
                          Way{kelvra::bench::Way("ser2net on loopback"), server.port_name()}};
  for (int done = 0; done < exchanges; done += kBlock) {
    for (Way& way : ways) {
      if (!run_block(ports, way, request)) return false;
    }
  }

  kelvra::bench::print_ways(module_kind, std::array{ways[0].times, ways[1].times});
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<int> exchanges = kelvra::bench::exchanges_argument(argc, argv, kBlock);
  if (!exchanges) return 2;
  const bool ok =
      measure("Module answering at once (--turnaround 0 --no-pacing): the transport's own cost",
              {"--turnaround", "0", "--no-pacing"}, *exchanges) &&
      measure("Module as a 9600-baud line (default turnaround 3 ms, 1.04 ms a byte)", {},
              *exchanges);
  return ok ? 0 : 1;
}

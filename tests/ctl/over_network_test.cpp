/*
 * Drives the module over TCP instead of a local serial port and expects the same behaviour and
 * exit statuses. NetworkModule starts the simulator and then the server in front of its device; a
 * test first checks that the server is ready, then passes the server's port name to the program
 * with -p.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ctl/ctl_process.hpp"
#include "tests/support/ser2net_process.hpp"
#include "tests/support/sim_process.hpp"

namespace kelvra::ctl {
namespace {

using kelvra::testing::Ser2netProcess;
using sim::testing::SimProcess;
using testing::CtlProcess;
using testing::CtlResult;
using testing::run_ctl;

// The simulated module on its pseudo-terminal, served on a loopback TCP port by a real ser2net.
struct NetworkModule {
  // The simulator's first line is the name of its device, which the server needs. Members are
  // built in the order they are declared, so sim, device and server must stay in that order.
  NetworkModule()
      : sim(std::vector<std::string>{}), device(sim.read_line().value_or("")), server(device) {}

  // Asks the simulator directly, past the network. An unexpected answer is returned whole, so that
  // a failed comparison shows it.
  std::string outputs() {
    sim.write_input("out?\n");
    const std::string line = sim.read_line().value_or("");
    return line.rfind("out: ", 0) == 0 ? line.substr(5) : line;
  }

  SimProcess sim;
  std::string device;
  Ser2netProcess server;
};

TEST(OverNetwork, CommandsReachTheModuleThroughSer2net) {
  NetworkModule module;
  ASSERT_TRUE(module.server.ready()) << module.server.log();
  const std::string port = module.server.port_name();

  const CtlResult on = run_ctl({"on", "3", "20", "--json", "-p", port});
  EXPECT_EQ(on.status, 0) << on.errors;
  EXPECT_NE(on.output.find("\"outputs\":[false,false,true,"), std::string::npos) << on.output;
  EXPECT_EQ(module.outputs(), "0010 00000000 00000001");

  const CtlResult status = run_ctl({"status", "-p", port});
  EXPECT_EQ(status.status, 0) << status.errors;
  EXPECT_NE(status.output.find("on: 3,20"), std::string::npos) << status.output;
}

TEST(OverNetwork, AModuleHungUpBehindSer2netIsALostLink) {
  NetworkModule module;
  ASSERT_TRUE(module.server.ready()) << module.server.log();
  CtlProcess watch({"watch", "--interval", "50", "-p", module.server.port_name()});
  // A first line proves that the link was up, so what follows is a loss and not a failed opening.
  ASSERT_TRUE(watch.output_line().has_value()) << watch.errors();
  module.sim.write_input("hangup\n");
  EXPECT_EQ(watch.wait_exit(), 4) << watch.errors();
  EXPECT_NE(watch.errors().find("was lost"), std::string::npos) << watch.errors();
}

TEST(OverNetwork, AServerThatIsGoneCannotBeOpened) {
  NetworkModule module;
  ASSERT_TRUE(module.server.ready()) << module.server.log();
  // Kept before the server stops, to name a server that no longer listens.
  const std::string port = module.server.port_name();
  ASSERT_TRUE(module.server.stop());

  const CtlResult status = run_ctl({"status", "-p", port});
  EXPECT_EQ(status.status, 3) << status.errors;
  EXPECT_EQ(status.output, "");
  EXPECT_NE(status.errors.find("cannot open " + port), std::string::npos) << status.errors;
}

}  // namespace
}  // namespace kelvra::ctl

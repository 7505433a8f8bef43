/*
 * Starts the simulator and kelvrad as child processes, each start holding until the child has
 * printed the line that shows it is ready; start_sim goes first, because kelvrad is given the link
 * that the simulator makes.
 */
#include "tests/server/server_fixture.hpp"

namespace kelvra::server::testing {

void ServerFixture::start_sim(const std::vector<std::string>& extra) {
  std::vector<std::string> args{"--link", link_path(), "--no-pacing", "--turnaround", "1"};
  // Extra options follow the defaults, so that a repeated one, such as a second --turnaround, can
  // override them.
  args.insert(args.end(), extra.begin(), extra.end());
  sim_ = std::make_unique<sim::testing::SimProcess>(args);
  const auto port = sim_->read_line();
  ASSERT_TRUE(port) << sim_->error_text();
  pty_ = *port;
}

void ServerFixture::start_server(const std::vector<std::string>& extra) {
  std::vector<std::string> args = extra;
  args.push_back(link_path());
  server_ = std::make_unique<ServerProcess>(args, run_dir());
  ASSERT_TRUE(server_->wait_serving()) << server_->error_text();
}

}  // namespace kelvra::server::testing

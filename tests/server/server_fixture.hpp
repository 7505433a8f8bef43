#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "posix/scratch_folder.hpp"
#include "tests/server/frame_client.hpp"
#include "tests/server/server_process.hpp"
#include "tests/support/sim_process.hpp"

namespace kelvra::server::testing {

// A simulated module behind a symbolic link named COM6 in a scratch folder, and kelvrad serving
// that name with its socket (COM6.sock) in the same folder.
class ServerFixture : public ::testing::Test {
 protected:
  // The simulator answers at once (no 9600-baud pacing, 1 ms turnaround) unless `extra` says more.
  void start_sim(const std::vector<std::string>& extra = {});
  void start_server(const std::vector<std::string>& extra = {});
  FrameClient client() { return FrameClient::local(socket_path()); }

  std::string link_path() const { return (folder_ / "COM6").string(); }
  std::string socket_path() const { return (folder_ / "COM6.sock").string(); }
  std::string run_dir() const { return folder_.path().string(); }

  posix::ScratchFolder folder_{"kelvrad-test-"};
  std::unique_ptr<sim::testing::SimProcess> sim_;
  std::string pty_;  // the port the simulator opened first
  std::unique_ptr<ServerProcess> server_;
};

}  // namespace kelvra::server::testing

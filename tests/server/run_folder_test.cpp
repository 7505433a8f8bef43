// kelvrad started by hand, where no unit has made the sockets' folder.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "protocol/command_frame.hpp"
#include "protocol/status_frame.hpp"
#include "tests/server/server_fixture.hpp"

namespace kelvra::server::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(ServerFixture, AMissingSocketFolderIsMadeAndServed) {
  start_sim();
  const fs::path run_dir = folder_ / "run" / "kelvra";
  ServerProcess server({link_path()}, run_dir.string());
  ASSERT_TRUE(server.wait_serving()) << server.error_text();
  struct stat socket {};
  ASSERT_EQ(::stat((run_dir / "COM6.sock").c_str(), &socket), 0);
  EXPECT_TRUE(S_ISSOCK(socket.st_mode));
  FrameClient client = FrameClient::local((run_dir / "COM6.sock").string());
  const std::optional<Frame> reply = client.exchange(command(Cmd_Atualizar, 0));
  std::uint32_t crc = 0;
  EXPECT_TRUE(reply && Decodifica_Retorno(*reply, crc).has_value());
}

TEST_F(ServerFixture, AFolderThatCannotBeMadeNamesTheWaysOut) {
  start_sim();
  std::ofstream(folder_ / "a-file") << "not a folder\n";
  ServerProcess server({link_path()}, (folder_ / "a-file" / "kelvra").string());
  EXPECT_EQ(server.wait_exit(), 3);
  const std::string said = server.error_text();
  for (const char* text :
       {"cannot make the socket's folder", "a-file/kelvra", "--socket PATH", "KELVRA_RUN_DIR"}) {
    EXPECT_NE(said.find(text), std::string::npos) << text << " in: " << said;
  }
}

}  // namespace
}  // namespace kelvra::server::testing

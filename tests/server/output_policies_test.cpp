// What kelvrad does to the outputs on its own: nothing when it restarts, the plant's policy when
// the module comes back from a power loss, and never a frame that breaks an interlock. The real
// kelvrad, the simulated module logging every frame it reads, raw clients and kelvra-ctl.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "protocol/command_frame.hpp"
#include "protocol/module_command.hpp"
#include "protocol/status_frame.hpp"
#include "server/kept_outputs.hpp"
#include "tests/ctl/ctl_process.hpp"
#include "tests/server/server_fixture.hpp"

namespace kelvra::server::testing {
namespace {

using namespace std::chrono_literals;

// The codes of the frames the simulator read, in its verbose log, from `from` on.
std::vector<int> codes_read(const std::string& log, std::size_t from = 0) {
  std::vector<int> codes;
  std::istringstream lines(log.substr(std::min(from, log.size())));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("rx ")) {
      codes.push_back(std::stoi(line.substr(3)));
    }
  }
  return codes;
}

std::vector<int> commands_only(const std::vector<int>& codes) {
  std::vector<int> commands;
  for (const int code : codes) {
    if (code != Cmd_Atualizar) commands.push_back(code);
  }
  return commands;
}

PackedBits pattern_of(std::initializer_list<int> on) {
  PackedBits bits{};
  for (const int n : on) set_packed_bit(bits, n, true);
  return bits;
}

class PlantServer : public ServerFixture {
 protected:
  void write_plant(const std::string& text) { std::ofstream(folder_ / "COM6.conf") << text; }
  std::string state_file() const { return (folder_ / "COM6.state").string(); }

  // The outputs in the module's reply to a status request through the server.
  std::optional<PackedBits> outputs_now() {
    FrameClient status = client();
    const std::optional<Frame> reply = status.exchange(command(Cmd_Atualizar, 0));
    std::uint32_t crc = 0;
    const auto decoded = reply ? Decodifica_Retorno(*reply, crc) : std::nullopt;
    if (!decoded) return std::nullopt;
    PackedBits outputs{};
    for (int n = 1; n <= kPoints; ++n) set_packed_bit(outputs, n, decoded->Saidas[n] != 0);
    return outputs;
  }
  // Waits until the module reports `wanted` through the server.
  bool outputs_become(const PackedBits& wanted, std::chrono::milliseconds wait = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (outputs_now() == wanted) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // Waits until the state file holds `wanted`.
  bool kept_becomes(const PackedBits& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (read_kept_outputs(state_file()).outputs == wanted) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // Starts the module and the server with `plant`, puts out1 on, and gives the place in the
  // simulator's log from which on what comes is the test's.
  std::size_t start_with_out1_on(const std::string& plant) {
    write_plant(plant);
    start_sim({"-v"});
    start_server();
    set_outputs(pattern_of({1}));
    EXPECT_TRUE(outputs_become(pattern_of({1})));
    return sim_->error_text().size();
  }
  void set_outputs(const PackedBits& pattern) {
    FrameClient setter = client();
    ASSERT_TRUE(setter.exchange(command_frame(SetOutputs{pattern}, PackedBits{})).has_value());
  }
};

TEST_F(PlantServer, ARestartedServerPutsOnlyStatusRequestsOnTheLine) {
  write_plant("[all]\nstart = keep\nreturn = restore\n");
  start_sim({"-v"});
  for (const int stop : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(stop == SIGTERM ? "SIGTERM" : "SIGKILL");
    start_server();
    const PackedBits on = pattern_of({2, 7, 20});
    set_outputs(on);
    ASSERT_TRUE(kept_becomes(on));
    server_->signal(stop);
    ASSERT_TRUE(server_->wait_exit().has_value());
    const std::size_t mark = sim_->error_text().size();
    start_server();
    EXPECT_EQ(outputs_now(), on);
    std::this_thread::sleep_for(300ms);  // the polls of the new server, a dozen of them
    EXPECT_EQ(commands_only(codes_read(sim_->error_text(), mark)), std::vector<int>{});
    EXPECT_EQ(outputs_now(), on);
    set_outputs({});
    server_.reset();
  }
}

struct ReturnCase {
  const char* policy;
  bool restored;  // the kept outputs come back
};

class PowerLoss : public PlantServer, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(PowerLoss, TheReturnPolicyActsOnceTheModuleAnswersAgain) {
  write_plant(std::string("[all]\nreturn = ") + GetParam().policy + "\n[out9]\nreturn = keep\n");
  start_sim({"-v"});
  start_server();
  const PackedBits on = pattern_of({1, 3, 9});
  set_outputs(on);
  ASSERT_TRUE(kept_becomes(on));

  const std::size_t mark = sim_->error_text().size();
  sim_->write_input("power-cycle 1500\n");
  ASSERT_TRUE(server_->wait_log("the module is silent").has_value()) << server_->error_text();
  ASSERT_TRUE(server_->wait_log("the module answers again").has_value());
  // Out9's own section keeps it off whatever [all] says.
  const PackedBits expected = GetParam().restored ? pattern_of({1, 3}) : PackedBits{};
  EXPECT_TRUE(outputs_become(expected, 1s)) << server_->error_text();
  std::this_thread::sleep_for(200ms);
  const std::vector<int> commands = commands_only(codes_read(sim_->error_text(), mark));
  if (GetParam().restored) {
    EXPECT_EQ(commands, std::vector<int>{Cmd_Binario}) << "one pattern frame";
    EXPECT_TRUE(kept_becomes(pattern_of({1, 3})));
  } else {
    EXPECT_EQ(commands, std::vector<int>{}) << "nothing: the outputs are off already";
    EXPECT_TRUE(kept_becomes({}));
  }
}

INSTANTIATE_TEST_SUITE_P(Policies, PowerLoss,
                         ::testing::Values(ReturnCase{"restore", true}, ReturnCase{"keep", false},
                                           ReturnCase{"off", false}),
                         [](const ::testing::TestParamInfo<ReturnCase>& row) {
                           return std::string(row.param.policy);
                         });

TEST_F(PlantServer, TheStartPolicyRestoresTheKeptOutputsInOneFrame) {
  std::string failure;
  ASSERT_TRUE(write_kept_outputs(state_file(), pattern_of({4, 5}), failure)) << failure;
  write_plant("[all]\nstart = restore\n[out6]\nstart = on\n[out4]\nstart = keep\n");
  start_sim({"-v"});
  start_server();
  EXPECT_TRUE(outputs_become(pattern_of({5, 6})));
  EXPECT_EQ(commands_only(codes_read(sim_->error_text())), std::vector<int>{Cmd_Binario});
}

TEST_F(PlantServer, ACorruptStateIsLoggedAndNothingIsRestored) {
  std::ofstream(state_file()) << "kelvra-outputs 1111";
  write_plant("[all]\nstart = restore\n");
  start_sim({"-v"});
  start_server();
  EXPECT_NE(server_->error_text().find("holds no whole state"), std::string::npos)
      << server_->error_text();
  EXPECT_EQ(outputs_now(), PackedBits{});
  EXPECT_EQ(commands_only(codes_read(sim_->error_text())), std::vector<int>{});
}

TEST_F(PlantServer, ForgetDiscardsTheKeptState) {
  std::string failure;
  ASSERT_TRUE(write_kept_outputs(state_file(), pattern_of({4}), failure)) << failure;
  write_plant("[all]\nstart = restore\n");
  start_sim({"-v"});
  start_server({"--forget"});
  EXPECT_NE(server_->error_text().find("cold start (--forget)"), std::string::npos);
  EXPECT_EQ(outputs_now(), PackedBits{});
  EXPECT_EQ(commands_only(codes_read(sim_->error_text())), std::vector<int>{});

  set_outputs(pattern_of({8}));
  ASSERT_TRUE(kept_becomes(pattern_of({8})));
  const ctl::testing::CtlResult forgot =
      ctl::testing::run_ctl({"-p", link_path(), "forget"}, {"KELVRA_RUN_DIR=" + run_dir()});
  EXPECT_EQ(forgot.status, 0) << forgot.errors;
  EXPECT_TRUE(server_->wait_log("cold start (kelvra-ctl (pid ").has_value())
      << server_->error_text();
  EXPECT_FALSE(read_kept_outputs(state_file()).outputs.has_value());
}

// Frames that would put out2 on beside out1 (interlocked), from a raw client: none reaches the
// module, and the client gets the module's status as it stands.
TEST_F(PlantServer, NoFrameThatBreaksAnInterlockReachesTheModule) {
  const std::size_t mark = start_with_out1_on("[interlocks]\nmotor = out1 out2\n");
  struct Case {
    const char* what;
    Frame frame;
  } cases[] = {
      {"switch", command_frame(SwitchOutput{2, true}, pattern_of({1}))},
      {"pattern", command_frame(SetOutputs{pattern_of({1, 2, 5})}, pattern_of({1}))},
      {"pulse", command_frame(PulseOutput{2, 20}, pattern_of({1}))},
      {"all on", command_frame(SwitchAll{true}, pattern_of({1}))},
  };
  FrameClient raw = client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Frame> reply = raw.exchange(c.frame);
    ASSERT_TRUE(reply.has_value());
    std::uint32_t crc = 0;
    const auto status = Decodifica_Retorno(*reply, crc);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->Saidas[1], 1);
    EXPECT_EQ(status->Saidas[2], 0);
  }
  EXPECT_EQ(commands_only(codes_read(sim_->error_text(), mark)), std::vector<int>{});
  EXPECT_NE(server_->error_text().find("refused client"), std::string::npos);

  // What keeps the group sound goes through: another output, and the switch once out1 is off.
  ASSERT_TRUE(raw.exchange(command_frame(SwitchOutput{3, true}, pattern_of({1}))).has_value());
  ASSERT_TRUE(raw.exchange(command_frame(SwitchOutput{1, false}, pattern_of({1, 3}))).has_value());
  ASSERT_TRUE(raw.exchange(command_frame(SwitchOutput{2, true}, pattern_of({3}))).has_value());
  EXPECT_TRUE(outputs_become(pattern_of({2, 3})));
  EXPECT_EQ(commands_only(codes_read(sim_->error_text(), mark)),
            (std::vector<int>{Cmd_Liga, Cmd_Desliga, Cmd_Liga}));
}

TEST_F(PlantServer, KelvraCtlSaysWhatTheInterlockRefused) {
  const std::size_t mark =
      start_with_out1_on("[interlocks]\nmotor = out1 out2\n[out2]\nname = Motor reverso\n");
  const std::vector<std::string> environment{"KELVRA_RUN_DIR=" + run_dir()};
  for (const std::vector<std::string>& args : {std::vector<std::string>{"on", "2"},
                                               {"set", "1,2"},
                                               {"pulse", "2", "--ms", "500"},
                                               {"all", "on"}}) {
    std::vector<std::string> line{"-p", link_path()};
    line.insert(line.end(), args.begin(), args.end());
    const ctl::testing::CtlResult refused = ctl::testing::run_ctl(line, environment);
    EXPECT_EQ(refused.status, 8) << args.front() << ": " << refused.errors;
    EXPECT_NE(refused.errors.find("interlock 'motor'"), std::string::npos)
        << args.front() << ": " << refused.errors;
  }
  EXPECT_EQ(commands_only(codes_read(sim_->error_text(), mark)), std::vector<int>{});
  const ctl::testing::CtlResult allowed =
      ctl::testing::run_ctl({"-p", link_path(), "on", "3"}, environment);
  EXPECT_EQ(allowed.status, 0) << allowed.errors;
}

// The plant file's names stand for their points in kelvra-ctl, through the server and on a direct
// line alike (then from the port's plant file).
TEST_F(PlantServer, KelvraCtlTakesThePointsByTheirNames) {
  write_plant("[out5]\nname = Bomba\n[out6]\nname = Água quente\n[in3]\nname = Porta norte\n");
  start_sim();
  const std::vector<std::string> environment{"KELVRA_RUN_DIR=" + run_dir(),
                                             "KELVRA_CONFIG_DIR=" + run_dir()};
  const auto ctl = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-p", link_path()});
    return ctl::testing::run_ctl(args, environment);
  };
  sim_->write_input("in 3 1\n");
  for (const bool served : {true, false}) {
    SCOPED_TRACE(served ? "through the server" : "direct");
    if (served) start_server();
    const std::string direct = served ? "" : "--direct";
    const auto with = [&](std::vector<std::string> args) {
      if (!direct.empty()) args.push_back(direct);
      return ctl(args);
    };
    EXPECT_EQ(with({"on", "Bomba", "Água quente"}).status, 0);
    const ctl::testing::CtlResult got = with({"get", "Porta norte", "Bomba", "out7"});
    EXPECT_EQ(got.status, 0) << got.errors;
    EXPECT_EQ(got.output, "1\n1\n0\n");
    const ctl::testing::CtlResult status = with({"status"});
    EXPECT_NE(
        status.output.find("\nin3 Porta norte: active\nout5 Bomba: on\nout6 Água quente: on\n"),
        std::string::npos)
        << status.output;
    const ctl::testing::CtlResult json = with({"status", "--json"});
    EXPECT_NE(
        json.output.find(R"("names":{"in3":"Porta norte","out5":"Bomba","out6":"Água quente"})"),
        std::string::npos)
        << json.output;
    EXPECT_EQ(with({"off", "Água quente"}).status, 0);
    EXPECT_EQ(with({"get", "out6"}).output, "0\n");
    const ctl::testing::CtlResult unknown = with({"on", "Bomba dágua"});
    EXPECT_EQ(unknown.status, 2);
    server_.reset();
  }
}

TEST_F(PlantServer, APlantFileWithAFaultStopsTheServerWithItsLine) {
  start_sim();
  const struct {
    const char* plant;
    std::optional<PackedBits> kept;
    const char* message;
  } cases[] = {
      {"[out1]\nname = Bomba\n[out2]\nname = Bomba\n", std::nullopt,
       "COM6.conf line 4: the name 'Bomba' is out1's"},
      {"[all]\nreturn = restore\n[interlocks]\nmotor = out1 out2\n", pattern_of({1, 2}),
       "COM6.conf line 4: the outputs kept in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plant);
    write_plant(c.plant);
    std::string failure;
    if (c.kept) {
      ASSERT_TRUE(write_kept_outputs(state_file(), *c.kept, failure)) << failure;
    }
    ServerProcess refused({link_path()}, run_dir());
    EXPECT_EQ(refused.wait_exit(), 2);
    EXPECT_NE(refused.error_text().find(c.message), std::string::npos) << refused.error_text();
  }
}

}  // namespace
}  // namespace kelvra::server::testing

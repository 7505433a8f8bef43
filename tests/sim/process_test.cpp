#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "port_client.hpp"
#include "posix/scratch_folder.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/status_frame.hpp"
#include "tests/support/sim_process.hpp"

namespace kelvra::sim::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The check value that Monta_Comando hands back through crc is dropped; the tests need just the
// finished frame.
Frame command(Comando code, int n, PackedBits outputs = {}, int pulse = 10) {
  std::uint32_t crc = 0;
  return Monta_Comando(code, n, outputs, pulse, crc);
}

std::optional<Retorno_Modulo> decode(const std::optional<Frame>& frame) {
  if (!frame) return std::nullopt;
  std::uint32_t crc = 0;
  return Decodifica_Retorno(*frame, crc);
}

// Takes the first 14 bytes and ignores what follows, so a reply with stray bytes behind it still
// decodes. Fewer than 14 bytes count as no reply.
std::optional<Retorno_Modulo> decode(const Bytes& bytes) {
  if (bytes.size() < kFrameSize) return std::nullopt;
  Frame frame;
  std::copy(bytes.begin(), bytes.begin() + kFrameSize, frame.begin());
  return decode(std::optional(frame));
}

// The error-code form does not throw on a missing link, so a test that looks while the link is
// gone fails or passes by comparison instead of ending in an exception.
std::string link_target(const fs::path& link) {
  std::error_code error;
  return fs::read_symlink(link, error).string();
}

// Starts the simulator and opens the port it names on its first line.
struct Running {
  // The members are built in the order they are declared below: the process first, then the name
  // read from it, then the client that opens that name. Another order would use a member before it
  // exists.
  explicit Running(const std::vector<std::string>& args)
      : sim(args), port_name(sim.read_line().value_or("")), client(port_name) {}
  SimProcess sim;
  std::string port_name;
  PortClient client;
};

TEST(SimProcessTest, AnswersEachGoodCommandWithTheStatusAfterIt) {
  Running run({"--no-pacing"});
  EXPECT_EQ(run.port_name.rfind("/dev/pts/", 0), 0u) << run.port_name;

  // Point 3 is bit 2 of the first byte, hence 0x04. That byte holds points 1 to 4, the next two
  // hold 5 to 12 and 13 to 20.
  auto status = decode(run.client.exchange(command(Cmd_Liga, 3, {0x04, 0, 0})));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Bytes_Saidas, (PackedBits{0x04, 0, 0}));

  // Garbage before a frame is skipped; a damaged frame is not answered at all.
  const Frame all_on = command(Cmd_Liga_Todos, 0);
  Bytes garbage_then_frame{0x55, 0x00, 0xAA};
  garbage_then_frame.insert(garbage_then_frame.end(), all_on.begin(), all_on.end());
  ASSERT_TRUE(run.client.send(garbage_then_frame));
  status = decode(run.client.read(kFrameSize).bytes);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Bytes_Saidas, (PackedBits{0x0F, 0xFF, 0xFF}));

  Frame damaged = command(Cmd_Desliga_Todos, 0);
  // One flipped bit in the last of the 14 bytes is enough to spoil the check.
  damaged[13] ^= 0x01;
  ASSERT_TRUE(run.client.send(damaged));
  EXPECT_TRUE(run.client.read(1, 150ms).bytes.empty());

  // The damaged frame would have switched all outputs off. That they are still on here, less point
  // 20 (0xFF becomes 0x7F), shows it was not obeyed either.
  status = decode(run.client.exchange(command(Cmd_Desliga, 20)));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Bytes_Saidas, (PackedBits{0x0F, 0xFF, 0x7F}));
}

TEST(SimProcessTest, PacesRepliesAsA9600BaudLineUnlessToldNot) {
  {
    Running run({});
    // Thirteen byte times of 1.04 ms lie between the first byte and the last. A reader held back
    // on a busy machine sees the first byte late, so one reply in a few tries must show the pace;
    // an unpaced reply never does.
    std::chrono::nanoseconds widest{0};
    // Thirteen times 1.04 ms is about 13.5 ms; the limit of 12 ms leaves some room for timer
    // error. The loop stops at the first reply that reaches it.
    for (int attempt = 0; attempt < 5 && widest < 12ms; ++attempt) {
      ASSERT_TRUE(run.client.send(command(Cmd_Atualizar, 0)));
      const auto reply = run.client.read(kFrameSize);
      ASSERT_EQ(reply.bytes.size(), kFrameSize);
      widest = std::max<std::chrono::nanoseconds>(widest, reply.first_to_last);
    }
    EXPECT_GE(widest, 12ms);
  }
  {
    Running run({"--no-pacing"});
    ASSERT_TRUE(run.client.send(command(Cmd_Atualizar, 0)));
    const auto reply = run.client.read(kFrameSize, 2000ms, 5ms);
    ASSERT_EQ(reply.bytes.size(), kFrameSize);
    // One burst means that no pause longer than 5 ms fell within the 14 bytes.
    EXPECT_EQ(reply.bursts, std::vector<std::size_t>{kFrameSize});
  }
}

TEST(SimProcessTest, StandardInputSetsInputsAndAnswersQueriesAndBadLinesGoToStderr) {
  Running run({"--no-pacing"});
  // The second line is refused, as 2 is no input state, but the lines after it must still be
  // taken: input 20 is set by the third.
  run.sim.write_input("in 5 1\nin all 2\nin 20 1\nin?\n");
  EXPECT_EQ(run.sim.read_line(), "in: 0000 10000000 00000001");

  const auto status = decode(run.client.exchange(command(Cmd_Liga, 12)));
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->Entradas[5]);
  EXPECT_TRUE(status->Entradas[20]);
  EXPECT_FALSE(status->Entradas[1]);

  // The reply to the Cmd_Liga above has been read, so the command has taken effect before this
  // query is written.
  run.sim.write_input("out?\n");
  EXPECT_EQ(run.sim.read_line(), "out: 0000 00000001 00000000");
  EXPECT_NE(run.sim.error_text().find("input line 2: 'in' takes"), std::string::npos)
      << run.sim.error_text();
}

TEST(SimProcessTest, KeepsServingWhenStandardInputEnds) {
  Running run({"--no-pacing"});
  run.sim.close_input();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(decode(run.client.exchange(command(Cmd_Atualizar, 0))));
  }
  EXPECT_FALSE(run.sim.wait_exit(50ms));
}

TEST(SimProcessTest, HangsUpAfterNRepliesAndComesBackUnderTheSameLink) {
  posix::ScratchFolder dir;
  const fs::path link = dir / "kelvra";
  SimProcess sim(
      {"--link", link.string(), "--no-pacing", "--hangup-after", "2", "--replug-after", "100"});
  const auto first_port = sim.read_line();
  ASSERT_TRUE(first_port);
  EXPECT_EQ(link_target(link), *first_port);

  {
    PortClient client(link.string());
    EXPECT_TRUE(decode(client.exchange(command(Cmd_Liga, 7))));
    EXPECT_TRUE(decode(client.exchange(command(Cmd_Atualizar, 0))));
    // The second reply was read; the next read finds the line hung up.
    const auto after = client.read(1, 3000ms);
    EXPECT_TRUE(after.failed);
    EXPECT_TRUE(after.bytes.empty());
    // Whether the link is gone for the moment or already leads to the new port, it must no longer
    // lead to the old one.
    EXPECT_NE(link_target(link), *first_port);
    EXPECT_FALSE(client.send(command(Cmd_Atualizar, 0)));

    // The dead connection is still held here, so the new port cannot take the old name.
    const auto second_port = sim.read_line();
    ASSERT_TRUE(second_port);
    EXPECT_NE(*second_port, *first_port);
    EXPECT_EQ(link_target(link), *second_port);
  }

  PortClient client(link.string());
  const auto status = decode(client.exchange(command(Cmd_Atualizar, 0)));
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->Saidas[7]) << "the module keeps its outputs through a replug";
  EXPECT_NE(sim.error_text().find("hung up " + *first_port), std::string::npos);
}

TEST(SimProcessTest, StandardInputHangsUpAfterNRepliesOrAtOnceAndReplugs) {
  posix::ScratchFolder dir;
  const fs::path link = dir / "kelvra";
  Running run({"--link", link.string(), "--no-pacing"});
  // The answer to the query shows that the hang-up setting was taken. Without that wait, the
  // command sent next on the port could overtake it.
  run.sim.write_input("hangup 1\nin?\n");
  ASSERT_TRUE(run.sim.read_line());
  EXPECT_TRUE(decode(run.client.exchange(command(Cmd_Atualizar, 0))));
  EXPECT_TRUE(run.client.read(1, 3000ms).failed);
  // No --replug-after was given, so the module stays unplugged, its link removed, until the replug
  // line.
  EXPECT_FALSE(fs::is_symlink(link));

  run.sim.write_input("replug\n");
  const auto second_port = run.sim.read_line();
  ASSERT_TRUE(second_port);
  EXPECT_EQ(link_target(link), *second_port);
  PortClient client(link.string());
  EXPECT_TRUE(decode(client.exchange(command(Cmd_Atualizar, 0))));

  // Without a number the hang-up comes at once, with no further reply.
  run.sim.write_input("hangup\n");
  EXPECT_TRUE(client.read(1, 3000ms).failed);
}

TEST(SimProcessTest, DamagesTheCheckValueOfEveryNthReply) {
  Running run({"--no-pacing", "--crc-every", "2"});
  for (int number = 1; number <= 4; ++number) {
    SCOPED_TRACE(number);
    const auto reply = run.client.exchange(command(Cmd_Atualizar, 0));
    ASSERT_TRUE(reply);
    // Replies 2 and 4 arrive with all 14 bytes, so exchange returns them, but their check fails; 1
    // and 3 decode.
    EXPECT_EQ(decode(reply).has_value(), number % 2 == 1);
  }
}

TEST(SimProcessTest, SplitReplyArrivesInTwoParts) {
  Running run({"--no-pacing", "--split", "5,40"});
  ASSERT_TRUE(run.client.send(command(Cmd_Liga, 1)));
  // The gap of 15 ms lies well below the 40 ms pause, yet above the small delays within one part.
  const auto reply = run.client.read(kFrameSize, 2000ms, 15ms);
  EXPECT_EQ(reply.bursts, (std::vector<std::size_t>{5, 9}));
  EXPECT_TRUE(decode(reply.bytes));
}

TEST(SimProcessTest, StrayBytesFollowTheReply) {
  Running run({"--no-pacing", "--stray", "3"});
  ASSERT_TRUE(run.client.send(command(Cmd_Atualizar, 0)));
  // Asks for 14 + 3 bytes at once, so a missing stray byte shows as a short read after the
  // time-out.
  const auto reply = run.client.read(kFrameSize + 3);
  ASSERT_EQ(reply.bytes.size(), kFrameSize + 3);
  EXPECT_TRUE(decode(reply.bytes));
}

TEST(SimProcessTest, SilenceWithholdsRepliesButCommandsAreStillObeyed) {
  Running run({"--no-pacing", "--silence-after", "1"});
  EXPECT_TRUE(decode(run.client.exchange(command(Cmd_Atualizar, 0))));
  ASSERT_TRUE(run.client.send(command(Cmd_Liga, 2)));
  EXPECT_TRUE(run.client.read(1, 200ms).bytes.empty());

  // The query is written after "silence off", so its answer also shows that replies are on again
  // before the next exchange. It reports output 2 on, from the command that got no reply.
  run.sim.write_input("silence off\nout?\n");
  EXPECT_EQ(run.sim.read_line(), "out: 0100 00000000 00000000");
  const auto status = decode(run.client.exchange(command(Cmd_Atualizar, 0)));
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->Saidas[2]);
}

// A power loss, from the console or after N replies: the port stays, nothing is obeyed or answered
// for a while, and the module comes back with every output off and its inputs as they are.
TEST(SimProcessTest, APowerLossSilencesTheModuleAndItComesBackWithEveryOutputOff) {
  for (const bool from_console : {true, false}) {
    SCOPED_TRACE(from_console ? "console" : "--power-cycle-after");
    Running run(from_console ? std::vector<std::string>{"--no-pacing"}
                             : std::vector<std::string>{"--no-pacing", "--power-cycle-after", "2"});
    run.sim.write_input("in 4 1\n");
    ASSERT_TRUE(decode(run.client.exchange(command(Cmd_Liga, 2))));
    if (from_console) {
      run.sim.write_input("power-cycle 600\n");
      ASSERT_TRUE(run.sim.read_error_line().value_or("").find("power lost") != std::string::npos);
    } else {
      ASSERT_TRUE(decode(run.client.exchange(command(Cmd_Liga, 3, PackedBits{0x02, 0, 0}))));
    }
    ASSERT_TRUE(run.client.send(command(Cmd_Liga, 5)));
    EXPECT_TRUE(run.client.read(1, 200ms).bytes.empty()) << "no answer without power";
    std::optional<Retorno_Modulo> status;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!status && std::chrono::steady_clock::now() < deadline) {
      if (run.client.send(command(Cmd_Atualizar, 0))) {
        status = decode(run.client.read(kFrameSize, 300ms).bytes);
      }
    }
    ASSERT_TRUE(status) << "no answer once the power is back";
    for (int n = 1; n <= kPoints; ++n) EXPECT_EQ(status->Saidas[n], 0) << n;
    EXPECT_EQ(status->Entradas[4], 1);
  }
}

TEST(SimProcessTest, DemoMovesOneActiveInputAlong) {
  SimProcess sim({"--demo"});
  ASSERT_TRUE(sim.read_line());
  sim.write_input("in?\n");
  EXPECT_EQ(sim.read_line(), "in: 1000 00000000 00000000");
  std::optional<std::string> moved;
  // Asks until the answer changes, up to 40 times with 50 ms between, about two seconds in all.
  // The pause has to stay shorter than a step of the demo, or the stop at input 2 could be missed.
  for (int i = 0; i < 40 && (!moved || *moved == "in: 1000 00000000 00000000"); ++i) {
    sim.write_input("in?\n");
    moved = sim.read_line();
    if (*moved == "in: 1000 00000000 00000000") ::usleep(50'000);
  }
  EXPECT_EQ(moved, "in: 0100 00000000 00000000");
}

TEST(SimProcessTest, EndsCleanlyOnSigintOrSigtermAndRemovesItsLink) {
  for (const int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(number);
    posix::ScratchFolder dir;
    const fs::path link = dir / "kelvra";
    SimProcess sim({"--link", link.string()});
    ASSERT_TRUE(sim.read_line());
    EXPECT_TRUE(fs::is_symlink(link));
    sim.signal(number);
    EXPECT_EQ(sim.wait_exit(), 0);
    EXPECT_FALSE(fs::is_symlink(link));
  }
}

TEST(SimProcessTest, BadOptionsEndWithStatus2AndAMessageNamingTheOption) {
  // One case each for a value that is no number, an unknown option and a missing value. These end
  // with status 2, while the refusals in the tests below, met when opening a link or device, end
  // with 1.
  for (const auto& [args, named] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--crc-every", "x"}, "--crc-every"},
           {{"--bogus"}, "--bogus"},
           {{"--split"}, "--split"}}) {
    SCOPED_TRACE(named);
    SimProcess sim(args);
    EXPECT_EQ(sim.wait_exit(), 2);
    EXPECT_FALSE(sim.read_line(100ms));
    EXPECT_NE(sim.error_text().find(named), std::string::npos) << sim.error_text();
  }
}

TEST(SimProcessTest, RefusesALinkPathHoldingAFile) {
  posix::ScratchFolder dir;
  const fs::path path = dir / "taken";
  std::ofstream(path) << "keep me";
  SimProcess sim({"--link", path.string()});
  EXPECT_EQ(sim.wait_exit(), 1);
  EXPECT_NE(sim.error_text().find("not a symbolic link"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(path));
}

TEST(SimProcessTest, ServesASerialDeviceAndEndsWhenItGoes) {
  // Held by pointer so that the test can close the master halfway through, which hangs up the
  // slave under the running simulator.
  auto pair = std::make_unique<DevicePair>();
  SimProcess sim({"--device", pair->slave_name, "--no-pacing"});
  EXPECT_EQ(sim.read_line(), pair->slave_name);
  const auto status = decode(pair->master.exchange(command(Cmd_Liga, 9)));
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->Saidas[9]);

  pair.reset();
  EXPECT_EQ(sim.wait_exit(), 1);
  EXPECT_NE(sim.error_text().find("failed"), std::string::npos) << sim.error_text();
}

TEST(SimProcessTest, RefusesADeviceThatIsNoSerialPort) {
  // /dev/null opens without trouble but is no terminal, so the refusal has to come from a check
  // after the opening.
  SimProcess sim({"--device", "/dev/null"});
  EXPECT_EQ(sim.wait_exit(), 1);
  EXPECT_NE(sim.error_text().find("/dev/null is not a serial port"), std::string::npos)
      << sim.error_text();
}

}  // namespace
}  // namespace kelvra::sim::testing

// kelvra-ctl through the server: named by the port's own name, it finds the server's socket and
// prints what it prints on a direct line, while other clients use the module too.
#include <fstream>
#include <future>

#include "protocol/bit_packing.hpp"
#include "tests/ctl/ctl_process.hpp"
#include "tests/server/server_fixture.hpp"

namespace kelvra::server::testing {
namespace {

using namespace std::chrono_literals;
using ctl::testing::CtlResult;
using ctl::testing::run_ctl;

// The 20 flags of `field` ("inputs" or "outputs") in a line of kelvra-ctl's JSON.
std::optional<Flags20> json_flags(const std::string& line, const std::string& field) {
  std::size_t at = line.find("\"" + field + "\":[");
  if (at == std::string::npos) return std::nullopt;
  at += field.size() + 4;
  Flags20 flags;
  for (int n = 1; n <= kPoints; ++n) {
    if (line.compare(at, 4, "true") == 0) {
      flags[n] = 1;
      at += 4;
    } else if (line.compare(at, 5, "false") == 0) {
      at += 5;
    } else {
      return std::nullopt;
    }
    ++at;  // the comma, or the closing bracket
  }
  return flags;
}

class CtlThroughServer : public ServerFixture {
 protected:
  std::vector<std::string> environment() const { return {"KELVRA_RUN_DIR=" + run_dir()}; }

  // Toggles outputs first to first + 5 in turn with `on` and `off`, `count` times; after each the
  // state printed must show those six as this loop has just set them.
  std::string toggle_loop(int first, int count) {
    PackedBits wanted{};
    for (int i = 0; i < count; ++i) {
      const int n = first + i % 6;
      const bool on = !packed_bit(wanted, n);
      set_packed_bit(wanted, n, on);
      const CtlResult result = run_ctl(
          {"-p", link_path(), on ? "on" : "off", std::to_string(n), "--json"}, environment());
      if (result.status != 0) {
        return "command " + std::to_string(i) + " exited " + std::to_string(result.status) + ": " +
               result.errors;
      }
      const auto outputs = json_flags(result.output, "outputs");
      if (!outputs) return "command " + std::to_string(i) + " printed " + result.output;
      for (int k = first; k < first + 6; ++k) {
        if (((*outputs)[k] != 0) != packed_bit(wanted, k)) {
          return "command " + std::to_string(i) + ": output " + std::to_string(k) +
                 " does not show this loop's own state: " + result.output;
        }
      }
    }
    return {};
  }
};

TEST_F(CtlThroughServer, TwoCommandLoopsAndAWatchAtOnceEachSeeTheirOwnRepliesAndEveryChange) {
  start_sim();
  start_server();
  ctl::testing::CtlProcess watch({"-p", link_path(), "watch", "--json", "--interval", "20"},
                                 environment());
  ASSERT_TRUE(watch.output_line()) << watch.errors();

  constexpr int kCommands = 300;
  auto first = std::async(std::launch::async, [this] { return toggle_loop(1, kCommands); });
  auto second = std::async(std::launch::async, [this] { return toggle_loop(7, kCommands); });

  // Input changes at the module while the loops keep the line busy, each made once the watch has
  // shown the one before: every change shows in the watch's lines, in order.
  constexpr int kChanges = 20;
  int seen = 0;
  for (int input = 1; input <= kChanges && seen == input - 1; ++input) {
    sim_->write_input("in " + std::to_string(input) + " 1\n");
    while (seen < input) {
      const auto line = watch.output_line(10s);
      if (!line) break;
      const auto inputs = json_flags(*line, "inputs");
      ASSERT_TRUE(inputs) << *line;
      if ((*inputs)[input] != 0) ++seen;
    }
  }
  // The watch goes on printing what the loops change: its lines are taken until the loops end, so
  // that it never waits on a full pipe.
  for (auto* loop : {&first, &second}) {
    while (loop->wait_for(0ms) != std::future_status::ready) watch.output_line(50ms);
  }
  EXPECT_EQ(first.get(), "");
  EXPECT_EQ(second.get(), "");
  EXPECT_EQ(seen, kChanges) << watch.errors();
  watch.signal(SIGTERM);
  EXPECT_EQ(watch.wait_exit(), 0);
}

// The command frames the simulated module took, from its log (-v).
std::size_t frames_taken(const std::string& log) {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = log.find("rx ", at)) != std::string::npos; ++at) {
    if (at == 0 || log[at - 1] == '\n') ++count;
  }
  return count;
}

TEST_F(CtlThroughServer, ParallelLoopsPutEachCommandOnTheLineOnceAndNoneFails) {
  // Each exchange takes the module 20 ms, so a frame waits far longer than a reply wait behind the
  // others' in the server's queue.
  start_sim({"--turnaround", "20", "-v"});
  start_server({"--poll", "86400000"});
  // The server's first status request, then no poll for a day.
  std::optional<std::string> logged;
  while ((logged = sim_->read_error_line()) && !logged->starts_with("rx ")) {
  }
  ASSERT_TRUE(logged) << sim_->error_text();
  const std::size_t before = frames_taken(sim_->error_text());

  constexpr int kLoops = 16;
  constexpr int kCommands = 10;
  const auto loop = [this](int first) {
    std::string failures;
    for (int i = 0; i < kCommands; ++i) {
      const std::string n = std::to_string(first);
      const std::vector<std::vector<std::string>> commands = {
          {"status"}, {"on", n}, {"off", n}, {"pulse", n, "--ms", "25"}, {"get", "in" + n}};
      std::vector<std::string> args = {"-p", link_path()};
      const auto& command = commands[static_cast<std::size_t>(i) % commands.size()];
      args.insert(args.end(), command.begin(), command.end());
      const CtlResult result = run_ctl(args, environment());
      if (result.status != 0) {
        failures += command.front() + " exited " + std::to_string(result.status) + ": " +
                    result.errors + "\n";
      }
    }
    return failures;
  };
  std::vector<std::future<std::string>> loops;
  for (int k = 1; k <= kLoops; ++k) loops.push_back(std::async(std::launch::async, loop, k));
  for (auto& running : loops) EXPECT_EQ(running.get(), "");

  EXPECT_EQ(frames_taken(sim_->error_text()) - before, std::size_t{kLoops * kCommands});
}

TEST_F(CtlThroughServer, PrintsWhatADirectLinePrintsAndDirectBypassesTheServer) {
  start_sim();
  ASSERT_EQ(run_ctl({"-p", link_path(), "on", "5"}, environment()).status, 0);
  const CtlResult direct = run_ctl({"-p", link_path(), "status"}, environment());
  start_server();
  const CtlResult served = run_ctl({"-p", link_path(), "status"}, environment());
  EXPECT_EQ(served.status, 0) << served.errors;
  EXPECT_EQ(served.output, direct.output);
  EXPECT_EQ(served.errors, direct.errors);
  const CtlResult unix_name = run_ctl({"-p", "unix:" + socket_path(), "status"}, environment());
  EXPECT_EQ(unix_name.status, 0) << unix_name.errors;
  EXPECT_EQ(unix_name.output, direct.output);

  // The server holds the port: a direct opening is refused, as beside any other holder.
  const CtlResult bypass = run_ctl({"-p", link_path(), "--direct", "status"}, environment());
  EXPECT_EQ(bypass.status, 5) << bypass.errors;
}

TEST_F(CtlThroughServer, TheLinkLostIsExitStatus4AndARefusedOpeningIs3) {
  start_sim();
  start_server();
  ctl::testing::CtlProcess watch({"-p", link_path(), "watch", "--interval", "20"}, environment());
  ASSERT_TRUE(watch.output_line()) << watch.errors();
  sim_->write_input("hangup\n");
  EXPECT_EQ(watch.wait_exit(), 4) << watch.errors();

  // While the port is away the server refuses at once.
  ASSERT_TRUE(server_->wait_log("the link failed"));
  const CtlResult refused = run_ctl({"-p", link_path(), "status"}, environment());
  EXPECT_EQ(refused.status, 3) << refused.errors;
}

TEST_F(CtlThroughServer, UnixNamesThatReachNoServerAreOpeningsThatFail) {
  const std::string not_a_socket = (folder_ / "plain-file").string();
  { std::ofstream(not_a_socket) << "x"; }
  struct Case {
    const char* name;
    std::string port;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"no path", "unix:", "no such device"},
      {"no socket there", "unix:" + (folder_ / "missing.sock").string(), "no such device"},
      {"a file that is no socket", "unix:" + not_a_socket, "cannot open"},
      {"a path too long", "unix:/" + std::string(200, 'x'), "cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CtlResult result = run_ctl({"-p", c.port, "status"}, environment());
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.errors.find(c.says), std::string::npos) << result.errors;
  }
}

}  // namespace
}  // namespace kelvra::server::testing

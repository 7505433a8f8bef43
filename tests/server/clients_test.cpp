// Many clients on one server in front of the simulated module: each gets the replies to its own
// frames, and clients that misbehave neither reach the line nor hold up the others.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "protocol/bit_packing.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/status_frame.hpp"
#include "sim/console.hpp"
#include "tests/server/server_fixture.hpp"

namespace kelvra::server::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::optional<Retorno_Modulo> decode(const std::optional<Frame>& frame) {
  if (!frame) return std::nullopt;
  std::uint32_t crc = 0;
  return Decodifica_Retorno(*frame, crc);
}

// Toggles outputs first to first + 5 in turn, `count` times, and checks after each command that
// the reply shows those six outputs as this client has just set them: a reply to anyone else's
// frame, or to an earlier one, shows the output it toggled last as it was before.
std::string toggle_outputs(const std::string& socket, int first, int count, PackedBits& wanted) {
  FrameClient client = FrameClient::local(socket);
  if (!client.connected()) return "cannot connect: " + client.error().message();
  for (int i = 0; i < count; ++i) {
    const int n = first + i % 6;
    const bool on = !packed_bit(wanted, n);
    set_packed_bit(wanted, n, on);
    const auto reply = decode(client.exchange(command(on ? Cmd_Liga : Cmd_Desliga, n)));
    if (!reply) return "command " + std::to_string(i) + ": no good reply";
    for (int k = first; k < first + 6; ++k) {
      if ((reply->Saidas[k] != 0) != packed_bit(wanted, k)) {
        return "command " + std::to_string(i) + ": output " + std::to_string(k) +
               " does not show this client's own state";
      }
    }
  }
  return {};
}

TEST_F(ServerFixture, WithPollZeroTheStatusIsAskedBackToBackAndClientFramesStillGetTheLine) {
  start_sim();
  start_server({"--poll", "0", "--verbose"});
  // A client toggles outputs while the polls run, and gets the replies to its own frames.
  PackedBits wanted{};
  auto toggling =
      std::async(std::launch::async, toggle_outputs, socket_path(), 1, 20, std::ref(wanted));
  // A reply takes about 1 ms here: 200 polls 40 ms apart (the default) would take 8 s.
  constexpr int kPolls = 200;
  const auto start = Clock::now();
  for (int i = 0; i < kPolls; ++i) {
    ASSERT_TRUE(server_->wait_log("poll: ")) << "poll " << i << ": " << server_->error_text();
  }
  EXPECT_LT(Clock::now() - start, 4s);
  EXPECT_EQ(toggling.get(), "");
}

TEST_F(ServerFixture, ThreeClientsAtOnceEachGetTheRepliesToTheirOwnFrames) {
  start_sim();
  start_server();
  constexpr int kCommands = 300;
  PackedBits first_wanted{};
  PackedBits second_wanted{};
  auto first = std::async(std::launch::async, toggle_outputs, socket_path(), 1, kCommands,
                          std::ref(first_wanted));
  auto second = std::async(std::launch::async, toggle_outputs, socket_path(), 7, kCommands,
                           std::ref(second_wanted));
  auto watcher = std::async(std::launch::async, [this] {
    FrameClient client = this->client();
    int good = 0;
    for (int i = 0; i < kCommands; ++i)
      good += decode(client.exchange(command(Cmd_Atualizar, 0))) ? 1 : 0;
    return good;
  });
  EXPECT_EQ(first.get(), "");
  EXPECT_EQ(second.get(), "");
  EXPECT_EQ(watcher.get(), kCommands);

  PackedBits both = first_wanted;
  for (int n = 7; n <= 12; ++n) set_packed_bit(both, n, packed_bit(second_wanted, n));
  sim_->write_input("out?\n");
  EXPECT_EQ(sim_->read_line(), "out: " + sim::console::format_points(both));
}

// A client that does what a well-behaved program does, timing its exchanges. It connects when
// made and stays connected until it is destroyed, so that it holds its place among the clients for
// as long as a hostile act lasts.
struct TimedClient {
  explicit TimedClient(const std::string& socket) : client(FrameClient::local(socket)) {}

  FrameClient client;
  std::vector<Clock::duration> times;
  int bad = 0;
  std::promise<void> first_reply;

  void run(int count) {
    for (int i = 0; i < count; ++i) {
      const auto start = Clock::now();
      const auto reply = decode(client.exchange(command(i % 2 ? Cmd_Liga : Cmd_Desliga, 20)));
      times.push_back(Clock::now() - start);
      if (!reply || (reply->Saidas[20] != 0) != (i % 2 == 1)) ++bad;
      if (i == 0) first_reply.set_value();
    }
  }
  Clock::duration median() {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  }
};

// Bytes of which no 14-byte window passes its check.
std::vector<std::uint8_t> garbage(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<std::uint8_t>(seed >> 16);
    while (i + 1 >= kFrameSize && check_holds(std::span<const std::uint8_t, kFrameSize>(
                                      &bytes[i + 1 - kFrameSize], kFrameSize))) {
      ++bytes[i];
    }
  }
  return bytes;
}

struct Hostile {
  const char* name;
  // Does its harm, given the socket; returns what became of it for the row's check.
  std::function<std::string(const std::string& socket)> act;
  std::string expected;
};

TEST_F(ServerFixture, HostileClientsNeitherReachTheLineNorHoldUpOthers) {
  start_sim({"-v"});
  start_server();

  Clock::duration alone{};
  {
    TimedClient baseline(socket_path());
    baseline.run(20);
    ASSERT_EQ(baseline.bad, 0);
    alone = baseline.median();
  }

  const std::vector<Hostile> rows = {
      {"garbage bytes",
       [](const std::string& socket) {
         FrameClient client = FrameClient::local(socket);
         client.send(garbage(20000));
         return std::string(client.receive(1500ms) ? "answered" : "silent");
       },
       "silent"},
      {"half frames, the rest after a silence",
       [](const std::string& socket) {
         FrameClient client = FrameClient::local(socket);
         const Frame frame = command(Cmd_Liga_Todos, 0);
         client.send(std::span(frame).first(7));
         std::this_thread::sleep_for(1200ms);
         client.send(std::span(frame).last(7));
         return std::string(client.receive(500ms) ? "answered" : "silent");
       },
       "silent"},
      {"frames with bad check values",
       [](const std::string& socket) {
         FrameClient client = FrameClient::local(socket);
         for (int n = 1; n <= 50; ++n) {
           Frame frame = command(Cmd_Liga, n % 20 + 1);
           frame[12] ^= 0x10;
           client.send(frame);
         }
         return std::string(client.receive(1000ms) ? "answered" : "silent");
       },
       "silent"},
      {"more than eight frames at once",
       [](const std::string& socket) {
         FrameClient client = FrameClient::local(socket);
         std::vector<std::uint8_t> flood;
         for (int i = 0; i < 20; ++i) {
           const Frame frame = command(Cmd_Atualizar, 0);
           flood.insert(flood.end(), frame.begin(), frame.end());
         }
         client.send(flood);
         return std::string(client.closed_by_server(5000ms) ? "dropped" : "kept");
       },
       "dropped"},
      {"a client that never reads",
       [](const std::string& socket) {
         FrameClient client = FrameClient::local(socket);
         const Frame frame = command(Cmd_Atualizar, 0);
         const auto deadline = Clock::now() + 20s;
         while (Clock::now() < deadline) {
           if (!client.send(frame)) return std::string("dropped");
           std::this_thread::sleep_for(10ms);
         }
         return std::string("kept");
       },
       "dropped"},
      {"200 connections at once",
       [](const std::string& socket) {
         std::vector<FrameClient> crowd;
         for (int i = 0; i < 200; ++i) crowd.push_back(FrameClient::local(socket));
         int refused = 0;
         for (FrameClient& one : crowd) refused += one.closed_by_server(50ms) ? 1 : 0;
         // The timed client is the 64th; every connection past it is closed at once.
         return std::string(refused == 200 - 63 ? "137 refused"
                                                : std::to_string(refused) + " refused");
       },
       "137 refused"},
  };
  for (const Hostile& row : rows) {
    SCOPED_TRACE(row.name);
    TimedClient timed(socket_path());
    std::thread good([&] { timed.run(20); });
    // The hostile client comes once the server has taken the good one among its clients; the
    // first exchange ends, answered or not, within its own wait.
    timed.first_reply.get_future().wait();
    EXPECT_EQ(row.act(socket_path()), row.expected);
    good.join();
    EXPECT_EQ(timed.bad, 0);
    // Loose: a held-up client would wait for the hostile one's whole act.
    EXPECT_LT(timed.median(), alone + 200ms);
    std::cout << "[ figures  ] " << row.name << ": median exchange "
              << std::chrono::duration<double, std::milli>(timed.median()).count() << " ms (alone "
              << std::chrono::duration<double, std::milli>(alone).count() << " ms)\n";
  }

  const std::string log = sim_->error_text();
  EXPECT_EQ(log.find("dropped"), std::string::npos) << "bytes that made no frame reached the line";
  EXPECT_EQ(log.find("unknown code"), std::string::npos);
  const std::string server_log = server_->error_text();
  EXPECT_NE(server_log.find("does not read its replies"), std::string::npos) << server_log;
  EXPECT_NE(server_log.find("more than 8 frames waiting"), std::string::npos) << server_log;
}

}  // namespace
}  // namespace kelvra::server::testing

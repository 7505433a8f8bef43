// kelvrad's MQTT bridge as a subscriber sees it, with the simulated module (paced as at 9600 baud)
// and a real mosquitto on the loopback interface.
//
// 1. An input changed at the module, then the message at a subscriber: median and p99 over the
//    changes, beside the poll interval that bounds a polling design (a change waits up to a poll
//    for the next status request).
// 2. Every input and output changing at every poll: the messages per second the bridge publishes.
//
//   kelvra_bench_mqtt_latency [changes] [poll ms] [on|off]   (200 changes, 250 ms, history on)
//
// The last argument is kelvrad's history (--history off for off), whose cost to the message is
// the difference between the two.
//
// With poll 0 the requests go back to back, and the line bounds a change's wait: a request and its
// reply take 29.2 ms at 9600 baud plus the module's turnaround.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "bench/figures.hpp"
#include "posix/scratch_folder.hpp"
#include "protocol/command_frame.hpp"
#include "tests/mqtt/mosquitto_broker.hpp"
#include "tests/mqtt/mqtt_observer.hpp"
#include "tests/server/frame_client.hpp"
#include "tests/server/server_process.hpp"
#include "tests/support/sim_process.hpp"

namespace {

using namespace std::chrono_literals;
using kelvra::bench::Clock;

constexpr auto kWait = 5s;

int fail(const std::string& message) {
  std::fprintf(stderr, "kelvra_bench_mqtt_latency: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvra;
  const int changes = argc > 1 ? std::atoi(argv[1]) : 200;
  const int poll_ms = argc > 2 ? std::atoi(argv[2]) : 250;
  const std::string history = argc > 3 ? argv[3] : "on";
  if (changes < 1 || poll_ms < 0 || (history != "on" && history != "off"))
    return fail("usage: kelvra_bench_mqtt_latency [changes] [poll ms] [on|off]");

  posix::ScratchFolder folder("kelvra-bench-mqtt-");
  mqtt::testing::MosquittoBroker broker;
  if (!broker.ready()) return fail("mosquitto did not start");
  const std::string link = folder / "COM6";
  sim::testing::SimProcess sim({"--link", link});
  if (!sim.read_line(kWait)) return fail("the simulator did not start");
  server::testing::ServerProcess server(
      {"--poll", std::to_string(poll_ms), "--mqtt", broker.url(), "--mqtt-id", "B", "--history",
       history == "on" ? (folder / "COM6.db").string() : "off", link},
      folder.path().string());
  if (!server.wait_serving()) return fail("kelvrad did not start: " + server.error_text());

  mqtt::testing::MqttObserver observer(broker.port(), "bench");
  if (!observer.wait_connected() || !observer.wait_for("kelvra/B/availability", "online", kWait)) {
    return fail("no availability from the bridge: " + server.error_text());
  }

  // 1. Changes at random moments, so that they fall anywhere in the poll's cycle.
  std::mt19937 random(1);
  std::uniform_int_distribution<int> pause_ms(0, std::max(poll_ms, 100));
  std::vector<double> latency_ms;
  for (int i = 0; i < changes; ++i) {
    const bool on = i % 2 == 0;
    const std::size_t from = observer.received().size();
    const auto changed = Clock::now();
    sim.write_input(on ? "in 5 1\n" : "in 5 0\n");
    const auto message = observer.wait_for("kelvra/B/input/5", on ? "ON" : "OFF", kWait, from);
    if (!message) return fail("no message for change " + std::to_string(i));
    latency_ms.push_back(bench::milliseconds(message->when - changed));
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
  }
  const bench::Spread spread = bench::spread(latency_ms);
  std::printf("input change -> MQTT message, %d changes, poll %d ms, history %s:\n", changes,
              poll_ms, history.c_str());
  if (poll_ms == 0) {
    std::printf(
        "  median %.1f ms, p99 %.1f ms, max %.1f ms (goal: median <= 40 ms, p99 <= 60 ms)\n",
        spread.median, spread.p99, spread.max);
  } else {
    std::printf(
        "  median %.1f ms, p99 %.1f ms, max %.1f ms (goal: median <= poll/2 + 30 = %d ms)\n",
        spread.median, spread.p99, spread.max, poll_ms / 2 + 30);
  }

  // 2. All inputs from the simulator's console and all outputs through the server's socket,
  // flipped at every poll for ten seconds.
  auto client = server::testing::FrameClient::local((folder / "COM6.sock").string());
  if (!client.connected()) return fail("cannot reach kelvrad's socket");
  constexpr auto kRun = 10s;
  const std::size_t before = observer.received().size();
  const auto start = Clock::now();
  std::uint32_t crc = 0;
  for (bool on = true; Clock::now() - start < kRun; on = !on) {
    sim.write_input(on ? "in all 1\n" : "in all 0\n");
    client.exchange(
        Monta_Comando(on ? Cmd_Liga_Todos : Cmd_Desliga_Todos, 0, PackedBits{}, 10, crc), 1s);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(poll_ms, 30)));
  }
  std::this_thread::sleep_for(2 * std::chrono::milliseconds(std::max(poll_ms, 30)));
  const double seconds = bench::milliseconds(Clock::now() - start) / 1000.0;
  const std::size_t messages = observer.received().size() - before;
  std::printf("all 40 points changing every poll: %zu messages in %.1f s, %.0f per second\n",
              messages, seconds, static_cast<double>(messages) / seconds);
  return 0;
}

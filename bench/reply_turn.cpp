// The turn of kelvrad's loop between a status reply that changes inputs and the MQTT publish of
// the change: the server, its state hub and the MQTT feed in this process, on the simulated module
// (paced as at 9600 baud, 3 ms turnaround) and a real mosquitto on the loopback interface, polling
// back to back. One subscriber of the hub, ahead of the feed, stamps the decoded reply; another,
// after it, stamps the publish's return. Both run inside the one call that hands the reply to the
// hub, so the figure is all that lies between the reply and the front.
//
//   kelvra_bench_reply_turn [changes]     (200 unless told; one input, then all 20 inputs)

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.hpp"
#include "mqtt/bridge_options.hpp"
#include "posix/scratch_folder.hpp"
#include "serial/system_port.hpp"
#include "server/mqtt_feed.hpp"
#include "server/server.hpp"
#include "tests/mqtt/mosquitto_broker.hpp"
#include "tests/mqtt/mqtt_observer.hpp"
#include "tests/support/sim_process.hpp"

namespace {

using namespace std::chrono_literals;
using kelvra::bench::Clock;

int fail(const std::string& message) {
  std::fprintf(stderr, "kelvra_bench_reply_turn: %s\n", message.c_str());
  return 1;
}

// Stamps each update that changes an input; the last stamp ends the loop once `wanted` came.
class Stamp : public kelvra::server::StateSubscriber {
 public:
  void on_state(const kelvra::ModuleSnapshot&, const kelvra::StateChanges& changes) override {
    if (changes.inputs == 0 || changes.known) return;
    times.push_back(Clock::now());
    if (times.size() == wanted && loop) loop->stop();
  }
  std::vector<Clock::time_point> times;
  std::size_t wanted = 0;
  kelvra::server::EventLoop* loop = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvra;
  const int changes = argc > 1 ? std::atoi(argv[1]) : 200;
  if (changes < 1) return fail("usage: kelvra_bench_reply_turn [changes]");

  posix::ScratchFolder folder("kelvra-bench-turn-");
  mqtt::testing::MosquittoBroker broker;
  if (!broker.ready()) return fail("mosquitto did not start");
  const std::string link = folder / "COM6";
  sim::testing::SimProcess sim({"--link", link});
  if (!sim.read_line(5s)) return fail("the simulator did not start");

  mqtt::BridgeOptions options;
  options.url = broker.url();
  options.id = "T";
  const auto bridge = mqtt::make_bridge_settings(options, link, "bench");
  if (const auto* error = std::get_if<ParseError>(&bridge)) return fail(error->message);

  server::EventLoop loop;
  serial::SystemPortLayer ports;
  server::Server server(loop, ports, {link, 0ms, 500ms, false}, std::cerr);
  Stamp reply;
  server.hub().subscribe(reply);
  server::MqttFeed feed(loop, server, std::get<mqtt::BridgeSettings>(bridge), std::cerr);
  Stamp published;
  server.hub().subscribe(published);
  mqtt::testing::MqttObserver observer(broker.port(), "bench");
  if (!observer.wait_connected()) return fail("the observer cannot connect");

  std::string failure;
  if (!server.start(failure)) return fail(failure);

  for (const char* what : {"one input", "all 20 inputs"}) {
    const bool all = what[0] == 'a';
    reply.times.clear();
    published.times.clear();
    published.wanted = static_cast<std::size_t>(changes);
    published.loop = &loop;
    // The changes come from another thread, at random moments of the polls' cycle.
    std::thread driver([&sim, changes, all] {
      std::mt19937 random(1);
      std::uniform_int_distribution<int> pause_ms(40, 120);
      for (int i = 0; i < changes; ++i) {
        const bool on = i % 2 == 0;
        sim.write_input(all ? (on ? "in all 1\n" : "in all 0\n") : (on ? "in 5 1\n" : "in 5 0\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
      }
    });
    // Should a change be lost, the run ends anyway, with the changes seen until then.
    const auto guard = loop.at(Clock::now() + changes * 200ms + 10s, [&loop] { loop.stop(); });
    loop.run();
    loop.cancel(guard);
    driver.join();
    std::vector<double> turn_us;
    for (std::size_t i = 0; i < published.times.size() && i < reply.times.size(); ++i) {
      turn_us.push_back(bench::milliseconds(published.times[i] - reply.times[i]) * 1000);
    }
    const bench::Spread spread = bench::spread(turn_us);
    std::printf(
        "reply changing %s -> MQTT publish done, same turn, %zu replies: median %.1f us, "
        "p99 %.1f us, max %.1f us\n",
        what, turn_us.size(), spread.median, spread.p99, spread.max);
  }
  return 0;
}

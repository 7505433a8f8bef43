// The changes per second kelvrad's history sustains: the state hub, the recorder and its SQLite
// file in this process, on kelvrad's own loop, with replies that change all 40 points handed to
// the hub back to back (no line: the line brings at most 34 replies a second at 9600 baud, 1,360
// changes), while a reader on a connection of its own asks for the last minute every 100 ms, as
// an open page's timeline does. It prints the changes per second and what the reader saw.
//
//   kelvra_bench_history_store [seconds]      (5 unless told)

#include "server/history/history_store.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "bench/figures.hpp"
#include "notation/time_text.hpp"
#include "posix/scratch_folder.hpp"
#include "protocol/status_frame.hpp"
#include "server/event_loop.hpp"
#include "server/history/history_recorder.hpp"
#include "server/state_hub.hpp"

namespace {

using namespace std::chrono_literals;
using kelvra::bench::Clock;

// What the line would bring at best: 34 replies a second, 40 changes each; the goal is ten times.
constexpr double kLineChanges = 34.0 * 40;

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvra;
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (seconds < 1) {
    std::fprintf(stderr, "usage: kelvra_bench_history_store [seconds]\n");
    return 1;
  }
  posix::ScratchFolder folder("kelvra-bench-history-");
  const std::string path = (folder / "COM6.db").string();

  server::EventLoop loop;
  server::StateHub hub;
  hub.set_link(true);
  server::HistoryRecorder recorder(loop, hub, {.path = path, .days = 30, .module = "COM6"},
                                   std::cerr);
  const Frame replies[] = {Monta_Retorno(kAllPoints, kAllPoints), Monta_Retorno({}, {})};

  // The page's reader.
  std::atomic<bool> reading = true;
  std::atomic<long> reads = 0;
  std::atomic<long> events_read = 0;
  std::thread reader([&] {
    std::string failure;
    const auto store = server::HistoryStore::open(path, failure);
    if (!store) return;
    while (reading) {
      server::HistoryQuery query{.since_ms = now_ms() - 60'000, .limit = 5000};
      if (const auto page = store->read(query, failure)) {
        ++reads;
        events_read += static_cast<long>(page->events.size());
      }
      std::this_thread::sleep_for(100ms);
    }
  });

  long handed = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  // One reply a turn of the loop, so that the recorder's timers run between them as in kelvrad.
  std::function<void()> next = [&] {
    if (Clock::now() >= end) return loop.stop();
    hub.take_reply(replies[handed % 2]);
    ++handed;
    loop.at(Clock::now(), next);
  };
  loop.at(Clock::now(), next);
  loop.run();
  const double elapsed = bench::milliseconds(Clock::now() - start) / 1000.0;
  reading = false;
  reader.join();

  const double changes = static_cast<double>(handed) * 40 / elapsed;
  std::printf("history store, %d s, all 40 points changing at each reply, a reader every 100 ms:\n",
              seconds);
  std::printf("  %.0f changes per second (goal: ten times the line's %.0f, %.0f)\n", changes,
              kLineChanges, 10 * kLineChanges);
  std::printf("  the reader: %ld reads of the last minute, %.0f events each on average\n",
              reads.load(), reads ? static_cast<double>(events_read) / reads : 0.0);
  return 0;
}

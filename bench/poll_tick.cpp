// How long one poll tick (Timer1Timer) holds the window, on the real window offscreen and the real
// termios port layer over a pseudo-terminal whose far end this program plays: nothing to read, a
// whole frame whose check fails, a good reply that changes every indicator, and a good reply like
// the last one, which changes nothing on the screen. Every good reply opens the 40 picture files
// from samples/. "tick" is the handler; "repaint" is the event loop's work that the tick left
// behind, mainly the drawing of the pictures that changed; the two together are what a reply
// costs the window's thread.
//
//   kelvra_bench_poll_tick [ticks]      (1000 ticks per case unless told)

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench/figures.hpp"
#include "bench/pty_window.hpp"

namespace {

using kelvra::Frame;
using kelvra::bench::Clock;
using kelvra::bench::milliseconds;
using kelvra::bench::PtyWindow;

struct Case {
  const char* name;
  // The module's part before the tick number `i`.
  std::function<void(int i)> before;
  // What the window shows after it when the tick went as it should.
  std::function<bool(const PtyWindow&, int beeps_before)> as_expected;
};

}  // namespace

int main(int argc, char** argv) {
  const int ticks = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (ticks <= 0) {
    std::fprintf(stderr, "usage: %s [ticks]\n", argv[0]);
    return 2;
  }
  kelvra::bench::prefer_offscreen_platform();
  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  if (!kelvra::bench::enter_samples_folder()) {
    std::fprintf(stderr, "no samples folder at %s\n", KELVRA_SAMPLES_DIR);
    return 1;
  }
  PtyWindow window;
  window.show();
  if (!window.open_port()) {
    std::fprintf(stderr, "the port did not open\n");
    return 1;
  }
  window.hold_poll_timer();

  // Inputs and outputs change at every reply, so that every picture is drawn anew.
  const Frame replies[] = {
      kelvra::bench::status_frame(kelvra::bench::range(1, 10), kelvra::bench::range(11, 20)),
      kelvra::bench::status_frame(kelvra::bench::range(11, 20), kelvra::bench::range(1, 10)),
  };
  Frame damaged = replies[0];
  damaged[13] ^= 0x01;

  const auto label = [](const PtyWindow& w) { return w.form->Label15->text().toStdString(); };
  const Case cases[] = {
      {"nothing to read", [](int) {},
       [&](const PtyWindow& w, int) { return label(w) != "14" && w.told.boxes.empty(); }},
      {"whole frame, check fails", [&](int) { kelvra::bench::send(window.module, damaged); },
       [&](const PtyWindow& w, int) { return label(w) == "Erro de CRC" && w.told.boxes.empty(); }},
      {"good reply, all changed",
       [&](int i) { kelvra::bench::send(window.module, replies[i % 2]); },
       [&](const PtyWindow& w, int beeps_before) {
         return label(w) == "14" && w.told.boxes.empty() && w.told.beeps == beeps_before + 10;
       }},
      {"good reply, nothing changed", [&](int) { kelvra::bench::send(window.module, replies[0]); },
       [&](const PtyWindow& w, int beeps_before) {
         return label(w) == "14" && w.told.boxes.empty() && w.told.beeps == beeps_before + 10;
       }},
  };

  std::printf("Timer1Timer on %s, pictures from %s, %d ticks per case (times in ms)\n",
              window.module.slave_path().c_str(), KELVRA_SAMPLES_DIR, ticks);
  std::printf("%-28s %9s %9s %9s   %9s %9s %9s  %s\n", "case", "median", "p99", "max", "+repaint",
              "p99", "max", "as expected");
  for (const Case& c : cases) {
    std::vector<double> tick_times;
    std::vector<double> with_repaint;
    int expected = 0;
    for (int i = 0; i < ticks; ++i) {
      c.before(i);
      const int beeps_before = window.told.beeps;
      const auto start = Clock::now();
      window.tick();
      const auto ticked = Clock::now();
      PtyWindow::settle();
      const auto settled = Clock::now();
      tick_times.push_back(milliseconds(ticked - start));
      with_repaint.push_back(milliseconds(settled - start));
      expected += c.as_expected(window, beeps_before);
    }
    const auto tick = kelvra::bench::spread(tick_times);
    const auto all = kelvra::bench::spread(with_repaint);
    std::printf("%-28s %9.3f %9.3f %9.3f   %9.3f %9.3f %9.3f  %d/%d\n", c.name, tick.median,
                tick.p99, tick.max, all.median, all.p99, all.max, expected, ticks);
  }
  return 0;
}

// The resident size (VmRSS) of the real window offscreen after start and while it takes good
// replies, each of which loads all 40 pictures from samples/: this program plays the module on a
// pseudo-terminal, sends replies as fast as the window takes them, and delivers the poll ticks
// itself, letting the event loop repaint after each.
//
//   kelvra_bench_memory [replies]      (10000 unless told)

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/figures.hpp"
#include "bench/pty_window.hpp"

int main(int argc, char** argv) {
  const int replies = argc > 1 ? std::atoi(argv[1]) : 10000;
  if (replies <= 0) {
    std::fprintf(stderr, "usage: %s [replies]\n", argv[0]);
    return 2;
  }
  kelvra::bench::prefer_offscreen_platform();
  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  if (!kelvra::bench::enter_samples_folder()) return 1;
  kelvra::bench::PtyWindow window;
  window.show();
  if (!window.open_port()) {
    std::fprintf(stderr, "the port did not open\n");
    return 1;
  }
  window.hold_poll_timer();
  const long after_start = kelvra::bench::resident_kib().value_or(0);

  const kelvra::Frame frames[] = {
      kelvra::bench::status_frame(kelvra::bench::range(1, 10), kelvra::bench::range(11, 20)),
      kelvra::bench::status_frame(kelvra::bench::range(11, 20), kelvra::bench::range(1, 10)),
  };
  std::printf("VmRSS of the window offscreen, good replies on %s (KiB)\n",
              window.module.slave_path().c_str());
  std::printf("%8s %10s %10s\n", "replies", "VmRSS", "growth");
  std::printf("%8d %10ld %10s\n", 0, after_start, "");
  const int step = replies >= 10 ? replies / 10 : 1;
  int shown = 0;
  for (int i = 1; i <= replies; ++i) {
    kelvra::bench::send(window.module, frames[i % 2]);
    window.tick();
    kelvra::bench::PtyWindow::settle();
    shown += window.form->Label15->text() == QLatin1String("14");
    if (i == 1 || i == 10 || i == 100 || i % step == 0 || i == replies) {
      const long now = kelvra::bench::resident_kib().value_or(0);
      std::printf("%8d %10ld %+10ld\n", i, now, now - after_start);
    }
  }
  std::printf("replies shown: %d/%d, boxes: %zu, beeps: %d\n", shown, replies,
              window.told.boxes.size(), window.told.beeps);
  return 0;
}

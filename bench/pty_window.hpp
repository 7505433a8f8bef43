#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "protocol/frame.hpp"
#include "serial/termios_port.hpp"
#include "tests/support/pty_pair.hpp"
#include "window/tform1.hpp"

namespace kelvra::bench {

// The program's pictures are read from its working directory: the benchmarks run in samples/.
bool enter_samples_folder();

// Qt is started without a display unless another platform was asked for.
void prefer_offscreen_platform();

// Shows a window and returns once its first paint is done.
void show_painted(QWidget& window);

// What the window told the operator besides drawing.
struct Told {
  std::vector<QString> boxes;
  int beeps = 0;
};

// The real window on the real termios port layer, its port a pseudo-terminal whose other end the
// benchmark holds and plays the module on.
class PtyWindow {
 public:
  PtyWindow();

  // Until the window has been shown and painted once.
  void show();
  // Types the pseudo-terminal's name into "PORTA:" and clicks "Abrir porta COM"; true when the
  // output group came up and the first command reached the module's end.
  bool open_port();
  // The poll tick, as its timer delivers it.
  void tick();
  // Lets the window catch up: repaints and anything else the tick left for the event loop.
  static void settle();
  // The poll's own 250 ms ticks are put out of the way, so that every tick is the benchmark's.
  void hold_poll_timer();

  testing::PtyPair module;
  serial::TermiosPortLayer ports;
  Told told;
  std::unique_ptr<window::TForm1> form;
};

// The numbers first to last.
std::vector<int> range(int first, int last);
// A status frame from the module: the given inputs active, the given outputs on, numbered 1 to 20.
Frame status_frame(const std::vector<int>& inputs, const std::vector<int>& outputs);
void send(testing::PtyPair& module, const Frame& frame);

}  // namespace kelvra::bench

#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <vector>

#include "serial/system_port.hpp"
#include "window/operator_channel.hpp"
#include "window/tform1.hpp"

namespace kelvra::e2e {

// What the window told the operator besides drawing. For each box, whether the poll and the
// refresh were running while it was open.
struct Told {
  struct Shown {
    window::Box box;
    bool poll_on = false;
    bool refresh_on = false;
  };
  std::vector<Shown> boxes;
  int beeps = 0;
};

// The program's window over the real port layer, shown offscreen. Its boxes stay open for
// `box_reading_time`, with the event loop running as under a modal box, then the operator closes
// them.
class PanelWindow {
 public:
  PanelWindow();

  void open(const QString& port_name);
  void click(int output_button);
  void choose_pulse(const QString& pulse_time);
  void choose_binary();

  // Output N's reported state, and which sample picture output N's button and input N's image
  // area show ('1' the on or active one, '0' the off or inactive one, '-' another), output 1 first.
  QString reported_outputs() const;
  QString output_pictures() const;
  QString input_pictures() const;
  QStringList sent_row() const;
  QStringList received_row() const;

  std::chrono::milliseconds box_reading_time{0};
  Told told;
  // As the program makes it: a port that a module server serves is reached through the server.
  std::unique_ptr<serial::PortLayer> ports = serial::make_served_port_layer();
  std::unique_ptr<window::TForm1> form;
  bool exposed = false;

 private:
  QImage on_, off_, active_, inactive_;
};

}  // namespace kelvra::e2e

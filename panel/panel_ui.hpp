#pragma once

#include <cstddef>
#include <string>

#include "protocol/frame.hpp"

namespace kelvra::panel {

// The window's controls whose enabled state the program sets.
enum class Control { Button19, Edit3, GroupBox2, Button3 };

enum class Timer {
  Timer1,  // reply poll, 250 ms
  Timer2,  // periodic refresh, 600 ms
};

// Everything the panel is given by the window: the mode controls, the display steps, the enabling
// of controls, the timers and the message boxes.
class PanelUi {
 public:
  virtual ~PanelUi() = default;

  virtual std::string Edit3_text() = 0;
  virtual bool CheckBin_checked() = 0;
  virtual bool RadioButtonPulsar_checked() = 0;
  virtual std::string EditTempoPulso_text() = 0;

  // StringGridTx and StringGridRx: the bytes in decimal. A reply that the line left short shows its
  // first `count` bytes, the ones that came, and empty cells behind them.
  virtual void show_sent(const Frame& frame) = 0;
  virtual void show_received(const Frame& frame, std::size_t count) = 0;
  // The count label, Label15.
  virtual void set_Label15(const std::string& text) = 0;
  // Input N's image area, with a beep when active; output N's button picture. An error either
  // raises ends the reply's display there; the window raises none for a picture that cannot be
  // read, which it reports once itself while showing its built-in picture.
  virtual void show_input(int n, bool active) = 0;
  virtual void show_output(int n, bool on) = 0;

  // Switching on a timer that already runs must leave its interval running as it was.
  virtual void set_timer(Timer timer, bool on) = 0;
  virtual bool timer_on(Timer timer) = 0;

  virtual void set_enabled(Control control, bool enabled) = 0;

  // The modal "Alerta" box: warning icon, one OK button; returns when the operator closed it.
  virtual void alerta(const std::string& text) = 0;
  // The plain message box: the text and one OK button; returns when the operator closed it.
  virtual void show_message(const std::string& text) = 0;
  // The general error report's modal box: error icon, the program's title, one OK button.
  virtual void show_error(const std::string& text) = 0;
};

}  // namespace kelvra::panel

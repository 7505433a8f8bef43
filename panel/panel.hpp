#pragma once

#include <stdexcept>

#include "panel/panel_state.hpp"
#include "panel/panel_ui.hpp"
#include "panel/poll_exchange.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/status_frame.hpp"
#include "serial/serial_link.hpp"

namespace kelvra::panel {

// The queue-size step of the opening fails with this; it goes to the general error report.
class PortSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The window's logic without the window: the panel state, the command selection and the exchange
// cycle, as event handlers named after the controls that raise them. Errors (a pulse time that is
// not a number, a picture that cannot be read, the port's queue sizes) leave a handler as
// exceptions, for the caller to send to the general error report.
class Panel {
 public:
  Panel(PanelUi& ui, serial::PortLayer& ports) : ui_(ui), link_(ports) {}

  // "Abrir porta COM": opens the port and, when every step succeeded, sends the first status
  // request and enables the output group.
  void Button19Click();
  // SpeedButton1Click to SpeedButton20Click: output N's button.
  void SpeedButtonClick(int n);
  // "LIGA TODOS" and "DESLIGA TODOS".
  void SpeedButton21Click();
  void SpeedButton22Click();
  // "Atualizar": switches the periodic refresh on or off; sends nothing.
  void Button3Click();
  // The reply poll and the periodic refresh.
  void Timer1Timer();
  void Timer2Timer();

  // Builds the command for Num_Botao and the mode controls, writes it, shows it and makes sure the
  // reply poll runs.
  void Envia_Comando();

  // Lets go of the port as the end of the program does; sends and reads then find no port.
  void close_port() { link_.close(); }

  PanelState& state() { return state_; }
  const PanelState& state() const { return state_; }
  const serial::SerialLink& link() const { return link_; }

 private:
  bool show_opening(const serial::OpenResult& opened);
  Comando choose_code();
  void apply(const Retorno_Modulo& reply);
  void communication_failure();

  PanelUi& ui_;
  serial::SerialLink link_;
  PanelState state_;
};

}  // namespace kelvra::panel

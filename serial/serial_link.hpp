#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "protocol/frame.hpp"
#include "serial/port_layer.hpp"
#include "serial/serial_ui.hpp"

namespace kelvra::serial {

enum class ReadOutcome { Failed, Nothing, Frame };

// The queue-size step of the opening fails with this; it goes to the general error report.
class PortSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The window's one connection to the module and the three steps that use it.
class SerialLink {
 public:
  explicit SerialLink(PortLayer& ports) : ports_(ports) {}

  // Opens and configures the port named in Edit3. True when every step succeeded; otherwise the
  // failure has been shown, except the queue sizes, which throw PortSetupError.
  bool Abre_Porta(SerialUi& ui);
  // One write of the 14 bytes; what it gave is not looked at.
  void Escreve_Quadro(const Frame& frame);
  // Reads one frame into `buffer`, starting at byte 0. A short first read has its count shown in
  // Label15 and is completed by a second read for the missing bytes. Bytes that neither read
  // filled are zero, save that a frame so left short is never one that passes its check.
  ReadOutcome Le_Retorno(Frame& buffer, SerialUi& ui);

  const std::string& CommPort() const { return CommPort_; }
  const CommTimeouts& Calibra_Timeouts() const { return Calibra_Timeouts_; }
  bool holds_connection() const { return CommHandle_ != nullptr; }

 private:
  PortLayer& ports_;
  std::string CommPort_;
  CommTimeouts Calibra_Timeouts_;
  std::unique_ptr<Connection> CommHandle_;
};

}  // namespace kelvra::serial

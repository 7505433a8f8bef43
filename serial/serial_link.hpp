#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "protocol/frame.hpp"
#include "serial/port_layer.hpp"

namespace kelvra::serial {

// The steps of the opening, in the order they run.
enum class OpenStep {
  CreateFile,
  GetCommState,
  BuildCommDCB,
  SetCommState,
  SetupComm,
  SetCommTimeouts
};

// What a step does, for messages: "opening", "reading the line settings", ...
const char* step_text(OpenStep step);

// How an opening ended: every step done, or the step that failed and the operating system's reason
// behind it (none for the mode text, which no system call reads).
struct OpenResult {
  std::optional<OpenStep> failed;
  std::error_code error;
  explicit operator bool() const { return !failed; }
};

// One connection to the module, opened and set up by the steps every program takes: the panel,
// kelvra-ctl and kelvrad. It shows nothing: the caller decides what an outcome means to its
// operator, and each program talks over the connection in its own way.
class SerialLink {
 public:
  explicit SerialLink(PortLayer& ports) : ports_(ports) {}

  // Closes the connection held so far, then opens and configures the named port. The steps behind
  // a failed one do not run; a connection that opened stays held after a later step failed.
  OpenResult Abre_Porta(const std::string& port_name);
  // Lets go of the port: the connection held, if any, is closed, and writes and reads then fail as
  // before any opening. The name last tried is kept.
  void close() { CommHandle_.reset(); }

  const std::string& CommPort() const { return CommPort_; }
  const CommTimeouts& Calibra_Timeouts() const { return Calibra_Timeouts_; }
  bool holds_connection() const { return CommHandle_ != nullptr; }
  // The connection held; null when none is.
  Connection* connection() { return CommHandle_.get(); }

 private:
  PortLayer& ports_;
  std::string CommPort_;
  CommTimeouts Calibra_Timeouts_;
  std::unique_ptr<Connection> CommHandle_;
};

}  // namespace kelvra::serial

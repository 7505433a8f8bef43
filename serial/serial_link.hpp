#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "protocol/frame.hpp"
#include "serial/port_layer.hpp"

namespace kelvra::serial {

enum class ReadOutcome { Failed, Nothing, Frame };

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

struct ReadResult {
  ReadOutcome outcome = ReadOutcome::Failed;
  // What the first read gave: 14 for a whole frame, 1 to 13 when a completing read followed.
  std::size_t first_count = 0;
  std::error_code error;  // when Failed
};

// One connection to the module and the three steps that use it. It shows nothing: the caller
// decides what an outcome means to its operator.
class SerialLink {
 public:
  explicit SerialLink(PortLayer& ports) : ports_(ports) {}

  // Closes the connection held so far, then opens and configures the named port. The steps behind
  // a failed one do not run; a connection that opened stays held after a later step failed.
  OpenResult Abre_Porta(const std::string& port_name);
  // One write of the 14 bytes; what it gave is not looked at (the connection keeps its error).
  void Escreve_Quadro(const Frame& frame);
  // Reads one frame into `buffer`, starting at byte 0. A short first read is completed by a second
  // read for the missing bytes, whose outcome is not looked at. Bytes that neither read filled are
  // zero, save that a frame so left short is never one that passes its check.
  ReadResult Le_Retorno(Frame& buffer);
  // Lets go of the port: the connection held, if any, is closed, and writes and reads then fail as
  // before any opening. The name last tried is kept.
  void close() { CommHandle_.reset(); }

  const std::string& CommPort() const { return CommPort_; }
  const CommTimeouts& Calibra_Timeouts() const { return Calibra_Timeouts_; }
  bool holds_connection() const { return CommHandle_ != nullptr; }
  // The connection held, for programs that run their own time-outs on it; null when none is.
  Connection* connection() { return CommHandle_.get(); }

 private:
  PortLayer& ports_;
  std::string CommPort_;
  CommTimeouts Calibra_Timeouts_;
  std::unique_ptr<Connection> CommHandle_;
};

}  // namespace kelvra::serial

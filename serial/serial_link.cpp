#include "serial/serial_link.hpp"

#include "serial/exchange.hpp"
#include "serial/mode_text.hpp"

namespace kelvra::serial {

const char* step_text(OpenStep step) {
  switch (step) {
    case OpenStep::CreateFile:
      return "opening";
    case OpenStep::GetCommState:
      return "reading the line settings";
    case OpenStep::BuildCommDCB:
      return "building the line settings";
    case OpenStep::SetCommState:
      return "setting 9600 baud 8N1";
    case OpenStep::SetupComm:
      return "setting the queues";
    case OpenStep::SetCommTimeouts:
      return "setting the time-outs";
  }
  return "opening";
}

OpenResult SerialLink::Abre_Porta(const std::string& port_name) {
  CommPort_ = port_name;
  // The earlier connection would otherwise keep the port, so that reopening the same name after a
  // link failure is refused by our own stale handle, and a replugged module comes back under a new
  // device name.
  CommHandle_.reset();
  std::error_code error;
  CommHandle_ = ports_.CreateFile(CommPort_, error);
  if (!CommHandle_) return {OpenStep::CreateFile, error};
  const auto failed = [this](OpenStep step) { return OpenResult{step, CommHandle_->last_error()}; };

  Dcb dcb;
  if (!CommHandle_->GetCommState(dcb)) return failed(OpenStep::GetCommState);
  if (!ports_.BuildCommDCB(CommPort_ + std::string(kModeTextTail), dcb)) {
    return {OpenStep::BuildCommDCB, {}};
  }
  if (!CommHandle_->SetCommState(dcb)) return failed(OpenStep::SetCommState);
  if (!CommHandle_->SetupComm(kFrameSize, kFrameSize)) return failed(OpenStep::SetupComm);
  Calibra_Timeouts_ = {.ReadIntervalTimeout = 1,
                       .ReadTotalTimeoutMultiplier = 1,
                       .ReadTotalTimeoutConstant = 1,
                       .WriteTotalTimeoutMultiplier = kWritePerByteMs,
                       .WriteTotalTimeoutConstant = kWriteConstantMs};
  if (!CommHandle_->SetCommTimeouts(Calibra_Timeouts_)) return failed(OpenStep::SetCommTimeouts);
  CommHandle_->EscapeCommFunction(Escape::SETDTR);
  CommHandle_->EscapeCommFunction(Escape::CLRRTS);
  return {};
}

}  // namespace kelvra::serial

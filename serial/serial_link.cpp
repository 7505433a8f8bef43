#include "serial/serial_link.hpp"

#include <span>

#include "protocol/crc.hpp"
#include "serial/messages.hpp"

namespace kelvra::serial {

namespace {

std::string message(std::string_view text, const std::string& port) {
  std::string joined(text);
  joined += port;
  return joined;
}

bool check_holds(const Frame& frame) {
  const std::uint16_t crc = crc16_umts(std::span(frame).first(kCheckedBytes));
  return frame[12] == crc >> 8 && frame[13] == (crc & 0xFF);
}

}  // namespace

bool SerialLink::Abre_Porta(SerialUi& ui) {
  CommPort_ = ui.Edit3_text();
  // The earlier connection would otherwise keep the port, so that reopening the same name after a
  // link failure is refused by our own stale handle, and a replugged module comes back under a new
  // device name.
  CommHandle_.reset();
  CommHandle_ = ports_.CreateFile(CommPort_);
  if (!CommHandle_) {
    ui.alerta(std::string(kOpenFailureText));
    return false;
  }
  ui.set_enabled(Control::Button19, false);
  ui.set_enabled(Control::Edit3, false);

  Dcb dcb;
  if (!CommHandle_->GetCommState(dcb)) {
    ui.show_message(message(kGetCommStateFailure, CommPort_));
    return false;
  }
  if (!ports_.BuildCommDCB(CommPort_ + std::string(kModeTextTail), dcb)) {
    ui.show_message(message(kBuildDcbFailure, CommPort_));
    return false;
  }
  if (!CommHandle_->SetCommState(dcb)) {
    ui.show_message(message(kSetCommStateFailure, CommPort_));
    return false;
  }
  if (!CommHandle_->SetupComm(kFrameSize, kFrameSize)) {
    throw PortSetupError(message(kSetupCommFailure, CommPort_));
  }
  Calibra_Timeouts_ = {.ReadIntervalTimeout = 1,
                       .ReadTotalTimeoutMultiplier = 1,
                       .ReadTotalTimeoutConstant = 1,
                       .WriteTotalTimeoutMultiplier = 300,
                       .WriteTotalTimeoutConstant = 1};
  if (!CommHandle_->SetCommTimeouts(Calibra_Timeouts_)) {
    ui.show_message(message(kSetCommTimeoutsFailure, CommPort_));
    return false;
  }
  CommHandle_->EscapeCommFunction(Escape::SETDTR);
  CommHandle_->EscapeCommFunction(Escape::CLRRTS);
  return true;
}

void SerialLink::Escreve_Quadro(const Frame& frame) {
  if (!CommHandle_) return;
  std::size_t written = 0;
  CommHandle_->WriteFile(frame, written);
}

ReadOutcome SerialLink::Le_Retorno(Frame& buffer, SerialUi& ui) {
  buffer.fill(0);
  if (!CommHandle_) return ReadOutcome::Failed;

  std::size_t n = 0;
  if (!CommHandle_->ReadFile(buffer, n)) return ReadOutcome::Failed;
  if (n == 0) return ReadOutcome::Nothing;
  if (n < buffer.size()) {
    ui.set_Label15(std::to_string(n));
    std::size_t rest = 0;
    CommHandle_->ReadFile(std::span(buffer).subspan(n), rest);
    // The bytes no read filled stay zero, and zeros pass the check, which starts from zero: a lone
    // 0 from line noise, or the zero first bytes of a reply whose rest came late, would otherwise
    // be taken as "every input inactive, every output off". A frame left short never passes.
    if (n + rest < buffer.size() && check_holds(buffer)) buffer.back() ^= 1;
  }
  return ReadOutcome::Frame;
}

}  // namespace kelvra::serial

#include "panel/panel.hpp"

#include <cassert>
#include <string>
#include <string_view>

#include "panel/messages.hpp"
#include "panel/str_to_int.hpp"

namespace kelvra::panel {

namespace {

std::string message(std::string_view text, const std::string& port) {
  std::string joined(text);
  joined += port;
  return joined;
}

}  // namespace

void Panel::Button19Click() {
  if (!show_opening(link_.Abre_Porta(ui_.Edit3_text()))) return;
  state_.Num_Botao = kStatusRequest;
  Envia_Comando();
  ui_.set_enabled(Control::GroupBox2, true);
}

// A port that did not open leaves the name and the button usable for another try; once it opened,
// they stay disabled whatever the configuration gave, until the failure reset.
bool Panel::show_opening(const serial::OpenResult& opened) {
  if (opened.failed == serial::OpenStep::CreateFile) {
    ui_.alerta(std::string(kOpenFailureText));
    return false;
  }
  ui_.set_enabled(Control::Button19, false);
  ui_.set_enabled(Control::Edit3, false);
  if (!opened.failed) return true;

  const std::string& port = link_.CommPort();
  switch (*opened.failed) {
    case serial::OpenStep::CreateFile:
      break;
    case serial::OpenStep::GetCommState:
      ui_.show_message(message(kGetCommStateFailure, port));
      break;
    case serial::OpenStep::BuildCommDCB:
      ui_.show_message(message(kBuildDcbFailure, port));
      break;
    case serial::OpenStep::SetCommState:
      ui_.show_message(message(kSetCommStateFailure, port));
      break;
    case serial::OpenStep::SetupComm:
      throw PortSetupError(message(kSetupCommFailure, port));
    case serial::OpenStep::SetCommTimeouts:
      ui_.show_message(message(kSetCommTimeoutsFailure, port));
      break;
  }
  return false;
}

void Panel::SpeedButtonClick(int n) {
  assert(n >= 1 && n <= kPoints);
  state_.Num_Botao = n;
  // The wanted state is the opposite of the reported one, not of the last wanted one: until a
  // reply changes it, every click on the same button asks for the same state again.
  const bool on = state_.St_Ret_Botao[n] == 0;
  state_.St_Botao[n] = on ? 1 : 0;
  PackedBits bytes = state_.output_bytes();
  set_packed_bit(bytes, n, on);
  state_.set_output_bytes(bytes);
  Envia_Comando();
}

void Panel::SpeedButton21Click() {
  state_.Num_Botao = kAllOn;
  Envia_Comando();
}

void Panel::SpeedButton22Click() {
  state_.Num_Botao = kAllOff;
  Envia_Comando();
}

Comando Panel::choose_code() {
  Comando code;
  const bool pulse = ui_.RadioButtonPulsar_checked();
  if (ui_.CheckBin_checked()) {
    code = pulse ? Cmd_Binario_Pulsar : Cmd_Binario;
  } else {
    const std::int32_t n = state_.Num_Botao;
    const bool output = n >= 1 && n <= kPoints;
    code = output && state_.St_Botao[n] == 1 ? Cmd_Liga : Cmd_Desliga;
    if (pulse) code = Cmd_Pulsar;
    if (n == kStatusRequest) code = Cmd_Atualizar;
  }
  if (state_.Num_Botao == kAllOn) {
    code = Cmd_Liga_Todos;
    state_.Num_Botao = kStatusRequest;
  } else if (state_.Num_Botao == kAllOff) {
    code = Cmd_Desliga_Todos;
    state_.Num_Botao = kStatusRequest;
  }
  return code;
}

void Panel::Envia_Comando() {
  const Comando code = choose_code();
  // A pulse time that is not a number ends the send here: nothing written, nothing shown.
  const std::int32_t pulse_time = StrToInt(ui_.EditTempoPulso_text());
  const Frame frame =
      Monta_Comando(code, state_.Num_Botao, state_.output_bytes(), pulse_time, state_.CRC);
  Escreve_Quadro(link_, frame);
  ui_.show_sent(frame);
  ui_.set_timer(Timer::Timer1, true);
}

void Panel::Timer1Timer() {
  Frame buffer{};
  const ReadResult read = Le_Retorno(link_, buffer);
  switch (read.outcome) {
    case ReadOutcome::Failed:
      communication_failure();
      return;
    case ReadOutcome::Nothing:
      return;
    case ReadOutcome::Frame:
      break;
  }
  // A reply whose first read came short shows that count, then the frame's as for any other.
  if (read.first_count < buffer.size()) ui_.set_Label15(std::to_string(read.first_count));
  ui_.set_Label15(std::string(kFrameCountText));
  ui_.show_received(buffer, read.count);
  const std::optional<Retorno_Modulo> reply = Decodifica_Retorno(buffer, state_.CRC);
  if (!reply) {
    ui_.set_Label15(std::string(kCrcErrorText));
    return;
  }
  apply(*reply);
}

// A picture that cannot be read ends the tick at that indicator: what comes before it stands, what
// comes after it is not done.
void Panel::apply(const Retorno_Modulo& reply) {
  for (int n = 1; n <= kPoints; ++n) ui_.show_input(n, reply.Entradas[n] != 0);
  state_.set_output_bytes(reply.Bytes_Saidas);
  for (int n = 1; n <= kPoints; ++n) {
    state_.St_Ret_Botao[n] = reply.Saidas[n];
    ui_.show_output(n, reply.Saidas[n] != 0);
  }
}

// Both timers stop before the box, whose nested event loop would otherwise go on ticking. The dead
// connection is let go at once: held, it would keep the port locked for every other program, and
// a replugged adapter could not come back under its old device name.
void Panel::communication_failure() {
  ui_.set_timer(Timer::Timer1, false);
  ui_.set_timer(Timer::Timer2, false);
  link_.close();
  ui_.alerta(std::string(kCommunicationFailureText));
  ui_.set_enabled(Control::Button19, true);
  ui_.set_enabled(Control::Button3, false);
  ui_.set_enabled(Control::GroupBox2, false);
  ui_.set_enabled(Control::Edit3, true);
}

// A pulse time that is not a number was reported when it was typed, and is again at every click
// that meets it. The refresh waits for a number without a word: a report at every tick would bring
// its box back as soon as it was closed and keep the operator from mending the field.
void Panel::Timer2Timer() {
  if (!TryStrToInt(ui_.EditTempoPulso_text())) return;
  state_.Num_Botao = kStatusRequest;
  Envia_Comando();
}

void Panel::Button3Click() {
  ui_.set_timer(Timer::Timer2, !ui_.timer_on(Timer::Timer2));
}

}  // namespace kelvra::panel

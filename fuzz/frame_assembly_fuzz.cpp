// Reading replies from an arbitrary byte stream split arbitrarily across reads: a tick never takes
// more than one frame's worth of bytes, and the panel state changes only by a frame whose check
// value holds, to exactly what that frame reports.
#include <cstdlib>
#include <numeric>

#include "fuzz/require.hpp"
#include "panel/panel.hpp"
#include "tests/support/fake_panel_ui.hpp"
#include "tests/support/fake_port.hpp"

using kelvra::fuzz::require;

namespace {

std::size_t waiting(const kelvra::testing::FakeLine& line) {
  return std::accumulate(line.arrivals.begin(), line.arrivals.end(), std::size_t{0},
                         [](std::size_t sum, const auto& burst) { return sum + burst.size(); });
}

}  // namespace

// The input is a list of bursts, each a length byte (its low 5 bits) followed by that many bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  testing::FakePanelUi ui;
  testing::FakePortLayer ports;
  const auto line = ports.add("COM6");
  panel::Panel panel(ui, ports);
  panel.Button19Click();

  for (std::size_t i = 0; i < size;) {
    const std::size_t length = std::min<std::size_t>(data[i] & 0x1F, size - i - 1);
    line->arrivals.emplace_back(data + i + 1, data + i + 1 + length);
    i += 1 + length;
  }

  while (!line->arrivals.empty()) {
    const panel::PanelState before = panel.state();
    const std::size_t received_before = ui.received.size();
    const std::size_t bytes_before = waiting(*line);
    panel.Timer1Timer();
    require(bytes_before - waiting(*line) <= kFrameSize);
    require(ui.alerts.empty());

    if (ui.received.size() == received_before) {
      require(panel.state().St_Ret_Botao == before.St_Ret_Botao);
      require(panel.state().output_bytes() == before.output_bytes());
      continue;
    }
    const Frame& frame = ui.received.back();
    std::uint32_t crc = 0;
    const auto reply = Decodifica_Retorno(frame, crc);
    if (reply) {
      require(ui.label15 == "14");
      require(panel.state().output_bytes() == reply->Bytes_Saidas);
      require(panel.state().St_Ret_Botao == reply->Saidas);
    } else {
      require(ui.label15 == "Erro de CRC");
      require(panel.state().St_Ret_Botao == before.St_Ret_Botao);
      require(panel.state().output_bytes() == before.output_bytes());
    }
  }
  return 0;
}

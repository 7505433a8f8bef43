#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/panel.hpp"
#include "protocol/status_frame.hpp"
#include "tests/support/fake_panel_ui.hpp"
#include "tests/support/fake_port.hpp"

namespace kelvra::panel {
namespace {

using testing::Bytes;
using testing::FakePanelUi;
using testing::FakePortLayer;

Bytes zeros(std::size_t count) {
  return Bytes(count, 0);
}

struct Row {
  std::string name;
  std::vector<Bytes> arrivals;  // bursts with a pause behind each, as the line hands them over
  bool applied;
};

// Fourteen zeros are a good frame (the check of zeros is zero), so zeros standing in for bytes that
// never came must not make one: a lone 0 from noise on the line, or the zero first bytes of a reply
// whose rest came too late, would show every input inactive and every output off while the module
// has them on.
TEST(ShortFrames, BytesThatNeverCameNeverMakeAGoodFrame) {
  const Frame all_on = Monta_Retorno({0x0F, 0xFF, 0xFF}, {0x0F, 0xFF, 0xFF});
  const std::vector<Row> rows = {
      {"a lone zero byte", {zeros(1)}, false},
      {"three zeros whose rest comes late", {zeros(3)}, false},
      {"twelve zeros, the check value missing", {zeros(12)}, false},
      {"thirteen zeros", {zeros(13)}, false},
      {"fourteen zeros in one piece", {zeros(14)}, true},
      {"fourteen zeros joined by the completing read", {zeros(5), zeros(9)}, true},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakePortLayer ports;
    const auto line = ports.add("COM6");
    FakePanelUi ui;
    Panel panel(ui, ports);
    panel.Button19Click();
    line->arrivals = {Bytes(all_on.begin(), all_on.end())};
    panel.Timer1Timer();
    ASSERT_EQ(panel.state().St_Ret_Botao[20], 1);

    line->arrivals.assign(row.arrivals.begin(), row.arrivals.end());
    panel.Timer1Timer();
    Bytes read;
    for (const Bytes& burst : row.arrivals) read.insert(read.end(), burst.begin(), burst.end());
    EXPECT_TRUE(std::equal(read.begin(), read.end(), ui.received.back().begin()))
        << "the bytes that came are shown as they came";
    EXPECT_EQ(ui.received_counts.back(), read.size()) << "and only they";
    if (row.applied) {
      EXPECT_EQ(ui.label15, "14");
      EXPECT_EQ(panel.state().output_bytes(), (PackedBits{0, 0, 0}));
    } else {
      EXPECT_EQ(ui.label15, "Erro de CRC");
      EXPECT_EQ(panel.state().output_bytes(), (PackedBits{0x0F, 0xFF, 0xFF}));
      EXPECT_EQ(panel.state().St_Ret_Botao[20], 1) << "the module's last report stands";
    }
  }
}

}  // namespace
}  // namespace kelvra::panel

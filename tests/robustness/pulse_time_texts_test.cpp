#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "panel/error_report.hpp"
#include "panel/panel.hpp"
#include "tests/support/fake_panel_ui.hpp"
#include "tests/support/fake_port.hpp"

namespace kelvra::panel {
namespace {

using testing::FakePanelUi;
using testing::FakePortLayer;

struct Row {
  std::string name;
  std::string text;                   // in EditTempoPulso
  std::optional<std::uint8_t> byte5;  // of the frame sent; none: the conversion error
  // The error box's text when it is not the usual one.
  std::optional<std::string> error = std::nullopt;
};

// Every odd text the pulse-time field can hold, through the send as a click makes it: either the
// frame goes out with the pulse time's low byte in byte 5 (0 for a negative time), or the
// conversion error is reported with its exact message and nothing is written, shown or started.
TEST(PulseTimeTexts, EachTextGivesByteFiveOrTheConversionErrorAndThenNothingGoesOut) {
  const std::vector<Row> rows = {
      {"empty", "", std::nullopt},
      {"a blank", " ", std::nullopt},
      {"blanks", "    ", std::nullopt},
      {"a minus alone", "-", std::nullopt},
      {"a plus alone", "+", std::nullopt},
      {"a dollar alone", "$", std::nullopt},
      {"0x alone", "0x", std::nullopt},
      {"x alone", "x", std::nullopt},
      {"a blank behind", "1 ", std::nullopt},
      {"a tab in front", "\t1", std::nullopt},
      {"a line feed behind", "1\n", std::nullopt},
      {"a carriage return behind", "1\r", std::nullopt},
      // An error's message reaches the box as a C string, which ends at the NUL.
      {"a NUL behind", std::string("1\0", 2), std::nullopt, "'1."},
      {"Arabic-Indic digit one", "\u0661", std::nullopt},
      {"fullwidth digit one", "\uff11", std::nullopt},
      {"an emoji", "\U0001F600", std::nullopt},
      {"a digit and an emoji", "1\U0001F600", std::nullopt},
      {"a decimal point", "1.0", std::nullopt},
      {"an exponent", "1e2", std::nullopt},
      {"two signs", "--1", std::nullopt},
      {"a sign behind the dollar", "$-1", std::nullopt},
      {"0X in capitals", "0X10", std::nullopt},
      {"one past the highest", "2147483648", std::nullopt},
      {"one past the lowest", "-2147483649", std::nullopt},
      {"all 32 bits in hexadecimal", "$FFFFFFFF", std::nullopt},
      {"ten thousand nines", std::string(10'000, '9'), std::nullopt},
      {"ten thousand letters", std::string(10'000, 'a'), std::nullopt},
      {"a blank in front", " 1", 1},
      {"the start value", "10", 10},
      {"zero", "0", 0},
      {"the highest the field keeps", "255", 255},
      {"one past it: the low byte", "256", 0},
      {"minus one: no pulse", "-1", 0},
      {"a plus", "+7", 7},
      {"leading zeros", "007", 7},
      {"dollar hexadecimal", "$FF", 255},
      {"x hexadecimal", "X1f", 31},
      {"0x hexadecimal", "0x1F", 31},
      {"negative hexadecimal: no pulse", "-$FF", 0},
      {"the highest", "2147483647", 255},
      {"the lowest: no pulse", "-2147483648", 0},
      {"five thousand zeros and 42", std::string(5'000, '0') + "42", 42},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakePortLayer ports;
    const auto line = ports.add("COM6");
    FakePanelUi ui;
    Panel panel(ui, ports);
    ErrorReport report(ui);
    report.run([&] { panel.Button19Click(); });
    ASSERT_EQ(line->written.size(), 1u) << "the opening's status request";

    ui.tempo_pulso = row.text;
    ui.timers[Timer::Timer1] = false;
    const std::size_t log_before = ui.log.size();
    report.run([&] { panel.Envia_Comando(); });

    if (row.byte5) {
      ASSERT_EQ(line->written.size(), 2u);
      EXPECT_EQ(line->written.back()[5], *row.byte5);
      EXPECT_EQ(ui.sent.size(), 2u);
      EXPECT_TRUE(ui.timers[Timer::Timer1]);
      EXPECT_TRUE(ui.errors.empty());
    } else {
      EXPECT_EQ(ui.errors, std::vector<std::string>{row.error.value_or(
                               "'" + row.text + "' is not a valid integer value.")});
      EXPECT_EQ(line->written.size(), 1u) << "nothing is written";
      EXPECT_EQ(ui.sent.size(), 1u) << "the sent-bytes row keeps the last frame";
      EXPECT_FALSE(ui.timers[Timer::Timer1]) << "the poll is not started by this send";
      EXPECT_EQ(std::vector<std::string>(ui.log.begin() + static_cast<std::ptrdiff_t>(log_before),
                                         ui.log.end()),
                std::vector<std::string>{"error"});
    }
  }
}

}  // namespace
}  // namespace kelvra::panel

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "serial/serial_link.hpp"
#include "tests/serial/line_settings.hpp"
#include "tests/support/fake_port.hpp"

namespace kelvra::serial {
namespace {

using testing::FakePortLayer;
using testing::k9600_8N1;
using testing::kCalibrated;

TEST(AbrePorta, AGoodOpenSetsTheLineTheTimeOutsAndDtrThenRts) {
  FakePortLayer ports;
  const auto line = ports.add("COM6");
  SerialLink link(ports);

  ASSERT_TRUE(link.Abre_Porta("COM6"));
  EXPECT_EQ(ports.mode_texts, std::vector<std::string>{"COM6: baud=9600 parity=n data=8 stop=1"});
  EXPECT_EQ(line->dcb, k9600_8N1);
  EXPECT_EQ(link.Calibra_Timeouts(), kCalibrated);
  EXPECT_EQ(line->timeouts, kCalibrated);
  EXPECT_EQ(line->escapes, (std::vector<Escape>{Escape::SETDTR, Escape::CLRRTS}));
}

TEST(AbrePorta, TheTypedNameGoesToTheOpenUnchanged) {
  FakePortLayer ports;
  ports.add(" com6 ");
  SerialLink link(ports);
  EXPECT_TRUE(link.Abre_Porta(" com6 "));
  EXPECT_EQ(ports.opened_names, std::vector<std::string>{" com6 "});
  EXPECT_EQ(ports.mode_texts, std::vector<std::string>{" com6 : baud=9600 parity=n data=8 stop=1"});
}

struct StepFailure {
  OpenStep step;
  bool os_reason;  // the step is a call on the port, whose reason is kept
  bool line_set;   // SetCommState had been done when the step failed
};

void PrintTo(const StepFailure& failure, std::ostream* out) {
  *out << static_cast<int>(failure.step);
}

std::string step_name(const ::testing::TestParamInfo<StepFailure>& info) {
  return testing::name_of(info.param.step);
}

class AbrePortaStepFails : public ::testing::TestWithParam<StepFailure> {};

TEST_P(AbrePortaStepFails, SaysWhichStepFailedStopsThereAndKeepsTheConnection) {
  FakePortLayer ports;
  const auto line = ports.add("COM6");
  const testing::FakeLine before = *line;
  ports.failing = GetParam().step;
  SerialLink link(ports);

  const OpenResult opened = link.Abre_Porta("COM6");
  EXPECT_FALSE(opened);
  EXPECT_EQ(opened.failed, GetParam().step);
  EXPECT_EQ(opened.error,
            GetParam().os_reason ? std::make_error_code(std::errc::io_error) : std::error_code());
  EXPECT_TRUE(link.holds_connection());
  EXPECT_TRUE(line->held);
  EXPECT_EQ(ports.mode_texts.size(), GetParam().step == OpenStep::GetCommState ? 0u : 1u);
  EXPECT_EQ(line->dcb, GetParam().line_set ? k9600_8N1 : before.dcb);
  EXPECT_EQ(line->timeouts, CommTimeouts{});
  EXPECT_TRUE(line->escapes.empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, AbrePortaStepFails,
                         ::testing::Values(StepFailure{OpenStep::GetCommState, true, false},
                                           StepFailure{OpenStep::BuildCommDCB, false, false},
                                           StepFailure{OpenStep::SetCommState, true, false},
                                           StepFailure{OpenStep::SetupComm, true, true},
                                           StepFailure{OpenStep::SetCommTimeouts, true, true}),
                         step_name);

TEST(AbrePorta, APortHeldByAnotherConnectionIsBusyAndAMissingOneIsNotThere) {
  FakePortLayer ports;
  ports.add("COM6");
  SerialLink holder(ports);
  ASSERT_TRUE(holder.Abre_Porta("COM6"));

  SerialLink second(ports);
  EXPECT_EQ(second.Abre_Porta("COM6").error,
            std::make_error_code(std::errc::device_or_resource_busy));
  EXPECT_EQ(second.Abre_Porta("COM7").error,
            std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace
}  // namespace kelvra::serial

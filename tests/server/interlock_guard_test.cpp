#include "server/interlock_guard.hpp"

#include <gtest/gtest.h>

#include "protocol/module_command.hpp"

namespace kelvra::server {
namespace {

PackedBits outputs_on(std::initializer_list<int> outputs) {
  PackedBits bits{};
  for (const int n : outputs) set_packed_bit(bits, n, true);
  return bits;
}

TEST(InterlockGuard, RefusesWhatWouldPutASecondOutputOfAGroupOn) {
  Interlock motor{"motor", {}, 3};
  motor.members[1] = 1;
  motor.members[2] = 1;
  const std::vector<Interlock> interlocks{motor};
  const struct {
    const char* what;
    ModuleCommand command;
    PackedBits standing;
    bool refused;
  } cases[] = {
      {"out2 on beside out1", SwitchOutput{2, true}, outputs_on({1}), true},
      {"out2 on alone", SwitchOutput{2, true}, outputs_on({}), false},
      {"out1 on again", SwitchOutput{1, true}, outputs_on({1}), false},
      {"a pulse of out2 beside out1", PulseOutput{2, 4}, outputs_on({1}), true},
      {"a pattern of both", SetOutputs{outputs_on({1, 2})}, outputs_on({}), true},
      {"a pattern swapping them", SetOutputs{outputs_on({2})}, outputs_on({1}), false},
      {"a pattern of another output", SetOutputs{outputs_on({1, 3})}, outputs_on({1}), false},
      {"a masked pattern keeping out1", SetOutputs{outputs_on({2}), outputs_on({2})},
       outputs_on({1}), true},
      {"all on", SwitchAll{true}, outputs_on({}), true},
      {"all off with both on", SwitchAll{false}, outputs_on({1, 2}), false},
      {"out1 off with both on", SwitchOutput{1, false}, outputs_on({1, 2}), false},
      {"out3 on with both on already", SwitchOutput{3, true}, outputs_on({1, 2}), false},
      {"a status request with both on", StatusRequest{}, outputs_on({1, 2}), false},
  };
  for (const auto& c : cases) {
    const auto why =
        interlock_refusal(interlocks, command_frame(c.command, c.standing), c.standing);
    EXPECT_EQ(why.has_value(), c.refused) << c.what;
    if (why) {
      EXPECT_NE(why->find("interlock 'motor'"), std::string::npos) << *why;
    }
  }
}

TEST(InterlockGuard, AFrameTheModuleDoesNotReadChangesNothing) {
  Interlock motor{"motor", {}, 1};
  motor.members[1] = 1;
  motor.members[2] = 1;
  Frame garbled = command_frame(SwitchOutput{2, true}, outputs_on({1}));
  garbled[13] ^= 0xFF;
  EXPECT_EQ(outputs_after(garbled, outputs_on({1})), outputs_on({1}));
  EXPECT_FALSE(interlock_refusal({motor}, garbled, outputs_on({1})).has_value());
}

}  // namespace
}  // namespace kelvra::server

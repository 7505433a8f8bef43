// Who made each change the hub tells: the asker of a command for the outputs it set, the module
// for everything else.
#include "server/update_source.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/module_command.hpp"
#include "protocol/status_frame.hpp"
#include "server/state_hub.hpp"

namespace kelvra::server {
namespace {

constexpr std::uint32_t bit(int n) {
  return 1u << (n - 1);
}

PackedBits outputs_on(std::initializer_list<int> on) {
  PackedBits bytes{};
  for (const int n : on) set_packed_bit(bytes, n, true);
  return bytes;
}

TEST(UpdateSource, TheOutputsACommandSetAreItsAskersAndNoOthers) {
  const PackedBits standing = outputs_on({1, 3});
  struct Case {
    const char* name;
    Frame command;
    std::uint32_t set;
  };
  const Case cases[] = {
      {"status request", command_frame(StatusRequest{}, standing), 0},
      {"switch one on", command_frame(SwitchOutput{7, true}, standing), bit(7)},
      // Asking for what already stands still names the output: its reply may show it changed
      // (the module had lost it), and then that is the asker's doing.
      {"switch one that is on", command_frame(SwitchOutput{3, true}, standing), bit(3)},
      {"switch one off", command_frame(SwitchOutput{1, false}, standing), bit(1)},
      {"pulse", command_frame(PulseOutput{20, 4}, standing), bit(20)},
      {"pattern: only the bits that differ",
       command_frame(SetOutputs{outputs_on({2, 3})}, standing), bit(1) | bit(2)},
      {"pattern of some outputs",
       command_frame(SetOutputs{outputs_on({20}), outputs_on({19, 20})}, standing), bit(20)},
      {"all on", command_frame(SwitchAll{true}, standing), StateChanges::kEveryPoint},
      {"all off", command_frame(SwitchAll{false}, standing), StateChanges::kEveryPoint},
      {"a frame that is no command", Frame{}, 0},
  };
  const ChangeSource mqtt(ChangeSource::Kind::mqtt);
  for (const Case& c : cases) {
    const UpdateSource source = UpdateSource::of_reply(c.command, standing, mqtt);
    EXPECT_EQ(source.set_outputs, c.set) << c.name;
    for (int n = 1; n <= kPoints; ++n) {
      EXPECT_EQ(source.of_output(n), (c.set & bit(n)) ? mqtt : ChangeSource{})
          << c.name << ", output " << n;
    }
  }
}

// What a subscriber that keeps the source hears.
struct Sources final : StateSubscriber {
  std::vector<std::string> told;  // "out3 mqtt", "out5 module" for each output change

  void on_update(const ModuleSnapshot&, const StateChanges& changes,
                 const UpdateSource& source) override {
    for (int n = 1; n <= kPoints; ++n) {
      if (changes.output(n) && !changes.known) {
        told.push_back("out" + std::to_string(n) + " " + source.of_output(n).text());
      }
    }
  }
};

TEST(UpdateSource, TheHubTellsEachReplysSourceAndAPollsIsTheModules) {
  StateHub hub;
  hub.set_link(true);
  ASSERT_TRUE(hub.take_reply(Monta_Retorno({0, 0, 0}, {0, 0, 0})));
  Sources sources;
  hub.subscribe(sources);

  const ChangeSource client(ChangeSource::Kind::socket_client, 4711);
  const Frame on_3 = command_frame(SwitchOutput{3, true}, hub.standing());
  // The reply shows output 3 on, as asked, and output 5 on, which nobody asked for.
  hub.take_reply(Monta_Retorno({0, 0, 0}, outputs_on({3, 5})),
                 UpdateSource::of_reply(on_3, hub.standing(), client));
  hub.take_reply(Monta_Retorno({0, 0, 0}, outputs_on({5})));  // a poll: output 3 went off
  EXPECT_EQ(sources.told,
            (std::vector<std::string>{"out3 client (pid 4711)", "out5 module", "out3 module"}));
}

}  // namespace
}  // namespace kelvra::server

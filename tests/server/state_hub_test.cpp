// The hub's account of a module that stops answering while its line stays up.
#include "server/state_hub.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/status_frame.hpp"

namespace kelvra::server {
namespace {

struct Flips final : StateSubscriber {
  std::vector<std::string> told;  // silent, answering, known, unknown: each flip as it came

  void on_state(const ModuleSnapshot& state, const StateChanges& changes) override {
    if (changes.silence) told.push_back(state.silent ? "silent" : "answering");
    if (changes.known) told.push_back(state.status ? "known" : "unknown");
  }
};

Frame good_reply() {
  return Monta_Retorno(PackedBits{0x01, 0, 0}, PackedBits{0x04, 0, 0});
}

Frame damaged_reply() {
  Frame reply = good_reply();
  reply[13] ^= 0xff;
  return reply;
}

TEST(StateHub, AModuleWithoutGoodRepliesIsSilentAndForgottenUntilItAnswers) {
  StateHub hub;
  hub.set_link(true);
  Flips flips;
  hub.subscribe(flips);
  flips.told.clear();
  ASSERT_TRUE(hub.take_reply(good_reply()));
  EXPECT_EQ(flips.told, std::vector<std::string>{"known"});
  const PackedBits standing = hub.standing();
  ASSERT_NE(standing, (PackedBits{0, 0, 0}));

  // No reply and a damaged one count alike; a good one between them starts the count again.
  for (int round = 0; round < 3; ++round) {
    for (int missed = 1; missed < StateHub::kSilentAfter; ++missed) {
      EXPECT_FALSE(hub.take_reply(missed % 2 ? std::optional<Frame>() : damaged_reply()));
    }
    EXPECT_FALSE(hub.state().silent);
    ASSERT_TRUE(hub.state().status) << "the state stands until the count is reached";
    ASSERT_TRUE(hub.take_reply(good_reply()));
  }
  EXPECT_EQ(flips.told, std::vector<std::string>{"known"}) << "nothing flipped";

  for (int missed = 0; missed < StateHub::kSilentAfter + 5; ++missed) hub.take_reply(std::nullopt);
  EXPECT_TRUE(hub.state().silent);
  EXPECT_TRUE(hub.state().link_up);
  EXPECT_FALSE(hub.state().status) << "last-known values are not served as current";
  EXPECT_EQ(hub.standing(), standing) << "the next frame still carries the outputs";
  EXPECT_EQ(flips.told, (std::vector<std::string>{"known", "silent", "unknown"}))
      << "told once, however long it lasts";

  ASSERT_TRUE(hub.take_reply(good_reply()));
  EXPECT_FALSE(hub.state().silent);
  EXPECT_EQ(flips.told,
            (std::vector<std::string>{"known", "silent", "unknown", "answering", "known"}));

  // A failed link ends a silence: the link's own flip says all.
  for (int missed = 0; missed < StateHub::kSilentAfter; ++missed) hub.take_reply(std::nullopt);
  hub.set_link(false);
  EXPECT_FALSE(hub.state().silent);
  hub.set_link(true);
  for (int missed = 1; missed < StateHub::kSilentAfter; ++missed) hub.take_reply(std::nullopt);
  EXPECT_FALSE(hub.state().silent) << "the count starts again with the link";
  hub.unsubscribe(flips);
}

}  // namespace
}  // namespace kelvra::server

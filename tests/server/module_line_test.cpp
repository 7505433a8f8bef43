#include "server/module_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/command_frame.hpp"
#include "tests/support/frame_bytes.hpp"
#include "tests/support/scripted_module.hpp"

namespace kelvra::server {
namespace {

using testing::bits_of;
using testing::Bytes;
using testing::damaged_reply;
using testing::good_reply;
using testing::join;
using testing::ScriptedModule;
using testing::silence;

// Every name opens a scripted module, which the test reaches through `module`.
class ScriptedPorts : public serial::PortLayer {
 public:
  std::unique_ptr<serial::Connection> CreateFile(const std::string&, std::error_code&) override {
    auto opened = std::make_unique<ScriptedModule>();
    module = opened.get();
    return opened;
  }
  bool BuildCommDCB(const std::string&, serial::Dcb&) override { return true; }

  ScriptedModule* module = nullptr;
};

Frame status_request() {
  std::uint32_t crc = 0;
  return Monta_Comando(Cmd_Atualizar, 0, {}, 10, crc);
}

TEST(ModuleLine, EachCommandGoesOnceAndItsReplyIsFoundAmongWhatCame) {
  struct Row {
    std::string name;
    Bytes waiting;  // on the line before the command
    testing::Answer answer;
    LineOutcome outcome;
    Bytes reply;  // the bytes handed on, when Reply
    std::size_t count;
    std::size_t unasked;
  };
  const testing::Answer good = good_reply(bits_of({4}), bits_of({2}));
  const testing::Answer damaged = damaged_reply(bits_of({4}), bits_of({2}));
  const Bytes short_reply(good.bytes.begin(), good.bytes.begin() + 13);
  const std::vector<Row> rows{
      {"a good reply", {}, good, LineOutcome::Reply, good.bytes, 14, 0},
      {"a stray byte before it",
       {},
       {testing::Answer::Reply, join({{0x42}, good.bytes})},
       LineOutcome::Reply,
       good.bytes,
       14,
       0},
      {"bytes of an earlier reply waiting", {1, 2, 3}, good, LineOutcome::Reply, good.bytes, 14, 3},
      {"a damaged reply, as it came", {}, damaged, LineOutcome::Reply, damaged.bytes, 14, 0},
      {"a reply cut short",
       {},
       {testing::Answer::Reply, short_reply},
       LineOutcome::NoReply,
       {},
       13,
       0},
      {"silence", {}, silence(), LineOutcome::NoReply, {}, 0, 0},
      {"a hang-up", {}, testing::hang_up(), LineOutcome::Failed, {}, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedPorts ports;
    ModuleLine line(ports);
    ASSERT_TRUE(line.open("COM6"));
    ports.module->waiting = row.waiting;
    ports.module->answers = {row.answer};
    const LineResult result = line.exchange(status_request());
    EXPECT_EQ(result.outcome, row.outcome);
    if (row.outcome == LineOutcome::Reply) {
      EXPECT_EQ(testing::bytes_of(result.reply), row.reply);
    }
    EXPECT_EQ(result.count, row.count);
    EXPECT_EQ(result.unasked, row.unasked);
    EXPECT_EQ(ports.module->written, std::vector<Frame>{status_request()});
    EXPECT_EQ(result.error, row.outcome == LineOutcome::Failed
                                ? std::make_error_code(std::errc::io_error)
                                : std::error_code());
  }
}

}  // namespace
}  // namespace kelvra::server

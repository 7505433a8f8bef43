#include "serial/exchange.hpp"

#include <gtest/gtest.h>

#include "protocol/command_frame.hpp"
#include "tests/support/scripted_module.hpp"

namespace kelvra::serial {
namespace {

using testing::Answer;
using testing::bits_of;
using testing::Bytes;
using testing::damaged_reply;
using testing::good_reply;
using testing::hang_up;
using testing::ScriptedModule;
using testing::silence;

Frame command(Comando code, int output, const PackedBits& outputs) {
  std::uint32_t crc = 0;
  return Monta_Comando(code, output, outputs, 10, crc);
}

TEST(Exchange, AGoodReplyIsDecodedAfterOneSend) {
  ScriptedModule module;
  module.answers = {good_reply(bits_of({3}), bits_of({1}))};
  Exchanger exchanger(module, {});
  const ExchangeResult result = exchanger.exchange(command(Cmd_Atualizar, 0, {}), true);
  ASSERT_EQ(result.end, ExchangeEnd::Reply);
  EXPECT_EQ(result.attempts, 1);
  EXPECT_EQ(result.reply->Entradas[3], 1);
  EXPECT_EQ(result.reply->Saidas[1], 1);
  EXPECT_EQ(module.written.size(), 1u);
}

TEST(Exchange, BytesLeftOnTheLineAreDrainedBeforeTheCommand) {
  ScriptedModule module;
  // A late reply of an earlier exchange, which reports output 5 on: it must not be taken.
  const Frame stale = Monta_Retorno({}, bits_of({5}));
  module.waiting.assign(stale.begin(), stale.end());
  module.waiting.push_back(0x42);
  module.answers = {good_reply({}, bits_of({1}))};
  Exchanger exchanger(module, {});
  const ExchangeResult result = exchanger.exchange(command(Cmd_Atualizar, 0, {}), true);
  ASSERT_EQ(result.end, ExchangeEnd::Reply);
  EXPECT_EQ(result.reply->Saidas[1], 1);
  EXPECT_EQ(result.reply->Saidas[5], 0);
  EXPECT_EQ(module.drained, 15u);
}

TEST(Exchange, RepeatableCommandsAreSentAgainWhileTheReplyIsMissingOrDamaged) {
  struct Row {
    const char* name;
    std::vector<Answer> answers;
    int retries;
    ExchangeEnd end;
    int attempts;
    int damaged;
  };
  const PackedBits none{};
  const Answer good = good_reply(none, bits_of({2}));
  Answer short_reply = good;
  short_reply.bytes.resize(13);
  const std::vector<Row> rows{
      {"damaged_then_good", {damaged_reply(none, none), good}, 2, ExchangeEnd::Reply, 2, 1},
      {"silent_damaged_good",
       {silence(), damaged_reply(none, none), good},
       2,
       ExchangeEnd::Reply,
       3,
       1},
      {"short_then_good", {short_reply, good}, 2, ExchangeEnd::Reply, 2, 1},
      {"retries_run_out",
       {silence(), damaged_reply(none, none), good},
       1,
       ExchangeEnd::NoAnswer,
       2,
       1},
      {"no_retries", {silence(), good}, 0, ExchangeEnd::NoAnswer, 1, 0},
      {"always_silent",
       {silence(), silence(), silence(), silence()},
       2,
       ExchangeEnd::NoAnswer,
       3,
       0},
      {"hang_up", {silence(), hang_up()}, 2, ExchangeEnd::LinkLost, 2, 0},
  };
  for (const Row& row : rows) {
    ScriptedModule module;
    module.answers.assign(row.answers.begin(), row.answers.end());
    Exchanger exchanger(module, {.timeout_ms = 200, .retries = row.retries});
    const Frame sent = command(Cmd_Liga, 2, bits_of({2}));
    const ExchangeResult result = exchanger.exchange(sent, true);
    EXPECT_EQ(result.end, row.end) << row.name;
    EXPECT_EQ(result.attempts, row.attempts) << row.name;
    EXPECT_EQ(result.damaged, row.damaged) << row.name;
    for (const Frame& frame : module.written) EXPECT_EQ(frame, sent) << row.name;
  }
}

TEST(Exchange, TheReplyIsFoundWhereverItStartsAmongWhatArrives) {
  struct Row {
    const char* name;
    Bytes before;  // what arrives ahead of the good reply
    Bytes after;   // and behind it
  };
  const Answer good = good_reply(bits_of({7}), bits_of({2}));
  const Bytes cut_short(good.bytes.begin(), good.bytes.begin() + 9);
  const Bytes damaged = damaged_reply({}, {}).bytes;
  const std::vector<Row> rows{
      {"one_stray_byte", {0x00}, {}},
      {"five_stray_bytes", {0x0E, 0xFF, 0x01, 0x0A, 0x00}, {0x55}},
      {"a_reply_cut_short", cut_short, {}},
      {"a_damaged_reply", damaged, {}},
      {"stray_then_damaged", {0x12, 0x34, damaged[0], damaged[1]}, {}},
  };
  for (const Row& row : rows) {
    ScriptedModule module;
    Answer answer = good;
    answer.bytes.insert(answer.bytes.begin(), row.before.begin(), row.before.end());
    answer.bytes.insert(answer.bytes.end(), row.after.begin(), row.after.end());
    module.answers = {answer};
    Exchanger exchanger(module, {});
    const ExchangeResult result = exchanger.exchange(command(Cmd_Liga, 2, bits_of({2})), true);
    ASSERT_EQ(result.end, ExchangeEnd::Reply) << row.name;
    EXPECT_EQ(result.attempts, 1) << row.name;
    EXPECT_EQ(result.reply->Entradas[7], 1) << row.name;
    EXPECT_EQ(result.reply->Saidas[2], 1) << row.name;
  }
}

TEST(Exchange, WhatCameIsKeptForACallerThatPassesItOn) {
  const Answer damaged = damaged_reply({}, bits_of({2}));
  const Answer good = good_reply({}, bits_of({2}));
  ScriptedModule module;
  module.waiting = {7, 7};
  // A damaged reply with a stray byte behind it, then a good reply followed by one more byte.
  Answer noisy = damaged;
  noisy.bytes.push_back(0x99);
  Answer trailed = good;
  trailed.bytes.push_back(0x55);
  module.answers = {noisy, trailed};
  Exchanger once(module, {.retries = 0, .quiet = std::chrono::milliseconds(0)});
  const Frame sent = command(Cmd_Atualizar, 0, {});

  const ExchangeResult first = once.exchange(sent, true);
  EXPECT_EQ(first.end, ExchangeEnd::NoAnswer);
  EXPECT_EQ(first.attempts, 1);
  EXPECT_EQ(first.damaged, 1);
  EXPECT_EQ(first.drained, 2u);
  EXPECT_EQ(first.received, 15u);
  EXPECT_EQ(Bytes(first.frame.begin(), first.frame.end()), damaged.bytes) << "the first 14 bytes";

  const ExchangeResult second = once.exchange(sent, true);
  ASSERT_EQ(second.end, ExchangeEnd::Reply);
  EXPECT_EQ(second.drained, 0u) << "the damaged reply's tail was read in its own wait";
  EXPECT_EQ(Bytes(second.frame.begin(), second.frame.end()), good.bytes);
  EXPECT_EQ(second.received, 14u);
  EXPECT_EQ(module.waiting, Bytes{0x55}) << "nothing behind a reply is taken off the line";
}

TEST(Exchange, AHangUpBeforeTheCommandIsALostLink) {
  ScriptedModule module;
  module.hung_up = true;
  Exchanger exchanger(module, {});
  const ExchangeResult result = exchanger.exchange(command(Cmd_Atualizar, 0, {}), true);
  EXPECT_EQ(result.end, ExchangeEnd::LinkLost);
  EXPECT_EQ(result.error, std::errc::io_error);
  EXPECT_TRUE(module.written.empty());
}

}  // namespace
}  // namespace kelvra::serial
